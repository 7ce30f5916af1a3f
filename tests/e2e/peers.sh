#!/usr/bin/env bash
# Every "ok" of qvset send/apply is true: against real peers (ser2net in front of the virtual
# printer's pty, socat listeners), peers that misbehave on purpose (tests/e2e/lib/peer.py), one
# device named twice, two writers on one file, a block device, signals in a fleet, a FIFO whose
# reader goes, odd names, speeds and inputs, a link planted in a sticky folder, lock files and
# print servers that would hold qvset for ever, and a long path.
# The cases themselves are in tests/e2e/lib/cases.sh (bench/ok_table.sh tabulates them).
set -u
. "$(dirname "$0")/lib/harness.sh"
dir=$(mktemp -d)
peer=
trap '[ -n "$peer" ] && kill "$peer" 2>/dev/null; rm -rf "$dir"' EXIT
. tests/e2e/lib/cases.sh
make_fixtures

yes_if() { if awk "BEGIN { exit !($1) }"; then echo yes; else echo "no ($2)"; fi; }
said() { echo "$c_cmd"; echo "  exit $c_exit: $c_got"; }

# Real peers. ser2net serves one connection at a time, the virtual printer decodes the pty.
for what in five p30; do
  c_skip= c_sample=
  case_ser2net "$what" 10
  if [ -n "$c_skip" ]; then echo "skip: $c_skip"; break; fi
  said; [ -n "$c_sample" ] && echo "  $c_sample"
  check "ser2net, $what: every command decoded in order, 10 runs of 10" "$c_whole" 10
  check "ser2net, $what: no ok for a job the printer did not get whole" "$c_false_oks" 0
done
if command -v socat >/dev/null; then
  case_socat_once; said
  check "socat, one connection: ok" "$c_exit" 0
  check "socat, one connection: gets every setting" "$c_names" "$(paste -sd' ' "$dir/five.names")"
  case_socat_fork 5; said
  check "socat, forking: the order kept, 5 runs of 5" "$c_in_order" 5
else
  echo "skip: socat is not installed"
fi

# Misbehaving peers.
case_close_at_once; said
check "a peer that closes at once: no ok in 20 sends" "$c_oks" 0
case_reset; said
check "a reset after 3 bytes of 30,000: failed, status 1" "$c_exit $c_said" "1 failed"
case_no_read; said
echo "  gave up after $c_secs s; the bound is $c_bound s"
check "a peer that never reads: failed, status 1" "$c_exit $c_said" "1 failed"
check "a peer that never reads: given up at about the bound" \
  "$(yes_if "$c_secs >= $c_bound - 0.3 && $c_secs <= $c_bound + 2" "$c_secs s")" yes
case_no_close; said
check "a peer that reads all and never closes: ok" "$c_exit $c_said" "0 ok"
check "... and the result line says it did not close" "$(grep -c 'did not close' <<<"$c_line")" 1
check "... after about the bound" "$(yes_if "$c_secs >= $c_bound - 0.3 && $c_secs <= $c_bound + 2" "$c_secs s")" yes
for after in 0 30; do
  c_skip=; case_close_then_reset close-reset "$after"
  if [ -n "$c_skip" ]; then echo "skip: $c_skip"; break; fi
  said
  check "a peer that closes after qvset, then resets $after ms later: failed, status 1" "$c_exit $c_said" "1 failed"
done
c_skip=; case_close_then_reset close
if [ -n "$c_skip" ]; then echo "skip: $c_skip"; else
  said
  check "a peer that closes after qvset and stays closed: ok" "$c_exit $c_said" "0 ok"
  t=$(awk '{ print $(NF - 1) }' <<<"$c_line")
  check "... its close watched for a reset for about 0.2 s" "$(yes_if "$t >= 0.2 && $t <= 0.5" "$t s")" yes
fi
case_count; said
check "one connection for a send of 5 settings" "$c_conns_five" 1
check "one connection for a profile of 30 presses" "$c_conns_p30" 1

