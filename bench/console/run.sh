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
source "$top/bench/console/common.sh"

# The page in both languages.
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

start_nginx "listen 127.0.0.1:$nginx_port;" <<CONF
    location ~ \.php\$ {
      fastcgi_pass 127.0.0.1:$fpm_port;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_param REQUEST_METHOD \$request_method;
      fastcgi_param QUERY_STRING \$query_string;
    }
CONF

expect_ok "http://127.0.0.1:$port/static.htm" "http://127.0.0.1:$nginx_port/static.htm" \
  "http://127.0.0.1:$nginx_port/page.php"
cookie=$(session_cookie "http://127.0.0.1:$port/page.plp")

# Both pages must write the same rows, or the comparison means nothing.
rows() { tr -d '\n' | grep -o '<tr><td>[0-9]*</td><td>row [0-9]*</td><td>[0-9]*</td></tr>' | md5sum; }
console_rows=$(curl -s -H "Cookie: $cookie" "http://127.0.0.1:$port/page.plp" | rows)
php_rows=$(curl -s "http://127.0.0.1:$nginx_port/page.php" | rows)
if [[ "$console_rows" != "$php_rows" ]]; then
  echo "the console page and the PHP page differ" >&2
  exit 1
fi

echo "== console, static file" >&2
static=$(measure "$server_pid" close "http://127.0.0.1:$port/static.htm")
echo "== nginx, static file" >&2
static_reference=$(measure "$(nginx_pid)" close "http://127.0.0.1:$nginx_port/static.htm")
echo "== console, page" >&2
page=$(measure "$server_pid" close -H "Cookie: $cookie" "http://127.0.0.1:$port/page.plp")
echo "== nginx + php-fpm, page" >&2
page_reference=$(measure "$(nginx_pid) $(cat "$work/fpm/fpm.pid")" close "http://127.0.0.1:$nginx_port/page.php")

echo
echo "console static:        $static req/s"
echo "nginx static:          $static_reference req/s"
echo "console page:          $page req/s"
echo "nginx + php-fpm page:  $page_reference req/s"
awk -v a="$static" -v b="$static_reference" 'BEGIN { printf "static: %.2fx nginx\n", a / b }'
awk -v a="$page" -v b="$page_reference" 'BEGIN { printf "page:   %.2fx nginx + php-fpm\n", a / b }'
