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
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
    done
    printf '%.3f' "$best"
}

echo "outputs (must agree):"
echo "  vbsrun: $("$build/vbscript/vbsrun" "$here/loop.vbs" "$n")"
echo "  lua:    $(lua5.4 "$here/loop.lua" "$n")"
echo "  php:    $(php "$here/loop.php" "$n")"
vbs=$(measure "$build/vbscript/vbsrun" "$here/loop.vbs" "$n")
lua=$(measure lua5.4 "$here/loop.lua" "$n")
php=$(measure php "$here/loop.php" "$n")
echo "iterations: $n"
echo "vbsrun: ${vbs}s"
echo "lua5.4: ${lua}s  (vbsrun/lua = $(echo "scale=2; $vbs / $lua" | bc -l))"
echo "php:    ${php}s  (vbsrun/php = $(echo "scale=2; $vbs / $php" | bc -l))"
