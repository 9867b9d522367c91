#!/usr/bin/env bash
# Media server throughput against nginx on the same file over loopback:
# makes a file of random bytes, serves it with media_server_bench (and, when
# an anchor build folder is given, with that build's media_server_bench too)
# and with Debian's nginx (started here on its own loopback port with a
# config of its own), then
#  - checks that every server answers a list of ranges with the same bytes
#    (and the two builds of ours with the same whole answers, head included),
#  - runs wrk with random ranges of RANGE_KIB over CONNECTIONS connections
#    against each server in turn, round after round (the order turning each
#    round), one request per connection as our server answers (nginx is also
#    measured keeping its connections, for reference), and
#  - downloads the whole file with curl from each in turn,
# and prints per round and as medians: requests per second, latency p50 and
# p99, and the server's own processor time per request.
#   bench/media_server_throughput.sh [build folder] [rounds] [size in MiB] [anchor build folder]
# Environment: SECONDS_PER_ROUND (5), CONNECTIONS (32), RANGE_KIB (1024),
# WRK_THREADS (4), LOAD_LOOPS (0: busy loops run beside the measurement,
# e.g. one per core), MEDIA_FILE (a file of random bytes of that size to
# serve instead of making one; on the same file system as the temporary
# folder), NGINX_LISTEN (more parameters of nginx's listen, e.g. "deferred",
# which takes connections once their request begins to come, as ours does).
set -euo pipefail
BUILD=${1:-$(dirname "$0")/../build}
ROUNDS=${2:-5}
SIZE_MIB=${3:-1024}
ANCHOR=${4:-}
SECONDS_PER_ROUND=${SECONDS_PER_ROUND:-5}
CONNECTIONS=${CONNECTIONS:-32}
RANGE_KIB=${RANGE_KIB:-1024}
WRK_THREADS=${WRK_THREADS:-4}
LOAD_LOOPS=${LOAD_LOOPS:-0}
MEDIA_FILE=${MEDIA_FILE:-}
NGINX_LISTEN=${NGINX_LISTEN:-}
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
WORK=$(mktemp -d)
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT

FILE_BYTES=$((SIZE_MIB * 1024 * 1024))
if [ -n "$MEDIA_FILE" ] && [ "$(stat -c %s "$MEDIA_FILE" 2>/dev/null)" = "$FILE_BYTES" ]; then
  # A second name of the same file: ours serves no links.
  ln "$MEDIA_FILE" "$WORK/video.mp4"
else
  head -c "$FILE_BYTES" /dev/urandom >"$WORK/video.mp4"
fi
# nginx's workers drop to an unprivileged user when started as root.
chmod a+rx "$WORK"
chmod a+r "$WORK/video.mp4"

