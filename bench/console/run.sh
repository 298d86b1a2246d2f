#!/usr/bin/env bash
# Loads the console server with wrk on loopback, every request on its own connection, against
# (a) a 10 KiB static file and (b) a page writing 100 lines of literal and expression output, and
# nginx serving the same static file on another loopback port as the reference.
# usage: bench/console/run.sh [build folder] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-10}
"$top/scripts/install-bench-deps.sh"

work=$(mktemp -d)
server_pid=""
nginx_started=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_started" ]] && nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The web root: a 10 KiB static file, a page, and the error pages.
root="$work/site"
mkdir -p "$root/errorpages"
cp "$top"/webroot/errorpages/*.htm "$root/errorpages/"
head -c 10240 /dev/zero | tr '\0' 'x' > "$root/static.htm"
{
  echo '<% Dim i : i = 0 %>'
  for n in $(seq 1 100); do
    echo "<p>Line $n: value <%= i + $n %> of <%= \"row\" & $n %></p>"
  done
} > "$root/page.plp"

port=18081
nginx_port=18082
"$build/bench/console_bench_server" "$root" "$port" &
server_pid=$!

mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
nginx_started=1

for i in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/static.htm" && break
  sleep 0.1
done

# One login gives the session cookie the page requests carry.
cookie=$(curl -s -D - -o /dev/null -u bench:bench -H 'Cookie: SessionID=' "http://127.0.0.1:$port/page.plp" |
  tr -d '\r' | sed -n 's/^Set-Cookie: \(SessionID=[0-9a-f]*\);.*/\1/p')

load() {
  wrk -t2 -c16 -d"${seconds}s" -H 'Connection: close' "$@" | tee /dev/stderr | awk '/Requests\/sec/ {print $2}'
}
echo "== console, static file"
static=$(load "http://127.0.0.1:$port/static.htm")
echo "== nginx, static file"
reference=$(load "http://127.0.0.1:$nginx_port/static.htm")
echo "== console, page"
page=$(load -H "Cookie: $cookie" "http://127.0.0.1:$port/page.plp")

echo
echo "console static: $static req/s"
echo "nginx static:   $reference req/s"
echo "console page:   $page req/s"
awk -v a="$static" -v b="$reference" 'BEGIN { printf "static rate: %.0f%% of nginx (goal: at least 70%%)\n", 100 * a / b }'
