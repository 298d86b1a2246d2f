#!/usr/bin/env bash
# The README's first setup, in its order, as installed: register the service, Setup, DbInstaller
# against a private MariaDB server, Inventory.ini with a Linux host on 127.0.0.2, SetupAssistant,
# start; then a ping or TCP port monitor's row must reach the server's History table. Runs in a
# network of its own (root); without it the test is skipped.
# usage: first-setup.sh BUILD_DIR MARIADB_SCRIPT
set -euo pipefail
build=$1 mariadb_script=$2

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
unset ODBCSYSINI
services=$root/etc/services
mkdir -p "$root/etc"

service_pid() { [[ -f $services/PellionPro.pid ]] && cut -d' ' -f1 "$services/PellionPro.pid"; }
running() { local pid; pid=$(service_pid) && [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; }
cleanup() {
  local pid
  pid=$(service_pid || true)
  [[ -n ${pid:-} ]] && kill -9 -- "-$pid" 2>/dev/null || true
  "$mariadb_script" remove "$root/mariadb" >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  [[ -f $install/PellionPro.log ]] && tail -20 "$install/PellionPro.log"
  [[ -f $services/PellionPro.log ]] && tail -20 "$services/PellionPro.log"
  exit 1
}
wait_for() { for _ in $(seq 1 "$1"); do "${@:2}" && return 0; sleep 0.5; done; return 1; }

cmake --install "$build" --prefix "$install" >/dev/null
"$mariadb_script" start "$root/mariadb" >/dev/null || fail "the private MariaDB server did not start"
port=$(<"$root/mariadb/port") user=$(<"$root/mariadb/user") password=$(<"$root/mariadb/password")
query() { mariadb --no-defaults -h127.0.0.1 -P"$port" -u"$user" -p"$password" -N -B PellionPro -e "$1" 2>/dev/null; }
cd "$install"

# 1. Register the service; Setup sets its account and starts it.
out=$(./PellionProService /Service) || fail "service registration: $out"
grep -q 'registered as the service PellionPro' <<<"$out" || fail "registration says nothing: $out"
out=$(./Setup --local-system </dev/null) || fail "Setup: $out"
grep -q 'starts automatically and was started' <<<"$out" || fail "Setup's summary: $out"
wait_for 120 running || fail "Setup did not start the service"

# 2. The database on the private server.
out=$(./DbInstaller --kind=mysql --mysql-server=127.0.0.1 --mysql-port="$port" --mysql-user="$user" \
      --mysql-password="$password" --yes </dev/null) || fail "DbInstaller: $out"
grep -q 'Script run ok.' <<<"$out" || fail "DbInstaller created nothing: $out"
grep -q 'The database services now use the MySQL database PellionPro' <<<"$out" || fail "DbInstaller: $out"
[[ $(query "SELECT COUNT(*) FROM Event_Log") == 1 ]] || fail "no welcome row"

# 3. The inventory: one Linux host whose listed service answers on the server's port.
printf '[linuxhost]\nAddress=127.0.0.2\nServices=sshd\nServicePorts=sshd:%s\n' "$port" >Inventory.ini

# 4. The assistant writes its presets and starts the service again.
out=$(./SetupAssistant --net-send-computer=ADMINPC --yes --replace </dev/null) || fail "SetupAssistant: $out"
grep -q 'Ping monitor' <<<"$out" || fail "no ping preset: $out"
grep -q "TCP port monitor $port (sshd)" <<<"$out" || fail "no TCP preset: $out"
grep -q 'Wrote 3 monitor(s)' <<<"$out" || fail "summary: $out"
wait_for 120 running || fail "the service does not run"

out=$(./PellionConfig status) || fail "status: $out"
grep -q 'History database: reachable' <<<"$out" || fail "status: $out"

# A monitor's check reaches MariaDB.
rows() { query "SELECT COUNT(*) FROM History WHERE computer IN ('127.0.0.2', 'linuxhost')"; }
has_rows() { [[ $(rows) -gt 0 ]]; }
wait_for 240 has_rows || fail "no monitor row in History: $(query 'SELECT * FROM History')"
echo "first setup: ok ($(query "SELECT source, description FROM History LIMIT 1"))"
