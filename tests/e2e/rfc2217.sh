#!/usr/bin/env bash
# rfc2217://: ser2net's telnet(rfc2217) accepter in front of the virtual printer's pty sets the
# line asked (stty -F reads it during the job) and passes every press; a server without the
# option, one that sets another speed and one that never answers are failures that say so; a
# small telnet peer shows the data byte for byte (IAC doubled on the wire) and that negotiation
# in the middle of a job is answered; qvset.exe under Wine reaches ser2net the same way.
set -u
. "$(dirname "$0")/lib/harness.sh"
dir=$(mktemp -d)
pids=() wine_up=
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$wine_up" ] && qv_stop_wine
  rm -rf "$dir"
}
trap cleanup EXIT
command -v ser2net >/dev/null || skip_rest "ser2net is not installed"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listening() { for _ in $(seq 100); do ss -ltn "sport = :$1" | grep -q LISTEN && return 0; sleep 0.05; done; return 1; }
emulated() { grep -E '^ *[0-9]+	' "$1" | cut -f3 | paste -sd' ' -; }

# One ser2net, two accepters in front of one pty link: telnet with the option, and plain telnet.
rfc=$(free_port) plain=$(free_port)
cat >"$dir/s2n.yaml" <<EOF
connection: &rfc
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
  connector: serialdev,$dir/link,9600n81,local
connection: &plain
  accepter: telnet,tcp,127.0.0.1,$plain
  connector: serialdev,$dir/link,9600n81,local
EOF
ser2net -n -d -u -c "$dir/s2n.yaml" >"$dir/s2n.log" 2>&1 &
pids+=($!)
if ! listening "$rfc" || ! listening "$plain"; then fail "ser2net listens"; finish; fi

# printer MODEL [MS]: a fresh virtual printer on $dir/link, ending MS (400) ms after its last byte.
printer() {
  rm -f "$dir/link"
  "$qvset" emulate -m "$1" --link "$dir/link" --once-idle "${2:-400}" >"$dir/printer" 2>/dev/null &
  printer_pid=$!
  for _ in $(seq 100); do [ -L "$dir/link" ] && break; sleep 0.02; done
}
# run ARGS...: qvset bounded in time, stty -F of the link read while it runs;
# status in $status, stderr in $dir/err, the distinct "speed ...; ixoff" readings in $readings.
run() {
  timeout -s KILL 30 "$qvset" "$@" >"$dir/out" 2>"$dir/err" &
  local q=$!
  : >"$dir/stty"
  while kill -0 "$q" 2>/dev/null; do
    stty -F "$dir/link" -a 2>/dev/null |
      awk 'NR == 1 { s = $2 } { for (i = 1; i <= NF; i++) if ($i ~ /^-?ixoff$/) f = $i } END { if (s) print s, f }' >>"$dir/stty"
    sleep 0.02
  done
  wait "$q"; status=$?
  readings=$(sort -u "$dir/stty" | paste -sd, -)
}

# The line asked, read back from the pty while the job runs; every press decoded.
{ echo "model rx42"; for _ in $(seq 100); do echo factory-reset; done; } >"$dir/p4800"
while IFS='|' read -r args want; do
  printer rx42
  # shellcheck disable=SC2086
  run apply -v -d "rfc2217://127.0.0.1:$rfc" $args "$dir/p4800"
  wait "$printer_pid"
  check "ser2net, $args: ok" "$status $(grep -c ' ok' "$dir/out")" "0 1"
  check "ser2net, $args: all 100 presses decoded" "$(emulated "$dir/printer" | wc -w)" 100
  check "ser2net, $args: stty -F reads the line asked" "$(grep -o "$want" <<<"$readings" | head -1)" "$want"
  echo "  stty readings during the job: $readings"
done <<'CASES'
--baud 57600 --flow xonxoff|57600 ixoff
--baud 19200 --data-bits 7 --parity e --stop-bits 2 --flow none|19200 -ixoff
CASES
check "-v says how it was opened" "$(grep -o 'opened as a serial line over the network: 19200 baud' "$dir/err" | head -1)" \
  "opened as a serial line over the network: 19200 baud"

