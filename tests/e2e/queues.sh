#!/usr/bin/env bash
# Print queues against a private print server (its own configuration folder and port on
# 127.0.0.1, nothing of the system's touched): raw queues in front of the virtual network
# printer. Each run is one job, decoded whole; a job the server stops, holds, aborts or
# cancels, or that does not end in time, is a failure that says so and leaves nothing queued.
# Then qvset.exe and the desktop program under Wine, whose spooler reaches the same server.
set -u
. "$(dirname "$0")/lib/harness.sh"
dir=$(mktemp -d)
chmod 755 "$dir"  # the server's backends run as another user and read their jobs under it
cupsd_pid= printer= peer=
cleanup() {
  for p in $peer $printer $cupsd_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  [ -n "${QV_WINE_UP:-}" ] && qv_stop_wine
  rm -rf "$dir"
}
trap cleanup EXIT
. tests/e2e/lib/cases.sh
need_tool "$qvset"
command -v cupsd >/dev/null && command -v lpadmin >/dev/null || skip_rest "cups and cups-client are not installed"

. "$(dirname "$0")/lib/cupsd.sh"
start_private_cupsd "$dir" || { fail "the private print server started"; finish; }

# The virtual printer behind the queues, for the whole script.
"$qvset" emulate -m rx42 --listen 127.0.0.1:0 >"$dir/printer.log" 2>"$dir/printer.err" &
printer=$!
for _ in $(seq 100); do grep -q 'listening on' "$dir/printer.err" && break; sleep 0.05; done
pport=$(grep -o '127\.0\.0\.1:[0-9]*' "$dir/printer.err" | head -1 | cut -d: -f2)
queue() {  # NAME DEVICE-URI [lpadmin options]
  local name=$1 uri=$2; shift 2
  lpadmin -p "$name" -E -v "$uri" -m raw "$@" 2>/dev/null || fail "lpadmin -p $name"
}
queue front "socket://127.0.0.1:$pport"
make_fixtures

# What the printer decoded after the first N lines of its log, once it has closed C connections in all.
closes() { grep -c '\] closed, ' "$dir/printer.log"; }
decoded_since() {  # LINES CLOSES
  for _ in $(seq 100); do [ "$(closes)" -ge "$2" ] && break; sleep 0.05; done
  tail -n +"$(($1 + 1))" "$dir/printer.log" | sed 's/^\[[^]]*\]//' | emulated /dev/stdin
}
left() { lpstat -o "$1" 2>/dev/null | wc -l; }  # jobs of the queue not ended
said() { echo "$c_cmd"; echo "  exit $c_exit ($c_secs s): $(cat "$dir/err")"; }
run() { c_cmd="qvset $*"; qv 40 "$@"; said; }

check "qvset devices lists the queue" "$("$qvset" devices | grep -cE '^cups:front +queue +may open +ready +Local Raw Printer$')" 1

# Whole jobs: the five-setting send, and a 30-press profile as one job on the other spelling.
n=$(wc -l <"$dir/printer.log") c=$(closes)
run send -d cups:front "${FIVE[@]}"
check "send to cups:front: ok, status 0" "$c_exit $c_said" "0 ok"
check "... every setting decoded, in order" "$(decoded_since "$n" $((c + 1)))" "$(cat "$dir/five.names")"
n=$(wc -l <"$dir/printer.log") c=$(closes)
run apply -d "cups://127.0.0.1:$cport/FRONT" "$dir/p30"
check "apply a 30-press profile to cups://SERVER/QUEUE: ok" "$c_exit $c_said" "0 ok"
check "... every press decoded, in order" "$(decoded_since "$n" $((c + 1)))" "$(cat "$dir/p30.names")"
check "... as one job: one connection to the printer" "$(($(closes) - c))" 1

# Refused before a job is made.
c=$(closes)
run send -d cups:front -d "cups://localhost:$cport/Front" "${FIVE[@]}"
check "one queue named twice: status 2, no job" "$c_exit $(($(closes) - c))" "2 0"
run send -d cups:nope "${FIVE[@]}"
check "a queue the server lacks: status 1, says so" "$c_exit $(cat "$dir/err")" \
  "1 qvset: no queue 'nope' on the print server 127.0.0.1:$cport"
cupsdisable -r "paper jam" front
run send -d cups:front "${FIVE[@]}"
check "a stopped queue: status 1, says so with the reason" "$c_exit $(cat "$dir/err")" \
  "1 qvset: the queue 'front' is stopped: paper jam"
check "... and no job left in it" "$(left front)" 0
cupsenable front; cupsreject -r "closed for the day" front
run send -d cups:front "${FIVE[@]}"
check "a queue taking no jobs: status 1, says so" "$c_exit $(cat "$dir/err")" \
  "1 qvset: the queue 'front' takes no jobs: closed for the day"
cupsaccept front