NAMES=()
declare -A URL PID
start_ours() {  # name, build folder
  "$2/bench/media_server_bench" "$WORK/video.mp4" >"$WORK/$1.address" &
  PIDS+=($!)
  PID[$1]=$!
  for _ in $(seq 100); do [ -s "$WORK/$1.address" ] && break; sleep 0.05; done
  URL[$1]=$(head -1 "$WORK/$1.address")
  NAMES+=("$1")
}
start_ours ours "$BUILD"
[ -n "$ANCHOR" ] && start_ours anchor "$ANCHOR"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$WORK/nginx/logs" "$WORK/nginx/temp"
# One process (no master), so that its processor time is the server's own.
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $WORK/nginx/temp;
  proxy_temp_path $WORK/nginx/temp;
  fastcgi_temp_path $WORK/nginx/temp;
  uwsgi_temp_path $WORK/nginx/temp;
  scgi_temp_path $WORK/nginx/temp;
  server {
    listen 127.0.0.1:$PORT $NGINX_LISTEN;
    root $WORK;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
PIDS+=($!)
PID[nginx]=$!
URL[nginx]="http://127.0.0.1:$PORT/video.mp4"
NAMES+=(nginx)
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "${URL[nginx]}" && break; sleep 0.05; done

host_of() { local h=${1#http://}; echo "${h%%/*}"; }

# The same bytes from every server: ranges at both ends, inside, open-ended
# and as a suffix; and the same whole answers from both builds of ours.
RANGES=(0-0 0-1048575 1-1 "$((FILE_BYTES - 1))-" -1 -1048576 "$((FILE_BYTES / 3))-$((FILE_BYTES / 3 + 999999))"
  "$((FILE_BYTES - 10))-$((FILE_BYTES + 10))" 123456789-)
for name in "${NAMES[@]}"; do
  for r in "${RANGES[@]}"; do
    curl -s -H "Range: bytes=$r" "${URL[$name]}" | sha256sum | cut -c1-16
  done >"$WORK/$name.bodies"
done
for name in "${NAMES[@]}"; do
  cmp -s "$WORK/ours.bodies" "$WORK/$name.bodies" || { echo "different bytes from $name" >&2; exit 1; }
done
echo "range bodies: the same from ${NAMES[*]} ($(sha256sum <"$WORK/ours.bodies" | cut -c1-16))"
if [ -n "$ANCHOR" ]; then
  for name in ours anchor; do
    host=$(host_of "${URL[$name]}")
    for r in "${RANGES[@]}" "$FILE_BYTES-" "x=1-2" "0-1,5-6"; do
      for method in -i -I; do
        { curl -s "$method" -H "Range: bytes=$r" "${URL[$name]}" || true; } | sha256sum | cut -c1-16
      done
    done
    # Refusals: a wrong Host, another method, outside the token, no file.
    for request in "-H Host:localhost" "-X POST" "-H Content-Length:5" ; do
      { curl -s -i $request "${URL[$name]}" || true; } | sha256sum | cut -c1-16
    done
    { curl -s -i "http://$host/elsewhere/1" || true; } | sha256sum | cut -c1-16
    { curl -s -i "${URL[$name]%/1}/2" || true; } | sha256sum | cut -c1-16
  done >"$WORK/heads"
  half=$(($(wc -l <"$WORK/heads") / 2))
  if [ "$(head -n "$half" "$WORK/heads")" != "$(tail -n "$half" "$WORK/heads")" ]; then
    echo "the two builds answer differently" >&2
    exit 1
  fi
  echo "whole answers: the same from ours and anchor ($half requests, $(sha256sum <"$WORK/heads" | cut -c1-16))"
fi

cat >"$WORK/ranges.lua" <<'LUA'
local size = tonumber(os.getenv("FILE_BYTES"))
local piece = tonumber(os.getenv("RANGE_BYTES"))
local close = os.getenv("CLOSE") == "1"
local count = 0
function setup(thread)
  count = count + 1
  thread:set("seed", count)
end
function init(args)
  math.randomseed(seed)
end
function request()
  local first = math.random(0, size - piece)
  local headers = {["Host"] = wrk.host .. ":" .. wrk.port,
                   ["Range"] = "bytes=" .. first .. "-" .. (first + piece - 1)}
  if close then headers["Connection"] = "close" end
  return wrk.format("GET", nil, headers)
end
function done(summary, latency, requests)
  io.write(string.format("RESULT %d %d %d %d %d\n", summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(99),
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write))
end
LUA

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
LOAD_PIDS=()
if [ "$LOAD_LOOPS" -gt 0 ]; then
  for _ in $(seq "$LOAD_LOOPS"); do
    sh -c 'while :; do :; done' &
    LOAD_PIDS+=($!)
    PIDS+=($!)
  done
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) (busy loops beside: $LOAD_LOOPS)${NGINX_LISTEN:+ (nginx listens $NGINX_LISTEN)}"

# One wrk run: name, whether each request closes its connection; appends
# "rate p50_ms p99_ms cpu_us_per_request" to $WORK/<name>.<close>.
measure() {
  local name=$1 close=$2 out before after
  before=$(cpu_ticks "${PID[$name]}")
  out=$(FILE_BYTES=$FILE_BYTES RANGE_BYTES=$((RANGE_KIB * 1024)) CLOSE=$close \
    wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d "${SECONDS_PER_ROUND}s" -s "$WORK/ranges.lua" "${URL[$name]}")
  after=$(cpu_ticks "${PID[$name]}")
  read -r requests duration p50 p99 errors < <(awk '/^RESULT/ {print $2, $3, $4, $5, $6}' <<<"$out")
  [ "$errors" -eq 0 ] || echo "  ($name: $errors errors)" >&2
  python3 - "$requests" "$duration" "$p50" "$p99" "$((after - before))" "$(getconf CLK_TCK)" <<'PY' >>"$WORK/$name.$close"
import sys
requests, duration, p50, p99, ticks, hz = map(int, sys.argv[1:])
print(f"{requests / (duration / 1e6):.1f} {p50 / 1000:.2f} {p99 / 1000:.2f} {ticks / hz * 1e6 / max(requests, 1):.0f}")
PY
  echo "  $name$([ "$close" = 1 ] || echo ' (keeping connections)'): $(tail -1 "$WORK/$name.$close")"
}

echo "random ${RANGE_KIB} KiB ranges of a ${SIZE_MIB} MiB file, $CONNECTIONS connections, ${SECONDS_PER_ROUND} s per run;"
echo "per run: requests/s, latency p50 and p99 in ms, server CPU us per request"
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  count=${#NAMES[@]}
  for i in $(seq 0 $((count - 1))); do
    measure "${NAMES[$(((i + round) % count))]}" 1
  done
  measure nginx 0
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "${NAMES[@]}" <<'PY'
import statistics, sys
work, names = sys.argv[1], sys.argv[2:]
def runs(name, close):
    with open(f"{work}/{name}.{close}") as f:
        return [list(map(float, line.split())) for line in f if line.strip()]
med = {}
print("medians:                  requests/s   p50 ms   p99 ms   CPU us/request")
for name, close, label in [(n, 1, n) for n in names] + [("nginx", 0, "nginx keeping connections")]:
    rows = runs(name, close)
    med[(name, close)] = [statistics.median(col) for col in zip(*rows)]
    rate, p50, p99, cpu = med[(name, close)]
    print(f"  {label:<25} {rate:9.0f} {p50:8.1f} {p99:8.1f} {cpu:10.0f}")
nginx = med[("nginx", 1)]
for name in names:
    if name == "nginx":
        continue
    rate, _, p99, cpu = med[(name, 1)]
    ratios = [a[0] / b[0] for a, b in zip(runs(name, 1), runs("nginx", 1))]
    print(f"  {name} / nginx: rate {rate / nginx[0]:.2f} (rounds {min(ratios):.2f}-{max(ratios):.2f}),"
          f" CPU per request {cpu / nginx[3]:.2f}, p99 {p99 / nginx[2]:.2f}")
PY

# Bytes per second of one whole download; the file is read once first so
# every server sends from the page cache.
rate() { curl -s -o /dev/null -w '%{speed_download}' "$1"; }
rate "${URL[ours]}" >/dev/null
for round in $(seq "$ROUNDS"); do
  for name in "${NAMES[@]}"; do rate "${URL[$name]}" >>"$WORK/$name.whole"; echo >>"$WORK/$name.whole"; done
done
python3 - "$WORK" "$SIZE_MIB" "$ROUNDS" "${NAMES[@]}" <<'PY'
import statistics, sys
work, size, rounds, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
rates = {n: [float(x) for x in open(f"{work}/{n}.whole").read().split()] for n in names}
print(f"whole file of {size} MiB, {rounds} downloads each (curl), median MiB/s:")
for n in names:
    print(f"  {n:<8} {statistics.median(rates[n]) / 2**20:8.0f}  ratio to nginx {statistics.median(rates[n]) / statistics.median(rates['nginx']):.2f}")
PY
