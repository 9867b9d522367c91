#!/bin/sh
# The 10-hour VOD's first chat matches after each program start, two builds
# in turn on copies of one library (bench/chat_matches_cold.mjs), and both
# builds' chat views benchmark in turn: first with the machine as it is,
# then beside as many busy loops as it has cores, started here and ended
# here by their process ids. The load average is printed with each figure.
#
#   bench/chat_matches_compare.sh LIBRARY BASE_BUILD BUILD [starts = 8] [views runs = 11]
#
# VIEWS=0 leaves the chat views benchmark out.
#
# LIBRARY is a folder chat_views_bench filled (it fills one when given an
# empty folder); BASE_BUILD and BUILD are build folders.
set -eu
library=$1 base=$2 build=$3 starts=${4:-8} runs=${5:-11}
here=$(cd "$(dirname "$0")" && pwd)
loops=$(nproc)
terms='[["jqotbhp"],["wonwlzosp","csns jqotbhp"],["beg"],["Kappa"]]'
if [ -n "${TERMS:-}" ]; then terms=$TERMS; fi

views() {
  for round in 1 2; do
    for side in "$base" "$build"; do
      echo "  $side (load $(cut -d' ' -f1 /proc/loadavg)):"
      "$side/bench/chat_views_bench" "$library" "$runs" |
        grep -E '^(call |chat_overview 10000|chat_matches, first ask|chat_matches apart)' | sed 's/^/    /'
    done
  done
}

measure() {
  TERMS=$terms node "$here/chat_matches_cold.mjs" "$library" "$base/desktop/wrenquill" \
    "$build/desktop/wrenquill" "$starts"
  if [ "${VIEWS:-1}" != 0 ]; then
    echo "chat views benchmark, main and this build in turn:"
    views
  fi
}

echo "== the machine as it is, load $(cut -d' ' -f1 /proc/loadavg)"
measure
echo "== beside $loops busy loops"
pids=
i=0
while [ "$i" -lt "$loops" ]; do
  sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
trap 'kill $pids 2>/dev/null' EXIT
sleep 5
measure
kill $pids
trap - EXIT
