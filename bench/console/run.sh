#!/usr/bin/env bash
# Loads the console server with wrk on loopback, every request on its own connection, against
# nginx serving the same files on other loopback ports:
#   (a) a 10 KiB static file, against nginx;
#   (b) a 200-row page (a For loop writing a table row with three expressions) requested with a
#       session cookie, against the same page in PHP behind nginx + php-fpm (opcache on, as
#       packaged).
# usage: bench/console/run.sh [build folder] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
seconds=${2:-10}
"$top/scripts/install-bench-deps.sh"

work=$(mktemp -d)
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

# The web root: a 10 KiB static file, the page in both languages, and the error pages.
root="$work/site"
mkdir -p "$root/errorpages"
cp "$top"/webroot/errorpages/*.htm "$root/errorpages/"
head -c 10240 /dev/zero | tr '\0' 'x' > "$root/static.htm"
cat > "$root/page.plp" <<'PAGE'
<html><body><table>
<% Dim i
For i = 1 To 200 %>
<tr><td><%= i %></td><td><%= "row " & i %></td><td><%= i * 3 %></td></tr>
<% Next %>
</table></body></html>
PAGE
cat > "$root/page.php" <<'PAGE'
<html><body><table>
<?php for ($i = 1; $i <= 200; $i++) { ?>
<tr><td><?= $i ?></td><td><?= "row " . $i ?></td><td><?= $i * 3 ?></td></tr>
<?php } ?>
</table></body></html>
PAGE

port=18081
nginx_port=18082
fpm_port=18083
"$build/bench/console_bench_server" "$root" "$port" &
server_pid=$!

# php-fpm with the packaged php.ini and conf.d (opcache included), one static pool.
fpm=$(command -v php-fpm8.2 || ls /usr/sbin/php-fpm* | head -1)
mkdir -p "$work/fpm"
cat > "$work/fpm/php-fpm.conf" <<CONF
[global]
pid = $work/fpm/fpm.pid
error_log = $work/fpm/error.log
daemonize = yes
[bench]
user = root
group = root
listen = 127.0.0.1:$fpm_port
pm = static
pm.max_children = 4
CONF
"$fpm" -R -y "$work/fpm/php-fpm.conf"
fpm_started=1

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
    location ~ \.php\$ {
      fastcgi_pass 127.0.0.1:$fpm_port;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_param REQUEST_METHOD \$request_method;
      fastcgi_param QUERY_STRING \$query_string;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
nginx_started=1

for i in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/static.htm" &&
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/page.php" && break
  sleep 0.1
done

# One login gives the session cookie the page requests carry.
cookie=$(curl -s -D - -o /dev/null -u bench:bench -H 'Cookie: SessionID=' "http://127.0.0.1:$port/page.plp" |
  tr -d '\r' | sed -n 's/^Set-Cookie: \(SessionID=[0-9a-f]*\);.*/\1/p')

# Both pages must write the same rows, or the comparison means nothing.
rows() { tr -d '\n' | grep -o '<tr><td>[0-9]*</td><td>row [0-9]*</td><td>[0-9]*</td></tr>' | md5sum; }
console_rows=$(curl -s -H "Cookie: $cookie" "http://127.0.0.1:$port/page.plp" | rows)
php_rows=$(curl -s "http://127.0.0.1:$nginx_port/page.php" | rows)
if [[ "$console_rows" != "$php_rows" ]]; then
  echo "the console page and the PHP page differ" >&2
  exit 1
fi

# CPU seconds used so far by processes and their children (threads included), from /proc.
cpu_of() {
  local pids="$*" all="" p
  for p in $pids; do all="$all $p $(pgrep -P "$p" | tr '\n' ' ')"; done
  for p in $all; do cat "/proc/$p/stat" 2>/dev/null; done |
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); s += $12 + $13 } END { printf "%.3f", s / hz }'
}
# Requests per second; also prints the server's CPU time per request, which a busy machine
# disturbs far less than the rate.
load() {
  local server="$1"
  shift
  local before after
  before=$(cpu_of $server)
  wrk -t2 -c16 -d"${seconds}s" -H 'Connection: close' "$@" >"$work/wrk.txt"
  after=$(cpu_of $server)
  cat "$work/wrk.txt" >&2
  awk -v b="$before" -v a="$after" '/requests in/ { printf "CPU per request: %.1f us\n", 1e6 * (a - b) / $1 }' \
    "$work/wrk.txt" >&2
  awk '/Requests\/sec/ {print $2}' "$work/wrk.txt"
}
echo "== console, static file" >&2
static=$(load "$server_pid" "http://127.0.0.1:$port/static.htm")
echo "== nginx, static file" >&2
static_reference=$(load "$(cat "$work/nginx/nginx.pid")" "http://127.0.0.1:$nginx_port/static.htm")
echo "== console, page" >&2
page=$(load "$server_pid" -H "Cookie: $cookie" "http://127.0.0.1:$port/page.plp")
echo "== nginx + php-fpm, page" >&2
page_reference=$(load "$(cat "$work/nginx/nginx.pid") $(cat "$work/fpm/fpm.pid")" "http://127.0.0.1:$nginx_port/page.php")

echo
echo "console static:        $static req/s"
echo "nginx static:          $static_reference req/s"
echo "console page:          $page req/s"
echo "nginx + php-fpm page:  $page_reference req/s"
awk -v a="$static" -v b="$static_reference" 'BEGIN { printf "static: %.2fx nginx\n", a / b }'
awk -v a="$page" -v b="$page_reference" 'BEGIN { printf "page:   %.2fx nginx + php-fpm\n", a / b }'
