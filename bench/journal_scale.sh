#!/usr/bin/env bash
# What --if-changed and history cost on a large journal: a journal of N entries (default ten
# million, of 100,000 devices) is made with sqlite3 beside one job qvset itself recorded, then
# each command is timed five times, with its peak memory. A few minutes and a few GB of disk.
#
#   bench/journal_scale.sh [ENTRIES] [QVSET_BINARY]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
entries=${1:-10000000}
qvset=$(realpath "${2:-$root/build/native/src/cli/qvset}")
dir=$(mktemp -d "${TMPDIR:-/tmp}/qvset-scale-XXXXXX")
trap 'rm -rf "$dir"' EXIT
j=$dir/journal.sqlite
export QVSET_JOURNAL=$j

# The job looked up, recorded by qvset first: every other entry came after it.
"$qvset" send -q -d "file:$dir/dev" rx42 cutter=on >/dev/null
start=$SECONDS
columns=$(sqlite3 "$j" "SELECT group_concat(name, ', ') FROM pragma_table_info('entries') WHERE name != 'id'")
# The other columns as the recorded entry has them.
values=$(for c in ${columns//,/}; do
  case $c in
    key|resolved) printf "%s" "'file /elsewhere/d' || (i % 100000), " ;;
    device) printf "%s" "'file:/elsewhere/d' || (i % 100000), " ;;
    *) printf "%s, " "$(sqlite3 "$j" "SELECT quote($c) FROM entries LIMIT 1")" ;;
  esac
done)
values=${values%, }
sqlite3 "$j" "PRAGMA journal_mode=WAL; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $((entries - 1)))
  INSERT INTO entries ($columns) SELECT $values FROM n;" >/dev/null
echo "made $(sqlite3 "$j" 'SELECT count(*) FROM entries') entries in $((SECONDS - start)) s; $(du -h "$j" | cut -f1)"

measure() {  # NAME ARGS...
  local name=$1 runs=() i
  shift
  for i in 1 2 3 4 5; do
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$dir/time" "$qvset" "$@" >"$dir/out" 2>"$dir/err"
    runs+=("$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }') $(tail -1 "$dir/time")")
  done
  printf '%s: ' "$name"
  printf '%s\n' "${runs[@]}" | sort -n | awk '{ s[NR] = $1; m[NR] = $2 } END { printf "median %.0f ms (%.0f–%.0f), peak %.1f MB; ", s[3] * 1000, s[1] * 1000, s[5] * 1000, m[5] / 1024 }'
  echo "said: $(head -1 "$dir/out" | cut -c1-80)"
}
measure "send --if-changed" send --if-changed -d "file:$dir/dev" rx42 cutter=on
measure "history -d" history -d "file:$dir/dev"
measure "history (every device)" history
