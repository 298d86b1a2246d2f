#!/usr/bin/env bash
# Times the loop program under vbsrun, Lua 5.4 and php-cli, each as a whole process, and prints
# the times and the ratios. usage: bench/vbscript/run.sh [iterations] [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
n=${1:-3000000}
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
