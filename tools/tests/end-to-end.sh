#!/usr/bin/env bash
# The four administration programs run without a terminal, one after another, against a stand-in
# "PellionPro" service of the built-in service manager in a temporary folder.
# usage: end-to-end.sh SETUP_ASSISTANT PELLION_CONFIG DB_INSTALLER SETUP
set -euo pipefail
assistant=$1 config=$2 installer=$3 setup=$4

root=$(mktemp -d)
export PELLION_REGISTRY=$root/etc/registry.ini PELLION_SERVICE_MANAGER=builtin
unset PELLION_ADMIN_PASSWORD
install=$root/install
services=$root/etc/services

service_pid() { [[ -f $services/PellionPro.pid ]] && cut -d' ' -f1 "$services/PellionPro.pid"; }
running() { local pid; pid=$(service_pid) && [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; }
cleanup() {
  local pid
  pid=$(service_pid || true)
  [[ -n ${pid:-} ]] && kill -9 -- "-$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$install" "$services"
printf '[HKEY_LOCAL_MACHINE\\Software\\Zentrik\\Pellion Pro]\nInstallPath=%s\n' "$install" >"$PELLION_REGISTRY"
# What the service program records when it registers itself with the built-in manager.
printf 'DisplayName=Pellion Pro\nCommandLine=/bin/sleep 300\nStartType=3\nAccount=LocalSystem\n' \
  >"$services/PellionPro.service"

for program in "$assistant" "$config" "$installer" "$setup"; do
  "$program" --help | grep -q '^Usage: ' || fail "$program --help"
  if "$program" --no-such-option >/dev/null 2>&1; then fail "$program accepted an unknown option"; fi
done

# Service installer: local system account, automatic start, started.
"$setup" --local-system </dev/null
grep -q '^StartType=2$' "$services/PellionPro.service" || fail "start type"
for _ in $(seq 1 100); do running && break; sleep 0.1; done
running || fail "Setup did not start the service"

# Database installer, embedded files: needs the stop question answered.
out=$("$installer" </dev/null || true)
grep -q 'This will stop Pellion-Pro Service' <<<"$out" || fail "DbInstaller asked nothing: $out"
grep -q 'Nothing was changed: Pellion Pro Service keeps running (the answer was No).' <<<"$out" ||
  fail "DbInstaller without --yes: $out"
[[ ! -e $install/Services.Ini ]] || fail "DbInstaller wrote without consent"
"$installer" --yes </dev/null >/dev/null
[[ $(grep -c '^DSN=PDP1:' "$install/Services.Ini") == 3 ]] || fail "protected connection strings"
grep -q 'VxHistory' "$install/Services.Ini" && fail "a readable connection string"
running || fail "DbInstaller did not start the service again"

# Setup assistant over a two-computer inventory.
printf '[EXCH1]\nServices=MSExchangeSA\n[SQL1]\nServices=MSSQLSERVER,SQLSERVERAGENT\n' >"$install/Inventory.ini"
out=$("$assistant" --net-send-computer=ADMINPC --yes </dev/null)
grep -q 'SQL1.*detected Microsoft SQL Server' <<<"$(tr -d '\r\n' <<<"$out")" || fail "scan output: $out"
grep -q $'^Group1Computer0Name=SQL1\r$' "$install/PellionProService.ini" || fail "configuration file"
grep -q $'^Computer3=SQL1\r$' "$install/Services.Ini" || fail "event-log pairs"
running || fail "SetupAssistant did not start the service again"

# Configuration utility.
out=$("$config" site --port=80 --yes </dev/null || true)
grep -q 'Please enter an integer between 1024 and 65535.' <<<"$out" || fail "port range: $out"
"$config" site --port=6000 --yes </dev/null >/dev/null
grep -q '^ConfigPort=6000' "$install/PellionProService.ini" || fail "port not written"
"$config" save-config "$root/backup" --yes </dev/null >/dev/null
[[ -s $root/backup.rss ]] || fail "no backup"
cp "$install/PellionProService.ini" "$root/expected.ini"
"$config" site --port=7000 --yes </dev/null >/dev/null
"$config" restore-config "$root/backup.rss" --yes </dev/null >/dev/null
cmp -s "$install/PellionProService.ini" "$root/expected.ini" || fail "restore is not byte for byte"
out=$("$config" default-user --yes </dev/null) || fail "default user: $out"
grep -q 'The password of PAdmin is' <<<"$out" || fail "default user: $out"
grep -q '^Login0=PAdmin' "$install/Accounts.Ini" || fail "default user not written"
"$config" show </dev/null | grep -q 'port: 6000' || fail "show"
running || fail "PellionConfig did not start the service again"
echo "end to end: ok"
