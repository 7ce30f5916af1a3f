#!/usr/bin/env bash
# qvset emulate --link: an existing path is refused and left as it was (a link
# whose pty is gone named as such), and the link goes on every way out (the end
# of --once-idle, with or without bytes; SIGINT, SIGTERM, SIGHUP, SIGQUIT; output
# to a reader that has gone, with SIGPIPE ignored or not; output that fails), so
# that no later send finds a stale one. A link that leads to a terminal in use
# (a killed printer's pty, since taken by a session) is refused by send and apply.
set -u
. "$(dirname "$0")/lib/harness.sh"
dir=$(mktemp -d)
printer=
terminal=
trap '[ -n "$printer" ] && kill "$printer" 2>/dev/null; [ -n "$terminal" ] && kill "$terminal" 2>/dev/null; rm -rf "$dir"' EXIT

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
  kill -KILL "$printer" 2>/dev/null  # none left behind to hold the link for the next case
}
link_state() { if [ -L "$link" ] || [ -e "$link" ]; then echo present; else echo gone; fi; }

# An existing path of any kind is refused and left as it was; a link whose end is gone says so.
echo "a user's notes" >"$dir/notes"
ln -s /dev/null "$dir/other-emulator"
ln -s "$dir/no-such-pty" "$dir/stale"
gone=4000; while [ -e "/dev/pts/$gone" ]; do gone=$((gone + 1)); done
ln -s "/dev/pts/$gone" "$dir/killed printer's"
for existing in "$dir/notes" "$dir/other-emulator" "$dir/stale" "$dir/killed printer's"; do
  case $existing in
    */stale) want="'$existing' is a link to $dir/no-such-pty, which is gone: remove it (rm $existing) or give --link another path" ;;
    *printer*) want="'$existing' is a link left by a virtual printer that has ended (it leads to /dev/pts/$gone, which is gone): remove it (rm '$dir/killed printer'\\''s') or give --link another path" ;;
    *) want="'$existing' already exists; give --link a path that does not" ;;
  esac
  before=$(ls -l "$existing" | cut -d' ' -f1,9-)
  "$qvset" emulate -m rx42 --link "$existing" --once-idle 100 >/dev/null 2>"$dir/err"
  status=$?
  check "existing $(basename "$existing"): refused" "$status" "1"
  check "existing $(basename "$existing"): the message" "$(cat "$dir/err")" "qvset: $want"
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
# how: once-idle | INT | TERM | HUP | QUIT | pipe | pipe-ignored | full
for how in once-idle INT TERM HUP QUIT pipe pipe-ignored full; do
  rm -f "$dir/out"
  case $how in
    once-idle) "$qvset" emulate -m rx42 --link "$link" --once-idle 500 >"$dir/out" 2>/dev/null & ;;
    INT | TERM | HUP | QUIT) "$qvset" emulate -m rx42 --link "$link" >"$dir/out" 2>/dev/null & ;;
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
  case $how in INT | TERM | HUP | QUIT) sleep 0.3; kill -"$how" "$printer" ;; esac
  ended
  case $how in
    once-idle | INT | TERM | HUP | QUIT) want=0 ;;
    *) want=1 ;;
  esac
  check "$how: ends with status $want" "$status" "$want"
  check "$how: the link is gone" "$(link_state)" "gone"
  case $how in
    once-idle | INT | TERM | HUP | QUIT)
      check "$how: the press was decoded" "$(grep -c $'\tpaper-width=57mm\t' "$dir/out")" "1" ;;
    *) check "$how: says the output failed" "$(tail -1 "$dir/err")" "qvset: cannot write the output" ;;
  esac
done

# No stale link leads a send astray: with the printer gone, a send to the link fails.
"$qvset" -q send -d "$link" rx42 paper-width=57mm >/dev/null 2>&1
check "a send after the printer has gone fails" "$?" "1"
check "and leaves no file behind" "$(link_state)" "gone"

# A killed printer's pty taken since by a session: a terminal whose session
# leader is sleep, its bytes kept by the fixture until $dir/done.
/usr/bin/python3 - "$dir" <<'PY' &
import os, pty, select, sys, time
d = sys.argv[1]
pid, master = pty.fork()
if pid == 0:
    open(d + "/tty.part", "w").write(f"{os.ttyname(0)} {os.getpid()}\n")
    os.rename(d + "/tty.part", d + "/tty")
    os.execvp("sleep", ["sleep", "60"])
got, deadline = b"", time.time() + 60
while time.time() < deadline and not os.path.exists(d + "/done"):
    if select.select([master], [], [], 0.1)[0]:
        got += os.read(master, 4096)
open(d + "/terminal-got", "wb").write(got)
os.kill(pid, 9)
PY
terminal=$!
for _ in $(seq 100); do [ -s "$dir/tty" ] && break; sleep 0.05; done
read -r tty session <"$dir/tty"
ln -s "$tty" "$dir/terminal"
# The live printer runs without a terminal of its own, where opening its pty
# without O_NOCTTY would make the pty its terminal.
setsid "$qvset" emulate -m rx42 --link "$link" >"$dir/out" 2>/dev/null &
printer=$!
wait_link
printf 'model rx42\npaper-width=57mm\n' >"$dir/profile"
refused="qvset: '$dir/terminal' leads to $tty, a terminal in use (process $session, sleep), not a virtual printer; the virtual printer that made the link has ended: remove the link"
# what | the command
while IFS='|' read -r what args; do
  eval "\"\$qvset\" $args" >/dev/null 2>"$dir/err"
  check "$what: exit 2" "$?" "2"
  check "$what: names the terminal" "$(cat "$dir/err")" "$refused"
done <<'CASES'
send to a link to a terminal in use|send -d "$dir/terminal" rx42 cutter=on
apply to a link to a terminal in use|apply -d "$dir/terminal" "$dir/profile"
send to a printer and the terminal|send -d "$link" -d "$dir/terminal" rx42 cutter=on
CASES
"$qvset" -q send -d "$tty" rx42 cutter=on >/dev/null 2>&1
check "the terminal named as it is: not refused" "$?" "0"
"$qvset" -q send -d "$link" rx42 paper-width=57mm >/dev/null
check "a printer without a terminal: a press goes through the link" "$?" "0"
sleep 0.3; kill -TERM "$printer"; ended
check "the printer got that press alone" "$(grep -c $'\t' "$dir/out")" "1"
touch "$dir/done"; wait "$terminal"; terminal=
check "the terminal got the direct press alone, nothing through the link" "$(od -An -tx1 "$dir/terminal-got" | tr -s ' \n' ' ')" \
  " 1b 7c 77 00 02 01 "
finish
