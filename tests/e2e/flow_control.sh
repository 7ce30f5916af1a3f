#!/usr/bin/env bash
# qvsetup.exe under Wine with COM1 on a pty, pressed with the mouse: a line
# held by flow control (the reader sends XOFF, IXON on) makes a press give up
# after 3 s plus twice its wire time, with "数据发送失败,请检查打印机连接" shown
# once per press and nothing of it sent; once released, presses go through
# whole. Then ports with no device behind them: each press tells its failure
# once. Prints each held press's time, for scripts/bench too.
#   QV_WINDOWS_BUILD=DIR picks the build to run (default build/windows).
set -u
. "$(dirname "$0")/lib/harness.sh"
win=$QV_WINDOWS_DIR
qv_start_display; qv_start_wine
out=$(mktemp -d)
reader=
cleanup() {
  touch "$out/done"
  [ -n "$reader" ] && wait "$reader" 2>/dev/null
  qv_wine_com1 /dev/null
  rm -rf "$out"
  qv_stop_wine
}
trap cleanup EXIT

post() { wine "$win/tests/qvpost.exe" "$@" | tr -d '\r'; }
visible() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
boxes() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null | wc -l; }
received() { cat "$out/bytes" 2>/dev/null | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# The reader: a raw line with IXON, XOFF and XON on request, every byte kept.
/usr/bin/python3 - "$out" <<'PY' &
import os, sys, termios, select
out = sys.argv[1]
master, slave = os.openpty()
a = termios.tcgetattr(slave)
a[0], a[1], a[3] = termios.IXON, 0, 0
a[2] = (a[2] & ~termios.CSIZE) | termios.CS8 | termios.CREAD
termios.tcsetattr(slave, termios.TCSANOW, a)
open(out + "/path", "w").write(os.ttyname(slave))
data = open(out + "/bytes", "wb", buffering=0)
while not os.path.exists(out + "/done"):
    for request, byte in (("hold", b"\x13"), ("release", b"\x11")):
        if os.path.exists(out + "/" + request):
            os.write(master, byte)
            os.remove(out + "/" + request)
    if select.select([master], [], [], 0.01)[0]:
        data.write(os.read(master, 4096))
PY
reader=$!
for _ in $(seq 50); do [ -s "$out/path" ] && break; sleep 0.1; done
qv_wine_com1 "$(cat "$out/path")"

panel='RX77设置程序 '
start_panel() {  # qvsetup with the RX77 panel open on the serial interface
  (cd "$out" && wine "$win/qvsetup.exe" >/dev/null 2>&1 &)
  wait_window '专用设置程序  -V1.1' >/dev/null || return 1
  post command 40065
  wait_window "$panel" >/dev/null || return 1
  post dialog "$panel" 1086  # 串口
  wait_window '接口提示' >/dev/null || return 1
  post dialog '接口提示' 1
  sleep 0.5
}
stop_panel() {
  post dialog "$panel" 1
  sleep 0.3
  local main; main=$(visible '专用设置程序  -V1.1')
  [ -n "$main" ] && xdotool windowfocus --sync "$main" key Escape
  sleep 0.5
}
press_margin() { xdotool mousemove $margin click 1; }  # 左边距 with its field at 10.00

start_panel || { fail "the RX77 panel did not open"; finish; }
margin=$(post center "$panel" 1103)
whole='1b 7c 77 00 a0 1b 00 1b 7c 77 00 a0 1c 8d'
press_margin; sleep 0.5
check "a press on the free line writes its four strings" "$(received)" "$whole"

# Held: each press waits out its bound, shows the failure once, sends nothing.
touch "$out/hold"; sleep 0.3
bound=3.0125  # 3 s plus twice the 6.25 ms of the first string's 6 bytes at 9600 baud
for n in 1 2; do
  start=$EPOCHREALTIME
  press_margin
  for _ in $(seq 1000); do [ "$(boxes)" -gt 0 ] && break; sleep 0.005; done
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  echo "held press $n: the failure shown after $seconds s (bound $bound s)"
  # Seeing the box from outside takes a little: 0.5 s is allowed for that.
  check "held press $n gives up within the bound" \
    "$(awk -v s="$seconds" -v b="$bound" 'BEGIN { print (s >= 2.9 && s <= b + 0.5) ? "yes" : "no (" s " s)" }')" "yes"
  check "held press $n: the message" "$(post text Error 65535)" "数据发送失败,请检查打印机连接"
  post dialog Error 1; sleep 1
  check "held press $n: shown once" "$(boxes)" "0"
done
touch "$out/release"; sleep 0.5
check "nothing of the held presses was sent" "$(received)" "$whole"
press_margin; sleep 0.5
check "released, a press goes through whole" "$(received)" "$whole $whole"
stop_panel

# No device behind the ports. Wine opens COM1 all the same and fails its
# writes: the write failure, once per press. LPT1 with no port fails to open:
# "SetCommTimeout error" at the selection and at every press.
qv_wine_com1 /dev/qv-no-such-tty
wine reg delete 'HKLM\Software\Wine\Ports' /v LPT1 /f >/dev/null 2>&1
(cd "$out" && wine "$win/qvsetup.exe" >/dev/null 2>&1 &)
wait_window '专用设置程序  -V1.1' >/dev/null
post command 40065; wait_window "$panel" >/dev/null
margin=$(post center "$panel" 1103)
failing_presses() {  # what message
  for n in 1 2; do
    press_margin
    wait_window Error 5 >/dev/null
    check "$1, press $n: the message" "$(post text Error 65535)" "$2"
    post dialog Error 1; sleep 1
    check "$1, press $n: shown once" "$(boxes)" "0"
  done
}
post dialog "$panel" 1086; wait_window '接口提示' >/dev/null; post dialog '接口提示' 1; sleep 1
check "COM1 on no device: the selection shows nothing" "$(boxes)" "0"
failing_presses "COM1 on no device" "数据发送失败,请检查打印机连接"
post dialog "$panel" 1085; wait_window '接口提示'; post dialog '接口提示' 1
wait_window Error 3 >/dev/null
check "LPT1 with no port: the selection tells the failed open" "$(post text Error 65535)" "SetCommTimeout error"
post dialog Error 1; sleep 1
failing_presses "LPT1 with no port" "SetCommTimeout error"
stop_panel
finish
