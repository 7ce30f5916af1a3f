#!/usr/bin/env bash
# qvset doctor against situations made for real on this machine: a pty with hardware flow
# control on, a process holding it, a stale and a live lock file (in a root of the test's own
# whose /dev and /proc are the system's), a refused port, a connect never answered, a silent
# listener asked as RFC 2217, ser2net's RFC 2217 accepter asked as a raw port, and its raw port
# busy with another client; its text, JSON and exit statuses.
set -u
. "$(dirname "$0")/lib/harness.sh"
need_tool "$qvset"
dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
listening() { for _ in $(seq 100); do ss -ltn "sport = :$1" | grep -q LISTEN && return 0; sleep 0.05; done; return 1; }
# The findings of a --json answer as "severity check" words, one device after another.
findings() { python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(f["severity"]+":"+f["check"] for x in d["devices"] for f in x["findings"]), d["status"])'; }
doctor() { LC_ALL=C "$qvset" doctor "$@"; }

# A pty held open by its master for the script's time; its line set as a careless program left it.
/usr/bin/python3 -c 'import os,pty,sys,time; m,s=pty.openpty(); print(os.ttyname(s),flush=True); os.close(s); time.sleep(60)' >"$dir/pty" &
pids+=($!)
for _ in $(seq 50); do [ -s "$dir/pty" ] && break; sleep 0.05; done
pty=$(cat "$dir/pty")
stty -F "$pty" clocal -crtscts
out=$(doctor -d "$pty"); status=$?
check "a pty as it should be: nothing in the way" "$status $out" "0 $pty (serial:$pty)
  nothing stands in the way"

stty -F "$pty" crtscts
start=$(date +%s%N)
out=$(doctor -d "$pty"); status=$?
took=$((($(date +%s%N) - start) / 1000000))
check "hardware flow control on: a warning with the fix, status 0" "$status $out" "0 $pty (serial:$pty)
  warning (line): hardware flow control is on: unless the cable carries RTS and CTS, writes stop until qvset gives up
    evidence: tcgetattr $pty: crtscts
    fix: qvset send --flow none ..., or: stty -F $pty -crtscts"
check_that "a local device is checked within a second (${took} ms)" test "$took" -lt 1000
check "in Chinese" "$(LC_ALL=zh_CN.UTF-8 "$qvset" doctor -d "$pty" | sed -n 2p)" \
  "  警告（线路）：硬件流控已打开：除非线缆连有 RTS 和 CTS，写入会停住，直到 qvset 放弃"
stty -F "$pty" -crtscts

# Another program holding the port: named, with its process number.
# shellcheck disable=SC2217  # it holds the port open, reading nothing
sleep 60 <"$pty" &
holder=$!
pids+=("$holder")
for _ in $(seq 50); do [ "$(cat "/proc/$holder/comm" 2>/dev/null)" = sleep ] && break; sleep 0.02; done
check "a process holding it is named" "$(doctor -d "$pty" | sed -n 2,4p)" \
  "  warning (holders): process $holder (sleep) has $pty open: what it reads or writes there mixes with qvset's bytes
    evidence: /proc/$holder/fd
    fix: close the port in that program, or end it: kill $holder"

# Lock files in a root of the test's own: /dev and /proc are the system's, the lock folder is not.
root=$dir/root
mkdir -p "$root/run/lock" && ln -s /dev "$root/dev" && ln -s /proc "$root/proc"
lock=$root/run/lock/LCK..$(sed 's|^/dev/||; s|/|_|g' <<<"$pty")
sh -c 'exit 0' & gone=$!; wait "$gone"
printf '%10d\n' "$gone" >"$lock"
out=$(QV_TEST_ROOT=$root doctor --json -d "$pty"); status=$?
check "a stale lock file: a warning, status 0" "$(findings <<<"$out") $status" "warning:holders warning:holders 0 0"
check "the stale lock file's fix removes it" \
  "$(python3 -c 'import json,sys; print([f["fix"] for f in json.load(sys.stdin)["devices"][0]["findings"] if "lock file" in f["cause"]][0])' <<<"$out")" \
  "rm /run/lock/${lock##*/}"
