#!/usr/bin/env bash
# qvsetup.exe under Wine with COM1 on the virtual printer's pty: choose "串口",
# press "57mm有效纸宽", and the printer decodes exactly that command.
set -u
. "$(dirname "$0")/../../scripts/lib/common.sh"
. "$(dirname "$0")/../../scripts/lib/demo.sh"
cd "$QV_ROOT"
qv_start_display; qv_start_wine
mkdir -p build/e2e
trap 'qv_stop_printer; qv_wine_com1 /dev/null; qv_stop_wine' EXIT

passed=0 failed=0
check() { if [ "$2" = "$3" ]; then passed=$((passed+1)); echo "ok: $1"; else failed=$((failed+1)); echo "FAIL: $1: got '$2', want '$3'"; fi; }

qv_start_printer rx42 build/e2e/printer build/e2e/printer.log
check "virtual printer started" "$?" "0"
(cd build/e2e && wine "$QV_EXE") &
qv_demo build/screens/rx42-demo.png
check "demo driven to the end" "$?" "0"
sleep 0.5
qv_stop_printer
cat build/e2e/printer.log
check "the press arrived as one command" "$(grep -c $'\t1B 7C 77 00 05 01\tpaper-width=57mm' build/e2e/printer.log)" "1"
check "nothing unknown" "$(grep -c 'unknown' build/e2e/printer.log)" "0"
check "the printer keeps 57 mm" "$(sed -n '/^# settings/,$p' build/e2e/printer.log | grep -c '^paper-width=57mm$')" "1"
echo "$passed passed, $failed failed"
