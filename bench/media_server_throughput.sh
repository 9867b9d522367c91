#!/usr/bin/env bash
# Media server throughput against nginx on the same file over loopback:
# makes a file of random bytes, serves it with media_server_bench (and, when
# an anchor build folder is given, with that build's media_server_bench too)
# and with Debian's nginx (started here on its own loopback port with a
# config of its own), then
#  - checks that every server answers a list of ranges with the same bytes
#    (and the two builds of ours with the same whole answers, head included),
#  - each round, asks every server for random ranges of RANGE_KIB over
#    CONNECTIONS connections, then for the whole file over WHOLE_CONNECTIONS,
#    the servers one after another (the order turning each round) or all at
#    the same moment (TOGETHER=1), one request per connection as our server
#    answers (nginx is also measured keeping its connections, for reference,
#    when they go in turn),
# and prints per run and as medians: requests and MiB per second, latency p50
# and p99, the server's own processor time per request (per MiB for whole
# downloads), and where the server's wall time went: the share it ran and
# the share it was ready but waited for a processor; and for the client the
# processors it used and how busy its threads were. A server that ran or
# waited to run nearly all of the time (busy near 1) set the rate itself; one
# that was idle much of the time waited for the client, and its rate is the
# client's.
#
# The client is media_client_bench of the build folder (CLIENT=own), which
# lets the kernel drop the bodies' bytes: wrk (CLIENT=wrk) copies them out of
# the socket 8 KiB a read, about a millisecond of processor time per 1 MiB
# answer, several times what sending it costs a server, so that at a quiet
# moment its threads, and under load its share of the machine, set the rate
# (its threads were ready to run most of the time, the servers idle half of
# it). Every server gets a client of its own, started the same way.
#   bench/media_server_throughput.sh [build folder] [rounds] [size in MiB] [anchor build folder]
# Environment: SECONDS_PER_ROUND (5), CONNECTIONS (32), RANGE_KIB (1024),
# WHOLE_CONNECTIONS (4; 0 for no whole downloads), CLIENT (own or wrk),
# CLIENT_THREADS (4), WRK_THREADS (8), LOAD_LOOPS (0: busy loops run beside
# the measurement, e.g. one per core), MEDIA_FILE (a file of random bytes of
# that size to serve instead of making one; on the same file system as the
# temporary folder), NGINX_LISTEN (more parameters of nginx's listen, e.g.
# "deferred", which takes connections once their request begins to come, as
# ours does), TOGETHER (0; 1: each round measures every server at the same
# moment, each under its own client, instead of one after another).
set -euo pipefail
BUILD=${1:-$(dirname "$0")/../build}
ROUNDS=${2:-5}
SIZE_MIB=${3:-1024}
ANCHOR=${4:-}
SECONDS_PER_ROUND=${SECONDS_PER_ROUND:-5}
CONNECTIONS=${CONNECTIONS:-32}
RANGE_KIB=${RANGE_KIB:-1024}
WRK_THREADS=${WRK_THREADS:-8}
LOAD_LOOPS=${LOAD_LOOPS:-0}
MEDIA_FILE=${MEDIA_FILE:-}
NGINX_LISTEN=${NGINX_LISTEN:-}
TOGETHER=${TOGETHER:-0}
WHOLE_CONNECTIONS=${WHOLE_CONNECTIONS:-4}
CLIENT=${CLIENT:-own}
CLIENT_THREADS=${CLIENT_THREADS:-4}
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
  local headers = {["Host"] = wrk.host .. ":" .. wrk.port}
  if piece > 0 then
    local first = math.random(0, size - piece)
    headers["Range"] = "bytes=" .. first .. "-" .. (first + piece - 1)
  end
  if close then headers["Connection"] = "close" end
  return wrk.format("GET", nil, headers)
end
function done(summary, latency, requests)
  io.write(string.format("RESULT %d %d %d %d %d %d 0 0 %d\n", summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(99),
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write,
    latency.max, summary.bytes))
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