printf '%10d\n' "$holder" >"$lock"
out=$(QV_TEST_ROOT=$root doctor -d "$pty"); status=$?
check "a live lock file: a problem naming its process, status 1" \
  "$status $(grep -c "problem (holders): process $holder (sleep) holds the lock file of $pty" <<<"$out")" "1 1"
kill "$holder"; wait "$holder" 2>/dev/null
rm -f "$lock"

# Network peers: nothing listening; a silent listener asked as RFC 2217; ser2net asked as raw.
refused=$(free_port)
out=$(doctor --json -d "socket://127.0.0.1:$refused"); status=$?
check "a refused port: a problem, status 1" "$(findings <<<"$out") $status" "problem:transport 1 1"
silent=$(free_port)
timeout 10 socat "TCP-LISTEN:$silent,bind=127.0.0.1,reuseaddr" SYSTEM:'sleep 5' &
pids+=($!)
listening "$silent" || fail "socat listens"
out=$(doctor -d "rfc2217://127.0.0.1:$silent"); status=$?
check "a silent listener asked as RFC 2217: a warning with the raw address" "$status $(sed -n 4p <<<"$out")" \
  "0     fix: -d socket://127.0.0.1:$silent"
# A listener whose queue is full: the connect is never answered; told within the 3 s bound.
/usr/bin/python3 "$(dirname "$0")/lib/peer.py" full --seconds 20 >"$dir/full" 2>&1 &
pids+=($!)
for _ in $(seq 100); do full=$(sed -n 's/^port //p' "$dir/full"); [ -n "$full" ] && break; sleep 0.05; done
start=$(date +%s%N)
out=$(doctor -d "socket://127.0.0.1:$full"); status=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
check "a connect never answered: a problem, status 1, within 3 s and a little" \
  "$status $(sed -n 2p <<<"$out") $((took < 3500))" \
  "1   problem (transport): 127.0.0.1:$full did not answer within 3 s 1"

if command -v ser2net >/dev/null; then
  rfc=$(free_port) raw=$(free_port)
  /usr/bin/python3 -c 'import os,pty,sys,time; m,s=pty.openpty(); print(os.ttyname(s),flush=True); os.close(s); time.sleep(60)' >"$dir/pty2" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$dir/pty2" ] && break; sleep 0.05; done
  cat >"$dir/s2n.yaml" <<EOF
connection: &rfc
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
  connector: serialdev,$pty,9600n81,local
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$(cat "$dir/pty2"),9600n81,local
EOF
  ser2net -n -d -u -c "$dir/s2n.yaml" >"$dir/s2n.log" 2>&1 &
  pids+=($!)
  if listening "$rfc"; then
    out=$(doctor -d "socket://127.0.0.1:$rfc"); status=$?
    check "ser2net's RFC 2217 port asked as raw: a warning with the rfc2217 address" \
      "$status $(sed -n 2p <<<"$out" | grep -c "warning (transport): 127.0.0.1:$rfc speaks telnet first") $(sed -n 4p <<<"$out")" \
      "0 1     fix: -d rfc2217://127.0.0.1:$rfc"
    sleep 0.3  # ser2net takes one connection at a time
    out=$(doctor --json -d "rfc2217://127.0.0.1:$rfc"); status=$?
    check "ser2net asked as RFC 2217: nothing in the way" "$(findings <<<"$out") $status" " 0 0"
    # Its raw port while another client holds it: ser2net says so and closes.
    sleep 5 | socat -u - "TCP:127.0.0.1:$raw" &
    pids+=($!)
    sleep 0.3
    out=$(doctor -d "socket://127.0.0.1:$raw"); status=$?
    check "ser2net's port held by another client: a problem that says what the server said" \
      "$status $(sed -n 2p <<<"$out" | grep -c "problem (holders): 127.0.0.1:$raw said \"Port already in use\" and closed the connection: it takes one connection at a time, and another client holds it") $(sed -n 3p <<<"$out")" \
      "1 1     evidence: recv 127.0.0.1:$raw: 21 bytes, then end of stream"
  else
    fail "ser2net listens"
  fi
else
  skip "ser2net is not installed"
fi

