#!/usr/bin/env bash
# qvsetup.exe under Wine with a USB printer of the Linux host: /dev/usb/lp0 is
# made a link to the virtual printer's pty, the RX-42 panel chooses "USB口" and
# presses "57mm有效纸宽", and the printer decodes exactly that command. Wine's
# COM1 is not pointed at the printer, so only the USB path can deliver.
set -u
. "$(dirname "$0")/lib/harness.sh"
. "$(dirname "$0")/../../scripts/lib/demo.sh"

# Never touch a real printer: any /dev/usb/lp* present means this host has one.
[ "$(id -u)" -eq 0 ] || skip_rest "making /dev/usb/lp0 needs root"
existing=$(ls -d /dev/usb/lp* 2>/dev/null | head -1)
[ -z "$existing" ] || skip_rest "$existing exists on this host; a real printer is not replaced by a test link"

made_folder=0 link=/dev/usb/lp0 pty=
cleanup() {
  qv_stop_printer
  # Only the link this test made goes, and the folder only if the test made it.
  if [ -n "$pty" ] && [ -L "$link" ] && [ "$(readlink "$link")" = "$pty" ]; then rm -f "$link"; fi
  [ "$made_folder" -eq 1 ] && rmdir /dev/usb 2>/dev/null
  qv_stop_wine
}
trap cleanup EXIT
if [ ! -d /dev/usb ]; then mkdir /dev/usb || skip_rest "cannot make /dev/usb"; made_folder=1; fi

qv_start_display; qv_start_wine
mkdir -p build/e2e build/screens
qv_start_printer rx42 build/e2e/usb-printer build/e2e/usb-printer.log no-com1
check "virtual printer started" "$?" "0"
pty=$(readlink build/e2e/usb-printer)
ln -s "$pty" "$link"
check "$link links to the printer's pty" "$(readlink "$link")" "$pty"

(cd build/e2e && wine "$QV_EXE") &
program=$!
qv_demo build/screens/rx42-usb-demo.png rx42 1109
check "demo with USB口 driven to the end" "$?" "0"
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
sleep 0.3
qv_stop_printer
cat build/e2e/usb-printer.log
# The demo's press (qv_demo's QV_PANEL_KEY), in the bytes qvset shows for it.
bytes=$("$QV_QVSET" show rx42 "$QV_PANEL_KEY" | paste -sd ' ')
check "the press arrived through USB as one command ($QV_PANEL_KEY: $bytes)" \
  "$(grep -cF $'\t'"$bytes"$'\t'"$QV_PANEL_KEY"$'\t' build/e2e/usb-printer.log)" "1"
check "nothing unknown" "$(grep -c 'unknown' build/e2e/usb-printer.log)" "0"
finish
