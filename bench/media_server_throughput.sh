#!/usr/bin/env bash
# Media server throughput against nginx on the same file over loopback:
# makes a 1 GiB file of random bytes, serves it with media_server_bench and
# with Debian's nginx (started here on its own loopback port with a config
# of its own), downloads it whole with curl from each in turn several times,
# and prints the best rate of each and their ratio.
#   bench/media_server_throughput.sh [build folder] [runs] [size in MiB]
set -euo pipefail
BUILD=${1:-$(dirname "$0")/../build}
RUNS=${2:-5}
SIZE_MIB=${3:-1024}
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d)
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT

head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$WORK/video.mp4"
# nginx's workers drop to an unprivileged user when started as root.
chmod a+rx "$WORK"
chmod a+r "$WORK/video.mp4"

"$BUILD/bench/media_server_bench" "$WORK/video.mp4" >"$WORK/address" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/address" ] && break; sleep 0.05; done
OURS=$(head -1 "$WORK/address")
OUR_HOST=${OURS#http://}
OUR_HOST=${OUR_HOST%%/*}

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$WORK/nginx/logs" "$WORK/nginx/temp"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/nginx/temp;
  proxy_temp_path $WORK/nginx/temp;
  fastcgi_temp_path $WORK/nginx/temp;
  uwsgi_temp_path $WORK/nginx/temp;
  scgi_temp_path $WORK/nginx/temp;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
PIDS+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$PORT/video.mp4" && break; sleep 0.05; done

# Bytes per second of one whole download; the file is read once first so
# both servers send from the page cache.
rate() { curl -s -o /dev/null -w '%{speed_download}' -H "Host: $2" "$1"; }
rate "$OURS" "$OUR_HOST" >/dev/null
best_ours=0
best_nginx=0
for _ in $(seq "$RUNS"); do
  r=$(rate "$OURS" "$OUR_HOST"); best_ours=$(python3 -c "print(max($best_ours, $r))")
  r=$(rate "http://127.0.0.1:$PORT/video.mp4" "127.0.0.1:$PORT"); best_nginx=$(python3 -c "print(max($best_nginx, $r))")
done
python3 - "$best_ours" "$best_nginx" "$SIZE_MIB" "$RUNS" <<'PY'
import sys
ours, nginx, size, runs = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
print(f"file {size} MiB, best of {runs} whole downloads each (curl over loopback)")
print(f"media server: {ours / 2**20:8.0f} MiB/s")
print(f"nginx:        {nginx / 2**20:8.0f} MiB/s")
print(f"ratio:        {ours / nginx:8.2f}")
PY
