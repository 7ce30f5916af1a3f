#!/usr/bin/env bash
# The cost of one `qvset send` to a pty against the wire time of its bytes at
# 9600 baud 8N1 (10 bits a byte): the 6-byte paper-width command (6.25 ms) and
# the 63-byte two-page wizard correction (65.625 ms). A virtual printer reads
# the pty meanwhile. Prints the median of RUNS runs of each and the ratio, and
# beside them the median start of /bin/true, which is most of a send's time.
#
#   bench/cli_send.sh [QVSET [RUNS]]      e.g. bench/cli_send.sh /tmp/cli-native/src/cli/qvset 300
set -euo pipefail

qvset=${1:-build/native/src/cli/qvset}
runs=${2:-200}
dir=$(mktemp -d)
emulator=
cleanup() {
  if [ -n "$emulator" ]; then kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

# Median of microsecond counts on stdin.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs COMMAND RUNS times; the median of its wall times in microseconds.
median_run() {
  local start end
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo $(( ${end/[.,]/} - ${start/[.,]/} ))
  done | median
}

# bench MODEL BYTES SETTING: one line of results.
bench() {
  local model=$1 bytes=$2 setting=$3
  "$qvset" emulate -m "$model" --link "$dir/pty" > "$dir/decoded" 2> /dev/null &
  emulator=$!
  for _ in $(seq 100); do [ -L "$dir/pty" ] && break; sleep 0.05; done
  "$qvset" send -d "$dir/pty" "$model" "$setting"  # warm the caches once
  local us
  us=$(median_run "$qvset" send -d "$dir/pty" "$model" "$setting")
  kill "$emulator"; wait "$emulator" || true; emulator=
  # What the virtual printer made of it: every byte a known command.
  local commands unknown
  commands=$(grep -c '^ *[0-9]' "$dir/decoded" || true)
  unknown=$(grep -c '	unknown	' "$dir/decoded" || true)
  echo "$us" | awk -v n="$bytes" -v s="$setting" -v runs="$runs" -v c="$commands" -v u="$unknown" '{
    wire = n * 10 * 1000 / 9600
    printf "%-28s %2d bytes  median %6.3f ms of %d runs  wire %6.3f ms  ratio %.3f  (decoded %d commands, %d unknown)\n",
           s, n, $1 / 1000, runs, wire, $1 / 1000 / wire, c, u }'
}

# What starting any process costs here, for comparison: /bin/true, the same way.
baseline() {
  median_run /bin/true | awk -v runs="$runs" '{ printf "%-28s           median %6.3f ms of %d runs  (a process that does nothing)\n", "/bin/true", $1 / 1000, runs }'
}

bench rx42 6 paper-width=57mm
bench rx77 63 two-page-step4=100,10,12,12
baseline
