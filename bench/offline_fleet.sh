#!/usr/bin/env bash
# A fleet partly offline: qvset apply to DEVICES network printers on 127.0.0.1, of
# which OFFLINE never answer a connection, at -j JOBS (32, the default). The goal:
# the whole fleet within about one connect time-out (5 s) plus the time of the
# answering printers alone, not OFFLINE time-outs one after another.
#
#   bench/offline_fleet.sh [QVSET [DEVICES [OFFLINE [JOBS]]]]
#   e.g. bench/offline_fleet.sh build/native/src/cli/qvset 200 20
#
# The answering printers are one process of listeners that take everything and
# close (as a network printer does at the end of a job). A printer that never
# answers is a listener with a backlog of 0 whose queue this script fills and
# never accepts: the kernel then drops every further SYN, so a connect waits for
# its whole time-out, as for a switched-off printer; each is probed first.
set -euo pipefail

qvset=${1:-build/native/src/cli/qvset}
devices=${2:-200}
offline=${3:-20}
jobs=${4:-32}
dir=$(mktemp -d)
peers=
cleanup() {
  [ -n "$peers" ] && kill "$peers" 2>/dev/null && wait "$peers" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

{
  echo "model rx42"
  for i in $(seq 15); do echo "paper-width=57mm"; echo "cutter=$([ $((i % 2)) = 0 ] && echo on || echo off)"; done
} >"$dir/profile"

/usr/bin/python3 - "$((devices - offline))" "$offline" "$dir/ports" <<'PY' &
import selectors, socket, sys, time
answering, silent, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sel = selectors.DefaultSelector()
ports, held = [], []
for _ in range(answering):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ, "listener")
    ports.append("%d" % s.getsockname()[1])
probes = []
for _ in range(silent):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(0)
    port = s.getsockname()[1]
    fill = socket.create_connection(("127.0.0.1", port), timeout=2)  # the queue's one place; never accepted
    probe = socket.socket()
    probe.setblocking(False)
    probe.connect_ex(("127.0.0.1", port))
    held += [s, fill]
    probes.append((port, probe))
    ports.append("silent:%d" % port)
time.sleep(1.5)  # a SYN-ACK would have come by now
for port, probe in probes:
    if probe.connect_ex(("127.0.0.1", port)) in (0, 106):  # connected, or already connected
        sys.exit("port %d answered a connection: no silent printer here" % port)
    held.append(probe)
with open(out + ".tmp", "w") as f:
    f.write("\n".join(ports) + "\n")
import os
os.rename(out + ".tmp", out)
end = time.time() + 600
while time.time() < end:
    for key, _ in sel.select(1):
        if key.data == "listener":
            conn, _ = key.fileobj.accept()
            conn.setblocking(False)
            sel.register(conn, selectors.EVENT_READ, "peer")
        else:
            try:
                data = key.fileobj.recv(65536)
            except ConnectionError:
                data = b""
            if not data:
                sel.unregister(key.fileobj)
                key.fileobj.close()
PY
peers=$!
for _ in $(seq 400); do [ -s "$dir/ports" ] && break; sleep 0.05; done
[ -s "$dir/ports" ] || { echo "the listeners did not start" >&2; exit 1; }

answering=() all=()
while read -r p; do
  case $p in
    silent:*) all+=(-d "socket://127.0.0.1:${p#silent:}") ;;
    *) answering+=(-d "socket://127.0.0.1:$p"); all+=(-d "socket://127.0.0.1:$p") ;;
  esac
done <"$dir/ports"

# run ARGS...: the wall time in ms of qvset apply to those devices.
run() {
  local start end
  start=$EPOCHREALTIME
  "$qvset" apply --no-journal -j "$jobs" "$@" "$dir/profile" >"$dir/out" 2>"$dir/err" || true
  end=$EPOCHREALTIME
  echo $(( (${end/[.,]/} - ${start/[.,]/}) / 1000 ))
}
rest=$(run "${answering[@]}")
okRest=$(grep -c '  ok  ' "$dir/out" || true)
whole=$(run "${all[@]}")
okWhole=$(grep -c '  ok  ' "$dir/out" || true)
failed=$(grep -c '  failed  ' "$dir/out" || true)
awk -v n="$devices" -v off="$offline" -v jobs="$jobs" -v rest="$rest" -v whole="$whole" -v okr="$okRest" \
    -v okw="$okWhole" -v failed="$failed" 'BEGIN {
  printf "30 presses, -j %d\n", jobs
  printf "  %d answering printers alone:       %7d ms  (%d ok)\n", n - off, rest, okr
  printf "  all %d, %d of them never answering: %7d ms  (%d ok, %d failed)\n", n, off, whole, okw, failed
  printf "  goal: at most one connect time-out (5000 ms) plus the rest, %d ms: %s\n", 5000 + rest,
         (whole <= 5000 + rest + 500) ? "met" : "NOT met"
}'
