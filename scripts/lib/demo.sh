# The virtual printer and the scripted demo that scripts/run and the end-to-end test share.
# shellcheck shell=bash

QV_QVSET=$QV_BUILD/native/src/cli/qvset
QV_EXE=$QV_BUILD/windows/qvsetup.exe
QV_POST=$QV_BUILD/windows/tests/qvpost.exe

# Starts "qvset emulate -m MODEL" on a pty linked at $2; its decoded lines go to $3.
qv_start_printer() {  # model link log
  rm -f "$2"
  "$QV_QVSET" emulate -m "$1" --link "$2" >"$3" 2>"$3.err" &
  QV_PRINTER_PID=$!
  for _ in $(seq 50); do [ -L "$2" ] && break; sleep 0.1; done
  [ -L "$2" ] || { cat "$3.err" >&2; return 1; }
  qv_wine_com1 "$(readlink "$2")"
}

# Ends the virtual printer: it prints its settings table on the way out.
qv_stop_printer() {
  [ -n "${QV_PRINTER_PID:-}" ] || return 0
  kill -INT "$QV_PRINTER_PID" 2>/dev/null
  wait "$QV_PRINTER_PID" 2>/dev/null
  QV_PRINTER_PID=
}

qv_wait_window() {  # title -> X window id, or failure after 15 s
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

qv_click() {  # dialog title, control id: a mouse click at the control's centre
  local xy; xy=$(wine "$QV_POST" center "$1" "$2" | tr -d '\r') || return 1
  xdotool mousemove $xy click 1
}

# Opens "打印机设置", chooses "串口" (answering its question), presses
# "57mm有效纸宽", takes a screenshot to $1, closes the panel and the program.
qv_demo() {  # screenshot
  local main panel
  main=$(qv_wait_window '专用设置程序  -V1.1') || return 1
  xdotool windowfocus --sync "$main"; sleep 0.3
  xdotool key F10; sleep 0.2; xdotool key Right; sleep 0.1; xdotool key Return
  panel=$(qv_wait_window 'RX-42设置') || return 1
  sleep 0.5
  qv_click 'RX-42设置' 1086 || return 1
  qv_wait_window '接口提示' >/dev/null || return 1
  xdotool key Return; sleep 0.5
  qv_click 'RX-42设置' 1029 || return 1
  sleep 0.5
  import -window "$panel" "$1" 2>/dev/null
  qv_click 'RX-42设置' 1; sleep 0.5
  xdotool windowfocus --sync "$main"; xdotool key Escape
}
