# Shared by run.sh and run-tls.sh, sourced once they have set top, build and seconds: a work
# folder removed on exit, a web root with a 10 KiB static file, nginx, and wrk with the servers'
# CPU time per request.
"$top/scripts/install-bench-deps.sh"

work=$(mktemp -d)
# nginx's workers (www-data) must reach the web root; a 0700 folder makes every answer a 403.
chmod 755 "$work"
server_pid=""
nginx_started=""
fpm_started=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_started" ]] && nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  [[ -n "$fpm_started" && -f "$work/fpm/fpm.pid" ]] && kill "$(cat "$work/fpm/fpm.pid")" 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT

root="$work/site"
mkdir -p "$root/errorpages"
cp "$top"/webroot/errorpages/*.htm "$root/errorpages/"
head -c 10240 /dev/zero | tr '\0' 'x' >"$root/static.htm"

# nginx serving the web root on a loopback port; the server block's other lines come on stdin.
start_nginx() {
  local port_line="$1"
  mkdir -p "$work/nginx/logs"
  {
    cat <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    $port_line
    root $root;
CONF
    cat
    printf '  }\n}\n'
  } >"$work/nginx/nginx.conf"
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
  nginx_started=1
}
nginx_pid() { cat "$work/nginx/nginx.pid"; }

# Waits until every URL answers 200: an error page would make a fast but meaningless reference.
expect_ok() {
  local url status
  for url in "$@"; do
    for _ in $(seq 1 100); do
      status=$(curl -sk -o /dev/null -w '%{http_code}' "$url" || true)
      [[ "$status" == 200 ]] && break
      sleep 0.1
    done
    [[ "$status" == 200 ]] || { echo "$url answers with $status" >&2; exit 1; }
  done
}

# One login gives the session cookie the page requests carry.
session_cookie() {
  curl -sk -D - -o /dev/null -u bench:bench -H 'Cookie: SessionID=' "$1" |
    tr -d '\r' | sed -n 's/^Set-Cookie: \(SessionID=[0-9a-f]*\);.*/\1/p'
}

# CPU seconds used so far by processes and their children (threads included), from /proc.
cpu_of() {
  local all="" p
  for p in "$@"; do all="$all $p $(pgrep -P "$p" | tr '\n' ' ')"; done
  for p in $all; do cat "/proc/$p/stat" 2>/dev/null; done |
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); s += $12 + $13 } END { printf "%.3f", s / hz }'
}

# Prints requests per second, and to stderr wrk's report and the servers' CPU time per request,
# which a busy machine disturbs far less than the rate. usage: measure "PIDS" close|keep [wrk options] URL
measure() {
  local pids="$1" connection="$2" before after
  shift 2
  local options=()
  [[ "$connection" == close ]] && options=(-H 'Connection: close')
  before=$(cpu_of $pids)
  wrk -t2 -c16 -d"${seconds}s" "${options[@]}" "$@" >"$work/wrk.txt"
  after=$(cpu_of $pids)
  cat "$work/wrk.txt" >&2
  if grep -q 'Non-2xx' "$work/wrk.txt"; then
    echo "error answers during the run: the figure would mean nothing" >&2
    exit 1
  fi
  awk -v b="$before" -v a="$after" '/requests in/ { printf "CPU per request: %.1f us\n", 1e6 * (a - b) / $1 }' \
    "$work/wrk.txt" >&2
  awk '/Requests\/sec/ {print $2}' "$work/wrk.txt"
}
