#!/usr/bin/env bash
# Load on the app server over loopback: starts the program without a window
# and prints requests per second for an embedded asset, fetched over and over
# (each request decompresses the asset afresh, as the server keeps no cache).
#   bench/app_server_load.sh [build folder] [seconds] [connections]
set -euo pipefail
BUILD=${1:-$(dirname "$0")/../build}
SECONDS_TO_RUN=${2:-5}
CONNECTIONS=${3:-32}
HOME_DIR=$(mktemp -d)
trap 'kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT

HOME=$HOME_DIR XDG_CONFIG_HOME=$HOME_DIR/config XDG_DATA_HOME=$HOME_DIR/data \
  "$BUILD/desktop/wrenquill" 2>"$HOME_DIR/stderr" &
PID=$!
for _ in $(seq 100); do
  grep -q 'http://localhost:' "$HOME_DIR/stderr" && break
  sleep 0.05
done
ORIGIN=$(grep -o 'http://localhost:[0-9]*' "$HOME_DIR/stderr")
PORT=${ORIGIN##*:}

server_cpu_ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }

# The page's stylesheet and the page itself (HTML gets its policy built too).
CSS=$(cd "$BUILD/web/site" && ls _app/immutable/assets/*.css 2>/dev/null | head -1 || true)
CSS=${CSS:+/$CSS}
for path in "$CSS" / /_app/version.json; do
  [ -n "$path" ] || continue
  SIZE=$(curl -s -H "Host: localhost:$PORT" "http://127.0.0.1:$PORT$path" | wc -c)
  CPU_BEFORE=$(server_cpu_ticks)
  OUT=$(wrk -t 2 -c "$CONNECTIONS" -d "${SECONDS_TO_RUN}s" -H "Host: localhost:$PORT" "http://127.0.0.1:$PORT$path")
  CPU_AFTER=$(server_cpu_ticks)
  RATE=$(awk '/Requests\/sec/ {print $2}' <<<"$OUT")
  COUNT=$(awk '/requests in/ {print $1}' <<<"$OUT")
  # The server's own processor time per request is less sensitive to other
  # load on the machine than the rate is.
  CPU_US=$(( (CPU_AFTER - CPU_BEFORE) * 1000000 / $(getconf CLK_TCK) / (COUNT > 0 ? COUNT : 1) ))
  echo "app server: $path ($SIZE bytes): $RATE requests/s over $CONNECTIONS connections," \
    "one request each; server CPU ${CPU_US} us per request"
done
