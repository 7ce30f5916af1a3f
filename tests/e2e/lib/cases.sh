# Cases of "is every ok true?": qvset send/apply against real and misbehaving peers,
# shared by tests/e2e/peers.sh (which checks them) and bench/ok_table.sh (which tabulates them).
# Each case_NAME runs one case and sets:
#   c_cmd   the command, as a user would type it
#   c_exit  qvset's exit status
#   c_got   what the peer, the printer or the file got (and qvset's verdict), one line
# and case-specific variables the checks read. Needs: $qvset, $dir (a private temporary folder).
# shellcheck shell=bash

peer_py=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/peer.py
tun_py=$(dirname "$peer_py")/tun_peer.py
FIVE=(rx42 paper-width=57mm cutter=off black-mark=on mechanism=nq95 reset)
FIVE_TEXT="rx42 paper-width=57mm cutter=off black-mark=on mechanism=nq95 reset"

# Fixtures: a 30-press profile whose order shows (every setting, then most of them backwards),
# and N factory resets (48 bytes each).
make_fixtures() {
  local s
  s=$("$qvset" settings rx42 | awk '$1 ~ /=/ && $1 !~ /^model/ {print $1}')
  { echo "model rx42"; echo "$s"; echo "$s" | tac | head -14; } >"$dir/p30"
  resets() { { echo "model rx42"; for _ in $(seq "$1"); do echo factory-reset; done; } >"$2"; }
  resets 625 "$dir/p30000"   # 30,000 bytes
  resets 100 "$dir/p4800"
  resets 600 "$dir/p28800"
  # What a printer decodes of each, command by command.
  rm -f "$dir/x"; "$qvset" send -d "file:$dir/x" "${FIVE[@]}" >/dev/null; decoded "$dir/x" >"$dir/five.names"
  cp "$dir/x" "$dir/five.bytes"
  rm -f "$dir/x"; "$qvset" apply -d "file:$dir/x" "$dir/p30" >/dev/null; decoded "$dir/x" >"$dir/p30.names"
  cp "$dir/x" "$dir/p30.bytes"
}

# The setting names of a capture, one a line (decode's third column).
decoded() { "$qvset" decode -m rx42 "$1" 2>/dev/null | cut -f3; }
# The names the virtual printer decoded, from its log.
emulated() { grep -E '^ *[0-9]+	' "$1" | cut -f3; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# qv SECONDS ARGS...: qvset bounded in time; stdout in $dir/out, stderr in $dir/err,
# the status in c_exit, the wall time in c_secs, the result lines' verdicts in c_said.
qv() {
  local t=$1 start=$EPOCHREALTIME; shift
  timeout -s KILL "$t" "$qvset" "$@" >"$dir/out" 2>"$dir/err"
  c_exit=$?
  c_secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  c_said=$(verdicts "$dir/out")
}
# "ok" or "failed" for each result line.
verdicts() { awk '{ for (i = 2; i <= NF; i++) if ($i == "ok" || $i == "failed") { print $i; break } }' "$1" | paste -sd, -; }

# start_peer MODE [ARGS]: a python peer; $peer and $peer_port.
start_peer() {
  : >"$dir/peer.out"
  /usr/bin/python3 "$peer_py" "$@" >>"$dir/peer.out" 2>&1 &
  peer=$!
  peer_port=
  for _ in $(seq 100); do
    peer_port=$(sed -n 's/^port //p' "$dir/peer.out")
    [ -n "$peer_port" ] && return 0
    sleep 0.05
  done
  return 1
}
# Ends the peer; its report in $report.
stop_peer() { kill -TERM "$peer" 2>/dev/null; wait "$peer" 2>/dev/null; peer=; report=$(cat "$dir/peer.out"); }

# Waits until a FIFO reader says it holds its end open.
reading() { for _ in $(seq 100); do grep -q '^reading' "$1" 2>/dev/null && return 0; sleep 0.02; done; return 1; }

bound() { awk -v n="$1" -v b="${2:-9600}" 'BEGIN { printf "%.2f", 3 + 2 * n * 10 / b }'; }

# --- real peers -------------------------------------------------------------------------------

# ser2net in front of the virtual printer's pty, a fresh printer each run: RUNS runs of WHAT
# (five: the five-setting send; p30: the 30-press profile). Sets c_whole (runs whose every command
# came, in order), c_oks (runs qvset called ok), c_false_oks (ok, but not every command came).
case_ser2net() {
  local what=$1 runs=${2:-10} port i printer
  if ! command -v ser2net >/dev/null; then c_skip="ser2net is not installed"; return; fi
  port=$(free_port)
  printf 'connection: &c\n  accepter: tcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
    "$port" "$dir/s2n.link" >"$dir/s2n.yaml"
  ser2net -n -d -u -c "$dir/s2n.yaml" >"$dir/s2n.log" 2>&1 &
  local s2n=$!
  for _ in $(seq 50); do ss -ltn "sport = :$port" | grep -q LISTEN && break; sleep 0.05; done
  c_whole=0 c_oks=0 c_false_oks=0
  local exits=()
  for i in $(seq "$runs"); do
    "$qvset" emulate -m rx42 --link "$dir/s2n.link" --once-idle 400 >"$dir/s2n.printer" 2>/dev/null &
    printer=$!
    for _ in $(seq 100); do [ -L "$dir/s2n.link" ] && break; sleep 0.02; done
    if [ "$what" = five ]; then
      qv 30 send -d "socket://127.0.0.1:$port" "${FIVE[@]}"
    else
      qv 30 apply -d "socket://127.0.0.1:$port" "$dir/p30"
    fi
    exits+=("$c_exit")
    wait "$printer"
    local whole=no
    [ "$(emulated "$dir/s2n.printer")" = "$(cat "$dir/$what.names")" ] && whole=yes
    [ $whole = yes ] && c_whole=$((c_whole + 1))
    [ "$c_said" = ok ] && c_oks=$((c_oks + 1))
    [ "$c_said" = ok ] && [ $whole = no ] && c_false_oks=$((c_false_oks + 1))
    [ $whole = no ] && [ -z "${c_sample:-}" ] && c_sample="run $i decoded: $(emulated "$dir/s2n.printer" | paste -sd' ' -)"
  done
  kill "$s2n"; wait "$s2n" 2>/dev/null
  c_exit=$(printf '%s\n' "${exits[@]}" | sort | uniq -c | awk '{ printf "%s%s×%s", (NR > 1 ? " " : ""), $2, $1 }')
  local n; n=$(wc -l <"$dir/$what.names")
  c_got="whole and in order: $c_whole of $runs runs ($n commands each); qvset said ok: $c_oks; ok but not whole: $c_false_oks"
  if [ "$what" = five ]; then
    c_cmd="qvset send -d socket://127.0.0.1:P $FIVE_TEXT (ser2net → pty → virtual printer, $runs runs)"
  else
    c_cmd="qvset apply -d socket://127.0.0.1:P p30 (30 presses; ser2net → pty → virtual printer, $runs runs)"
  fi
}

# socat as a one-connection listener appending to a file.
case_socat_once() {
  local port; port=$(free_port)
  rm -f "$dir/socat.out"
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "OPEN:$dir/socat.out,creat,append" 2>/dev/null &
  local s=$!
  for _ in $(seq 50); do ss -ltn "sport = :$port" | grep -q LISTEN && break; sleep 0.05; done
  qv 30 send -d "socket://127.0.0.1:$port" "${FIVE[@]}"
  sleep 0.2; kill "$s" 2>/dev/null; wait "$s" 2>/dev/null
  c_names=$(decoded "$dir/socat.out" | paste -sd' ' -)
  c_cmd="qvset send -d socket://127.0.0.1:P $FIVE_TEXT (socat -u TCP-LISTEN:P OPEN:out,creat,append)"
  c_got="qvset: ${c_said:-nothing}; out holds $(stat -c %s "$dir/socat.out" 2>/dev/null || echo 0) of 72 bytes: ${c_names:-nothing}"
}

# socat forking a child per connection, appending to one file: RUNS runs of the 30-press profile.
case_socat_fork() {
  local runs=${1:-5} port i; port=$(free_port)
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "OPEN:$dir/fork.out,creat,append" 2>/dev/null &
  local s=$!
  for _ in $(seq 50); do ss -ltn "sport = :$port" | grep -q LISTEN && break; sleep 0.05; done
  c_in_order=0
  local exits=()
  for i in $(seq "$runs"); do
    rm -f "$dir/fork.out"
    qv 30 apply -d "socket://127.0.0.1:$port" "$dir/p30"
    exits+=("$c_exit")
    sleep 0.2
    cmp -s "$dir/fork.out" "$dir/p30.bytes" && c_in_order=$((c_in_order + 1))
  done
  kill "$s" 2>/dev/null; wait "$s" 2>/dev/null
  c_exit=$(printf '%s\n' "${exits[@]}" | sort | uniq -c | awk '{ printf "%s%s×%s", (NR > 1 ? " " : ""), $2, $1 }')
  c_cmd="qvset apply -d socket://127.0.0.1:P p30 (socat TCP-LISTEN:P,fork OPEN:out,append; $runs runs)"
  c_got="the file holds the 30 presses whole and in order: $c_in_order of $runs runs"
}

# --- misbehaving peers (tests/e2e/lib/peer.py) -----------------------------------------------

# Accepts and closes at once; 20 sends of the five settings. c_oks: how many said ok.
case_close_at_once() {
  start_peer close --seconds 60
  c_oks=0
  local exits=()
  for _ in $(seq 20); do
    qv 20 send -d "socket://127.0.0.1:$peer_port" "${FIVE[@]}"
    exits+=("$c_exit")
    case ",$c_said," in *,ok,*) c_oks=$((c_oks + 1)) ;; esac
  done
  stop_peer
  c_exit=$(printf '%s\n' "${exits[@]}" | sort | uniq -c | awk '{ printf "%s%s×%s", (NR > 1 ? " " : ""), $2, $1 }')
  c_cmd="20 × qvset send -d socket://127.0.0.1:P $FIVE_TEXT (peer accepts and closes at once)"
  c_got="$(echo "$report" | sed -n 's/^connections //p') connections, none read; qvset said ok $c_oks of 20 times"
}