# One client run: name, whether each request closes its connection, the
# range's bytes (0: the whole file), connections, and the kind of run; appends
# "rate p50_ms p99_ms cpu_us_per_request ran waited client_processors
# client_busy MiB_per_s cpu_us_per_MiB" to $WORK/<name>.<kind> (ran and waited as shares of
# the run's wall time; client_busy the share of its threads' time they ran
# or waited to run).
measure() {
  local name=$1 close=$2 range=$3 connections=$4 kind=$5 out before after ran0 waited0 ran1 waited1 threads
  before=$(cpu_ticks "${PID[$name]}")
  read -r ran0 waited0 < <(run_and_wait_ns "${PID[$name]}")
  if [ "$CLIENT" = wrk ]; then
    threads=$((WRK_THREADS < connections ? WRK_THREADS : connections))
    # wrk's threads are read just before its end (it reports no such figure).
    FILE_BYTES=$FILE_BYTES RANGE_BYTES=$range CLOSE=$close \
      /usr/bin/time -f "CLIENTTIME %e %U %S" -o "$WORK/$name.$kind.time" \
      wrk -t "$threads" -c "$connections" -d "${SECONDS_PER_ROUND}s" -s "$WORK/ranges.lua" "${URL[$name]}" \
      >"$WORK/$name.$kind.out" 2>&1 &
    local timer=$! client
    sleep "$(awk -v s="$SECONDS_PER_ROUND" 'BEGIN {print s - 0.2}')"
    client=$(pgrep -P "$timer" -x wrk || true)
    local stats="0 0"
    [ -n "$client" ] && stats=$(run_and_wait_ns "$client" 2>/dev/null || echo "0 0")
    wait "$timer"
    out="$(cat "$WORK/$name.$kind.out" "$WORK/$name.$kind.time")"
    read -r wrk_ran wrk_waited <<<"$stats"
    out=$(awk -v r="$wrk_ran" -v w="$wrk_waited" '/^RESULT/ {$8 = r; $9 = w} {print}' <<<"$out")
  else
    threads=$((CLIENT_THREADS < connections ? CLIENT_THREADS : connections))
    out=$(/usr/bin/time -f "CLIENTTIME %e %U %S" \
      "$BUILD/bench/media_client_bench" "${URL[$name]}" "$FILE_BYTES" "$range" "$connections" "$threads" \
      "$SECONDS_PER_ROUND" 2>&1)
  fi
  after=$(cpu_ticks "${PID[$name]}")
  read -r ran1 waited1 < <(run_and_wait_ns "${PID[$name]}")
  read -r requests duration p50 p99 errors _ client_ran client_waited bytes < <(awk '/^RESULT/ {print $2, $3, $4, $5, $6, $7, $8, $9, $10}' <<<"$out")
  read -r client_wall client_user client_system < <(awk '/^CLIENTTIME/ {print $2, $3, $4}' <<<"$out")
  [ "$errors" -eq 0 ] || echo "  ($name: $errors errors)" >&2
  python3 - "$requests" "$duration" "$p50" "$p99" "$((after - before))" "$(getconf CLK_TCK)" \
    "$((ran1 - ran0))" "$((waited1 - waited0))" "$client_ran" "$client_waited" "$threads" "$bytes" \
    "$client_wall" "$client_user" "$client_system" <<'PY' >>"$WORK/$name.$kind"
import sys
requests, duration, p50, p99, ticks, hz, ran, waited, client_ran, client_waited, threads, body = map(int, sys.argv[1:13])
wall, user, system = map(float, sys.argv[13:])
busy = (client_ran + client_waited) / (duration * 1e3 * threads)
print(f"{requests / (duration / 1e6):.1f} {p50 / 1000:.2f} {p99 / 1000:.2f} {ticks / hz * 1e6 / max(requests, 1):.0f}"
      f" {ran / (duration * 1e3):.2f} {waited / (duration * 1e3):.2f} {(user + system) / wall:.2f} {busy:.2f}"
      f" {body / 2**20 / (duration / 1e6):.0f} {ticks / hz * 1e6 / max(body / 2**20, 1e-9):.1f}")
PY
  echo "  $name$([ "$close" = 1 ] || echo ' (keeping connections)') $kind: $(tail -1 "$WORK/$name.$kind")"
}