# One device, one writer.
case_same_file; said
check "one file named 3 ways: refused, nothing written" "$c_exit $c_bytes" "2 0"
case_same_socket; said
check "one peer named 2 ways: refused, no connection" "$c_exit $c_conns" "2 0"
case_two_applies; said
check "two applies on one file never interleave" "$(yes_if "$c_groups <= 2" "$c_groups runs")" yes
case "$c_exit" in
  "A 0, B 0") check "the second apply waited its turn" "$c_groups" 2 ;;
  "A 0, B 1") check "the second apply says why it gave up" "$([ -n "$c_b_err" ] && echo said)" said ;;
  *) check "both applies end well or the second gives up" "$c_exit" "A 0, B 0 (or B 1)" ;;
esac
c_skip=; case_block_device
if [ -n "$c_skip" ]; then echo "skip: $c_skip"; else
  said
  check "a block device: refused, status 2, the image unchanged" "$c_exit $c_unchanged" "2 yes"
fi

# Signals and FIFOs.
for sig in INT TERM; do
  case_signal $sig; said
  check "SIG$sig in a fleet: status $([ $sig = INT ] && echo 130 || echo 143)" "$c_exit" "$([ $sig = INT ] && echo 130 || echo 143)"
  check "SIG$sig in a fleet: both devices reported" "$c_lines" 2
  check "SIG$sig in a fleet: each file ends on a command" "$c_decodes" "0 0"
  check "SIG$sig in a fleet: nothing more written" "$(for s in $c_sizes; do [ "$s" -lt 28800 ] && echo -n y || echo -n n; done)" yy
done
case_sigint_twice; said
check "a second SIGINT stops at once" "$c_exit $(yes_if "$c_after < 1" "$c_after s")" "130 yes"
case_fifo_leaves; said
check "a FIFO whose reader goes: a failed device, not SIGPIPE" "$c_exit" 3
check "... and the other device gets the whole job" "$c_other" 28800

# Odd names, speeds and inputs: refused before anything is written.
for bad in "-d file:$dir/good -d socket://:9100" "-d file:$dir/good -d socket://host:99999" \
  "-d file:$dir/good -d socket://[::1" "--baud 12345 -d file:$dir/good" "--baud 1 -d file:$dir/good" \
  "--baud 0 -d file:$dir/good"; do
  # shellcheck disable=SC2086
  case_bad_arg $bad; said
  check "$(sed "s|$dir/||" <<<"$bad"): status 2, nothing written" "$c_exit $c_bytes" "2 0"
done
case_decode_proc_mem; said
check "decode /proc/self/mem: status 1 and a message" "$c_exit $(head -c 7 "$dir/err")" "1 qvset: "
case_decode_dir; said
check "decode < DIR: status 1" "$c_exit" 1
for how in procsub fifo; do
  case_profile_pipe $how; said
  check "a profile from $how: applied" "$c_exit $c_same" "0 yes"
done
c_skip=; case_symlink
if [ -n "$c_skip" ]; then echo "skip: $c_skip"; else
  said
  check "a link planted in a sticky folder: refused, the target unchanged" "$([ "$c_exit" -ne 0 ] && echo refused) $c_unchanged" "refused yes"
fi
case_dev_stdout; said
check "file:/dev/stdout keeps working" "$c_exit $c_has" "0 yes"
# Peers that end first; waits that a reset or a stop cuts short; names as typed.
case_end_first 3; said
check "a peer that ends first, reads 50 bytes and resets: no ok in 3 runs" "$c_oks" 0
check "... and the count is what its system acknowledged" "$(grep -c "the peer's system acknowledged" "$dir/err")" 1
case_reset_in_wait; said
check "a reset 0.7 s into a 30 s wire-time wait: failed at once" \
  "$c_exit $c_said $(yes_if "$c_secs < 3" "$c_secs s")" "1 failed yes"
for w in "socket INT 130" "fifo TERM 143"; do
  read -r where sig status <<<"$w"
  case_stop_in_wait "$where" "$sig"; said
  check "SIG$sig in the wait after a $where job: status $status, reported failed, at once" \
    "$c_exit $c_lines $c_said $(yes_if "$c_after < 1" "$c_after s")" "$status 1 failed yes"
