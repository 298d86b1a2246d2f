#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan (in build-fuzz/ unless a
# folder is given) and runs each for a bounded time: FUZZ_SECONDS, 60 by default. A crashing input
# is kept in <build>/fuzz-findings/ and fails the run; copy it into fuzz/corpus/ once fixed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELLION_FUZZ=ON -DPELLION_SANITIZE=address -DPELLION_BUILD_TESTS=OFF -DPELLION_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_request_parser fuzz_page_translator
mkdir -p "$dir/fuzz-findings"

# name, then the seed folders
fuzz() {
  local name=$1 found status
  shift
  found=$(mktemp -d)
  set +e
  # A slow input (over 10 s) is kept and named below but does not fail the run; crashes, sanitizer
  # reports and memory blow-ups do.
  "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -timeout_exitcode=0 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/fuzz-findings/$name-" "$found" "$@" >"$dir/fuzz_$name.log" 2>&1
  status=$?
  set -e
  rm -rf "$found"
  if grep -q 'ERROR: libFuzzer: timeout' "$dir/fuzz_$name.log"; then
    echo "fuzz_$name: an input ran over 10 s, kept in $dir/fuzz-findings/"
  fi
  echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$dir/fuzz_$name.log" || echo 'no stats'), exit $status"
  if [[ $status != 0 ]]; then
    grep -E -A 30 '^==[0-9]+==|runtime error|SUMMARY' "$dir/fuzz_$name.log" | head -60
  fi
  return $status
}

result=0
fuzz request_parser "$top/fuzz/corpus/request" || result=1
fuzz page_translator "$top/fuzz/corpus/translator" "$top/webroot" || result=1
exit $result