printer rx42
run send -d "rfc2217://localhost:$rfc" rx42 paper-width=57mm cutter=off black-mark=on mechanism=nq95
wait "$printer_pid"
check "ser2net, 9600 by default: the four settings decoded in order" "$(emulated "$dir/printer")" \
  "paper-width=57mm cutter=off black-mark=on mechanism=nq95"
check "ser2net, 9600 by default: ok" "$status $(grep -o '9600' <<<"$readings" | head -1)" "0 9600"

# ser2net's plain telnet: it refuses the option; nothing reaches the printer.
printer rx42
zh=$(LANG=zh_CN.UTF-8 LC_ALL='' "$qvset" send -d "rfc2217://127.0.0.1:$plain" rx42 cutter=off 2>&1 >/dev/null)
run send -d "rfc2217://127.0.0.1:$plain" rx42 cutter=off
kill "$printer_pid" 2>/dev/null; wait "$printer_pid" 2>/dev/null
check "plain telnet: status 1" "$status" 1
check "plain telnet: says the option was refused" "$(grep -c "cannot set up 'rfc2217://127.0.0.1:$plain': .*refused the telnet COM-PORT option" "$dir/err")" 1
check "plain telnet: nothing decoded" "$(emulated "$dir/printer")" ""
# shellcheck disable=SC1111  # the Chinese message's own quotes
check "plain telnet: in Chinese too" "$zh" "qvset: 无法设置“rfc2217://127.0.0.1:$plain”：服务器不能设置串口：它拒绝了 telnet COM-PORT 选项；qvset doctor -d rfc2217://127.0.0.1:$plain 可查明原因"

# Small telnet peers: MODE is refuse (DONT), speed (answers 9600 whatever is asked), silent
# (never answers), good (answers as asked and agrees to binary, then, once data comes, sends a
# notification and two options to refuse) or nvt (good, but without binary: CR comes as CR NUL). They print what the client negotiated and how many data bytes came,
# and keep the data, undoubled, in OUT.
cat >"$dir/peer.py" <<'EOF'
import socket, sys
mode, out = sys.argv[1], sys.argv[2]
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", 0)); ls.listen(4); ls.settimeout(20)
print("port", ls.getsockname()[1], flush=True)
c, _ = ls.accept(); c.settimeout(10)
def send(b):
    try:
        c.sendall(bytes(b))
    except OSError:
        pass  # the client may have gone at the first refusal
data, said, sub, state, verb, chatted = bytearray(), [], bytearray(), "data", 0, False
while True:
    try:
        chunk = c.recv(4096)
    except OSError:
        break
    if not chunk:
        break
    for b in chunk:
        if state == "data":
            if b == 255: state = "iac"
            elif not (b == 0 and mode == "nvt" and data[-1:] == b"\r"): data.append(b)
        elif state == "iac":
            state = "data"
            if b == 255: data.append(b)
            elif 251 <= b <= 254: verb, state = b, "opt"
            elif b == 250: sub, state = bytearray(), "sub"
        elif state == "opt":
            state = "data"
            said.append("%02x%02x" % (verb, b))
            if verb == 251 and b == 44 and mode != "silent":
                send(bytes([255, 254 if mode == "refuse" else 253, 44]))
            if b == 0 and verb in (251, 253) and mode != "silent":  # binary: agreed by good alone
                send(bytes([255, {251: 253, 253: 251}[verb] if mode == "good" else {251: 254, 253: 252}[verb], 0]))
        elif state == "sub":
            if b == 255: state = "subiac"
            else: sub.append(b)
        else:
            state = "sub" if b == 255 else "data"
            if b == 255: sub.append(b)
            elif b == 240 and sub[:1] == b"\x2c" and mode in ("speed", "good", "nvt"):
                value = bytes(sub[2:])
                if mode == "speed" and sub[1] == 1: value = (9600).to_bytes(4, "big")
                said.append("sb%02x" % sub[1])
                send(bytes([255, 250, 44, sub[1] + 100]) + value.replace(b"\xff", b"\xff\xff") + bytes([255, 240]))
    if data and mode in ("good", "nvt") and not chatted:
        chatted = True
        send(bytes([255, 250, 44, 106, 0x60, 255, 240, 255, 253, 24, 255, 251, 1]))