# Without -d, the devices present: none in an empty root is said, status 1.
mkdir -p "$dir/empty/dev" "$dir/empty/sys"
out=$(QV_TEST_ROOT=$dir/empty doctor 2>&1); status=$?
check "no device present: said, status 1" "$status $out" \
  "1 qvset: no serial, parallel or USB printer device found; name one with -d DEVICE"
check "the same with --json: the error document" "$(QV_TEST_ROOT=$dir/empty doctor --json 2>/dev/null)" \
  '{"error":{"kind":"device","message":"no serial, parallel or USB printer device found; name one with -d DEVICE"},"status":1}'

# Usage.
doctor --no-such-option >/dev/null 2>&1
check "an unknown option is a usage error" "$?" 2
check "a name no transport takes is a problem of the name" \
  "$(doctor --json -d file: | findings)" "problem:name 1"

# An open failure of send says why on its own line: a user not in the port's group (the pty
# given to dialout, qvset run as nobody) gets the cause and the fix; a missing node and a
# refused port get the doctor's command, the port not connected to a second time.
if [ "$(id -u)" = 0 ] && getent group dialout >/dev/null && command -v setpriv >/dev/null; then
  chown root:dialout "$pty" && chmod 0660 "$pty"
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env LC_ALL=C "$qvset" send --no-journal \
    -d "$pty" rx42 cutter=on 2>&1 >/dev/null); status=$?
  check "send as a user not in the port's group: the cause and the fix on its one line" "$status $out" \
    "1 qvset: cannot open '$pty': Permission denied (the group 'dialout' may write it: sudo usermod -aG dialout \$USER, then log in again); nobody is not in group dialout, the group that may write $pty; sudo usermod -aG dialout nobody, then log out and in again"
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env LC_ALL=zh_CN.UTF-8 "$qvset" send --no-journal \
    -d "$pty" rx42 cutter=on 2>&1)
  check "in Chinese" "$(grep -c "；nobody 不在组 dialout 中，而该组才可写入 $pty；sudo usermod -aG dialout nobody" <<<"$out")" 1
else
  skip "a user not in the port's group needs root, the group dialout and setpriv"
fi
out=$(LC_ALL=C "$qvset" send --no-journal -d "$dir/no/ttyUSB0" rx42 cutter=on 2>&1 >/dev/null); status=$?
check "send to a missing node: the doctor's command on its line" "$status $out" \
  "1 qvset: cannot open '$dir/no/ttyUSB0': No such file or directory; qvset doctor -d $dir/no/ttyUSB0 tells why"
out=$(LC_ALL=C "$qvset" --json send --no-journal -d "socket://127.0.0.1:$refused" rx42 cutter=on 2>/dev/null)
check "send --json to a refused port: the hint as its own key" \
  "$(python3 -c 'import json,sys; d=json.load(sys.stdin)["devices"][0]; print(d["hint"], "|", d["error"])' <<<"$out")" \
  "qvset doctor -d socket://127.0.0.1:$refused tells why | cannot connect to 127.0.0.1 port $refused: connection refused; press 1 of 1 (cutter=on): 0 of 6 bytes sent"

# --print-test: said before it is sent, the slip in the file, its delivery reported as send reports it.
slip=$dir/slip
: >"$slip"
out=$(doctor -d "file:$slip" --print-test 2>&1); status=$?
size=$(stat -c %s "$slip")
check "--print-test: said, sent, reported" "$status $(sed -n '/^printing/,$p' <<<"$out" | sed 's/  [0-9.]* s$/  S s/')" \
  "0 printing a test slip on file:$slip
file:$slip  ok      $size bytes  S s"
check "--print-test: the slip's lines" "$(sed 's/^date:   [0-9-]* [0-9:]* [+-][0-9]*$/date:   D/' "$slip")" \
  "QUORVAN TEST SLIP
--------------------------------
date:   D
host:   $(hostname)
device: file:$slip
line:   not a serial line
--------------------------------
The path to this printer works."
check "--print-test: six line feeds after the last line's" "$(tail -c 8 "$slip" | od -An -tx1)" " 2e 0a 0a 0a 0a 0a 0a 0a"
finish
