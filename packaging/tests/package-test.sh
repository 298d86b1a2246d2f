#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it end to end on this machine: lintian,
# its contents, the unit, installation (user, owners, modes), the service run as "pellion" with only
# its two capabilities in a network namespace of its own, signing in to the console, what the account
# cannot reach, ping and the syslog port with those capabilities, an upgrade that keeps the data,
# removal, a purge that keeps the data unless asked, and a purge that leaves nothing behind.
# Usage: package-test.sh BUILD_DIR [PING_TEST_PROGRAM]
set -euo pipefail

build=$(cd "$1" && pwd)
ping_test=${2:-}
home=/opt/PellionPro
etc=/etc/PellionPro
unit=PellionPro.service

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

installed() {
    local status
    status=$(dpkg-query -W -f='${Status}' pellionpro 2>/dev/null || true)
    [[ $status == *"ok installed"* || $status == *config-files* ]]
}

if [[ $(id -u) -ne 0 ]]; then
    echo "The package test installs a package: it needs root." >&2
    exit 77
fi

# One run on this machine at a time, whichever build folder it comes from.
exec 9>/run/lock/pellionpro-package-test.lock
flock -w 1500 9 || fail "another package test holds /run/lock/pellionpro-package-test.lock"

if installed || [[ -e $home || -e $etc ]] || getent passwd pellion >/dev/null; then
    fail "pellionpro, $home, $etc or the user pellion is already on this machine; the test would replace them"
fi

work=$(mktemp -d /tmp/pellion-package.XXXXXX)
chmod 0755 "$work"
service_pid=""

stop_service() {
    if [[ -n $service_pid ]] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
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

# dpkg, waiting while another program (apt on a shared machine) holds dpkg's lock. Its output in
# the file named first.
run_dpkg() {
    local log=$1
    shift
    for _ in $(seq 1 120); do
        if DEBIAN_FRONTEND=noninteractive dpkg "$@" >"$log" 2>&1; then
            return 0
        fi
        grep -qi "lock" "$log" || return 1
        sleep 5
    done
    return 1
}

purge_with_data() {
    echo "pellionpro pellionpro/purge-data boolean true" | debconf-set-selections
    run_dpkg "$work/purge.log" --purge pellionpro
}

cleanup() {
    stop_service
    if installed; then
        purge_with_data || cat "$work/purge.log" >&2
    fi
    # What a failed run may have left; nothing here existed before the test (checked above), so
    # every process of the user pellion was started by it.
    local pid
    for pid in $(pgrep -u pellion 2>/dev/null); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$home" "$etc"
    getent passwd pellion >/dev/null && { deluser --quiet --system pellion >/dev/null 2>&1 || true; }
    getent group pellion >/dev/null && { delgroup --quiet --system pellion >/dev/null 2>&1 || true; }
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

step "package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 9>&- ||
    { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(ls "$work"/cpack/pellionpro_*.deb)
[[ -f $deb ]] || fail "no .deb made"

step "lintian"
lintian --fail-on error --allow-root --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
grep '^E:' "$work/lintian.log" && fail "lintian reports errors"

step "contents"
dpkg-deb --contents "$deb" >"$work/contents"
awk '{print $6}' "$work/contents" >"$work/paths"
for path in ./opt/PellionPro/PellionProService ./opt/PellionPro/lib/libPellionCore.so \
    ./opt/PellionPro/lib/libTavoScriptEngine.so ./opt/PellionPro/History/PellionHistory.dll \
    ./opt/PellionPro/PellionTimers.DLL ./opt/PellionPro/PellionSysLogDaemon.dll \
    ./opt/PellionPro/Tasks/PellionWakeOnLAN.dll ./opt/PellionPro/Monitors/PellionPing.dll \
    ./opt/PellionPro/PellionConfigSite/index.plp ./opt/PellionPro/odbcinst.ini \
    ./opt/PellionPro/DbInstaller ./opt/PellionPro/DataBase/ ./etc/PellionPro/registry.ini \
    ./lib/systemd/system/PellionPro.service ./usr/share/doc/pellionpro/copyright; do
    grep -qxF "$path" "$work/paths" || fail "the package lacks $path"
done
# What the service writes is never shipped: an upgrade would overwrite it.
if grep -iE '/(PellionProService\.ini|Accounts\.Ini|Services\.Ini|machine\.key|initial-admin-password)$|\.mdb$' "$work/paths"; then
    fail "the package ships a file the service writes"
fi
awk '$2 != "root/root" {print}' "$work/contents" | grep . && fail "the package ships files not owned by root"
[[ $(dpkg-deb --field "$deb" Depends) == *adduser* ]] || fail "the package does not depend on adduser"
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control-files"
for file in ./conffiles ./templates ./config ./postinst ./prerm ./postrm; do
    grep -qxF "$file" "$work/control-files" || fail "the package has no $file"
done
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles) == /etc/PellionPro/registry.ini ]] ||
    fail "the registry file is not the one conffile"

step "install"
run_dpkg "$work/install.log" -i "$deb" ||
    { cat "$work/install.log" >&2; fail "dpkg -i failed"; }
