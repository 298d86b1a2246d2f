#!/usr/bin/env bash
# Reference programs and load generators the benchmarks compare with (never needed by the tests):
# those of install-deps.sh --bench, and php-fpm (with opcache, as packaged) behind nginx for the
# console page.
set -euo pipefail
"$(dirname "$0")/install-deps.sh" --bench

packages=(php-fpm)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q || true
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
