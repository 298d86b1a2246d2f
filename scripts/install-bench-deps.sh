#!/usr/bin/env bash
# Reference programs and load generators the benchmarks compare with (never needed by the tests):
# nginx, php-cli, php-fpm behind nginx for the console page, Lua, wrk.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" --bench
