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
# p99, the server's own processor time per request, and where the server's
# wall time went: the share it ran, the share it was ready but waited for a
# processor, and the processors wrk itself used. A server that ran or waited
# to run nearly all of the time (busy near 1) set the rate itself; one that
# was idle much of the time waited for wrk, and its rate is wrk's.
#
# Reading a 1 MiB answer costs wrk about a millisecond of processor time (it
# copies the bytes out of the socket, 8 KiB a read), several times what
# sending it costs a server. With 4 threads over 32 connections, at a quiet
# moment, wrk used about 3 of its 4 processors while either server ran
# little more than half of the time: the rate was wrk's. Hence 8 threads
# over 64 connections by default (WRK_THREADS=4 CONNECTIONS=32 is the form
# used before). Under load the servers wait for a processor instead, and
# the rate is the share of the machine each gets: TOGETHER=1 gives them
# the same moment's share.
#   bench/media_server_throughput.sh [build folder] [rounds] [size in MiB] [anchor build folder]
# Environment: SECONDS_PER_ROUND (5), CONNECTIONS (64), RANGE_KIB (1024),
# WRK_THREADS (8), LOAD_LOOPS (0: busy loops run beside the measurement,
# e.g. one per core), MEDIA_FILE (a file of random bytes of that size to
# serve instead of making one; on the same file system as the temporary
# folder), NGINX_LISTEN (more parameters of nginx's listen, e.g. "deferred",
# which takes connections once their request begins to come, as ours does),
# TOGETHER (0; 1: each round measures every server at the same moment, each
# under its own wrk, instead of one after another; nginx is then not also
# measured keeping its connections), DOWNLOADS (as many as rounds: whole
# downloads of the file from each server; 0 for none).
set -euo pipefail
BUILD=${1:-$(dirname "$0")/../build}
ROUNDS=${2:-5}
SIZE_MIB=${3:-1024}
ANCHOR=${4:-}
SECONDS_PER_ROUND=${SECONDS_PER_ROUND:-5}
CONNECTIONS=${CONNECTIONS:-64}
RANGE_KIB=${RANGE_KIB:-1024}
WRK_THREADS=${WRK_THREADS:-8}
LOAD_LOOPS=${LOAD_LOOPS:-0}
MEDIA_FILE=${MEDIA_FILE:-}
NGINX_LISTEN=${NGINX_LISTEN:-}
TOGETHER=${TOGETHER:-0}
DOWNLOADS=${DOWNLOADS:-$ROUNDS}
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
# Nanoseconds all the server's threads ran and were ready to run but
# waited for a processor.
run_and_wait_ns() { cat /proc/"$1"/task/*/schedstat | awk '{run += $1; wait += $2} END {printf "%.0f %.0f\n", run, wait}'; }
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
# "rate p50_ms p99_ms cpu_us_per_request ran waited wrk_processors" to
# $WORK/<name>.<close> (ran and waited as shares of the run's wall time).
measure() {
  local name=$1 close=$2 out before after ran0 waited0 ran1 waited1
  before=$(cpu_ticks "${PID[$name]}")
  read -r ran0 waited0 < <(run_and_wait_ns "${PID[$name]}")
  out=$(FILE_BYTES=$FILE_BYTES RANGE_BYTES=$((RANGE_KIB * 1024)) CLOSE=$close \
    /usr/bin/time -f "WRKTIME %e %U %S" \
    wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d "${SECONDS_PER_ROUND}s" -s "$WORK/ranges.lua" "${URL[$name]}" 2>&1)
  after=$(cpu_ticks "${PID[$name]}")
  read -r ran1 waited1 < <(run_and_wait_ns "${PID[$name]}")
  read -r requests duration p50 p99 errors < <(awk '/^RESULT/ {print $2, $3, $4, $5, $6}' <<<"$out")
  read -r wrk_wall wrk_user wrk_system < <(awk '/^WRKTIME/ {print $2, $3, $4}' <<<"$out")
  [ "$errors" -eq 0 ] || echo "  ($name: $errors errors)" >&2
  python3 - "$requests" "$duration" "$p50" "$p99" "$((after - before))" "$(getconf CLK_TCK)" \
    "$((ran1 - ran0))" "$((waited1 - waited0))" "$wrk_wall" "$wrk_user" "$wrk_system" <<'PY' >>"$WORK/$name.$close"
import sys
requests, duration, p50, p99, ticks, hz, ran, waited = map(int, sys.argv[1:9])
wrk_wall, wrk_user, wrk_system = map(float, sys.argv[9:])
print(f"{requests / (duration / 1e6):.1f} {p50 / 1000:.2f} {p99 / 1000:.2f} {ticks / hz * 1e6 / max(requests, 1):.0f}"
      f" {ran / (duration * 1e3):.2f} {waited / (duration * 1e3):.2f} {(wrk_user + wrk_system) / wrk_wall:.2f}")
PY
  echo "  $name$([ "$close" = 1 ] || echo ' (keeping connections)'): $(tail -1 "$WORK/$name.$close")"
}

echo "random ${RANGE_KIB} KiB ranges of a ${SIZE_MIB} MiB file, $CONNECTIONS connections, ${SECONDS_PER_ROUND} s per run;"
echo "wrk: $WRK_THREADS threads; nginx: one worker process, as ours answers from one loop"
echo "per run: requests/s, latency p50 and p99 in ms, server CPU us per request,"
echo "  shares of the run the server ran and was ready but waited to run, processors wrk used"
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  count=${#NAMES[@]}
  if [ "$TOGETHER" = 1 ]; then
    # Every server at the same moment, each under a wrk of its own: the
    # machine's load, which swings from one run to the next, is the same
    # for all of them.
    together=()
    for name in "${NAMES[@]}"; do
      measure "$name" 1 >"$WORK/$name.said" &
      together+=($!)
    done
    wait "${together[@]}"
    for name in "${NAMES[@]}"; do cat "$WORK/$name.said"; done
    continue
  fi
  for i in $(seq 0 $((count - 1))); do
    measure "${NAMES[$(((i + round) % count))]}" 1
  done
  measure nginx 0
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "${NAMES[@]}" <<'PY'
import os, statistics, sys
work, names = sys.argv[1], sys.argv[2:]
def runs(name, close):
    with open(f"{work}/{name}.{close}") as f:
        return [list(map(float, line.split())) for line in f if line.strip()]
med = {}
print("medians:                  requests/s   p50 ms   p99 ms   CPU us/request   ran  waited  busy  wrk")
kept = [("nginx", 0, "nginx keeping connections")] if os.path.exists(f"{work}/nginx.0") else []
for name, close, label in [(n, 1, n) for n in names] + kept:
    rows = runs(name, close)
    med[(name, close)] = [statistics.median(col) for col in zip(*rows)]
    rate, p50, p99, cpu, ran, waited, wrk = med[(name, close)]
    busy = statistics.median(row[4] + row[5] for row in rows)
    print(f"  {label:<25} {rate:9.0f} {p50:8.1f} {p99:8.1f} {cpu:10.0f}        {ran:5.2f} {waited:6.2f} {busy:5.2f} {wrk:4.1f}")
nginx = med[("nginx", 1)]
def quartiles(values):
    values = sorted(values)
    if len(values) < 4:
        return f"{values[0]:.2f}-{values[-1]:.2f}"
    q = statistics.quantiles(values, n=4)
    return f"{values[0]:.2f}-{values[-1]:.2f}, middle half {q[0]:.2f}-{q[2]:.2f}"
for name in names:
    if name == "nginx":
        continue
    rate, _, p99, cpu = med[(name, 1)][:4]
    ratios = [a[0] / b[0] for a, b in zip(runs(name, 1), runs("nginx", 1))]
    print(f"  {name} / nginx: rate {rate / nginx[0]:.2f} (rounds {quartiles(ratios)}),"
          f" CPU per request {cpu / nginx[3]:.2f}, p99 {p99 / nginx[2]:.2f}")
PY

# Bytes per second of one whole download; the file is read once first so
# every server sends from the page cache.
rate() { curl -s -o /dev/null -w '%{speed_download}' "$1"; }
[ "$DOWNLOADS" -gt 0 ] || exit 0
rate "${URL[ours]}" >/dev/null
for round in $(seq "$DOWNLOADS"); do
  for name in "${NAMES[@]}"; do rate "${URL[$name]}" >>"$WORK/$name.whole"; echo >>"$WORK/$name.whole"; done
done
python3 - "$WORK" "$SIZE_MIB" "$DOWNLOADS" "${NAMES[@]}" <<'PY'
import statistics, sys
work, size, rounds, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
rates = {n: [float(x) for x in open(f"{work}/{n}.whole").read().split()] for n in names}
print(f"whole file of {size} MiB, {rounds} downloads each (curl), median MiB/s:")
for n in names:
    print(f"  {n:<8} {statistics.median(rates[n]) / 2**20:8.0f}  ratio to nginx {statistics.median(rates[n]) / statistics.median(rates['nginx']):.2f}")
PY
