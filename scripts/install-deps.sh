#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again: only missing
# packages are installed. Pass --bench to add the reference programs the benchmarks compare with.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  libssl-dev libcrypt-dev unixodbc unixodbc-dev odbcinst libsystemd-dev libcurl4-openssl-dev
  # ODBC drivers for the three driver names the system uses
  libsqliteodbc odbc-mariadb tdsodbc sqlite3
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the HTTP API's JSON, and a real parser of the metrics text format for its test
  nlohmann-json3-dev python3-prometheus-client
  mariadb-server mariadb-client iproute2 procps util-linux
  # journal files for the event-log consolidation tests
  systemd-journal-remote
  # fuzzing the console's request parser and page translator (libFuzzer, ASan, UBSan)
  clang libclang-rt-14-dev
  # browser tests of the console (driven by playwright-core from npm, tests/browser)
  chromium
  # the Debian package and its test: lintian, the unit's check, the maintainer scripts' tools
  dpkg-dev lintian systemd adduser debconf init-system-helpers curl
)
# Node.js and npm for the browser tests' tooling; a Node.js installed otherwise (with its own npm) is kept.
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
if [[ "${1:-}" == "--bench" ]]; then
  # php-fpm (with opcache, as packaged) serves the PHP reference page behind nginx.
  packages+=(lua5.4 php-cli php-fpm wrk nginx-light hyperfine curl)
fi

# playwright-core for the browser tests, at the version the lock file names.
install_browser_tooling() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
  if [[ -f "$dir/package-lock.json" && ! -d "$dir/node_modules/playwright-core" ]] && command -v npm >/dev/null; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
}
trap install_browser_tooling EXIT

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