# Reads 3 bytes, then resets; a 30,000-byte job.
case_reset() {
  start_peer reset 3 --seconds 120
  qv 100 apply -d "socket://127.0.0.1:$peer_port" "$dir/p30000"
  stop_peer
  c_cmd="qvset apply -d socket://127.0.0.1:P p30000 (625 × factory-reset, 30,000 bytes; peer reads 3 bytes, then resets)"
  c_got="$(echo "$report" | sed -n 's/^connections //p') connections reset after 3 bytes each; qvset said $c_said in $c_secs s: $(head -1 "$dir/out" | cut -c1-150)"
}

# Takes every byte and, once qvset has ended its side, ends its own, then (close-reset) resets
# AFTER ms later: a stack that closes with bytes its program never read. No socket can be made
# to reset after both ends, so the peer is a TCP stack of its own on a TUN device, in a network
# namespace of its own (tests/e2e/lib/tun_peer.py). Needs root.
case_close_then_reset() {
  local mode=$1 after=${2:-0} start=$EPOCHREALTIME
  c_cmd="qvset send -d socket://10.9.9.2:9100 $FIVE_TEXT (peer acknowledges every byte, reads none, closes after qvset"
  [ "$mode" = close-reset ] && c_cmd+=", then resets $after ms later"
  c_cmd+=")"
  if ! unshare -n true 2>/dev/null || [ ! -c /dev/net/tun ]; then
    c_skip="a network namespace and a TUN device need root"; return
  fi
  unshare -n python3 "$tun_py" "$mode" --after-ms "$after" -- \
    timeout -s KILL 30 "$qvset" send -d socket://10.9.9.2:9100 "${FIVE[@]}" >"$dir/out" 2>"$dir/err"
  c_secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  c_exit=$(sed -n 's/^command exit //p' "$dir/out")
  c_said=$(verdicts "$dir/out")
  c_line=$(grep '^socket://' "$dir/out")
  c_got="$(sed -n 's/^bytes //p' "$dir/out") bytes acknowledged; $(grep -E '^(FIN|RST)' "$dir/out" | paste -sd, - | sed 's/,/, /g'); qvset said $c_said: $(echo "$c_line" | tr -s ' ' | cut -c1-60) $(head -1 "$dir/err" | cut -c1-110)"
}

# Never reads (a 1 KiB receive buffer): 4,800 bytes at --baud 115200, whose bound is 3.83 s.
case_no_read() {
  start_peer noread --seconds 60
  qv 60 apply --baud 115200 -d "socket://127.0.0.1:$peer_port" "$dir/p4800"
  stop_peer
  c_bound=$(bound 4800 115200)
  c_cmd="qvset apply --baud 115200 -d socket://127.0.0.1:P p4800 (100 × factory-reset; peer never reads, SO_RCVBUF 1 KiB)"
  c_got="$(echo "$report" | sed -n 's/^connections //p') connections, nothing read; qvset said $c_said after $c_secs s (bound $c_bound s)"
}

# Reads everything, never closes.
case_no_close() {
  start_peer noclose --seconds 60
  qv 30 send -d "socket://127.0.0.1:$peer_port" "${FIVE[@]}"
  stop_peer
  c_bound=$(bound 72)
  c_line=$(head -1 "$dir/out")
  c_cmd="qvset send -d socket://127.0.0.1:P $FIVE_TEXT (peer reads all, never closes)"
  c_got="$(echo "$report" | sed -n 's/^connections //p') connections, $(echo "$report" | grep -o '^[0-9]*: [0-9]* bytes' | awk '{s += $2} END {print s+0}') bytes read; qvset said $c_said after $c_secs s (bound $c_bound s): $c_line"
}

# Counts connections: the five settings, then the 30-press profile.
case_count() {
  start_peer count --seconds 60
  qv 30 send -d "socket://127.0.0.1:$peer_port" "${FIVE[@]}"
  local e1=$c_exit; sleep 0.2
  stop_peer; local r1=$report
  start_peer count --seconds 60
  qv 30 apply -d "socket://127.0.0.1:$peer_port" "$dir/p30"
  local e2=$c_exit; sleep 0.2
  stop_peer; local r2=$report
  c_conns_five=$(echo "$r1" | sed -n 's/^connections //p')
  c_conns_p30=$(echo "$r2" | sed -n 's/^connections //p')
  c_exit="$e1, $e2"
  c_cmd="qvset send -d socket://127.0.0.1:P $FIVE_TEXT; qvset apply -d socket://127.0.0.1:P p30 (peer counts connections)"
  c_got="connections: $c_conns_five for the 5 settings, $c_conns_p30 for the 30 presses"
}

# --- one device, one writer -------------------------------------------------------------------

case_same_file() {
  local y=$dir/y; rm -f "$y"
  qv 20 apply -d "file:$y" -d "file:$dir/./y" -d "file:$dir//y" "$dir/p30"
  c_bytes=$(stat -c %s "$y" 2>/dev/null || echo 0)
  c_cmd="qvset apply -d file:D/y -d file:D/./y -d file:D//y p30"
  c_got="D/y holds $c_bytes bytes (one copy is 180); $(head -1 "$dir/err")"
}

# One counting peer named as socket://$1:P and as socket://$2:P in one job: its connections in c_conns.
one_peer_named_twice() {
  start_peer count --seconds 60
  qv 20 apply -d "socket://$1:$peer_port" -d "socket://$2:$peer_port" "$dir/p30"
  sleep 0.2
  stop_peer
  c_conns=$(echo "$report" | sed -n 's/^connections //p')
  c_cmd="qvset apply -d socket://$1:P -d socket://$2:P p30"
}

case_same_socket() {
  one_peer_named_twice localhost 127.0.0.1
  c_got="the peer had $c_conns connections, $(echo "$report" | grep -o '^[0-9]*: [0-9]* bytes' | awk '{s += $2} END {print s+0}') bytes; $(head -1 "$dir/err")"
}

# Two qvset apply on one file at once: A sets paper-width 50,000 times, B the cutter.
# c_groups: how many runs of one job's commands the file holds (2: one after the other).
case_two_applies() {
  local f=$dir/shared; rm -f "$f"
  { echo "model rx42"; yes paper-width=57mm | head -50000; } >"$dir/pa"
  { echo "model rx42"; yes cutter=on | head -50000; } >"$dir/pb"
  timeout -s KILL 120 "$qvset" apply -q -d "file:$f" "$dir/pa" >/dev/null 2>"$dir/a.err" &
  local a=$!
  sleep 0.1
  qv 120 apply -q -d "file:$f" "$dir/pb"
  wait "$a"; local ea=$?
  c_groups=$(decoded "$f" | uniq | wc -l)
  c_b_err=$(head -1 "$dir/err")
  c_exit="A $ea, B $c_exit"
  c_cmd="qvset apply -d file:F pa & qvset apply -d file:F pb (50,000 presses each, B 0.1 s later)"
  c_got="F holds $(($(stat -c %s "$f") / 6)) commands in $c_groups runs of one job; B said: ${c_b_err:-nothing}"
}

