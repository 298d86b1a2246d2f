#!/usr/bin/env bash
# Reference programs and load generators the benchmarks compare with (never needed by the tests).
exec "$(dirname "$0")/install-deps.sh" --bench