done
case_sighup; said
check "SIGHUP: status 129, the result line and the journal line written" "$c_exit $c_lines $c_journal" "129 1 1"
c_skip=; case_mapped_socket
if [ -n "$c_skip" ]; then echo "skip: $c_skip"; else
  said
  check "one peer as IPv4 and as IPv4-mapped IPv6: refused, no connection" "$c_exit $c_conns" "2 0"
fi
case_after_mark; said
check "-- ends the options: --json after it is a setting" "$c_exit $c_json" "2 no"
for b in 0x2580 +9600 09600 9600.0; do
  case_bad_arg --baud "$b" -d "file:$dir/good"; said
  check "--baud $b: refused naming the speeds, nothing written" "$c_exit $c_bytes $(grep -c 'not in {300,' "$dir/err")" "2 0 1"
done
case_bidi_name; said
check "a right-to-left mark in a device name is shown escaped" "$c_exit $c_raw" "0 no"

# Nothing hangs, nothing spins: lock files, print servers that misbehave, a long path.
for kind in stale fifo; do
  c_skip=; case_lock $kind
  if [ -n "$c_skip" ]; then echo "skip: $c_skip"; continue; fi
  said
  check "a lock file ($kind): failed, nothing written" "$c_exit $pty_bytes" "1 0"
  if [ $kind = stale ]; then
    check "... at the write bound, naming the lock file and its owner" \
      "$(yes_if "$c_secs >= 2.9 && $c_secs < 5" "$c_secs s") $(grep -c "cannot be removed\|belongs to user root" "$dir/err")" "yes 1"
  else
    check "... at once, naming it as no lock file" \
      "$(yes_if "$c_secs < 2" "$c_secs s") $(grep -c "is a FIFO, not a lock file" "$dir/err")" "yes 1"
  fi
done
for mode in http-header http-body http-silent http-garbage; do
  case_cups_peer $mode; said
  want="did not answer in 5.0 s"; [ $mode = http-garbage ] && want="answered something that is not IPP"
  check "a print server ($mode): failed, status 1, says what happened" \
    "$c_exit $(grep -c "^qvset: the print server at 127.0.0.1:$peer_port $want\$" "$dir/err")" "1 1"
  check "... in its bound" "$(yes_if "$c_secs < 6" "$c_secs s")" yes
done
# The bound holds for every connection the exchange opens, however often the client library
# reconnects: enough tries that a reconnect cannot pass by luck (it came 1 try in 4-6).
slow= wrong=
for try in $(seq 12); do
  for mode in http-header http-garbage; do
    case_cups_peer $mode
    want="did not answer in 5.0 s"; [ $mode = http-garbage ] && want="answered something that is not IPP"
    awk -v s="$c_secs" 'BEGIN { exit !(s < 6) }' || slow="$slow $mode:$c_secs"
    grep -q "^qvset: the print server at 127.0.0.1:$peer_port $want\$" "$dir/err" || wrong="$wrong $mode:$(head -c 80 "$dir/err")"
  done
done
check "12 tries of each print server: each in its bound" "${slow:-none}" "none"
check "... each saying what happened" "${wrong:-none}" "none"
case_cups_sigterm; said
check "SIGTERM in an exchange with a print server: status 143, a result line" "$c_exit $c_lines" "143 1"
check "... at once" "$(yes_if "$c_after < 1" "$c_after s")" yes
case_long_path; said
check "a path past 63 characters: written" "$c_exit $(stat -c %s "$deep/x.bin" 2>/dev/null)" "0 6"

# Inputs bounded, waits a stop cuts (tests/e2e/lib/cases.sh).
for how in zero zero-check "yes:# note" "yes:model rx42" "yes:"; do
  c_true=; case_endless_profile "$how"; check "an endless profile ends: $c_cmd" "$c_true" "yes"
done
for c in stop_reading_fifo stop_connect profile_becomes_fifo profile_grows; do
  c_true=; "case_$c"; check "$c: $c_cmd" "$c_true" "yes"
done

finish
