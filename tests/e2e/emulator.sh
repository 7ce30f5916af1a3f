#!/usr/bin/env bash
# qvsetup.exe under Wine with COM1 on the virtual printer's pty: for each model,
# open its panel, choose "串口", press one button, and the printer decodes
# exactly that command.
set -u
. "$(dirname "$0")/lib/harness.sh"
. "$(dirname "$0")/../../scripts/lib/demo.sh"
qv_start_display; qv_start_wine
mkdir -p build/e2e
trap 'qv_stop_printer; qv_wine_com1 /dev/null; qv_stop_wine' EXIT


# Every model qvset lists, its panel reached as a person would (the menu bar or the system menu).
models=$("$QV_QVSET" models | awk '{ print $1 }')
check_that "qvset lists models" test -n "$models"
for model in $models; do
  qv_panel_of "$model"
  check "$model: its panel's route and a fixed setting to press" "$?" "0"
  qv_start_printer "$model" build/e2e/printer build/e2e/printer.log
  check "$model: virtual printer started" "$?" "0"
  (cd build/e2e && wine "$QV_EXE") &
  program=$!
  qv_demo "build/screens/$model-demo.png" "$model"
  check "$model: demo driven to the end" "$?" "0"
  # The program has ended before the printer is stopped (or is ended, if the demo broke off).
  for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$program" 2>/dev/null && { wineserver -k >/dev/null 2>&1; wineserver -w; wineserver -p >/dev/null 2>&1; }
  qv_stop_printer
  cat build/e2e/printer.log
  check "$model: the press arrived as one command" "$(grep -cF $'\t'"$QV_PANEL_KEY"$'\t' build/e2e/printer.log)" "1"
  check "$model: nothing unknown" "$(grep -c 'unknown' build/e2e/printer.log)" "0"
  check "$model: the printer keeps $QV_PANEL_KEY" "$(sed -n '/^# settings/,$p' build/e2e/printer.log | grep -c "^$QV_PANEL_KEY\$")" "1"
done
finish
