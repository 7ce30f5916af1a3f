# The virtual printer and the scripted demo that scripts/run and the end-to-end test share.
# shellcheck shell=bash

# The programs are named in common.sh: QV_QVSET, QV_EXE, QV_POST.

# Starts "qvset emulate -m MODEL" on a pty linked at $2; its decoded lines go to $3.
# Wine's COM1 is pointed at the pty unless the fourth argument is "no-com1".
qv_start_printer() {  # model link log [no-com1]
  rm -f "$2"
  "$QV_QVSET" emulate -m "$1" --link "$2" >"$3" 2>"$3.err" &
  QV_PRINTER_PID=$!
  for _ in $(seq 50); do [ -L "$2" ] && break; sleep 0.1; done
  [ -L "$2" ] || { cat "$3.err" >&2; return 1; }
  [ "${4:-}" = no-com1 ] || qv_wine_com1 "$(readlink "$2")"
}

# How each model's panel is reached and the button the demo presses:
# model|dialog title|menu bar position or "system N" (N-th system-menu item from the end)|button id|decoded key|button caption
QV_PANELS=(
  'rx42|RX-42设置|1|1029|paper-width=57mm|57mm有效纸宽'
  'rx41|RX-41设置|system 6|1029|paper-width=57mm|57mm有效纸宽'
  'rx61|RX61/61C设置|system 5|1028|paper-width=57mm|57mm纸宽'
  'rx23|RX-23/RX24设置|system 4|1024|paper-width=48mm|RX-23(48mm)'
  'rx77|RX77设置程序 |system 3|1028|print-speed=fast|快速打印'
)

# Sets QV_PANEL_TITLE, QV_PANEL_OPEN, QV_PANEL_BUTTON, QV_PANEL_KEY, QV_PANEL_CAPTION for a model.
qv_panel_of() {  # model
  local entry m
  for entry in "${QV_PANELS[@]}"; do
    IFS='|' read -r m QV_PANEL_TITLE QV_PANEL_OPEN QV_PANEL_BUTTON QV_PANEL_KEY QV_PANEL_CAPTION <<<"$entry"
    [ "$m" = "$1" ] && return 0
  done
  return 1
}

# Says in words how a person opens the model's panel.
qv_panel_how() {  # model
  qv_panel_of "$1" || return 1
  local title=${QV_PANEL_TITLE% }
  case $QV_PANEL_OPEN in
    system*) echo "system menu (the window icon, or Alt+Space): \"$title\"" ;;
    *) echo "menu bar: \"打印机设置\"" ;;
  esac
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

# Opens the model's panel (menu bar by keyboard, or the system menu), chooses the
# interface (1086 串口, 1109 USB口) answering its question, presses the model's demo
# button, takes a screenshot to $1, closes the panel and the program.
qv_demo() {  # screenshot [model] [interface id]
  local model=${2:-rx42} interface=${3:-1086} main panel
  qv_panel_of "$model" || { echo "no demo for model '$model'" >&2; return 1; }
  main=$(qv_wait_window '专用设置程序  -V1.1') || return 1
  xdotool windowfocus --sync "$main"; sleep 0.3
  case $QV_PANEL_OPEN in
    system*) wine "$QV_POST" sysmenu "${QV_PANEL_OPEN#system }" ;;
    *)
      xdotool key F10; sleep 0.2
      for _ in $(seq "$QV_PANEL_OPEN"); do xdotool key Right; sleep 0.1; done
      xdotool key Return ;;
  esac
  panel=$(qv_wait_window "$QV_PANEL_TITLE") || return 1
  sleep 0.5
  qv_click "$QV_PANEL_TITLE" "$interface" || return 1
  qv_wait_window '接口提示' >/dev/null || return 1
  xdotool key Return; sleep 0.5
  qv_click "$QV_PANEL_TITLE" "$QV_PANEL_BUTTON" || return 1
  sleep 0.5
  import -window "$panel" "$1" 2>/dev/null
  qv_click "$QV_PANEL_TITLE" 1; sleep 0.5
  xdotool windowfocus --sync "$main"; xdotool key Escape
}
