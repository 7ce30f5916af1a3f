#!/usr/bin/env bash
# qvset emulate --link: an existing path is refused and left as it was, and the
# link goes on every way out (the end of --once-idle, with or without bytes;
# SIGINT, SIGTERM, SIGHUP; output to a reader that has gone, with SIGPIPE
# ignored or not; output that fails), so that no later send finds a stale one.
set -u
. "$(dirname "$0")/../../scripts/lib/common.sh"
cd "$QV_ROOT"
qvset=${QVSET:-$QV_ROOT/build/native/src/cli/qvset}
dir=$(mktemp -d)
printer=
trap '[ -n "$printer" ] && kill "$printer" 2>/dev/null; rm -rf "$dir"' EXIT

passed=0 failed=0
check() { if [ "$2" = "$3" ]; then passed=$((passed+1)); echo "ok: $1"; else failed=$((failed+1)); echo "FAIL: $1: got '$2', want '$3'"; fi; }
link="$dir/printer"
# Waits for the link of a printer started in the background; its pid in $printer.
wait_link() { for _ in $(seq 100); do [ -L "$link" ] && return 0; sleep 0.05; done; return 1; }
# Waits for $printer to end; its exit status in $status, or "running".
ended() {
  status=running
  for _ in $(seq 100); do
    kill -0 "$printer" 2>/dev/null || { wait "$printer"; status=$?; printer=; return; }
    sleep 0.05
  done
}
link_state() { if [ -L "$link" ] || [ -e "$link" ]; then echo present; else echo gone; fi; }

# An existing path of any kind is refused and left as it was.
echo "a user's notes" >"$dir/notes"
ln -s /dev/null "$dir/other-emulator"
ln -s "$dir/no-such-pty" "$dir/stale"
for existing in "$dir/notes" "$dir/other-emulator" "$dir/stale"; do
  before=$(ls -l "$existing" | cut -d' ' -f1,9-)
  "$qvset" emulate -m rx42 --link "$existing" --once-idle 100 >/dev/null 2>"$dir/err"
  status=$?
  check "existing $(basename "$existing"): refused" "$status" "1"
  check "existing $(basename "$existing"): the message" "$(cat "$dir/err")" \
    "qvset: '$existing' already exists; give --link a path that does not"
  check "existing $(basename "$existing"): left as it was" "$(ls -l "$existing" | cut -d' ' -f1,9-)" "$before"
done
check "the user's file keeps its text" "$(cat "$dir/notes")" "a user's notes"
"$qvset" emulate -m rx42 --link "$dir/no-such-folder/printer" >/dev/null 2>"$dir/err"
check "a link that cannot be made: refused" "$?" "1"
check "a link that cannot be made: says why" "$(cat "$dir/err")" \
  "qvset: cannot make the link '$dir/no-such-folder/printer': No such file or directory"

# A second emulator on the same link is refused while the first keeps it.
"$qvset" emulate -m rx42 --link "$link" >"$dir/first.log" 2>/dev/null &
printer=$!
wait_link
first=$(readlink "$link")
"$qvset" emulate -m rx42 --link "$link" --once-idle 100 >/dev/null 2>&1
check "a second emulator on the link: refused" "$?" "1"
check "the first keeps its link" "$(readlink "$link")" "$first"
kill -TERM "$printer"; ended

# --once-idle ends also when no byte ever comes.
start=$EPOCHREALTIME
"$qvset" emulate -m rx42 --link "$link" --once-idle 300 >"$dir/idle.log" 2>/dev/null
status=$?
seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
check "--once-idle with no byte: ends, status 0" "$status" "0"
check "--once-idle with no byte: ends after about the idle time" \
  "$(awk -v s="$seconds" 'BEGIN { print (s >= 0.3 && s < 2) ? "yes" : "no (" s " s)" }')" "yes"
check "--once-idle with no byte: the link is gone" "$(link_state)" "gone"
check "--once-idle with no byte: prints the settings" "$(head -1 "$dir/idle.log")" "# settings of RX-42"

# Every way out, each after one press: the link is gone afterwards.
# how: once-idle | INT | TERM | HUP | pipe | pipe-ignored | full
for how in once-idle INT TERM HUP pipe pipe-ignored full; do
  rm -f "$dir/out"
  case $how in
    once-idle) "$qvset" emulate -m rx42 --link "$link" --once-idle 500 >"$dir/out" 2>/dev/null & ;;
    INT | TERM | HUP) "$qvset" emulate -m rx42 --link "$link" >"$dir/out" 2>/dev/null & ;;
    full) "$qvset" emulate -m rx42 --link "$link" >/dev/full 2>"$dir/err" & ;;
    pipe | pipe-ignored)
      # The reader has gone before anything is written to it.
      mkfifo "$dir/fifo"
      exec 7<>"$dir/fifo"
      if [ "$how" = pipe-ignored ]; then
        (trap '' PIPE; exec "$qvset" emulate -m rx42 --link "$link" >"$dir/fifo" 2>"$dir/err" 7<&-) &
      else
        "$qvset" emulate -m rx42 --link "$link" >"$dir/fifo" 2>"$dir/err" 7<&- &
      fi
      ;;
  esac
  printer=$!
  wait_link
  check "$how: the link is made" "$?" "0"
  if [ "$how" = pipe ] || [ "$how" = pipe-ignored ]; then exec 7<&-; rm -f "$dir/fifo"; fi
  "$qvset" -q send -d "$link" rx42 paper-width=57mm >/dev/null
  check "$how: a press goes through the link" "$?" "0"
  case $how in INT | TERM | HUP) sleep 0.3; kill -"$how" "$printer" ;; esac
  ended
  case $how in
    once-idle | INT | TERM | HUP) want=0 ;;
    *) want=1 ;;
  esac
  check "$how: ends with status $want" "$status" "$want"
  check "$how: the link is gone" "$(link_state)" "gone"
  case $how in
    once-idle | INT | TERM | HUP)
      check "$how: the press was decoded" "$(grep -c $'\tpaper-width=57mm\t' "$dir/out")" "1" ;;
    *) check "$how: says the output failed" "$(tail -1 "$dir/err")" "qvset: cannot write the output" ;;
  esac
done

# No stale link leads a send astray: with the printer gone, a send to the link fails.
"$qvset" -q send -d "$link" rx42 paper-width=57mm >/dev/null 2>&1
check "a send after the printer has gone fails" "$?" "1"
check "and leaves no file behind" "$(link_state)" "gone"
echo "$passed passed, $failed failed"
