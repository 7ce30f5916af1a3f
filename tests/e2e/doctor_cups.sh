#!/usr/bin/env bash
# qvset doctor against the queues of a private print server (its own folders and port on
# 127.0.0.1, nothing of the system's touched): a raw queue with nothing in the way, a stopped
# queue, a queue taking no jobs, a queue with held jobs, a queue with a driver, a queue that is
# not there and a server that is not there; each with its fix, in text and JSON, within the bound.
set -u
. "$(dirname "$0")/lib/harness.sh"
need_tool "$qvset"
if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
  skip_rest "cups and cups-client are not installed"
fi
dir=$(mktemp -d)
chmod 755 "$dir"
cupsd_pid=
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# The findings of a --json answer as "severity:check" words, then the status.
findings() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(f["severity"]+":"+f["check"] for x in d["devices"] for f in x["findings"]), d["status"])'; }
fixes() { python3 -c 'import json,sys; d=json.load(sys.stdin); print("; ".join(f["fix"] for x in d["devices"] for f in x["findings"]))'; }
doctor() { LC_ALL=C "$qvset" doctor "$@"; }

. "$(dirname "$0")/lib/cupsd.sh"
start_private_cupsd "$dir" || { fail "the private print server started"; finish; }

# Queues in front of a port nobody listens on: nothing is printed, and none of them is ever sent a job but "held".
nowhere="socket://127.0.0.1:$(free_port)"
queue() { lpadmin -p "$1" -E -v "$nowhere" -m "${2:-raw}" 2>/dev/null || fail "lpadmin -p $1"; }
queue good
queue stopped
cupsdisable stopped || fail "cupsdisable stopped"
queue closed
cupsreject closed || fail "cupsreject closed"
queue held
echo x | lp -d held -H hold -o raw >/dev/null || fail "a held job"
queue drv drv:///sample.drv/generic.ppd

start=$(date +%s%N)
out=$(doctor -d cups:good); status=$?
took=$((($(date +%s%N) - start) / 1000000))
check "a raw queue, started and taking jobs: nothing in the way" "$status $out" "0 cups:good
  nothing stands in the way"
check_that "the queue is checked within the bound (${took} ms)" test "$took" -lt 3000

out=$(doctor -d cups:stopped); status=$?
check "a stopped queue: a problem, status 1" "$status $(sed -n 2p <<<"$out")" \
  "1   problem (transport): the queue 'stopped' is stopped: Paused"
check "... its fix starts it" "$(doctor --json -d cups:stopped | fixes)" "cupsenable stopped"
check "a queue taking no jobs: a problem whose fix is cupsaccept" \
  "$(doctor --json -d cups:closed | findings) $(doctor --json -d cups:closed | fixes)" \
  "problem:transport 1 cupsaccept closed"
check "held jobs: a warning, status 0" "$(doctor --json -d cups:held | findings)" "warning:transport 0"
check "... naming how many" "$(doctor -d cups:held | sed -n 2p)" \
  "  warning (transport): the queue 'held' holds jobs (1): they print when someone releases them"
check "... with the commands that list and cancel them" "$(doctor --json -d cups:held | fixes)" \
  "lpstat -o held lists them; cancel -a held cancels them"
check "a queue with a driver: a warning, status 0" "$(doctor --json -d cups:drv | findings)" "warning:transport 0"
check "... the driver named" "$(doctor -d cups:drv | sed -n 2p)" \
  "  warning (transport): the queue 'drv' prints through a driver (Generic PostScript Printer), which may change the bytes: a queue for qvset is raw"
check "... its fix makes the queue raw" "$(doctor --json -d cups:drv | fixes)" \
  "lpadmin -p drv -m raw, or give qvset the device behind the queue"
check "on a server named in the address, the fix names it too" \
  "$(doctor --json -d "cups://127.0.0.1:$cport/stopped" | fixes)" "cupsenable -h 127.0.0.1:$cport stopped"
check "a queue that is not there: a problem of the name" "$(doctor --json -d cups:nosuch | findings)" "problem:name 1"

# A server that is not there, and one that takes the connection and never answers: each told within the bound.
gone=$(free_port)
check "no print server: a problem, status 1" "$(doctor --json -d "cups://127.0.0.1:$gone/q" | findings)" \
  "problem:transport 1"
python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
conns = []
end = time.time() + 20
while time.time() < end:
    s.settimeout(end - time.time())
    try: conns.append(s.accept()[0])
    except OSError: break
' >"$dir/silent" &
silent_pid=$!
for _ in $(seq 100); do [ -s "$dir/silent" ] && break; sleep 0.05; done
start=$(date +%s%N)
out=$(doctor --json -d "cups://127.0.0.1:$(cat "$dir/silent")/q"); status=$?
took=$((($(date +%s%N) - start) / 1000000))
kill "$silent_pid" 2>/dev/null; wait "$silent_pid" 2>/dev/null
check "a server that never answers: a problem, status 1" "$(findings <<<"$out")" "problem:transport 1"
check_that "... told within 3 s and a little (${took} ms)" test "$took" -lt 3500

finish
