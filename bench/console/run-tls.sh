#!/usr/bin/env bash
# The console server over HTTPS under wrk on loopback, every request on its own connection (so a
# full TLS handshake each, as the console closes every connection), against (a) a 10 KiB static
# file and (b) a page writing 100 lines of literal and expression output; nginx over HTTPS serving
# the same static file with the same certificate (EC P-256, as the console makes) is the reference.
# Then both again with keep-alive asked for: nginx keeps the connection, the console (one request
# per connection) still closes it, so this shows what a browser that keeps connections gets.
# usage: bench/console/run-tls.sh [build folder] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-10}
"$top/scripts/install-bench-deps.sh"

work=$(mktemp -d)
# nginx's workers (www-data) must reach the web root; the key stays 0600 (its master reads it).
chmod 755 "$work"
server_pid=""
nginx_started=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_started" ]] && nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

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

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
chmod 600 "$work/key.pem"

port=18083
nginx_port=18084
"$build/bench/console_bench_server" "$root" "$port" "$work/cert.pem" "$work/key.pem" &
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
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    # Resumption on both sides, as the console has it: a fair reference.
    ssl_session_cache shared:TLS:10m;
    ssl_session_tickets on;
    root $root;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
nginx_started=1

for i in $(seq 1 100); do
  curl -sk -o /dev/null "https://127.0.0.1:$port/static.htm" && break
  sleep 0.1
done
# An error page would make a fast but meaningless reference.
for p in "$port" "$nginx_port"; do
  status=$(curl -sk -o /dev/null -w '%{http_code}' "https://127.0.0.1:$p/static.htm")
  [[ "$status" == 200 ]] || { echo "port $p answers the static file with $status" >&2; exit 1; }
done

cookie=$(curl -sk -D - -o /dev/null -u bench:bench -H 'Cookie: SessionID=' "https://127.0.0.1:$port/page.plp" |
  tr -d '\r' | sed -n 's/^Set-Cookie: \(SessionID=[0-9a-f]*\);.*/\1/p')

load() {
  wrk -t2 -c16 -d"${seconds}s" -H 'Connection: close' "$@" | tee /dev/stderr | awk '/Requests\/sec/ {print $2}'
}
load_keepalive() {
  wrk -t2 -c16 -d"${seconds}s" "$@" | tee /dev/stderr | awk '/Requests\/sec/ {print $2}'
}
echo "== console over TLS, static file"
static=$(load "https://127.0.0.1:$port/static.htm")
echo "== nginx over TLS, static file"
reference=$(load "https://127.0.0.1:$nginx_port/static.htm")
echo "== console over TLS, page"
page=$(load -H "Cookie: $cookie" "https://127.0.0.1:$port/page.plp")
echo "== console over TLS, static file, keep-alive asked for"
static_keep=$(load_keepalive "https://127.0.0.1:$port/static.htm")
echo "== nginx over TLS, static file, keep-alive"
reference_keep=$(load_keepalive "https://127.0.0.1:$nginx_port/static.htm")

echo
echo "console static over TLS: $static req/s"
echo "nginx static over TLS:   $reference req/s"
echo "console page over TLS:   $page req/s"
echo "console static over TLS, keep-alive asked for: $static_keep req/s"
echo "nginx static over TLS, keep-alive:             $reference_keep req/s"
awk -v a="$static" -v b="$reference" 'BEGIN { printf "static rate: %.0f%% of nginx (goal: at least 70%%)\n", 100 * a / b }'
awk -v a="$page" -v b="$reference" 'BEGIN { printf "page rate: %.0f%% of nginx static\n", 100 * a / b }'
awk -v a="$static_keep" -v b="$reference_keep" 'BEGIN { printf "static rate, keep-alive asked for: %.0f%% of nginx with keep-alive\n", 100 * a / b }'