grep -q "web console https://" "$work/install.log" || fail "the installation does not say where the console is"
grep -q "$home/initial-admin-password" "$work/install.log" || fail "the installation does not say where the first password is"
IFS=: read -r _ _ uid _ _ user_home shell < <(getent passwd pellion) || fail "no user pellion"
[[ $uid -lt 1000 ]] || fail "pellion is no system user (uid $uid)"
[[ $user_home == "$home" ]] || fail "pellion's home is $user_home"
[[ $shell == /usr/sbin/nologin ]] || fail "pellion's shell is $shell"
expect_stat() {
    local got
    got=$(stat -c '%U:%G %a' "$1")
    [[ $got == "$2" ]] || fail "$1 is $got, expected $2"
}
expect_stat "$home" "root:pellion 1770"
expect_stat "$home/DataBase" "pellion:pellion 700"
expect_stat "$etc" "pellion:pellion 700"
expect_stat "$etc/machine.key" "pellion:pellion 600"
expect_stat "$home/PellionProService" "root:root 755"
[[ $(stat -c %s "$etc/machine.key") -eq 32 ]] || fail "machine.key is not a 32-byte key"
[[ -L /etc/systemd/system/multi-user.target.wants/$unit ]] || fail "the unit is not enabled"

step "systemd-analyze verify"
systemd-analyze verify "/lib/systemd/system/$unit" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "systemd-analyze verify fails on the unit"; }
grep -i "$unit" "$work/verify.log" && fail "systemd-analyze verify complains about the unit"
# The confinement the foreground run below reproduces, and systemd's own measure of it.
for line in User=pellion "AmbientCapabilities=CAP_NET_BIND_SERVICE CAP_NET_RAW" \
    "CapabilityBoundingSet=CAP_NET_BIND_SERVICE CAP_NET_RAW" NoNewPrivileges=yes \
    ProtectSystem=strict "ReadWritePaths=$home $etc" ProtectHome=yes PrivateTmp=yes; do
    grep -qxF "$line" "/lib/systemd/system/$unit" || fail "the unit lacks $line"
done
systemd-analyze security --offline=true --threshold=30 --no-pager "/lib/systemd/system/$unit" \
    >"$work/security.log" 2>&1 || { tail -3 "$work/security.log" >&2; fail "the unit's exposure is above 3.0"; }

# Everything from here runs in a network namespace of its own: the console, the syslog port and
# ping see only its loopback.
# (The lock stays with this script: nothing started from here keeps it.)
unshare --net bash "$(dirname "$0")/package-service-test.sh" "$work" "$ping_test" 9>&- ||
    fail "the service as pellion"

step "upgrade keeps the data"
# A database file stands for the databases (the short run may have written none).
runuser -u pellion -- sh -c "echo rows >$home/DataBase/kept.db"
kept=(PellionProService.ini Services.Ini Accounts.Ini initial-admin-password DataBase/kept.db)
(cd "$home" && sha256sum "${kept[@]}" "$etc/machine.key") >"$work/before.sum"
run_dpkg "$work/upgrade.log" -i "$deb" ||
    { cat "$work/upgrade.log" >&2; fail "the upgrade failed"; }
(cd "$home" && sha256sum --check --quiet "$work/before.sum") || fail "the upgrade changed the data"
for file in "${kept[@]}"; do
    [[ $(stat -c %U "$home/$file") == pellion ]] || fail "$file is no longer the service's after the upgrade"
done
grep -q "accounts are kept" "$work/upgrade.log" || fail "the upgrade does not say the accounts are kept"
expect_stat "$home" "root:pellion 1770"

step "remove"
run_dpkg "$work/remove.log" -r pellionpro ||
    { cat "$work/remove.log" >&2; fail "dpkg -r failed"; }
[[ ! -e $home/PellionProService && ! -e /lib/systemd/system/$unit ]] || fail "remove left the programs"
[[ -f $home/Accounts.Ini && -f $etc/machine.key && -f $etc/registry.ini ]] || fail "remove took the data or the registry file"

step "purge without the question answered keeps the data"
run_dpkg "$work/purge.log" --purge pellionpro ||
    { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
[[ -f $home/Accounts.Ini && -f $home/DataBase/kept.db && -f $etc/machine.key ]] || fail "purge took the data unasked"
getent passwd pellion >/dev/null || fail "purge removed the owner of the kept data"
[[ ! -e $etc/registry.ini ]] || fail "purge left the registry file"
[[ $(dpkg-statoverride --list) == *PellionPro* ]] && fail "purge left the ownership overrides"

step "reinstall over kept data, then purge with the data"
run_dpkg "$work/install.log" -i "$deb" ||
    { cat "$work/install.log" >&2; fail "reinstalling failed"; }
expect_stat "$home/Accounts.Ini" "pellion:pellion 600"
purge_with_data || { cat "$work/purge.log" >&2; fail "purging with the data failed"; }
for path in "$home" "$etc" "/lib/systemd/system/$unit" /usr/share/doc/pellionpro \
    /usr/share/lintian/overrides/pellionpro; do
    [[ ! -e $path ]] || fail "purge left $path"
done
find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled -name "$unit*" 2>/dev/null | grep . &&
    fail "purge left the unit's enable state"
getent passwd pellion && fail "purge left the user pellion"
getent group pellion && fail "purge left the group pellion"
[[ $(dpkg-statoverride --list) == *PellionPro* ]] && fail "purge left the ownership overrides"
dpkg-query -W pellionpro >/dev/null 2>&1 && fail "dpkg still knows pellionpro"
[[ $(debconf-show pellionpro 2>/dev/null) == *purge-data* ]] && fail "purge left the debconf question"
echo "package test passed"