# Jobs that end badly. A backend that cannot open its device: aborted (error policy abort-job),
# or held by the server (its default policy); both at once, and nothing left to print later.
queue abort serial:/nonexistent/tty -o printer-error-policy=abort-job
queue hold serial:/nonexistent/tty
for q in abort hold; do
  run send -d "cups:$q" "${FIVE[@]}"
  want=$([ $q = abort ] && echo "the print server aborted the job" || echo "the print server holds the job")
  check "a failing backend ($q): status 1, failed" "$c_exit $c_said" "1 failed"
  check "... says what the server did, and why" "$(grep -c "^qvset: $want: Unable to open serial port" "$dir/err")" 1
  check "... in about no time" "$(awk -v s="$c_secs" 'BEGIN { print (s < 3) ? "yes" : "no (" s " s)" }')" yes
  check "... and nothing left queued" "$(left "$q")" 0
done
# A printer that takes the bytes and never closes keeps the job printing: cancelled by hand, it
# fails at once; left alone, it fails at the bound (3 s and the wire time, 10 s more for the server
# to start it) and is cancelled.
start_peer noclose --seconds 60
queue slow "socket://127.0.0.1:$peer_port"
c_cmd="qvset send -d cups:slow ... (cancel -a slow after 1 s)"
(sleep 1; cancel -a slow) &
qv 40 send -d cups:slow "${FIVE[@]}"; said
check "a job cancelled on the server: status 1, says so" "$c_exit $(grep -c "^qvset: the job was cancelled on the print server" "$dir/err")" "1 1"
check "... when it happens" "$(awk -v s="$c_secs" 'BEGIN { print (s < 4) ? "yes" : "no (" s " s)" }')" yes
run send -d cups:slow "${FIVE[@]}"
check "a job still printing at the bound: status 1, says so" \
  "$c_exit $(grep -c "^qvset: the job did not end in time (still printing.*); the job is cancelled" "$dir/err")" "1 1"
check "... at the bound" "$(awk -v s="$c_secs" 'BEGIN { print (s > 12.5 && s < 16) ? "yes" : "no (" s " s)" }')" yes
check "... and nothing left queued" "$(left slow)" 0
# A stop while the job is followed ends the wait at once, and the job is cancelled all the same.
timeout -s KILL 40 "$qvset" send -d cups:slow "${FIVE[@]}" >"$dir/out" 2>"$dir/err" &
q=$!
sleep 2
t0=$EPOCHREALTIME
pkill -TERM -P "$q"
wait "$q"; c_exit=$?
c_after=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
c_cmd="qvset send -d cups:slow ... (SIGTERM after 2 s)"; c_secs=$c_after; said
check "SIGTERM while the job is followed: status 143, a result line, says so" \
  "$c_exit $(grep -c '^cups:slow ' "$dir/out") $(grep -c "^qvset: stopped on request while the job was followed (still printing.*); the job is cancelled" "$dir/err")" "143 1 1"
check "... within a second" "$(awk -v s="$c_after" 'BEGIN { print (s < 1) ? "yes" : "no (" s " s)" }')" yes
check "... and nothing left queued" "$(left slow)" 0
kill "$peer" 2>/dev/null; wait "$peer" 2>/dev/null; peer=

# Windows: qvset.exe and the desktop program through Wine's spooler, which reaches this server.
if [ ! -e "$QV_QVSET_EXE" ] || ! command -v wine >/dev/null; then
  skip "Wine or the Windows build is missing"
  finish
fi
work=$QV_BUILD/e2e/queues-wine
rm -rf "$work"; mkdir -p "$work"
qv_start_display; qv_start_wine; QV_WINE_UP=1
win() { (cd "$work" && wine "$QV_QVSET_EXE" "$@" >"$work/out" 2>"$work/err"); echo $? >"$work/status"; tr -d '\r' <"$work/out"; }
check "qvset.exe devices lists the queue as a printer" "$(win devices | grep -cE '^printer:front +')" 1
n=$(wc -l <"$dir/printer.log") c=$(closes)
win send -d printer:front "${FIVE[@]}" >/dev/null
check "qvset.exe send -d printer:front: status 0" "$(cat "$work/status")" 0
check "... every setting decoded, in order" "$(decoded_since "$n" $((c + 1)))" "$(cat "$dir/five.names")"
win send -d printer:nope "${FIVE[@]}" >/dev/null
check "qvset.exe: a printer that is not there: status 1, says so (in Wine's Chinese)" \
  "$(cat "$work/status") $(tr -d '\r' <"$work/err")" "1 qvset: 没有打印机“nope”"
# The desktop program's parallel field: each press its own job (the Win32 test presses twice).
c=$(closes)
(cd "$QV_WINDOWS_DIR/tests" && QV_TEST_PRINTER=front wine ./win32_tests.exe \
  --gtest_filter='Win32Transports.APrinterIsOneJobForEachPress' >"$work/gtest.out" 2>&1)
check "the desktop program: a press to printer:front is a job, without a word" \
  "$(grep -c '^\[       OK \] Win32Transports.APrinterIsOneJobForEachPress' "$work/gtest.out")" 1
for _ in $(seq 100); do [ "$(closes)" -ge $((c + 2)) ] && break; sleep 0.05; done
check "... two presses, two jobs of 14 bytes" "$(tail -n 20 "$dir/printer.log" | grep -c '\] closed, 14 bytes$')" 2

finish
