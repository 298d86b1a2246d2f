#!/usr/bin/env bash
# Installs what is needed, builds everything (benchmarks included, not run) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/check-format.sh"
"$top/scripts/build.sh" build
cd "$top/build"
ctest --output-on-failure -j "$(nproc)"
# The console's request parser and page translator under libFuzzer, about a minute each.
if [[ "${PELLION_SKIP_FUZZ:-0}" != 1 ]]; then
  "$top/fuzz/run.sh" "$top/build-fuzz"
fi
# Concurrency tests again under ThreadSanitizer (tests labelled "tsan").
if [[ "${PELLION_SKIP_TSAN:-0}" != 1 ]] && grep -rqs 'LABELS.*tsan' "$top" --include=CMakeLists.txt; then
  "$top/scripts/build.sh" build-tsan -DPELLION_SANITIZE=thread -DPELLION_BUILD_BENCH=OFF
  cd "$top/build-tsan"
  ctest --output-on-failure -j "$(nproc)" -L tsan
fi
