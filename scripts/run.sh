#!/usr/bin/env bash
# Builds, installs into a local installation folder (default: install/, or $PELLION_HOME) and runs
# the service in the foreground on the embedded default. Ctrl-C stops it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
home=${PELLION_HOME:-$top/install}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DPELLION_BUILD_TESTS=OFF -DPELLION_BUILD_BENCH=OFF
cmake --install "$top/build-release" --prefix "$home"
if [[ -x "$home/PellionProService" ]]; then
  cd "$home"
  exec ./PellionProService
fi
echo "Built and installed into $home. The service program is not part of this build yet."
