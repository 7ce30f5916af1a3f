#!/usr/bin/env bash
# The Win32 serial back end under Wine with COM1 on a pty: the line settings
# reach the pty, flow control is set when asked and kept otherwise, and the
# bytes arrive intact (00, 11, 13, FF, LF, CR included).
set -u
. "$(dirname "$0")/lib/harness.sh"
qv_start_display; qv_start_wine
out=$(mktemp -d)
trap 'kill $reader 2>/dev/null; qv_wine_com1 /dev/null; rm -rf "$out"; qv_stop_wine' EXIT

# The reader holds the pty, then reports the line settings and the bytes it got.
/usr/bin/python3 - "$out" <<'PY' &
import os, sys, termios, time, select, tty
out = sys.argv[1]
master, slave = os.openpty()
tty.setraw(master)
open(out + "/path", "w").write(os.ttyname(slave))
data = b""; attrs = None; deadline = time.time() + 60
def line(attrs):
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = attrs
    size = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parity = "n" if not cflag & termios.PARENB else ("o" if cflag & termios.PARODD else "e")
    stop = 2 if cflag & termios.CSTOPB else 1
    speed = {termios.B9600: 9600, termios.B19200: 19200, termios.B38400: 38400}.get(ospeed, ospeed)
    return f"{speed} {size}{parity}{stop}\n"
while time.time() < deadline and not os.path.exists(out + "/done"):
    r, _, _ = select.select([master], [], [], 0.1)
    if r:
        data += os.read(master, 4096)
        if attrs is None:  # the line as the bytes came, before anything else opens the port
            attrs = termios.tcgetattr(slave)
            open(out + "/line", "w").write(line(attrs))
while True:
    r, _, _ = select.select([master], [], [], 0.2)
    if not r: break
    data += os.read(master, 4096)
open(out + "/bytes", "wb").write(data)
PY
reader=$!
for _ in $(seq 50); do [ -s "$out/path" ] && break; sleep 0.1; done
qv_wine_com1 "$(cat "$out/path")"


(cd "$QV_WINDOWS_DIR/tests" && QV_COM1_PTY=1 timeout 60 wine ./win32_tests.exe --gtest_filter='Win32Device.SerialLineSettings*')
check "in-process test under Wine: line settings" "$?" "0"
# The flow control test opens the port with other settings: only once the reader has the line.
for _ in $(seq 50); do [ -s "$out/line" ] && break; sleep 0.1; done
(cd "$QV_WINDOWS_DIR/tests" && QV_COM1_PTY=1 timeout 60 wine ./win32_tests.exe --gtest_filter='Win32Device.SerialLineFlow*')
check "in-process test under Wine: flow control" "$?" "0"
touch "$out/done"; wait $reader
check "bytes on the pty" "$(od -An -tx1 "$out/bytes" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')" "1b 7c 77 00 05 01 00 11 13 ff 0a 0d"
check "line settings on the pty" "$(cat "$out/line" 2>/dev/null)" "19200 8n2"
finish
