#!/usr/bin/env bash
# Times the search benchmark of two builds side by side on one library,
# round by round, interleaved (the order swapped each round), first at the
# machine's load as it is and then beside 15 busy loops started here and
# stopped by their own ids.
#
#   bench/search_compare.sh BEFORE_BUILD AFTER_BUILD LIBRARY_FOLDER [rounds = 3] [runs = 40] [query labels...]
#
# A library folder without a library is filled first with the BEFORE build's
# benchmark (5,000 hours, a million chat messages: about ten minutes, 5 GB).
# Each line is prefixed with the load, the side, the round and the load
# average; at the end, the answer digests of each query are checked equal.
set -u
before=$1 after=$2 library=$3 rounds=${4:-3} runs=${5:-40}
shift $(($# < 5 ? $# : 5))
queries=("$@")
[ ${#queries[@]} -gt 0 ] || queries=("word -excluded" "phrase as typed")
lines=$(mktemp)

if [ ! -f "$library/config/library.sqlite" ]; then
  "$before/bench/search_bench" 5000 1000000 "$library" all 1 >/dev/null || exit 1
fi

one_pass() {
  local load=$1
  for ((round = 1; round <= rounds; ++round)); do
    local sides=(before after)
    ((round % 2 == 0)) && sides=(after before)
    for side in "${sides[@]}"; do
      local build=$before
      [ "$side" = after ] && build=$after
      for query in "${queries[@]}"; do
        printf '%-6s %-6s r%-2d load %-5s %s\n' "$load" "$side" "$round" "$(cut -d' ' -f1 /proc/loadavg)" \
          "$("$build/bench/search_bench" 5000 1000000 "$library" "$query" "$runs" | tail -1)" | tee -a "$lines"
      done
    done
  done
}

one_pass as-is
busy=()
for i in $(seq 15); do
  (while :; do :; done) &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT
one_pass +15
kill "${busy[@]}" 2>/dev/null
trap - EXIT

for query in "${queries[@]}"; do
  digests=$(grep -F " $query " "$lines" | awk '{ print $NF }' | sort -u | tr '\n' ' ')
  if [ "$(wc -w <<<"$digests")" -eq 1 ]; then
    echo "digest of \"$query\": $digests(equal on both sides)"
  else
    echo "digest of \"$query\" DIFFERS: $digests"
  fi
done
rm -f "$lines"