# A block device as file: (an image on a loop device). c_skip when no loop device can be had.
case_block_device() {
  c_cmd="qvset apply -d file:/dev/loopN p30 (losetup -f --show IMG)"
  head -c 65536 /dev/urandom >"$dir/img"
  local before; before=$(md5sum <"$dir/img")
  local loop; loop=$(losetup -f --show "$dir/img" 2>/dev/null) || { c_skip="no loop device could be attached"; c_exit=-; c_got=skipped; return; }
  qv 20 apply -d "file:$loop" "$dir/p30"
  sync; losetup -d "$loop"
  c_unchanged=no; [ "$(md5sum <"$dir/img")" = "$before" ] && c_unchanged=yes
  c_got="image unchanged: $c_unchanged; $(head -1 "$dir/err")"
}

# --- signals, FIFOs -----------------------------------------------------------------------------

# SIG (INT or TERM) one second into a fleet apply of 600 resets to two FIFOs, each read slowly
# (4 KiB pipe, 2 KB/s) into a file. c_lines: result lines; c_decodes: each file's decode status;
# c_sizes: their sizes (28,800 is the whole job).
case_signal() {
  local sig=$1 i
  for i in 1 2; do
    rm -f "$dir/f$i" "$dir/f$i.out"; mkfifo "$dir/f$i"
    /usr/bin/python3 "$peer_py" fifo-slow "$dir/f$i" "$dir/f$i.out" --seconds 40 >"$dir/r$i" &
    eval "reader$i=\$!"
    reading "$dir/r$i"
  done
  env --default-signal=INT "$qvset" apply -d "file:$dir/f1" -d "file:$dir/f2" "$dir/p28800" >"$dir/out" 2>"$dir/err" &
  local q=$!
  (sleep 40; kill -KILL "$q" 2>/dev/null) &
  local watchdog=$!
  sleep 1
  kill -"$sig" "$q"
  wait "$q"; c_exit=$?
  kill "$watchdog" 2>/dev/null
  wait "$reader1" "$reader2"
  c_lines=$(grep -c 'file:' "$dir/out")
  c_decodes=$(for i in 1 2; do "$qvset" decode -m rx42 "$dir/f$i.out" >/dev/null 2>&1; echo -n "$? "; done)
  c_decodes=${c_decodes% }
  c_sizes="$(stat -c %s "$dir/f1.out") $(stat -c %s "$dir/f2.out")"
  c_cmd="qvset apply -d file:FIFO1 -d file:FIFO2 p28800, SIG$sig after 1 s (readers at 2 KB/s)"
  c_got="result lines: $c_lines; bytes read: $c_sizes of 28800 each; decode -m rx42 of each: $c_decodes"
}

