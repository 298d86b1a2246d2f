#!/usr/bin/env bash
# Configures and builds into a build folder (default: build/). Extra arguments go to CMake,
# e.g. scripts/build.sh build-tsan -DPELLION_SANITIZE=thread
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
[[ "$dir" = /* ]] || dir="$top/$dir"
cmake -S "$top" -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j "$(nproc)"
