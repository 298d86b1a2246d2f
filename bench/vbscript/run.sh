#!/usr/bin/env bash
# Times the loop program under vbsrun, Lua 5.4 and php-cli, each as a whole process, and prints
# the times and the ratios. usage: bench/vbscript/run.sh [iterations] [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
n=${1:-10000000}
build=${2:-$top/build}
"$top/scripts/install-bench-deps.sh" >/dev/null
[[ -x "$build/vbscript/vbsrun" ]] || cmake --build "$build" --target vbsrun >/dev/null

measure() { # best wall time of three runs, in seconds
    local best=""
    for _ in 1 2 3; do
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        local t=$((end - start))
        if [[ -z "$best" ]] || ((t < best)); then best=$t; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "outputs (must agree):"
echo "  vbsrun: $("$build/vbscript/vbsrun" "$here/loop.vbs" "$n")"
echo "  lua:    $(lua5.4 "$here/loop.lua" "$n")"
echo "  php:    $(php "$here/loop.php" "$n")"
vbs=$(measure "$build/vbscript/vbsrun" "$here/loop.vbs" "$n")
lua=$(measure lua5.4 "$here/loop.lua" "$n")
php=$(measure php "$here/loop.php" "$n")
echo "iterations: $n"
echo "vbsrun: ${vbs}s"
echo "lua5.4: ${lua}s  (vbsrun/lua = $(ratio "$vbs" "$lua"))"
echo "php:    ${php}s  (vbsrun/php = $(ratio "$vbs" "$php"))"
# Instructions per iteration: callgrind counts them the same on a busy machine. Two runs of
# different lengths cancel the start-up cost.
if [[ "${VBS_COUNT_INSTRUCTIONS:-1}" == 1 ]] && command -v valgrind >/dev/null; then
    count() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    small=$(count "$build/vbscript/vbsrun" "$here/loop.vbs" 100000)
    large=$(count "$build/vbscript/vbsrun" "$here/loop.vbs" 300000)
    echo "vbsrun instructions per iteration: $(awk -v a="$small" -v b="$large" 'BEGIN { printf "%.0f", (b - a) / 200000 }')"
fi
