#!/usr/bin/env bash
# qvset.exe doctor under Wine against what Wine really has: a port that is missing, COM1 on a
# pty, COM12 typed bare, a port held by another program, a printer queue on COM1, a port's
# number written as COM010, a refused network port, a telnet server asked as a raw port and a
# silent one as RFC 2217, no USB printer; the exit statuses, the JSON, and the texts in the
# language Wine runs in. Wine's SetupAPI lists no device of the Ports class and its spooler
# neither counts jobs nor pauses a queue: a port's device and a queue's jobs are judged from
# fed answers in the in-process tests.
set -u
. "$(dirname "$0")/lib/harness.sh"
exe=$QV_QVSET_EXE
tests=$QV_WINDOWS_DIR/tests/win32_tests.exe
work=$QV_BUILD/e2e/doctor-wine
rm -rf "$work"; mkdir -p "$work"
qv_start_display; qv_start_wine
pids=()
queue=
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM12 /f >/dev/null 2>&1
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM5 /f >/dev/null 2>&1
  [ -n "$queue" ] && (cd "$QV_WINDOWS_DIR/tests" && QV_ADD_QUEUE=$queue wine "$tests" \
    --gtest_filter='Win32Doctor.AddQueue' >"$work/queue-gone.out" 2>&1)
  qv_wine_com1 /dev/null
  qv_stop_wine
}
trap cleanup EXIT

# Wine's output through files: a device service can hold a pipe open after the exe ends.
win() { (cd "$work" && wine "$exe" doctor "$@" >"$work/out" 2>"$work/err"); echo $? >"$work/status"; tr -d '\r' <"$work/out"; }
status() { cat "$work/status"; }
# The text qvset.exe says in the language Wine runs in: English, or Chinese where the locale exists.
said() { if qv_have_wine_locale; then echo "$2"; else echo "$1"; fi; }
has() { grep -cF -- "$2" <<<"$1"; }

# A port Wine does not have: a problem, status 1, the text in Wine's language.
out=$(win -d COM77)
check "a missing port: status 1" "$(status)" "1"
check "a missing port: says so" "$(has "$out" "$(said "problem (exists): there is no port COM77" "问题（存在）：没有端口 COM77")")" "1"
win --json -d COM77 >/dev/null
check "a missing port in JSON" "$(tr -d '\r' <"$work/out" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["status"], [f["severity"]+":"+f["check"] for f in d["devices"][0]["findings"]][-1])')" \
  "1 problem:exists"

# A number not written plainly names no port: the fix names the port meant, in its namespace from 10 on.
out=$(win -d COM010)
check "COM010: status 1" "$(status)" "1"
check "COM010: the fix is \\\\.\\COM10" "$(has "$out" '-d \\.\COM10')" "1"
out=$(win -d com03)
check "com03: the fix is COM3" "$(status) $(has "$out" '-d COM3')" "1 1"

# A network port nobody listens on: refused, told apart, status 1; nothing else is tried.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
out=$(win -d "socket://127.0.0.1:$port")
check "a refused port: status 1" "$(status)" "1"
check "a refused port: says refused" \
  "$(has "$out" "$(said "nothing listens on 127.0.0.1:$port: the connection was refused" "127.0.0.1:$port 上没有程序在监听：连接被拒绝")")" "1"

# A server that speaks telnet first, asked as a raw port, and a silent one asked as RFC 2217:
# told passively, nothing sent; warnings, status 0. A busy one says so and closes: status 1.
/usr/bin/python3 -c '
import socket, sys
talk, quiet, busy = socket.socket(), socket.socket(), socket.socket()
for s in (talk, quiet, busy): s.bind(("127.0.0.1", 0)); s.listen(1); s.settimeout(60)
print(talk.getsockname()[1], quiet.getsockname()[1], busy.getsockname()[1], flush=True)
c, _ = talk.accept(); c.sendall(bytes([255, 251, 1])); c.recv(16); c.close()
c, _ = quiet.accept(); c.recv(16); c.close()
c, _ = busy.accept(); c.sendall(b"Port already in use\r\n"); c.close()' >"$work/listeners" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/listeners" ] && break; sleep 0.1; done
read -r talk quiet busy <"$work/listeners"
out=$(win -d "socket://127.0.0.1:$talk")
check "telnet first on a raw address: the fix is rfc2217://, status 0" "$(has "$out" "-d rfc2217://127.0.0.1:$talk") $(status)" "1 0"
out=$(win -d "rfc2217://127.0.0.1:$quiet")
check "silence on an RFC 2217 address: the fix is socket://, status 0" "$(has "$out" "-d socket://127.0.0.1:$quiet") $(status)" "1 0"
out=$(win -d "socket://127.0.0.1:$busy")
check "a port busy with another client: what it said, status 1" \
  "$(has "$out" "Port already in use") $(status)" "1 1"

