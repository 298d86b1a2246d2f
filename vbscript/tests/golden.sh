#!/usr/bin/env bash
# Runs every golden script under vbsrun and compares its output with the script's own
# "' expect: TEXT" lines, in order. A missing, extra or different line fails the script, and so
# does a script that stops early (an error, or a non-zero exit status).
# usage: golden.sh VBSRUN DIR
set -uo pipefail
vbsrun=$1
dir=$2
failed=0
count=0
for file in "$dir"/*.vbs; do
    count=$((count + 1))
    name=$(basename "$file")
    expected=$(sed -n "s/^[[:space:]]*' expect:[[:space:]]\{0,1\}//p" "$file" | tr -d '\r')
    actual=$(timeout 60 "$vbsrun" "$file" 2>/tmp/golden.$$.err)
    status=$?
    errors=$(cat /tmp/golden.$$.err)
    if [[ $status -ne 0 || -n "$errors" || "$actual" != "$expected" ]]; then
        failed=$((failed + 1))
        echo "FAIL $name (exit status $status)"
        [[ -n "$errors" ]] && echo "  stderr: $errors"
        diff --unchanged-line-format= --old-line-format="  output line %dn expected: %L" \
            --new-line-format="  output line %dn actual:   %L" <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")
    fi
done
rm -f /tmp/golden.$$.err
echo "$((count - failed)) of $count golden scripts pass"
[[ $count -gt 0 && $failed -eq 0 ]]