# Two SIGINTs 0.3 s apart while the only device's reader has stopped reading: c_after is the time
# from the second to the end.
case_sigint_twice() {
  rm -f "$dir/st"; mkfifo "$dir/st"
  /usr/bin/python3 "$peer_py" fifo-stall "$dir/st" --seconds 30 >"$dir/r" &
  local r=$!
  reading "$dir/r"
  env --default-signal=INT "$qvset" apply -d "file:$dir/st" "$dir/p28800" >"$dir/out" 2>"$dir/err" &
  local q=$!
  (sleep 30; kill -KILL "$q" 2>/dev/null) &
  local watchdog=$!
  sleep 0.7
  kill -INT "$q"; sleep 0.3
  local second=$EPOCHREALTIME
  kill -INT "$q" 2>/dev/null
  wait "$q"; c_exit=$?
  c_after=$(awk -v a="$second" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  kill "$watchdog" "$r" 2>/dev/null; wait "$r" 2>/dev/null
  c_cmd="qvset apply -d file:FIFO p28800 (reader stalls after 4 KiB), SIGINT, SIGINT 0.3 s later"
  c_got="ended $c_after s after the second SIGINT"
}

# The FIFO's reader goes after 100 bytes; another device in the fleet.
case_fifo_leaves() {
  rm -f "$dir/lv" "$dir/other"; mkfifo "$dir/lv"
  /usr/bin/python3 "$peer_py" fifo-leave "$dir/lv" 100 --seconds 30 >"$dir/r" &
  local r=$!
  reading "$dir/r"
  qv 60 apply -d "file:$dir/lv" -d "file:$dir/other" "$dir/p28800"
  wait "$r"
  c_other=$(stat -c %s "$dir/other" 2>/dev/null || echo 0)
  c_cmd="qvset apply -d file:FIFO -d file:other p28800 (FIFO reader leaves after 100 bytes)"
  c_got="qvset said: ${c_said:-nothing}; other holds $c_other of 28800 bytes"
}

# --- odd input ------------------------------------------------------------------------------------

# A bad device or speed after a good file: c_bytes is what the file got.
case_bad_arg() {
  rm -f "$dir/good"
  qv 20 send "$@" rx42 cutter=on
  c_bytes=$(stat -c %s "$dir/good" 2>/dev/null || echo 0)
  c_cmd="qvset send $(echo "$*" | sed "s|$dir/|D/|g") rx42 cutter=on"
  c_got="D/good holds $c_bytes bytes; $(head -1 "$dir/err")"
}

case_decode_proc_mem() {
  qv 20 decode /proc/self/mem
  c_cmd="qvset decode /proc/self/mem"
  c_got="$(head -c 150 "$dir/err" | head -1)"
}

case_decode_dir() {
  timeout -s KILL 20 "$qvset" decode <"$dir" >"$dir/out" 2>"$dir/err"; c_exit=$?
  c_cmd="qvset decode < DIR"
  c_got="stdout $(wc -c <"$dir/out") bytes; $(head -1 "$dir/err")"
}

# The 30-press profile from a process substitution and from a FIFO: c_same is whether the
# file got exactly its bytes.
case_profile_pipe() {
  local how=$1; rm -f "$dir/pp.out"
  if [ "$how" = procsub ]; then
    qv 10 apply -d "file:$dir/pp.out" <(cat "$dir/p30")
    c_cmd="qvset apply -d file:out <(cat p30)"
  else
    rm -f "$dir/pfifo"; mkfifo "$dir/pfifo"
    (cat "$dir/p30" >"$dir/pfifo") 2>/dev/null &
    local w=$!
    qv 10 apply -d "file:$dir/pp.out" "$dir/pfifo"
    kill "$w" 2>/dev/null; wait "$w" 2>/dev/null
    c_cmd="qvset apply -d file:out FIFO (p30 written into it)"
  fi
  c_same=no; cmp -s "$dir/pp.out" "$dir/p30.bytes" && c_same=yes
  c_got="out holds the 30 presses: $c_same ($(stat -c %s "$dir/pp.out" 2>/dev/null || echo 0) bytes); $(head -1 "$dir/err")"
}

# As root: file:STICKY/evil, evil a link owned by nobody onto a root-owned file.
case_symlink() {
  c_cmd="qvset send -d file:/tmp/DIR/evil rx42 cutter=on (DIR 1777, evil → a root file, owned by nobody)"
  if [ "$(id -u)" -ne 0 ]; then c_skip="not root"; c_exit=-; c_got=skipped; return; fi
  mkdir -p "$dir/sticky"; chmod 1777 "$dir/sticky"
  echo "root's own" >"$dir/target"
  ln -sfn "$dir/target" "$dir/sticky/evil"; chown -h nobody "$dir/sticky/evil"
  qv 20 send -d "file:$dir/sticky/evil" rx42 cutter=on
  c_unchanged=no; [ "$(cat "$dir/target")" = "root's own" ] && c_unchanged=yes
  c_got="target unchanged: $c_unchanged (fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)); $(head -1 "$dir/err")"
}

case_dev_stdout() {
  # Appending, as the result line goes to the same file after the bytes.
  : >"$dir/out"
  timeout -s KILL 20 "$qvset" send -d file:/dev/stdout rx42 cutter=on >>"$dir/out" 2>"$dir/err"; c_exit=$?
  c_has=no; od -An -tx1 "$dir/out" | tr -d ' \n' | grep -q '1b7c77000201' && c_has=yes
  c_cmd="qvset send -d file:/dev/stdout rx42 cutter=on"
  c_got="stdout holds the 6 bytes: $c_has"
}

# --- peers that end first, waits cut short, names as typed ------------------------------------

# Ends its side at once, then reads 50 bytes and resets: RUNS runs of the 30-press profile
# (180 bytes). c_oks: how many qvset called ok.
case_end_first() {
  local runs=${1:-3} exits=()
  start_peer endfirst 50 --seconds 60
  c_oks=0
  for _ in $(seq "$runs"); do
    qv 30 apply -d "socket://127.0.0.1:$peer_port" "$dir/p30"
    exits+=("$c_exit")
    [ "$c_said" = ok ] && c_oks=$((c_oks + 1))
  done
  stop_peer
  c_exit=$(printf '%s\n' "${exits[@]}" | sort | uniq -c | awk '{ printf "%s%s×%s", (NR > 1 ? " " : ""), $2, $1 }')
  c_cmd="$runs × qvset apply -d socket://127.0.0.1:P p30 (180 bytes; peer ends its side at once, reads 50 bytes, resets)"
  c_got="qvset said ok $c_oks of $runs times: $(head -1 "$dir/out" | sed 's/  */ /g' | cut -c1-190)"
}

# Reads everything, resets 0.7 s after it came, during the wait for the wire time of
# 28,800 bytes at 9600 baud (30 s). c_secs: when qvset ended.
case_reset_in_wait() {
  start_peer resetlater 0.7 --seconds 60
  qv 60 apply -d "socket://127.0.0.1:$peer_port" "$dir/p28800"
  stop_peer
  c_cmd="qvset apply -d socket://127.0.0.1:P p28800 (peer reads all, resets 0.7 s later; 30 s of wire time at 9600)"
  c_got="qvset said ${c_said:-nothing} after $c_secs s: $(head -1 "$dir/out" | sed 's/  */ /g' | cut -c1-150)"
}

# SIG one second into the wait after a socket job (peer reads all, never closes; 30 s of wire
# time), or while a FIFO drains (its reader stalls after 4 KiB of 4,800 bytes; bound 13 s).
# c_after: the time from the signal to the end; c_lines: result lines.
case_stop_in_wait() {
  local where=$1 sig=$2
  if [ "$where" = socket ]; then
    start_peer noclose --seconds 60
    set -- -d "socket://127.0.0.1:$peer_port" "$dir/p28800"
    c_cmd="qvset apply -d socket://127.0.0.1:P p28800, SIG$sig after 1 s (peer reads all, never closes)"
  else
    rm -f "$dir/dr"; mkfifo "$dir/dr"
    /usr/bin/python3 "$peer_py" fifo-stall "$dir/dr" --seconds 40 >"$dir/r" &
    peer=$!
    reading "$dir/r"
    set -- -d "file:$dir/dr" "$dir/p4800"
    c_cmd="qvset apply -d file:FIFO p4800, SIG$sig after 1 s (reader stalls after 4 KiB; the rest drains)"
  fi
  env --default-signal=INT "$qvset" apply "$@" >"$dir/out" 2>"$dir/err" &
  local q=$!
  (sleep 45; kill -KILL "$q" 2>/dev/null) &
  local watchdog=$!
  sleep 1
  local signalled=$EPOCHREALTIME
  kill -"$sig" "$q"
  wait "$q"; c_exit=$?
  c_after=$(awk -v a="$signalled" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null
  if [ "$where" = socket ]; then stop_peer; else kill "$peer" 2>/dev/null; wait "$peer" 2>/dev/null; peer=; fi
  c_lines=$(grep -c -e 'socket:' -e 'file:' "$dir/out")
  c_said=$(verdicts "$dir/out")
  c_got="ended $c_after s after the signal; result lines: $c_lines (${c_said:-none}); $(head -1 "$dir/err" | cut -c1-120)"
}

# SIGHUP (the ssh session went) one second into a job to a FIFO read at 2 KB/s: c_lines, and
# c_journal: the journal lines the job added.
case_sighup() {
  rm -f "$dir/hf" "$dir/hf.out" "$dir/hup.j"*; mkfifo "$dir/hf"
  /usr/bin/python3 "$peer_py" fifo-slow "$dir/hf" "$dir/hf.out" --seconds 40 >"$dir/r" &
  peer=$!
  reading "$dir/r"
  QVSET_JOURNAL=$dir/hup.j "$qvset" apply -d "file:$dir/hf" "$dir/p28800" >"$dir/out" 2>"$dir/err" &
  local q=$!
  (sleep 40; kill -KILL "$q" 2>/dev/null) &
  local watchdog=$!
  sleep 1
  kill -HUP "$q"
  wait "$q"; c_exit=$?
  kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null
  kill "$peer" 2>/dev/null; wait "$peer" 2>/dev/null; peer=
  c_lines=$(grep -c 'file:' "$dir/out")
  c_journal=$(journal_rows "$dir/hup.j")
  c_cmd="qvset apply -d file:FIFO p28800, SIGHUP after 1 s (reader at 2 KB/s)"
  c_got="result lines: $c_lines; journal lines: $c_journal; $(head -1 "$dir/err" | cut -c1-100)"
}

# One peer as 127.0.0.1 and as the IPv4-mapped [::ffff:127.0.0.1].
case_mapped_socket() {
  if ! python3 -c 'import socket; s = socket.socket(socket.AF_INET6); s.connect(("::ffff:127.0.0.1", 9))' 2>/dev/null &&
     ! python3 -c 'import socket; socket.socket(socket.AF_INET6)' 2>/dev/null; then
    c_skip="no IPv6 sockets"; c_exit=-; c_got=skipped; return
  fi
  one_peer_named_twice 127.0.0.1 '[::ffff:127.0.0.1]'
  c_got="the peer had $c_conns connections; $(head -1 "$dir/err")"
}

# Words after -- are no options: --json there is a setting, not JSON.
case_after_mark() {
  rm -f "$dir/mk"
  qv 20 send -d "file:$dir/mk" rx42 cutter=on -- --json
  c_json=no; grep -q '^{' "$dir/out" && c_json=yes
  c_cmd="qvset send -d file:D/mk rx42 cutter=on -- --json"
  c_got="JSON written: $c_json; D/mk holds $(stat -c %s "$dir/mk" 2>/dev/null || echo 0) bytes; $(head -1 "$dir/err" | cut -c1-60)"
}

# A device name with a right-to-left override: shown escaped, never raw.
case_bidi_name() {
  local name; name=$(printf 'file:%s/bd\u202etxt.exe' "$dir")
  qv 20 send -d "$name" rx42 cutter=on
  c_raw=no; grep -q "$(printf '\u202e')" "$dir/out" "$dir/err" && c_raw=yes
  c_cmd="qvset send -d \$'file:D/bd\\u202etxt.exe' rx42 cutter=on"
  c_got="the mark shown raw: $c_raw; $(head -1 "$dir/out" | sed "s|$dir/|D/|g; s/  */ /g")"
}

# --- nothing hangs: lock files, print servers that misbehave, idle connections, long names ---

# A pty for a serial line, held by a python helper that reads it; $pty_line, $pty_helper.
start_pty() {
  /usr/bin/python3 -c '
import os, signal, sys, time
m, s = os.openpty()
print(os.ttyname(s), flush=True)
os.close(s)
os.set_blocking(m, False)
got, stop = 0, []
signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
end = time.monotonic() + 60
while not stop and time.monotonic() < end:
    try:
        got += len(os.read(m, 4096))
    except (BlockingIOError, OSError):
        time.sleep(0.02)
print("bytes", got, flush=True)' >"$dir/pty.out" &
  pty_helper=$!
  pty_line=
  for _ in $(seq 100); do pty_line=$(head -1 "$dir/pty.out"); [ -n "$pty_line" ] && break; sleep 0.02; done
}
# Ends the helper; what the line got in $pty_bytes.
stop_pty() { kill -TERM "$pty_helper" 2>/dev/null; wait "$pty_helper" 2>/dev/null; pty_bytes=$(sed -n 's/^bytes //p' "$dir/pty.out"); }

# A lock file on the line, KIND: stale (root's, of a process that has gone, and qvset runs as
# nobody, who cannot remove it) or fifo (a FIFO planted where the lock file goes). The system's
# lock folder is a private one: qvset runs in a mount namespace of its own with a fresh
# /run/lock, so that any qvset, of before or after, meets the planted file there.
case_lock() {
  local kind=$1 plant as=
  c_cmd="qvset send -d /dev/pts/N rx42 cutter=on"
  if [ "$kind" = stale ]; then
    c_cmd="$c_cmd (as nobody; /run/lock/LCK..pts_N root's, of process 99999999, gone)"
  else
    c_cmd="$c_cmd (/run/lock/LCK..pts_N a FIFO)"
  fi
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    c_skip="needs root and a mount namespace"; c_exit=-; c_got=skipped; return
  fi
  start_pty
  local lock=/run/lock/LCK..$(echo "${pty_line#/dev/}" | tr / _)
  if [ "$kind" = stale ]; then
    plant="echo '  99999999' >$lock"
    chmod 666 "$pty_line"
    as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  else
    plant="mkfifo $lock"
  fi
  local start=$EPOCHREALTIME
  env -u QV_TEST_LOCK_DIR unshare -m bash -c \
    "mount -t tmpfs tmpfs /run/lock && $plant && exec timeout -s KILL 15 $as \"\$0\" send -d \"\$1\" rx42 cutter=on" \
    "$qvset" "$pty_line" >"$dir/out" 2>"$dir/err"
  c_exit=$?
  c_secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  stop_pty
  c_got="the line got $pty_bytes bytes in $c_secs s; $(sed "s|$pty_line|/dev/pts/N|g; s|LCK\.\.pts_[0-9]*|LCK..pts_N|g" "$dir/err" | head -1)"
}

# A print server that misbehaves, MODE of peer.py: http-header, http-body (either without end),
# http-garbage, http-silent.
case_cups_peer() {
  local mode=$1
  start_peer "$mode" --seconds 30
  qv 20 send -d "cups://127.0.0.1:$peer_port/q" "${FIVE[@]}"
  stop_peer
  c_cmd="qvset send -d cups://127.0.0.1:P/q $FIVE_TEXT (server: $mode)"
  c_got="in $c_secs s: $(sed "s/127\.0\.0\.1:$peer_port/127.0.0.1:P/g" "$dir/err" | head -1); the server: $(echo "$report" | sed -n 3p)"
}

# SIGTERM 1 s into an exchange with a server that streams its header without end: c_after is
# the time from the signal to the end, c_lines the result lines.
case_cups_sigterm() {
  start_peer http-header --seconds 30
  timeout -s KILL 20 "$qvset" send -d "cups://127.0.0.1:$peer_port/q" "${FIVE[@]}" >"$dir/out" 2>"$dir/err" &
  local q=$!
  sleep 1
  local start=$EPOCHREALTIME
  pkill -TERM -P "$q" 2>/dev/null
  wait "$q"; c_exit=$?
  c_after=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  stop_peer
  c_lines=$(grep -c '^cups:' "$dir/out")
  c_cmd="qvset send -d cups://127.0.0.1:P/q $FIVE_TEXT, SIGTERM after 1 s (server streams its header)"
  c_got="ended $c_after s after the signal; result lines: $c_lines; $(sed "s/127\.0\.0\.1:$peer_port/127.0.0.1:P/g" "$dir/err" | head -1)"
}

# The virtual network printer with a connection that goes quiet (idle time 0.5 s for the test),
# or, WHICH=full, 512 quiet connections and a 513th that brings cutter=on. c_closed: whether the
# quiet (first) connection was closed by the printer within 3 s; c_decoded: whether cutter=on was.
case_emulate_idle() {
  local which=$1 env=()
  [ "$which" = idle ] && env=(QV_TEST_EMULATE_IDLE_MS=500)
  env "${env[@]}" timeout -s KILL 30 "$qvset" emulate -m rx42 --listen 127.0.0.1:0 >"$dir/em.log" 2>"$dir/em.err" &
  local em=$! port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^qvset: virtual .* listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/em.err")
    [ -n "$port" ] && break
    sleep 0.05
  done
  read -r c_closed c_decoded < <(/usr/bin/python3 - "$port" "$which" "$dir/em.log" <<'PY'
import socket, sys, time
port, which, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
quiet = [socket.create_connection(("127.0.0.1", port))]
if which == "idle":
    quiet[0].sendall(bytes.fromhex("1B7C77"))  # half a command, then nothing
if which == "full":
    time.sleep(0.1)  # the first is the one idle longest
    for _ in range(511):
        quiet.append(socket.create_connection(("127.0.0.1", port)))
    time.sleep(0.3)
    last = socket.create_connection(("127.0.0.1", port))
    last.sendall(bytes.fromhex("1B7C77000201"))
    last.close()
quiet[0].settimeout(3)
try:
    closed = "yes" if quiet[0].recv(1) == b"" else "no"
except (socket.timeout, OSError) as e:
    closed = "no" if isinstance(e, socket.timeout) else "yes"
time.sleep(0.3)
print(closed, "yes" if "cutter=on" in open(log, errors="replace").read() else "no")
PY
)
  kill -TERM "$em" 2>/dev/null; wait "$em"; c_exit=$?
  if [ "$which" = idle ]; then
    c_cmd="QV_TEST_EMULATE_IDLE_MS=500 qvset emulate -m rx42 --listen 127.0.0.1:0 (a connection sends 3 bytes, then nothing)"
    c_got="quiet connection closed by the printer within 3 s: $c_closed; $(grep -o 'idle for .*' "$dir/em.log" | head -1)"
  else
    c_cmd="qvset emulate -m rx42 --listen 127.0.0.1:0 (512 quiet connections, then a 513th sends cutter=on)"
    c_got="the 513th decoded: $c_decoded; the quietest closed within 3 s: $c_closed; $(grep -o 'idle for .*' "$dir/em.log" | head -1)"
  fi
}

# A file three folders deep under names of 40 characters, Chinese among them: past 63 characters.
case_long_path() {
  deep=$dir/$(printf 'a%.0s' $(seq 40))/抓包-$(printf 'b%.0s' $(seq 37))/$(printf 'c%.0s' $(seq 40))
  mkdir -p "$deep"
  qv 10 send -d "file:$deep/x.bin" rx42 cutter=on
  c_cmd="qvset send -d file:D/(3 folders of 40 characters)/x.bin rx42 cutter=on ($(echo -n "$deep/x.bin" | wc -m) characters)"
  c_got="the file holds $(stat -c %s "$deep/x.bin" 2>/dev/null || echo 0) bytes; $(head -1 "$dir/err" | cut -c1-60)"
}

# --- the journal: only a regular file, never a device, devices known by what they are ----------

# history on a journal that is no regular file (/dev/zero, or a FIFO without a writer), bounded in
# memory too: a journal read whole can grow to all there is.
case_journal_history() {
  local journal=$1 had=no
  [ "$journal" = fifo ] && { rm -f "$dir/jfifo"; mkfifo "$dir/jfifo"; journal=$dir/jfifo; }
  [ -e "$journal.lock" ] && had=yes
  (ulimit -v 2000000; qv 15 history --journal "$journal"; echo "$c_exit $c_secs" >"$dir/exit")
  read -r c_exit c_secs <"$dir/exit"
  [ $had = no ] && rm -f "$journal.lock"
  local shown=$journal; [ "$journal" = "$dir/jfifo" ] && shown="FIFO (no writer)"
  c_cmd="qvset history --journal $shown"
  c_got="ended after $c_secs s; $(head -c 150 "$dir/err" | head -1)"
}

# send with a journal that is no regular file (/dev/full, /dev/zero, or a FIFO without a reader),
# with --if-changed or not; c_lock says whether JOURNAL.lock appeared (then it is removed).
case_journal_send() {
  local journal=$1 changed=${2:-} had=no
  [ "$journal" = fifo ] && { rm -f "$dir/jfifo"; mkfifo "$dir/jfifo"; journal=$dir/jfifo; }
  [ -e "$journal.lock" ] && had=yes
  rm -f "$dir/jout"
  # shellcheck disable=SC2086
  (ulimit -v 2000000; qv 15 send --journal "$journal" $changed -d "file:$dir/jout" rx42 cutter=on
   echo "$c_exit $c_secs" >"$dir/exit")
  read -r c_exit c_secs <"$dir/exit"
  c_lock=no; [ -e "$journal.lock" ] && c_lock=yes
  [ $had = no ] && rm -f "$journal.lock"
  local shown=$journal; [ "$journal" = "$dir/jfifo" ] && shown="FIFO (no reader)"
  c_cmd="qvset send --journal $shown${changed:+ $changed} -d file:D/out rx42 cutter=on"
  c_got="ended after $c_secs s; out holds $(stat -c %s "$dir/jout" 2>/dev/null || echo 0) of 6 bytes; $(basename "$journal").lock made: $c_lock; $(head -c 150 "$dir/err" | head -1)"
}

# The journal is the printer's stream: QVSET_JOURNAL=/dev/stdout with -d -.
case_journal_stdout() {
  local had=no; [ -e /dev/stdout.lock ] && had=yes
  QVSET_JOURNAL=/dev/stdout timeout -s KILL 20 "$qvset" send -d - rx42 cutter=on >"$dir/out" 2>"$dir/err"; c_exit=$?
  # With --json, to a file: device that is the standard output: what kind of error.
  c_kind=$(QVSET_JOURNAL=/dev/stdout timeout -s KILL 20 "$qvset" send --json -d "file:$dir/jdev" -d file:/dev/stdout \
      rx42 cutter=on 2>/dev/null | /usr/bin/python3 -c 'import json, sys; d = json.load(sys.stdin); print(d["status"], (d.get("error") or {}).get("kind"))' 2>&1 | tail -1)
  [ $had = no ] && rm -f /dev/stdout.lock
  c_json=no; grep -q '"sha256"' "$dir/out" && c_json=yes
  c_cmd="QVSET_JOURNAL=/dev/stdout qvset send -d - rx42 cutter=on"
  c_got="the stream holds $(stat -c %s "$dir/out") bytes, a journal line among them: $c_json; $(head -1 "$dir/err")"
}

# The journal is the file: device.
case_journal_is_device() {
  rm -f "$dir/jdev"
  qv 20 send --journal "$dir/jdev" -d "file:$dir/./jdev" rx42 cutter=on
  c_json=no; grep -q '"sha256"' "$dir/jdev" 2>/dev/null && c_json=yes
  c_cmd="qvset send --journal D/j -d file:D/./j rx42 cutter=on"
  c_got="D/j holds $(stat -c %s "$dir/jdev" 2>/dev/null || echo 0) bytes, a journal line among them: $c_json; $(head -1 "$dir/err")"
}

# As root: the journal named through a link that nobody planted in a sticky folder, onto a root-owned file.
case_journal_planted_link() {
  c_cmd="qvset send --journal /tmp/DIR/journal -d file:D/out rx42 cutter=on (DIR 1777, journal → a root file, owned by nobody)"
  if [ "$(id -u)" -ne 0 ]; then c_skip="not root"; c_exit=-; c_got=skipped; return; fi
  mkdir -p "$dir/jsticky"; chmod 1777 "$dir/jsticky"
  echo "root's own" >"$dir/jtarget"
  ln -sfn "$dir/jtarget" "$dir/jsticky/journal"; chown -h nobody "$dir/jsticky/journal"
  qv 20 send --journal "$dir/jsticky/journal" -d "file:$dir/jout" rx42 cutter=on
  c_unchanged=no; [ "$(cat "$dir/jtarget")" = "root's own" ] && c_unchanged=yes
  c_got="target unchanged: $c_unchanged (fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)); $(head -1 "$dir/err")"
}

# --if-changed in two folders with the same relative name: B's x never got anything before.
case_if_changed_folders() {
  rm -rf "$dir/cA" "$dir/cB" "$dir/cj"; mkdir -p "$dir/cA" "$dir/cB"
  (cd "$dir/cA" && "$qvset" send -q --journal "$dir/cj" --if-changed -d file:x rx42 cutter=on >/dev/null 2>&1)
  (cd "$dir/cB" && timeout -s KILL 20 "$qvset" send --journal "$dir/cj" --if-changed -d file:x rx42 cutter=on >"$dir/out" 2>"$dir/err"; echo $? >"$dir/exit")
  c_exit=$(cat "$dir/exit")
  c_bytes=$(stat -c %s "$dir/cB/x" 2>/dev/null || echo 0)
  c_cmd="cd A; qvset send --if-changed -d file:x rx42 cutter=on; cd B; the same"
  c_got="B/x holds $c_bytes of 6 bytes; qvset said: $(head -1 "$dir/out")"
}

# --if-changed against one peer named as localhost, 127.0.0.1 and [::ffff:127.0.0.1]: one job is enough.
case_if_changed_peer() {
  start_peer count --seconds 60
  local exits=() name
  rm -f "$dir/pj"
  for name in "localhost:$peer_port" "127.0.0.1:$peer_port" "[::ffff:127.0.0.1]:$peer_port"; do
    qv 20 send --journal "$dir/pj" --if-changed -d "socket://$name" rx42 cutter=on
    exits+=("$c_exit")
  done
  sleep 0.2
  stop_peer
  c_conns=$(echo "$report" | sed -n 's/^connections //p')
  c_exit="${exits[*]}"
  c_cmd="qvset send --if-changed -d socket://localhost:P, then socket://127.0.0.1:P, then socket://[::ffff:127.0.0.1]:P (rx42 cutter=on)"
  c_got="the peer had $c_conns connections; the last said: $(head -1 "$dir/out")"
}

# --- what --if-changed must never call unchanged --------------------------------------------
# Each sets c_true: "yes" when qvset wrote what it had to (or said what is so), else why not.

# A fresh journal's path for the qvset under test, whatever kind of journal it keeps.
journal_in() { rm -rf "$dir/$1"*; echo "$dir/$1"; }
# The entries of a journal: a database's rows, or the lines of an older qvset's file.
journal_rows() {
  if head -c 15 "$1" 2>/dev/null | grep -q 'SQLite format 3'; then sqlite3 "$1" 'SELECT count(*) FROM entries'
  else cat "$1" 2>/dev/null | wc -l; fi
}

# cutter=off (ok), then cutter=on to a peer that reads all 6 bytes and resets (failed), then
# --if-changed cutter=off to the same address: the printer holds cutter=on, so it is written.
case_journal_failed_last() {
  local j port; j=$(journal_in fj); port=$(free_port)
  start_peer count --port "$port" --seconds 20
  qv 20 send --journal "$j" -d "socket://127.0.0.1:$port" rx42 cutter=off; stop_peer
  start_peer reset 6 --port "$port" --seconds 20
  qv 20 send --journal "$j" -d "socket://127.0.0.1:$port" rx42 cutter=on; local second=$c_said; stop_peer
  start_peer count --port "$port" --seconds 20
  qv 20 send --journal "$j" --if-changed -d "socket://127.0.0.1:$port" rx42 cutter=off; stop_peer
  local got; got=$(echo "$report" | sed -n 's/^1: \([0-9]*\) bytes.*/\1/p')
  c_cmd="send cutter=off (ok); send cutter=on to a peer that reads 6 bytes and resets; send --if-changed cutter=off"
  c_true=yes; [ "${got:-0}" = 6 ] || c_true="no: the third job sent ${got:-0} bytes"
  c_got="second job: $second; third: $(verdict_of "$dir/out"), the peer got ${got:-0} of 6 bytes"
}
verdict_of() { if grep -q unchanged "$1"; then echo unchanged; else verdicts "$1"; fi; }

# A fleet that keeps its job open 2.4 s (file:A and a slow peer) writes A at once; a second qvset
# writes A at 0.6 s. A then holds the second job: --if-changed with the fleet's job writes it.
case_journal_order() {
  local j; j=$(journal_in oj); rm -f "$dir/oA"
  start_peer slow --seconds 20
  timeout -s KILL 20 "$qvset" apply --journal "$j" -d "file:$dir/oA" -d "socket://127.0.0.1:$peer_port" "$dir/p4800" \
    >/dev/null 2>&1 &
  local fleet=$!
  sleep 0.6
  timeout -s KILL 20 "$qvset" send --journal "$j" -d "file:$dir/oA" rx42 cutter=off >/dev/null 2>&1
  wait "$fleet"; stop_peer
  local before; before=$(stat -c %s "$dir/oA")
  qv 20 apply --journal "$j" --if-changed -d "file:$dir/oA" "$dir/p4800"
  local after; after=$(stat -c %s "$dir/oA")
  c_cmd="apply -d file:A -d socket://SLOW p4800 (2.4 s); at 0.6 s send -d file:A cutter=off; apply --if-changed -d file:A p4800"
  c_true=yes; [ $((after - before)) = 4800 ] || c_true="no: A got $((after - before)) of 4800 bytes"
  c_got="$(verdict_of "$dir/out"); A got $((after - before)) bytes"
}

# Two pipes, one after the other: each gets the job.
case_journal_pipes() {
  local j; j=$(journal_in pj)
  timeout -s KILL 20 "$qvset" send --journal "$j" --if-changed -d - rx42 cutter=on 2>/dev/null | cat >/dev/null
  local got; got=$(timeout -s KILL 20 "$qvset" send --journal "$j" --if-changed -d - rx42 cutter=on 2>"$dir/err" | wc -c)
  c_exit=$?
  c_cmd="send --if-changed -d - rx42 cutter=on | cat; then the same | wc -c"
  c_true=yes; [ "$got" = 6 ] || c_true="no: the second pipe got $got bytes"
  c_got="the second pipe got $got of 6 bytes; $(head -1 "$dir/err")"
}

# A file deleted and made again, and a FIFO put in its place: another device each time.
case_journal_remade() {
  local j; j=$(journal_in rj); rm -f "$dir/pf"
  "$qvset" send -q --journal "$j" -d "file:$dir/pf" rx42 cutter=on >/dev/null 2>&1
  rm "$dir/pf"; touch "$dir/pf"
  qv 20 send --journal "$j" --if-changed -d "file:$dir/pf" rx42 cutter=on
  local remade; remade=$(stat -c %s "$dir/pf")
  rm "$dir/pf"; mkfifo "$dir/pf"
  /usr/bin/python3 "$peer_py" fifo-leave "$dir/pf" 6 --seconds 10 >"$dir/r" &
  peer=$!; reading "$dir/r"
  qv 20 send --journal "$j" --if-changed -d "file:$dir/pf" rx42 cutter=on
  local fifo=$c_said; wait "$peer" 2>/dev/null; peer=; rm -f "$dir/pf"
  c_cmd="send -d file:pf; rm pf; touch pf; send --if-changed; then a FIFO in its place, the same"
  c_true=yes; [ "$remade" = 6 ] && [ "$fifo" = ok ] || c_true="no: the new file got $remade of 6 bytes, the FIFO: $fifo"
  c_got="the new pf got $remade of 6 bytes; the FIFO: ${fifo:-unchanged}"
}

# As root: a journal another user made (mode 666, in a folder everybody may write) names root's
# device as given this job; root's --if-changed writes it, and adds nothing to that user's file.
case_journal_planted() {
  c_cmd="as nobody: send --journal /tmp/DIR/j -d file:D/dev (DIR 1777, j 666); dev emptied; as root: the same with --if-changed"
  if [ "$(id -u)" -ne 0 ]; then c_skip="not root"; c_exit=-; c_got=skipped; c_true=yes; return; fi
  rm -rf "$dir/pl"; mkdir -p "$dir/pl/open"; chmod 755 "$dir/pl"; chmod 1777 "$dir/pl/open"
  chmod o+x "$dir"
  : >"$dir/pl/dev"; chmod 666 "$dir/pl/dev"
  local j=$dir/pl/open/j
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent \
    "$qvset" send -q --journal "$j" -d "file:$dir/pl/dev" rx42 cutter=on >/dev/null 2>&1
  chmod 666 "$j"* 2>/dev/null
  : >"$dir/pl/dev"
  local size; size=$(cat "$j"* 2>/dev/null | wc -c)
  qv 20 send --journal "$j" --if-changed -d "file:$dir/pl/dev" rx42 cutter=on
  local got; got=$(stat -c %s "$dir/pl/dev"); local now; now=$(cat "$j"* 2>/dev/null | wc -c)
  c_true=yes
  [ "$got" = 6 ] || c_true="no: dev got $got of 6 bytes"
  [ "$now" = "$size" ] || c_true="$c_true; root wrote into the other user's journal"
  c_got="dev got $got of 6 bytes; the other user's journal $([ "$now" = "$size" ] && echo untouched || echo "grew $size → $now"); $(head -1 "$dir/err" | sed "s|$dir/|D/|g")"
}

# A journal of many jobs read by history while a send comes 0.3 s later: the send waits for nobody.
case_journal_reader() {
  local j; j=$(journal_in bj)
  "$qvset" send -q --journal "$j" -d "file:$dir/b1" rx42 cutter=on >/dev/null 2>&1
  grow_journal "$j" 18
  (timeout -s KILL 60 "$qvset" history --journal "$j" >/dev/null 2>&1) &
  local reader=$!
  sleep 0.3
  qv 30 send --journal "$j" -d "file:$dir/b2" rx42 cutter=on
  wait "$reader"
  local listed; listed=$("$qvset" history --journal "$j" -d "file:$dir/b2" 2>/dev/null | wc -l)
  c_cmd="history on a journal of 262,144 jobs; 0.3 s later send -d file:b2"
  c_true=yes; awk -v s="$c_secs" 'BEGIN { exit !(s < 0.5) }' && [ "$listed" = 1 ] || c_true="no: the send took $c_secs s; in the journal: $listed"
  c_got="the send took $c_secs s, its job in the journal: $([ "$listed" = 1 ] && echo yes || echo no); $(head -1 "$dir/err" | cut -c1-100)"
}
# The journal doubled N times by copying its entries: a database by SQL, an older qvset's file of lines by cat.
grow_journal() {
  local j=$1 n=$2
  if head -c 15 "$j" | grep -q 'SQLite format 3'; then
    local columns; columns=$(sqlite3 "$j" "SELECT group_concat(name, ', ') FROM pragma_table_info('entries') WHERE name != 'id'")
    for _ in $(seq "$n"); do sqlite3 "$j" "INSERT INTO entries ($columns) SELECT $columns FROM entries"; done
  else
    for _ in $(seq "$n"); do cat "$j" "$j" >"$j.x"; mv "$j.x" "$j"; done
  fi
}

# One apply of a 1 MB profile (255 valid lines of left-margin=000…10) to 200 files: qvset's peak
# memory, and what the journal grew by.
case_journal_memory() {
  local j; j=$(journal_in mj)
  { echo "model rx77"; for _ in $(seq 255); do printf 'left-margin=%04000d\n' 10; done; } >"$dir/p1m"
  rm -rf "$dir/m"; mkdir -p "$dir/m"
  local devices=() i
  for i in $(seq 200); do devices+=(-d "file:$dir/m/$i"); done
  /usr/bin/time -f '%M' -o "$dir/rss" timeout -s KILL 120 "$qvset" apply -q --journal "$j" "${devices[@]}" "$dir/p1m" \
    >"$dir/out" 2>"$dir/err"
  c_exit=$?
  local rss; rss=$(( $(tail -1 "$dir/rss") / 1024 )); local grew; grew=$(( $(cat "$j"* | wc -c) / 1048576 ))
  c_cmd="apply of a 1 MB profile (255 lines) to 200 files"
  c_true=yes; [ "$rss" -lt 100 ] && [ "$grew" -lt 40 ] || c_true="no: ${rss} MB resident, the journal ${grew} MB"
  c_got="qvset at most ${rss} MB resident; the journal grew by ${grew} MB"
}

# A journal that cannot be written (its file and folder read-only, as their owner): read, not written.
case_journal_readonly() {
  c_cmd="as its owner: history, then send --if-changed, on a journal in a folder of mode 500 (file 400)"
  if [ "$(id -u)" -ne 0 ]; then c_skip="not root"; c_exit=-; c_got=skipped; c_true=yes; return; fi
  rm -rf "$dir/ro"; mkdir -p "$dir/ro/s"; chmod o+x "$dir" "$dir/ro"; : >"$dir/ro/dev"; chmod 666 "$dir/ro/dev"
  chown -R 65534:65534 "$dir/ro/s"
  local as=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent)
  "${as[@]}" "$qvset" send -q --journal "$dir/ro/s/j" -d "file:$dir/ro/dev" rx42 cutter=on >/dev/null 2>&1
  chmod 400 "$dir/ro/s/"*; chmod 500 "$dir/ro/s"
  "${as[@]}" timeout -s KILL 20 "$qvset" history --journal "$dir/ro/s/j" >"$dir/out" 2>"$dir/err"; c_exit=$?
  local listed; listed=$(wc -l <"$dir/out")
  "${as[@]}" timeout -s KILL 20 "$qvset" send --journal "$dir/ro/s/j" --if-changed -d "file:$dir/ro/dev" rx42 cutter=on \
    >"$dir/out2" 2>"$dir/err2"
  local said; said=$(verdict_of "$dir/out2")
  chmod 700 "$dir/ro/s"
  c_true=yes; [ "$c_exit" = 0 ] && [ "$listed" = 1 ] && [ "$said" = unchanged ] || c_true="no: history $c_exit, $listed listed; send: $said"
  c_got="history: status $c_exit, $listed devices; send --if-changed: $said; $(head -1 "$dir/err2" | sed "s|$dir/|D/|g")"
}

# A full disk under the journal, one page left: a job to 30 files fills it; with room again, the
# next job to d1 (cutter=off) is the one --if-changed cutter=on compares with.
case_journal_full_disk() {
  c_cmd="journal on a 1 MB tmpfs with 4 KiB free: send -d d1 … -d d30 cutter=on; room again; send -d d1 cutter=off; send --if-changed -d d1 cutter=on"
  if [ "$(id -u)" -ne 0 ]; then c_skip="not root"; c_exit=-; c_got=skipped; c_true=yes; return; fi
  rm -rf "$dir/fd"; mkdir -p "$dir/fd/disk" "$dir/fd/out"
  if ! mount -t tmpfs -o size=1m tmpfs "$dir/fd/disk" 2>/dev/null; then c_skip="no tmpfs mount here"; c_true=yes; return; fi
  local j=$dir/fd/disk/j i devices=()
  "$qvset" send -q --journal "$j" -d "file:$dir/fd/out/d0" rx42 cutter=on >/dev/null 2>&1
  for i in $(seq 30); do devices+=(-d "file:$dir/fd/out/d$i"); done
  head -c $(( $(df -B1 --output=avail "$dir/fd/disk" | tail -1) - 4096 )) /dev/zero >"$dir/fd/disk/filler" 2>/dev/null
  qv 60 send --journal "$j" "${devices[@]}" rx42 cutter=on
  local warned; warned=$(grep -c 'journal' "$dir/err")
  rm -f "$dir/fd/disk/filler"
  "$qvset" send -q --journal "$j" -d "file:$dir/fd/out/d1" rx42 cutter=off >/dev/null 2>&1
  local before; before=$(stat -c %s "$dir/fd/out/d1")
  qv 20 send --journal "$j" --if-changed -d "file:$dir/fd/out/d1" rx42 cutter=on
  local after; after=$(stat -c %s "$dir/fd/out/d1")
  local sane=; if head -c 15 "$j" | grep -q 'SQLite format 3'; then sane=$(sqlite3 "$j" 'PRAGMA integrity_check'); fi
  umount "$dir/fd/disk"
  c_true=yes; [ $((after - before)) = 6 ] || c_true="no: d1 got $((after - before)) of 6 bytes"
  [ -z "$sane" ] || [ "$sane" = ok ] || c_true="$c_true; integrity: $sane"
  c_got="$warned warnings on the full disk; then d1 got $((after - before)) of 6 bytes${sane:+; integrity_check: $sane}"
}

# --- inputs bounded, waits a stop cuts ---------------------------------------------------------
# Each sets c_true: "yes" when qvset ended within its bound (or at once after the stop) and said why.

# A profile without end: /dev/zero (apply and apply --check), or `yes LINE` on standard input.
case_endless_profile() {
  local how=$1
  case $how in
    zero) qv 60 apply -d "file:$dir/ex" /dev/zero; c_cmd="qvset apply -d file:x /dev/zero" ;;
    zero-check) qv 60 apply --check /dev/zero; c_cmd="qvset apply --check /dev/zero" ;;
    *) local line=${how#yes:}
       local start=$EPOCHREALTIME
       yes "$line" | timeout -s KILL 60 "$qvset" apply -d "file:$dir/ex" - >"$dir/out" 2>"$dir/err"
       c_exit=${PIPESTATUS[1]}
       c_secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
       c_cmd="yes '$line' | qvset apply -d file:x -" ;;
  esac
  c_true=yes
  [ "$c_exit" = 2 ] && awk -v s="$c_secs" 'BEGIN { exit !(s < 10) }' || c_true="no: status $c_exit after $c_secs s"
  c_got="status $c_exit after $c_secs s; $(tail -1 "$dir/err" | cut -c1-110)"
}

