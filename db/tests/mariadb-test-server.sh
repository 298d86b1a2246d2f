#!/usr/bin/env bash
# A private MariaDB server for the tests, on a free loopback port with its own socket and data folder.
#   start DIR   initialise DIR on first use, start the server, wait until it answers; DIR/port,
#               DIR/user and DIR/password then say how to reach it over TCP on 127.0.0.1
#   stop DIR    shut the server down (data kept; start again reuses port and data)
#   remove DIR  stop and delete DIR
# Fails loudly when the server cannot start: the tests that need it must not pass without it.
set -euo pipefail
cmd=${1:?start, stop or remove}
dir=${2:?data folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock=$dir/mysqld.sock
# A temporary folder per server: servers set up side by side must not meet in /tmp.
tmp=$dir/tmp
mkdir -p "$tmp"
export TMPDIR=$tmp
user_opt=()
[[ $(id -u) -eq 0 ]] && user_opt=(--user=root)

running() { [[ -f $dir/mysqld.pid ]] && kill -0 "$(cat "$dir/mysqld.pid")" 2>/dev/null; }

stop() {
  running || return 0
  local pid
  pid=$(cat "$dir/mysqld.pid")
  mariadb-admin --no-defaults --socket="$sock" -uroot shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

port_free() { [[ -z $(ss -Htln "sport = :$1" 2>/dev/null) ]]; }

# The server outlives this script: it must not keep the caller's descriptors (a lock file, a pipe
# a test runner waits on) open.
close_inherited() {
  local fd
  for fd in /proc/$BASHPID/fd/*; do
    fd=${fd##*/}
    [[ $fd -gt 2 ]] && eval "exec $fd>&-" 2>/dev/null
  done
  return 0
}

start_once() {
  local port=$1
  ( close_inherited; exec mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$sock" --port="$port" \
    --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" --tmpdir="$tmp" \
    --skip-name-resolve --innodb-buffer-pool-size=16M --skip-log-bin ) >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 600); do
    if mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  return 1
}

case $cmd in
start)
  running && exit 0
  if [[ ! -d $dir/data/mysql ]]; then
    rm -rf "$dir/data"
    mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" --tmpdir="$tmp" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
      { echo "mariadb-install-db failed:"; cat "$dir/install.log"; exit 1; }
  fi
  if [[ -f $dir/port ]]; then
    start_once "$(cat "$dir/port")" || { echo "MariaDB did not start again:"; tail -n 20 "$dir/error.log"; exit 1; }
  else
    started=0
    for _ in $(seq 1 10); do
      port=$(( 20000 + RANDOM % 30000 ))
      port_free "$port" || continue
      if start_once "$port"; then
        started=1
        echo "$port" >"$dir/port"
        break
      fi
    done
    [[ $started == 1 ]] || { echo "MariaDB did not start:"; tail -n 20 "$dir/error.log" 2>/dev/null; exit 1; }
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
    mariadb --no-defaults --socket="$sock" -uroot -e \
      "CREATE USER 'pellion'@'127.0.0.1' IDENTIFIED BY '$password'; GRANT ALL ON *.* TO 'pellion'@'127.0.0.1';"
    echo pellion >"$dir/user"
    echo "$password" >"$dir/password"
  fi
  echo "MariaDB for the tests on 127.0.0.1:$(cat "$dir/port")"
  ;;
stop)
  stop
  ;;
remove)
  stop
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop|remove DIR" >&2
  exit 2
  ;;
esac