# One run of every server of the round, in turn (the order turning each
# round) or all at the same moment, each under a client of its own.
measure_all() {  # round, range bytes, connections, kind
  local round=$1 range=$2 connections=$3 kind=$4 count=${#NAMES[@]} together name
  if [ "$TOGETHER" = 1 ]; then
    # The machine's load, which swings from one run to the next, is the same
    # for all of them.
    together=()
    for name in "${NAMES[@]}"; do
      measure "$name" 1 "$range" "$connections" "$kind" >"$WORK/$name.said" &
      together+=($!)
    done
    wait "${together[@]}"
    for name in "${NAMES[@]}"; do cat "$WORK/$name.said"; done
    return
  fi
  for i in $(seq 0 $((count - 1))); do
    measure "${NAMES[$(((i + round) % count))]}" 1 "$range" "$connections" "$kind"
  done
}

echo "random ${RANGE_KIB} KiB ranges of a ${SIZE_MIB} MiB file over $CONNECTIONS connections, and whole downloads"
echo "of it over $WHOLE_CONNECTIONS, ${SECONDS_PER_ROUND} s per run; client: $CLIENT with" \
  "$([ "$CLIENT" = wrk ] && echo "$WRK_THREADS" || echo "$CLIENT_THREADS") threads" \
  "$([ "$TOGETHER" = 1 ] && echo "(one per server, all at once)" || echo "(servers in turn)");"
echo "nginx: one worker process, as ours answers from one loop"
echo "per run: requests/s, latency p50 and p99 in ms, server CPU us per request, shares of the run the"
echo "  server ran and was ready but waited to run, processors the client used, share of the client's"
echo "  threads' time they ran or waited to run, MiB/s, server CPU us per MiB"
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  measure_all "$round" $((RANGE_KIB * 1024)) "$CONNECTIONS" ranges
  [ "$WHOLE_CONNECTIONS" -gt 0 ] && measure_all "$round" 0 "$WHOLE_CONNECTIONS" whole
  [ "$TOGETHER" = 1 ] || measure nginx 0 $((RANGE_KIB * 1024)) "$CONNECTIONS" kept
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$WORK" "$SIZE_MIB" "${NAMES[@]}" <<'PY'
import os, statistics, sys
work, size_mib, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def runs(name, kind):
    with open(f"{work}/{name}.{kind}") as f:
        return [list(map(float, line.split())) for line in f if line.strip()]
def quartiles(values):
    values = sorted(values)
    if len(values) < 4:
        return f"{values[0]:.2f}-{values[-1]:.2f}"
    q = statistics.quantiles(values, n=4)
    return f"{values[0]:.2f}-{values[-1]:.2f}, middle half {q[0]:.2f}-{q[2]:.2f}"
for kind, title in [("ranges", "random ranges"), ("whole", "whole downloads")]:
    if not os.path.exists(f"{work}/nginx.{kind}"):
        continue
    med = {}
    print(f"medians, {title}:  requests/s   MiB/s   p50 ms   p99 ms   CPU us/{'MiB    ' if kind == 'whole' else 'request'}   ran  waited  busy  client  client busy")
    kept = [("nginx", "kept", "nginx keeping connections")] if kind == "ranges" and os.path.exists(f"{work}/nginx.kept") else []
    for name, k, label in [(n, kind, n) for n in names] + kept:
        rows = runs(name, k)
        med[name if k == kind else label] = m = [statistics.median(col) for col in zip(*rows)]
        rate, p50, p99, cpu, ran, waited, client, client_busy, mib, cpu_mib = m
        if kind == "whole":
            cpu = cpu_mib
        busy = statistics.median(row[4] + row[5] for row in rows)
        print(f"  {label:<25} {rate:9.1f} {mib:7.0f} {p50:8.1f} {p99:8.1f} {cpu:10.0f}        {ran:5.2f} {waited:6.2f} {busy:5.2f}"
              f" {client:6.2f} {client_busy:6.2f}")
    nginx = med["nginx"]
    for name in names:
        if name == "nginx":
            continue
        # Whole downloads: bytes per second and CPU per byte; ranges: requests.
        col = 8 if kind == "whole" else 0
        ratios = [a[col] / b[col] for a, b in zip(runs(name, kind), runs("nginx", kind)) if b[col] > 0]
        m = med[name]
        cpu = m[9] / nginx[9] if kind == "whole" else m[3] / nginx[3]
        p99 = f"{m[2] / nginx[2]:.2f}" if nginx[2] > 0 else "n/a (nginx finished none)"
        print(f"  {name} / nginx: rate {m[col] / nginx[col]:.2f} (rounds {quartiles(ratios)}),"
              f" CPU per {'byte' if kind == 'whole' else 'request'} {cpu:.2f}, p99 {p99}")
PY