# SIGINT 2 s into a profile read from a FIFO whose writer sends a comment a second.
case_stop_reading_fifo() {
  rm -f "$dir/sf"; mkfifo "$dir/sf"
  (echo "model rx42"; for _ in $(seq 30); do echo "# still writing"; sleep 1; done) >"$dir/sf" 2>/dev/null &
  local writer=$!
  timeout -s KILL 40 "$qvset" apply -d "file:$dir/sfo" "$dir/sf" >"$dir/out" 2>"$dir/err" &
  local q=$!
  sleep 2
  local start=$EPOCHREALTIME
  kill -INT "$q"; wait "$q"; c_exit=$?
  local after; after=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null; rm -f "$dir/sf"
  c_cmd="qvset apply -d file:x FIFO (a comment a second), SIGINT after 2 s"
  c_true=yes
  [ "$c_exit" = 130 ] && awk -v s="$after" 'BEGIN { exit !(s < 1) }' || c_true="no: status $c_exit, $after s after the signal"
  c_got="status $c_exit, ended $after s after the signal; $(head -1 "$dir/err")"
}

# SIGINT 1 s into a connect that is never answered.
case_stop_connect() {
  start_peer full --seconds 30
  timeout -s KILL 40 "$qvset" send -d "socket://127.0.0.1:$peer_port" rx42 cutter=on >"$dir/out" 2>"$dir/err" &
  local q=$!
  sleep 1
  local start=$EPOCHREALTIME
  kill -INT "$q"; wait "$q"; c_exit=$?
  local after; after=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  stop_peer
  c_cmd="qvset send -d socket://127.0.0.1:P rx42 cutter=on (P never answers), SIGINT after 1 s"
  c_true=yes
  [ "$c_exit" = 130 ] && awk -v s="$after" 'BEGIN { exit !(s < 1) }' && grep -q 'stopped on request' "$dir/err" ||
    c_true="no: status $c_exit, $after s after the signal"
  c_got="status $c_exit, ended $after s after the signal; $(head -1 "$dir/err" | sed 's/port [0-9]*/port P/')"
}

