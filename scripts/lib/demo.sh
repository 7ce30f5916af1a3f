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

# How a model's panel is reached and the button the demo presses, all from the
# registry as qvset tells it (models --json, settings --json); nothing here names a model.
# Sets QV_PANEL_OPEN: the menu-bar position (the Right presses after F10: 端口选择 comes
# first, then the bar's panels in the registry's order) or "system N" (the N-th item from
# the end of the system menu, which ends with the models' items in the registry's order);
# QV_PANEL_MENU: the system-menu item's caption, empty for the menu bar; QV_PANEL_KEY,
# QV_PANEL_CAPTION: the model's first fixed setting that is not a factory reset, and its
# button's caption. Fails, saying why, for a model qvset does not list.
qv_panel_of() {  # model
  local got
  got=$(python3 - "$1" "$("$QV_QVSET" models --json)" "$("$QV_QVSET" settings "$1" --json 2>/dev/null)" <<'PY' 2>&1
import json, sys
key, models, settings = sys.argv[1], json.loads(sys.argv[2])["models"], sys.argv[3]
found = [m for m in models if m["key"] == key]
if not found:
    sys.exit("unknown model '%s' (one of: %s)" % (key, " ".join(m["key"] for m in models)))
panels = [(m["key"], i, p["menu"]) for m in models for i, p in enumerate(m["panels"])]
first = found[0]["panels"][0]
if first["menu"] == "bar":
    route = str(1 + [k for k, i, menu in panels if menu == "bar"].index(key))
else:
    system = [(k, i) for k, i, menu in panels if menu == "system"]
    route = "system %d" % (len(system) - system.index((key, 0)))
fixed = [s for s in json.loads(settings)["settings"]
         if not s["values"] and not s["measured"] and not s["setting"].startswith("factory-reset")]
if not fixed:
    sys.exit("no fixed setting of %s for the demo to press" % key)
print("\x1f".join([route, first.get("caption", ""), fixed[0]["setting"], fixed[0]["caption"]]))
PY
) || { echo "$got" >&2; return 1; }
  IFS=$'\x1f' read -r QV_PANEL_OPEN QV_PANEL_MENU QV_PANEL_KEY QV_PANEL_CAPTION <<<"$got"
}

# Says in words how a person opens the model's panel.
qv_panel_how() {  # model
  qv_panel_of "$1" || return 1
  case $QV_PANEL_OPEN in
    system*) echo "system menu (the window icon, or Alt+Space): \"$QV_PANEL_MENU\"" ;;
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

# The id of the button captioned $2 in the dialog titled $1, as qvpost controls lists it.
qv_button_id() {  # dialog title, caption
  local controls
  for _ in 1 2; do  # a second Wine process may not read the dialog the first time
    controls=$(wine "$QV_POST" controls "$1") && break
    sleep 1
  done
  controls=${controls//$'\r'/}
  python3 - "$2" "$controls" <<'PY'
import re, sys
for line in sys.argv[2].splitlines():
    m = re.match(r'(-?\d+) Button \S+ \S+ "(.*)"$', line)
    if m and re.sub(r'\\(.)', r'\1', m.group(2)) == sys.argv[1]:
        print(m.group(1))
        sys.exit(0)
sys.exit(1)
PY
}

# Opens the model's panel (menu bar by keyboard, or the system menu), chooses the
# interface (1086 串口, 1109 USB口) answering its question, presses the model's demo
# button, takes a screenshot to $1, closes the panel and the program. Sets
# QV_PANEL_TITLE to the panel's title as the program shows it.
qv_demo() {  # screenshot [model] [interface id]
  local model=${2:-rx42} interface=${3:-1086} main panel button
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
  QV_PANEL_TITLE=$(wine "$QV_POST" title | tr -d '\r')
  [ -n "$QV_PANEL_TITLE" ] || { echo "the panel of '$model' did not open" >&2; return 1; }
  panel=$(qv_wait_window "$QV_PANEL_TITLE") || return 1
  sleep 0.5
  button=$(qv_button_id "$QV_PANEL_TITLE" "$QV_PANEL_CAPTION") ||
    { echo "no button '$QV_PANEL_CAPTION' in '$QV_PANEL_TITLE'" >&2; return 1; }
  qv_click "$QV_PANEL_TITLE" "$interface" || return 1
  qv_wait_window '接口提示' >/dev/null || return 1
  xdotool key Return; sleep 0.5
  qv_click "$QV_PANEL_TITLE" "$button" || return 1
  sleep 0.5
  import -window "$panel" "$1" 2>/dev/null
  qv_click "$QV_PANEL_TITLE" 1; sleep 0.5
  xdotool windowfocus --sync "$main"; xdotool key Escape
}