# COM1 on a pty whose master this script holds.
/usr/bin/python3 -c 'import os,pty,sys,time,tty; m,s=pty.openpty(); tty.setraw(m); print(os.ttyname(s),flush=True); time.sleep(120)' >"$work/pty" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/pty" ] && break; sleep 0.1; done
# COM12 on the same pty: a port numbered 10 or above, named as Windows knows it. COM5 on a
# file: the one kind of port whose sharing Wine keeps, so that another program can hold it.
: >"$work/com5"
wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$(cat "$work/pty")" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$work/com5" /f >/dev/null 2>&1
qv_wine_com1 "$(cat "$work/pty")"
out=$(win -d COM1)
check "COM1 on a pty: status 0 ($out)" "$(status)" "0"
out=$(win -d COM12)
check "COM12 typed bare: a note naming \\\\.\\COM12, status 0" \
  "$(has "$out" "$(said 'use qvset with \\.\COM12' '用 qvset 并写作 \\.\COM12')") $(status)" "1 0"
out=$(win -d '\\.\COM12')
check "\\\\.\\COM12: no note, status 0" "$(has "$out" '\\.\COM12,') $(status)" "0 0"
# A printer queue printing to LPT2 and COM1, with no job: a note that it prints to COM1 too, status 0.
(cd "$QV_WINDOWS_DIR/tests" && QV_ADD_QUEUE=收据 QV_QUEUE_PORT=LPT2:,COM1: wine "$tests" \
  --gtest_filter='Win32Doctor.AddQueue' >"$work/queue.out" 2>&1) && queue=收据
check "a queue on COM1 added" "$queue" "收据"
out=$(win -d COM1)
check "a queue on COM1: a note, status 0" \
  "$(has "$out" "$(said "note (holders): the printer queue '收据' also prints to COM1" "提示（占用）：打印队列“收据”也向 COM1 打印")") $(status)" "1 0"
check "a queue on COM1: the fix opens it" "$(has "$out" 'PrintUIEntry /o /n "收据"')" "1"
(cd "$QV_WINDOWS_DIR/tests" && QV_ADD_QUEUE=$queue wine "$tests" --gtest_filter='Win32Doctor.AddQueue' \
  >"$work/queue-gone.out" 2>&1) && queue=
out=$(win -d COM1)
check "the queue removed: no note" "$(has "$out" "收据") $(status)" "0 0"
(cd "$QV_WINDOWS_DIR/tests" && QV_COM1_PTY=1 QV_HELD_PORT=COM5 timeout 60 wine "$tests" --gtest_filter='Win32Doctor.*' \
  >"$work/gtest.out" 2>&1)
result=$?
check "in-process tests under Wine, COM1 on a pty, COM5 held ($(grep -E 'FAILED|PASSED' "$work/gtest.out" | tr -d '\r' | head -3))" \
  "$result" "0"

# Another program holds COM5 (opened without sharing): a problem naming that, status 1.
(cd "$QV_WINDOWS_DIR/tests" && QV_HOLD_PORT=COM5 QV_HOLD_SECONDS=6 wine "$tests" --gtest_filter='Win32Doctor.HoldPort' \
  >"$work/holder.out" 2>&1) &
holder=$!
for _ in $(seq 100); do grep -q 'holding COM5' "$work/holder.out" 2>/dev/null && break; sleep 0.1; done
out=$(win -d COM5)
check "COM5 held by another program: status 1" "$(status)" "1"
check "COM5 held by another program: says so" \
  "$(has "$out" "$(said "problem (holders): another program has COM5 open" "问题（占用）：另一个程序打开了 COM5")")" "1"
wait "$holder"
out=$(win -d COM5)
check "COM5 let go: status 0 again" "$(status)" "0"
check "nothing was written to the port" "$(stat -c %s "$work/com5")" "0"
# No USB printer (the host has no /dev/usb/lp* either): a problem, status 1.
if ls /dev/usb/lp* >/dev/null 2>&1; then
  echo "note: /dev/usb/lp* exists on this host; -d usb without a printer not checked"
else
  out=$(win -d usb)
  check "-d usb without a printer: status 1" "$(status)" "1"
  check "-d usb without a printer: says so" \
    "$(has "$out" "$(said "problem (exists): no USB printer interface present" "问题（存在）：未找到USB打印机接口")")" "1"
fi
finish
