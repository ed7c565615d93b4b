#!/usr/bin/env bash
# Makes a folder in which Debian's nginx runs deploy/nginx/quillfen.conf, the file the README
# shows, as the test's own user on 127.0.0.1, and a certificate for its server name.
#
#   nginx-in-front.sh DIR HTTP_PORT HTTPS_PORT FIRST_PORT SECOND_PORT
#
# The file is changed by this sed alone, and only in its names: the listening ports (on
# 127.0.0.1, no IPv6), the cache folder, the certificate's folder and the two copies' ports.
# Its server name, TLS, redirect, limits and cache stay as an operator gets them.
#
#   sed -e 's|listen 80;|listen 127.0.0.1:HTTP_PORT;|' \
#       -e 's|listen 443 ssl http2;|listen 127.0.0.1:HTTPS_PORT ssl http2;|' \
#       -e '/listen \[::\]/d' \
#       -e 's|/var/cache/nginx-quillfen|DIR/cache|' \
#       -e 's|/etc/letsencrypt/live/quillfen.example.org/|DIR/|' \
#       -e 's|127.0.0.1:8080|127.0.0.1:FIRST_PORT|' -e 's|127.0.0.1:8081|127.0.0.1:SECOND_PORT|'
#
# DIR gets nginx.conf (start: nginx -p DIR -c DIR/nginx.conf -e DIR/error.log), fullchain.pem
# (the certificate, to trust) and spki.txt (its key's SHA-256, for chromium).
set -euo pipefail
dir=$1 http=$2 https=$3 first=$4 second=$5
here=$(cd "$(dirname "$0")/../.." && pwd)

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=quillfen.example.org -addext subjectAltName=DNS:quillfen.example.org \
  -keyout "$dir/privkey.pem" -out "$dir/fullchain.pem" 2>/dev/null
openssl x509 -in "$dir/fullchain.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64 > "$dir/spki.txt"

sed -e "s|listen 80;|listen 127.0.0.1:$http;|" \
    -e "s|listen 443 ssl http2;|listen 127.0.0.1:$https ssl http2;|" \
    -e '/listen \[::\]/d' \
    -e "s|/var/cache/nginx-quillfen|$dir/cache|" \
    -e "s|/etc/letsencrypt/live/quillfen.example.org/|$dir/|" \
    -e "s|127.0.0.1:8080|127.0.0.1:$first|" -e "s|127.0.0.1:8081|127.0.0.1:$second|" \
    "$here/deploy/nginx/quillfen.conf" > "$dir/quillfen.conf"

# Debian's own nginx.conf, as far as its http block goes (so a clash with the file shows),
# but in the foreground, as this user, with its paths in DIR.
cat > "$dir/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 768; }
http {
    sendfile on;
    tcp_nopush on;
    types_hash_max_size 2048;
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    ssl_protocols TLSv1 TLSv1.1 TLSv1.2 TLSv1.3;
    ssl_prefer_server_ciphers on;
    access_log $dir/access.log;
    gzip on;
    client_body_temp_path $dir/body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;
    include $dir/quillfen.conf;
}
EOF