# A profile over 16 MiB (17 MiB of comments, 100 resets) to a slow FIFO, then file:b (-j 1);
# once the FIFO's reader has bytes, the profile becomes a FIFO: b's walk must not wait for it.
case_profile_becomes_fifo() {
  make_large_profile "$dir/big"
  rm -f "$dir/bf" "$dir/bf.out" "$dir/bb"; mkfifo "$dir/bf"
  /usr/bin/python3 "$peer_py" fifo-slow "$dir/bf" "$dir/bf.out" --seconds 40 >"$dir/r" &
  peer=$!; reading "$dir/r"
  local start=$EPOCHREALTIME
  timeout -s KILL 60 "$qvset" apply -j 1 -d "file:$dir/bf" -d "file:$dir/bb" "$dir/big" >"$dir/out" 2>"$dir/err" &
  local q=$!
  for _ in $(seq 300); do [ -s "$dir/bf.out" ] && break; sleep 0.05; done
  rm "$dir/big"; mkfifo "$dir/big"
  wait "$q"; c_exit=$?
  c_secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  kill "$peer" 2>/dev/null; wait "$peer" 2>/dev/null; peer=; rm -f "$dir/big" "$dir/bf"
  local b; b=$(stat -c %s "$dir/bb" 2>/dev/null || echo 0)
  c_cmd="qvset apply -j 1 -d file:SLOWFIFO -d file:b BIG (17 MiB), BIG made a FIFO as the first device is written"
  c_true=yes
  [ "$c_exit" != 137 ] && [ "$b" = 0 ] || c_true="no: status $c_exit after $c_secs s, b got $b bytes"
  c_got="status $c_exit after $c_secs s; b got $b bytes; $(grep -m1 'bb' "$dir/out" | sed "s|$dir/|D/|" | cut -c1-120)"
}
make_large_profile() {
  { echo "model rx42"; for _ in $(seq 100); do echo factory-reset; done
    head -c 17825792 /dev/zero | tr '\0' '#' | fold -w 63; } >"$1"
}

# A profile over 16 MiB that another program appends to while it is checked: refused before any
# device is opened.
case_profile_grows() {
  make_large_profile "$dir/grow"
  rm -f "$dir/ga" "$dir/gb"
  (while :; do echo "# more" >>"$dir/grow"; done) 2>/dev/null &
  local writer=$!
  qv 60 apply -d "file:$dir/ga" -d "file:$dir/gb" "$dir/grow"
  kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null; rm -f "$dir/grow"
  local opened=no; [ -e "$dir/ga" ] || [ -e "$dir/gb" ] && opened=yes
  c_cmd="qvset apply -d file:a -d file:b GROWING (17 MiB, appended to meanwhile)"
  c_true=yes
  [ "$c_exit" = 2 ] && [ "$opened" = no ] && awk -v s="$c_secs" 'BEGIN { exit !(s < 10) }' ||
    c_true="no: status $c_exit after $c_secs s, a device opened: $opened"
  c_got="status $c_exit after $c_secs s; a device opened: $opened; $(head -1 "$dir/err" | sed "s|$dir/|D/|" | cut -c1-100)"
}
