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
source "$top/bench/console/common.sh"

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

start_nginx "listen 127.0.0.1:$nginx_port ssl;" <<CONF
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    # Resumption on both sides, as the console has it: a fair reference.
    ssl_session_cache shared:TLS:10m;
    ssl_session_tickets on;
CONF

expect_ok "https://127.0.0.1:$port/static.htm" "https://127.0.0.1:$nginx_port/static.htm"
cookie=$(session_cookie "https://127.0.0.1:$port/page.plp")

echo "== console over TLS, static file"
static=$(measure "$server_pid" close "https://127.0.0.1:$port/static.htm")
echo "== nginx over TLS, static file"
reference=$(measure "$(nginx_pid)" close "https://127.0.0.1:$nginx_port/static.htm")
echo "== console over TLS, page"
page=$(measure "$server_pid" close -H "Cookie: $cookie" "https://127.0.0.1:$port/page.plp")
echo "== console over TLS, static file, keep-alive asked for"
static_keep=$(measure "$server_pid" keep "https://127.0.0.1:$port/static.htm")
echo "== nginx over TLS, static file, keep-alive"
reference_keep=$(measure "$(nginx_pid)" keep "https://127.0.0.1:$nginx_port/static.htm")

echo
echo "console static over TLS: $static req/s"
echo "nginx static over TLS:   $reference req/s"
echo "console page over TLS:   $page req/s"
echo "console static over TLS, keep-alive asked for: $static_keep req/s"
echo "nginx static over TLS, keep-alive:             $reference_keep req/s"
awk -v a="$static" -v b="$reference" 'BEGIN { printf "static rate: %.0f%% of nginx (goal: at least 70%%)\n", 100 * a / b }'
awk -v a="$page" -v b="$reference" 'BEGIN { printf "page rate: %.0f%% of nginx static\n", 100 * a / b }'
awk -v a="$static_keep" -v b="$reference_keep" 'BEGIN { printf "static rate, keep-alive asked for: %.0f%% of nginx with keep-alive\n", 100 * a / b }'