c.close()
open(out, "wb").write(data)
print("said", " ".join(said)); print("data", len(data), flush=True)
EOF
peer() {  # MODE: starts it; $peer_port
  rm -f "$dir/peer.out"
  /usr/bin/python3 "$dir/peer.py" "$1" "$dir/peer.data" >"$dir/peer.out" 2>&1 &
  peer_pid=$!
  pids+=("$peer_pid")
  for _ in $(seq 100); do peer_port=$(sed -n 's/^port //p' "$dir/peer.out" 2>/dev/null); [ -n "$peer_port" ] && return; sleep 0.05; done
}
peer_done() { wait "$peer_pid"; [ -n "${QV_DEBUG:-}" ] && cat "$dir/peer.out"; said=$(sed -n 's/^said //p' "$dir/peer.out"); data=$(sed -n 's/^data //p' "$dir/peer.out"); }

# IAC and CR in the data: the peer gets exactly what a file gets, in binary and without it.
set -- rx77 chinese-spacing=255 chinese-spacing=13 left-margin=18.00
"$qvset" send -d "file:$dir/want" "$@" >/dev/null 2>&1
for mode in good nvt; do
  peer $mode
  run send -d "rfc2217://127.0.0.1:$peer_port" --baud 19200 "$@"
  check "IAC and CR in the data ($mode): ok" "$status" 0
  peer_done
  check "IAC and CR in the data ($mode): the bytes a file gets" "$(od -An -tx1 "$dir/peer.data" 2>&1)" "$(od -An -tx1 "$dir/want")"
  echo "  the client said: $said"
  check "negotiation in the job ($mode) answered: WONT terminal type, DONT echo" "$(grep -o 'fc18 fe01' <<<"$said")" "fc18 fe01"
  check "no modem-line control, flow kept as the port has it ($mode)" "$(grep -c 'sb05' <<<"$said")" 0
done

while IFS='|' read -r mode want secs; do
  peer "$mode"
  start=$EPOCHREALTIME
  run send -d "rfc2217://127.0.0.1:$peer_port" --baud 19200 rx42 cutter=off
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
  peer_done
  check "a peer that $mode: status 1, says why" "$status $(grep -c "$want" "$dir/err")" "1 1"
  check "a peer that $mode: no data sent" "$data" 0
  check "a peer that $mode: given up within ${secs} s" "$([ "$took" -le "$secs" ] && echo yes || echo "no ($took s)")" yes
done <<'CASES'
refuse|refused the telnet COM-PORT option|1
speed|set the speed to 9600, not 19200|1
silent|did not answer the telnet COM-PORT option in 3.0 s|5
CASES

# One server named two ways is one device.
run send -d "rfc2217://127.0.0.1:$rfc" -d "rfc2217://localhost:$rfc" rx42 cutter=off
check "one server named two ways: refused, status 2" "$status" 2

# qvset.exe under Wine reaches ser2net's accepter the same way.
exe=${QV_QVSET_EXE:-}
if [ -z "$exe" ] || [ ! -e "$exe" ] || ! command -v wine >/dev/null; then
  skip "qvset.exe under Wine: no Windows build or no Wine"
else
  qv_start_display; qv_start_wine; wine_up=1
  printer rx42 5000  # Wine starts the program slowly
  (cd "$dir" && wine "$exe" send -d "rfc2217://127.0.0.1:$rfc" --baud 19200 rx42 paper-width=57mm cutter=off \
    >"$dir/wine.out" 2>"$dir/wine.err"; echo $? >"$dir/wine.status")
  wait "$printer_pid"
  qv_stop_wine; wine_up=
  check "qvset.exe under Wine: status 0" "$(cat "$dir/wine.status")" 0
  grep -q '^0$' "$dir/wine.status" || tr -d '\r' <"$dir/wine.err" | sed 's/^/  /'
  check "qvset.exe under Wine: both settings decoded" "$(emulated "$dir/printer")" "paper-width=57mm cutter=off"
fi

finish
