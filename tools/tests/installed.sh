#!/usr/bin/env bash
# The four administration programs as installed, against the installed service registered with
# the built-in service manager: each program's --help, then one real use of each, and the console
# log-in that the "Default" administrator gives. Runs in a network of its own (the service listens
# and the preset monitors name other computers), so it needs root; without it the test is skipped.
# usage: installed.sh BUILD_DIR
set -euo pipefail
build=$1

if [[ -z ${PELLION_PRIVATE_NETWORK:-} ]]; then
  if ! unshare -n true 2>/dev/null; then
    echo "skipped: needs a network namespace of its own (root)"
    exit 77
  fi
  PELLION_PRIVATE_NETWORK=1 exec unshare -n "$0" "$@"
fi
ip link set lo up

root=$(mktemp -d)
install=$root/install
export PELLION_REGISTRY=$root/etc/registry.ini PELLION_SERVICE_MANAGER=builtin PELLION_ADMIN_PASSWORD=Adm1n-pass
services=$root/etc/services
mkdir -p "$root/etc"

service_pid() { [[ -f $services/PellionPro.pid ]] && cut -d' ' -f1 "$services/PellionPro.pid"; }
running() { local pid; pid=$(service_pid) && [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; }
cleanup() {
  local pid
  pid=$(service_pid || true)
  [[ -n ${pid:-} ]] && kill -9 -- "-$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  [[ -f $services/PellionPro.log ]] && tail -20 "$services/PellionPro.log"
  exit 1
}
wait_for() { for _ in $(seq 1 600); do "$@" && return 0; sleep 0.1; done; return 1; }

# The console's answer to GET / with these credentials: its status code.
status_for() {
  local credentials reply
  credentials=$(printf '%s' "$1" | base64 -w0)
  exec 3<>/dev/tcp/127.0.0.1/5005 || return 1
  printf 'GET / HTTP/1.0\r\nHost: localhost\r\nAuthorization: Basic %s\r\n\r\n' "$credentials" >&3
  read -r -t 30 reply <&3 || true
  exec 3<&-
  cut -d' ' -f2 <<<"$reply"
}
console_up() { [[ -n $(status_for x:y 2>/dev/null) ]]; }

cmake --install "$build" --prefix "$install" >/dev/null
cd "$install"

for program in SetupAssistant PellionConfig DbInstaller Setup; do
  "./$program" --help | grep -q "^Usage: $program " || fail "$program --help"
done

# The service registers itself; the service installer sets its account and starts it.
./PellionProService /Service || fail "service registration"
out=$(./Setup --local-system </dev/null) || fail "Setup: $out"
grep -q '^StartType=2$' "$services/PellionPro.service" || fail "automatic start"
wait_for running || fail "Setup did not start the service"
out=$(./Setup --local-system </dev/null) || fail "Setup while running: $out"
grep -q 'It is already running: the account takes effect at its next start' <<<"$out" || fail "Setup while running: $out"

# Database installer, embedded files.
out=$(./DbInstaller --yes </dev/null) || fail "DbInstaller: $out"
grep -qx 'Warning: This will stop Pellion-Pro Service. Do you want to continue ? \[Yes\]' <<<"$out" ||
  fail "DbInstaller's question: $out"
[[ $(grep -c '^DSN=PDP1:' Services.Ini) == 3 ]] || fail "protected connection strings"
wait_for running || fail "DbInstaller did not start the service again"

# Setup assistant over a two-computer inventory.
printf '[EXCH1]\nServices=MSExchangeSA\n[SQL1]\nServices=MSSQLSERVER,SQLSERVERAGENT\n' >Inventory.ini
out=$(./SetupAssistant --net-send-computer=ADMINPC --yes </dev/null) || fail "SetupAssistant: $out"
grep -qE $'^SQL1\r?$' <<<"$out" || fail "scan: $out"
grep -qE $'^\t\.\.\.detected Microsoft SQL Server\r?$' <<<"$out" || fail "scan: $out"
grep -q $'^Computer3=SQL1\r$' Services.Ini || fail "event-log pairs"
wait_for running || fail "SetupAssistant did not start the service again"

# Configuration utility: the "Default" administrator logs in to the console.
out=$(./PellionConfig default-user --yes </dev/null) || fail "PellionConfig: $out"
wait_for running || fail "PellionConfig did not start the service again"
wait_for console_up || fail "the console does not answer"
[[ $(status_for PAdmin:Adm1n-pass) == 200 ]] || fail "PAdmin cannot log in"
[[ $(status_for PAdmin:wrong) == 401 ]] || fail "a wrong password logs in"

# The service stops and writes back what it loaded: every monitor the assistant created.
pid=$(service_pid)
kill -TERM -- "-$pid"
stopped() { ! kill -0 "$pid" 2>/dev/null; }
wait_for stopped || fail "the service did not stop"
for key in Group0Computer0Monitor2FiltersName Group1Computer0Monitor1FiltersItem0ServiceName \
           Group1Computer0Monitor0TrueItem0Destination; do
  grep -q "^$key=" PellionProService.ini || fail "the service did not keep $key"
done
echo "installed programs: ok"
