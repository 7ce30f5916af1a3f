#!/usr/bin/env bash
# A 30-press profile to one virtual printer, then to DEVICES of them at once
# (qvset apply with -d again for each), in one run: the median wall time of RUNS
# runs of each and their ratio (the goal: DEVICES take at most 3 times one).
#
#   bench/fleet.sh [QVSET [TRANSPORT [DEVICES [RUNS]]]]
#     TRANSPORT  socket  one `qvset emulate --listen 127.0.0.1:0` per device, -d socket://127.0.0.1:PORT
#                pty     one `qvset emulate --link` per device, -d the link (a serial line at 9600 baud)
#                file    -d file:PATH, no printer at all: the cost of qvset itself
#   e.g. bench/fleet.sh build/native/src/cli/qvset socket 200 5
set -euo pipefail

qvset=${1:-build/native/src/cli/qvset}
transport=${2:-socket}
devices=${3:-200}
runs=${4:-5}
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# 30 presses, each a command of its own.
{
  echo "model rx42"
  for i in $(seq 15); do echo "paper-width=57mm"; echo "cutter=$([ $((i % 2)) = 0 ] && echo on || echo off)"; done
} >"$dir/profile"

# The -d names, one virtual printer behind each.
targets=()
for i in $(seq "$devices"); do
  case $transport in
    socket)
      "$qvset" emulate -m rx42 --listen 127.0.0.1:0 >"$dir/p$i.log" 2>"$dir/p$i.err" &
      pids+=($!) ;;
    pty)
      "$qvset" emulate -m rx42 --link "$dir/p$i" >"$dir/p$i.log" 2>"$dir/p$i.err" &
      pids+=($!) ;;
    file) targets+=("file:$dir/p$i") ;;
    *) echo "unknown transport '$transport'" >&2; exit 2 ;;
  esac
done
for i in $(seq "$devices"); do
  case $transport in
    socket)
      port=
      for _ in $(seq 200); do
        port=$(sed -n 's/.* listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/p$i.err")
        [ -n "$port" ] && break; sleep 0.05
      done
      targets+=("socket://127.0.0.1:$port") ;;
    pty)
      for _ in $(seq 200); do [ -L "$dir/p$i" ] && break; sleep 0.05; done
      targets+=("$dir/p$i") ;;
  esac
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_apply TARGET...: the median wall time in microseconds; every run must succeed.
time_apply() {
  local args=() start end
  for t in "$@"; do args+=(-d "$t"); done
  "$qvset" apply "${args[@]}" "$dir/profile" >"$dir/warm.out"  # warm the caches once
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$qvset" apply "${args[@]}" "$dir/profile" >"$dir/run.out" || { cat "$dir/run.out" >&2; exit 1; }
    end=$EPOCHREALTIME
    echo $(( ${end/[.,]/} - ${start/[.,]/} ))
  done | median
}

one=$(time_apply "${targets[0]}")
all=$(time_apply "${targets[@]}")
slowest=$(awk '{ for (i = 1; i < NF; ++i) if ($(i+1) == "s") print $i }' "$dir/run.out" | sort -n | tail -1)

# What the printers made of it: every byte a known command.
known=0 unknown=0
if [ "$transport" != file ]; then
  for p in "${pids[@]}"; do kill "$p"; done
  for p in "${pids[@]}"; do wait "$p" || true; done
  pids=()
  known=$(cat "$dir"/p*.log | grep -cE '	(paper-width|cutter)=' || true)
  unknown=$(cat "$dir"/p*.log | grep -c '	unknown	' || true)
fi
awk -v one="$one" -v all="$all" -v n="$devices" -v t="$transport" -v runs="$runs" -v slow="$slowest" \
    -v known="$known" -v unknown="$unknown" 'BEGIN {
  printf "transport %s, 30 presses, median of %d runs\n", t, runs
  printf "  1 device:    %8.1f ms\n", one / 1000
  printf "  %d devices: %8.1f ms  (the slowest device %s s)\n", n, all / 1000, slow
  printf "  ratio %.2f (goal <= 3): %s\n", all / one, (all <= 3 * one) ? "met" : "NOT met"
  if (t != "file") printf "  decoded by the printers: %d commands, %d unknown\n", known, unknown
}'
