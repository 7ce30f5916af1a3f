#!/usr/bin/env bash
# The virtual network printer (qvset emulate --listen) with two connections at
# once, a peer that sends endless garbage, quiet connections, and qvset send/apply to several
# devices at once with --json.
set -u
. "$(dirname "$0")/lib/harness.sh"
dir=$(mktemp -d)
printer=
trap '[ -n "$printer" ] && kill "$printer" 2>/dev/null; rm -rf "$dir"' EXIT


# start_printer MODEL OUT [OPTIONS]: a listener on a free port of 127.0.0.1; sets $port.
start_printer() {
  local model=$1 out=$2; shift 2
  "$qvset" emulate -m "$model" --listen 127.0.0.1:0 "$@" >"$out" 2>"$dir/listen.err" &
  printer=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^qvset: virtual .* listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/listen.err")
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  return 1
}

start_printer rx42 "$dir/two.log" --once-idle 700
check "listening on a port of its own" "$?" "0"
# Two connections open at once; each sends half a command, then the rest.
python3 - "$port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
a = socket.create_connection(("127.0.0.1", port))
b = socket.create_connection(("127.0.0.1", port))
a.sendall(bytes.fromhex("1B7C7700"))
b.sendall(bytes.fromhex("1B7C77"))
time.sleep(0.2)
a.sendall(bytes.fromhex("0501"))
b.sendall(bytes.fromhex("000201EE"))
time.sleep(0.2)
a.close(); b.close()
PY
wait "$printer"; check "stops once idle" "$?" "0"; printer=
cat "$dir/two.log"
a=$(sed -n 's/^\[\([0-9]*\) 127\.0\.0\.1:[0-9]*\] connected$/\1/p' "$dir/two.log" | head -1)
b=$(sed -n 's/^\[\([0-9]*\) 127\.0\.0\.1:[0-9]*\] connected$/\1/p' "$dir/two.log" | tail -1)
check "two connections, numbered" "$a $b" "1 2"
check "the first decoded as its own" "$(grep -c "^\[1 127.0.0.1:[0-9]*\]      0	1B 7C 77 00 05 01	paper-width=57mm	57mm有效纸宽$" "$dir/two.log")" "1"
check "the second decoded as its own" "$(grep -c "^\[2 127.0.0.1:[0-9]*\]      0	1B 7C 77 00 02 01	cutter=on	切刀有效$" "$dir/two.log")" "1"
check "a stray byte is unknown" "$(grep -c "^\[2 127.0.0.1:[0-9]*\]      6	EE	unknown	no command of RX-42$" "$dir/two.log")" "1"
check "each close told with its bytes" "$(grep -c '\] closed, [0-9]* bytes$' "$dir/two.log")" "2"
check "the printer keeps both settings" "$(sed -n '/^# settings/,$p' "$dir/two.log" | grep -cE '^(paper-width=57mm|cutter=on)$')" "2"

# Endless garbage: the printer's memory stays small while 32 MB go by.
start_printer rx42 >(grep --line-buffered -v '	unknown	' >"$dir/garbage.log")
python3 - "$port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
chunk = bytes([0xEE]) * 65536
for _ in range(512):
    s.sendall(chunk)
s.close()
PY
for _ in $(seq 600); do grep -q 'closed, 33554432 bytes' "$dir/garbage.log" && break; sleep 0.1; done
check "every byte of the garbage read" "$(grep -c '\] closed, 33554432 bytes$' "$dir/garbage.log")" "1"
peak=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\) kB$/\1/p' /proc/"$printer"/status)
echo "peak resident memory after 32 MB of garbage: $peak kB"
check "memory stays bounded under garbage" "$([ "${peak:-999999}" -lt 16384 ] && echo yes)" "yes"
kill -TERM "$printer"; wait "$printer"; check "stops on SIGTERM" "$?" "0"; printer=

# Quiet connections: one idle past the idle time is closed (0.5 s here; 60 s for people), and at
# 512 connections the one idle longest makes room for a new one.
. tests/e2e/lib/cases.sh
case_emulate_idle idle
check "a quiet connection is closed once idle" "$c_closed $(grep -c '\] idle for 0\.[5-9] s: closed$' "$dir/em.log")" "yes 1"
case_emulate_idle full
check "a 513th connection is served" "$c_decoded" "yes"
check "... in place of the one idle longest" "$c_closed $(grep -c '^\[1 127.0.0.1:[0-9]*\] idle for .*, the longest of 512 connections: closed to take a new one$' "$dir/em.log")" "yes 1"
check "... and only that one" "$(grep -c 'closed to take a new one' "$dir/em.log")" 1
"$qvset" emulate --help | tr -s ' \n' ' ' >"$dir/help"
check "the help says so" "$(grep -c 'A connection idle for 60 s is closed; of 512 at once, the one idle longest is closed to take a new one' "$dir/help")" 1

# A fleet: two files and one in a missing directory; --json parses, the status says some failed.
"$qvset" send --json -d "file:$dir/a" -d "file:$dir/b" -d "file:$dir/no/c" rx42 paper-width=57mm cutter=on \
  >"$dir/fleet.json" 2>"$dir/fleet.err"
check "some of several failed: status 3" "$?" "3"
check "the JSON parses and says so" \
  "$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["ok"], d["failed"], d["status"], [x["ok"] for x in d["devices"]])' <"$dir/fleet.json")" \
  "2 1 3 [True, True, False]"
check "both files hold both presses" "$(od -An -tx1 "$dir/a" | tr -d ' \n'; echo; od -An -tx1 "$dir/b" | tr -d ' \n')" \
  "$(printf '1b7c770005011b7c77000201\n1b7c770005011b7c77000201')"
printf 'model rx42\npaper-width=57mm\n' >"$dir/profile"
"$qvset" apply --json -d "file:$dir/a" "$dir/profile" | python3 -c 'import json,sys; json.load(sys.stdin)'
check "apply --json for one device parses" "$?" "0"

finish
