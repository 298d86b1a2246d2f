#!/usr/bin/env bash
# Part of package-test.sh, run by it in a network namespace of its own with the package installed:
# the service started by hand as pellion with only the unit's two capabilities, as the unit starts it
# (no systemd needed). Usage: package-service-test.sh WORK_DIR [PING_TEST_PROGRAM]
set -euo pipefail

work=$1
ping_test=${2:-}
home=/opt/PellionPro
caps=net_bind_service,net_raw
caps_mask=0000000000002400

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/service.log ]] && sed 's/^/service: /' "$work/service.log" >&2
    exit 1
}
step() { echo "== $*"; }

ip link set lo up
# Nobody may open ping sockets here: the ping monitor needs its raw-socket fallback.
echo "1 0" >/proc/sys/net/ipv4/ping_group_range

# Runs a command as pellion with the given capabilities (default: the unit's) and no way to gain more.
as_service_account() {
    local with=$caps
    if [[ $1 == --caps=* ]]; then
        with=${1#--caps=}
        shift
    fi
    local set="-all,+${with//,/,+}"
    ${exec_as_service:+exec} setpriv --reuid=pellion --regid=pellion --init-groups --no-new-privs \
        --inh-caps="$set" --ambient-caps="$set" --bounding-set="$set" \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=${RUN_HOME:-$home} LANG=C.UTF-8 "$@"
}

service_pid=""
stop_service() {
    if [[ -n $service_pid ]] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null || true
        for _ in $(seq 1 300); do
            kill -0 "$service_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$service_pid" 2>/dev/null || true
    fi
    if [[ -n $service_pid ]]; then
        wait "$service_pid" 2>/dev/null || true
    fi
    service_pid=""
}
trap stop_service EXIT

console_status() {
    # The console's own certificate, made at the first start for this computer and localhost.
    curl --silent --max-time 10 --output "$work/page.html" --write-out '%{http_code}' \
        --cacert "$home/console-certificate.pem" --resolve localhost:5001:127.0.0.1 \
        --user "$1:$2" "https://localhost:5001$3" || true
}

step "service started by hand as pellion"
# The background subshell becomes the service, so $! is the service's process.
(exec_as_service=1 as_service_account "$home/PellionProService") >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 600); do
    [[ $(console_status nobody nothing /) == 401 ]] && break
    kill -0 "$service_pid" 2>/dev/null || fail "the service ended at start-up"
    sleep 0.1
done
[[ $(console_status nobody nothing /) == 401 ]] || fail "the console does not answer on 127.0.0.1:5001"

status=/proc/$service_pid/status
uid=$(id -u pellion)
grep -qP "^Uid:\t$uid\t$uid\t$uid\t$uid$" "$status" || fail "the service does not run as pellion: $(grep ^Uid "$status")"
for set in CapEff CapPrm CapBnd CapAmb; do
    grep -qP "^$set:\t$caps_mask$" "$status" || fail "the service's $(grep "^$set" "$status") is not exactly the two capabilities"
done
grep -qP "^NoNewPrivs:\t1$" "$status" || fail "the service may gain privileges"
grep -qi "runs as root" "$work/service.log" && fail "the service warns about root while running as pellion"

step "first start: files of the service, private"
for file in PellionProService.ini Services.Ini Accounts.Ini initial-admin-password; do
    [[ $(stat -c '%U %a' "$home/$file") == "pellion 600" ]] || fail "$file is $(stat -c '%U %a' "$home/$file")"
done
password=$(tr -d '\r\n' <"$home/initial-admin-password")
[[ ${#password} -ge 12 ]] || fail "no first password in $home/initial-admin-password"

step "sign in to the console"
[[ $(console_status PAdmin "$password" /) == 200 ]] || fail "PAdmin cannot sign in with the first password"
grep -qi "logout.plp" "$work/page.html" || fail "the signed-in page offers no sign-out"
[[ $(console_status PAdmin "wrong$password" /) == 401 ]] || fail "a wrong password is let in"

step "syslog port 514 bound with CAP_NET_BIND_SERVICE"
for _ in $(seq 1 100); do
    [[ -n $(ss -Hlun 'sport = :514') ]] && break
    sleep 0.1
done
[[ $(ss -Hlunp 'sport = :514') == *"pid=$service_pid,"* ]] || fail "the syslog receiver does not listen on port 514"

step "what pellion cannot reach"
install -o nobody -g nogroup -m 600 /dev/null "$work/other-users-file"
echo secret >"$work/other-users-file"
denied() {
    if as_service_account sh -c "$1" >/dev/null 2>&1; then
        fail "as pellion: '$1' succeeded"
    fi
}
denied "ls /root"
denied "cat /etc/shadow"
denied "cat $work/other-users-file"
denied "echo x >>$work/other-users-file"
denied "echo x >/etc/pellion-probe"
denied "echo x >/usr/local/pellion-probe"
denied "echo x >$home/lib/pellion-probe"
denied "mv $home/Accounts.Ini $home/PellionProService"
denied "rm $home/odbcinst.ini"
denied "echo x >>$home/PellionConfigSite/index.plp"
[[ ! -e /etc/pellion-probe && ! -e $home/lib/pellion-probe ]] || fail "a probe file was written"
as_service_account sh -c "echo x >$home/DataBase/probe && rm $home/DataBase/probe" ||
    fail "pellion cannot write its database folder"

if [[ -n $ping_test ]]; then
    step "ping with CAP_NET_RAW only as its raw-socket fallback"
    mkdir -m 0777 "$work/ping"
    RUN_HOME=$work/ping as_service_account "$ping_test" --gtest_filter=Ping.LoopbackAnswers \
        >"$work/ping.log" 2>&1 || { cat "$work/ping.log" >&2; fail "ping fails as pellion with CAP_NET_RAW"; }
    grep -q "\[  PASSED  \] 1 test" "$work/ping.log" || fail "the ping test did not run"
    if RUN_HOME=$work/ping as_service_account --caps=net_bind_service "$ping_test" \
        --gtest_filter=Ping.LoopbackAnswers >"$work/ping-without.log" 2>&1; then
        fail "ping works without CAP_NET_RAW: the test does not show the capability's use"
    fi
fi

step "stop"
kill -TERM "$service_pid"
for _ in $(seq 1 300); do
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$service_pid" 2>/dev/null && fail "the service does not stop on SIGTERM"
wait "$service_pid" || fail "the service ended with status $?"
service_pid=""
grep -q "Saving settings" "$work/service.log" || fail "the service did not save its settings"
