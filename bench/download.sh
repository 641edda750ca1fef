#!/usr/bin/env bash
# bench/download.sh BUILD_DIR: a 512 MiB file from nginx on loopback, fetched by CMyHttp::Download
# (1 KiB and 64 KiB body pieces) and by curl, into /dev/null and into a file on /dev/shm; then
# over TLS (64 KiB pieces, into /dev/null) from the same nginx with a certificate made in the run
# by a local authority that both clients are told to trust.
set -euo pipefail
build=${1:-build/release}
bin="$build/bench/bench_download"
if [[ ! -x "$bin" ]]; then
  echo "download: $bin is missing (build the release preset)" >&2
  exit 1
fi
size=$((512 * 1024 * 1024))
work=$(mktemp -d /dev/shm/muravel-bench-XXXXXX)
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
head -c "$size" /dev/urandom > "$work/www/big.bin"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}
port=$(free_port)
tls_port=$(free_port)
here=$(cd "$(dirname "$0")/.." && pwd)
python3 "$here/tools/demo-store/demostore/authority.py" --out "$work/tls" >/dev/null
export MURAVEL_TRUST_CA_FILE="$work/tls/ca.pem"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $work/tls/server.pem;
    ssl_certificate_key $work/tls/server.key;
    root $work/www;
  }
}
CONF
nginx=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then break; fi
  sleep 0.05
done
"$bin" "http://127.0.0.1:$port/big.bin" "$size" "$work/out.bin" "${DOWNLOAD_ROUNDS:-5}" \
  "https://127.0.0.1:$tls_port/big.bin"
