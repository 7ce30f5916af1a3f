#!/usr/bin/env bash
# The Linux desktop program as a user meets it: the qvsetup launcher, laid out as its package
# installs it, starts qvsetup.exe in a prefix of its own (set up by the launcher, nothing added)
# under a real window manager, openbox. The system menu is the only way to the RX-41, RX61,
# RX-23/24 and RX77 panels, both wizards, both profile items and 诊断端口…; each is opened by the two
# routes the guide and man qvsetup give: a click on the icon of the title bar, which Wine draws,
# and the keys F10, Left, Down. The menu bar's items by mouse too. Screenshots of the open menu
# and of every window reached: build/screens/wm-*.png.
set -u
. "$(dirname "$0")/lib/harness.sh"
command -v openbox >/dev/null || skip_rest "openbox is not installed"
need_tool "$QV_EXE"
need_tool "$QV_POST"
work=$QV_BUILD/e2e-wm
screens=$QV_BUILD/screens
rm -rf "$work"
mkdir -p "$work/usr/bin" "$work/usr/share/qvsetup" "$work/usr/lib/qvsetup" "$work/home" "$screens"
install -m 755 packaging/desktop/qvsetup "$work/usr/bin/"
cp scripts/lib/prefix.sh "$work/usr/share/qvsetup/"
cp "$QV_EXE" "$work/usr/lib/qvsetup/"

qv_start_display
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
export WINEPREFIX=$XDG_DATA_HOME/qvsetup/wine  # the launcher's own
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
cleanup() {
  wineserver -k >/dev/null 2>&1
  kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
  qv_stop_wine
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then ok "openbox runs"; else
  fail "openbox runs: $(cat "$work/openbox.log")"; fi

post() { wine "$QV_POST" "$@" 2>/dev/null | tr -d '\r'; }
gone() {  # title: whether no window has it within 3 s
  for _ in $(seq 30); do xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0; sleep 0.1; done
  return 1
}
shot() { import -window "$1" "$screens/wm-$2.png" 2>/dev/null; }

# The first start sets the prefix up (about half a minute), as a user's does.
(cd "$HOME" && "$work/usr/bin/qvsetup" >"$work/launcher.log" 2>&1; echo $? >"$work/exit") &
main=$(wait_window '专用设置程序  -V1.1' 120) && ok "the launcher starts the program" ||
  { fail "the launcher starts the program: $(cat "$work/launcher.log")"; finish; }
check "the window manager manages the main window" \
  "$(xprop -root _NET_CLIENT_LIST | grep -ciw "$(printf '0x%x' "$main")")" 1
# (Alt+Space stays the window manager's: openbox binds it, whoever draws the title bar.)
check "the launcher's prefix has Wine draw the title bar" \
  "$(grep -c '^"Decorated"="N"' "$WINEPREFIX/user.reg")" 1
sleep 1

# The open system menu: the program's visible window that has no title. Wine keeps one such
# window and shows it again for each menu.
geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ { printf "%s ", $2 } END { print "" }'; }
menu_window() {  # -> "X Y W H" of the open menu, or nothing after 3 s
  local w
  for _ in $(seq 30); do
    for w in $(xdotool search --onlyvisible --classname qvsetup.exe 2>/dev/null); do
      [ "$w" != "$main" ] && [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] && { geometry "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
no_menu() { for _ in $(seq 30); do menu_window >/dev/null 2>&1 || return 0; done; }
# The N-th item from the end of the open menu (Up from the first item wraps to the last).
choose_by_keys() { for _ in $(seq "$1"); do xdotool key Up; sleep 0.05; done; xdotool key Return; }
open_by_mouse() {  # N [SCREENSHOT]: the menu opened by the icon, the N-th item from the end clicked
  local x y w h
  no_menu; xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.3
  read -r x y _ _ < <(geometry "$main")
  xdotool mousemove $((x + 12)) $((y + 12)) click 1
  read -r x y w h < <(menu_window) || return 1
  [ -z "${2:-}" ] || { sleep 0.3; import -window root -crop 700x500+$((x - 30))+$((y - 50)) "$screens/wm-$2.png" 2>/dev/null; }
  # Items are 18 pixels high; a separator (9) stands between the panels and the session's items
  # (诊断端口… 7th from the end, then the profile items).
  local item_y=$((y + h - 13 - 18 * ($1 - 1)))
  [ "$1" -ge 7 ] && item_y=$((item_y - 9))
  xdotool mousemove $((x + 60)) "$item_y" click 1
}
open_by_keys() {  # N [SCREENSHOT]: the menu opened by F10, Left, Down, the N-th item from the end chosen
  local x y
  no_menu; xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.3
  xdotool key F10; sleep 0.3; xdotool key Left; sleep 0.3; xdotool key Down
  read -r x y _ _ < <(menu_window) || return 1
  [ -z "${2:-}" ] || { sleep 0.3; import -window root -crop 700x500+$((x - 30))+$((y - 50)) "$screens/wm-$2.png" 2>/dev/null; }
  choose_by_keys "$1"
}

# One press that reached a printer (a file standing for the parallel port), so that saving
# opens its file dialog.
click() { local xy; xy=$(post center "$1" "$2") && xdotool mousemove $xy click 1; }
post command 40011
if wait_window '端口选择' >/dev/null; then post settext '端口选择' 40010 wm.bin; post dialog '端口选择' 1; gone '端口选择'; fi
post command 40070
if wait_window 'RX-42设置' >/dev/null; then
  click 'RX-42设置' 1085
  if b=$(wait_window '接口提示'); then xdotool windowactivate --sync "$b" 2>/dev/null; xdotool key Return; gone '接口提示'; fi
  click 'RX-42设置' 1031; sleep 0.5; post dialog 'RX-42设置' 1; gone 'RX-42设置'
fi
check "a press reached the file standing for the printer" "$(stat -c %s "$HOME/wm.bin" 2>/dev/null)" 6

# Every item of the system menu by both routes: N from the end, the window it opens, the
# button that closes it (2: a file dialog's Cancel).
# Typed out from the documents on purpose, as in gui.sh: what the registry is held to.
for entry in '6|RX-41设置|rx41|1' '5|RX61/61C设置|rx61|1' '4|RX-23/RX24设置|rx23|1' \
             '3|RX77设置程序 |rx77|1' '2|RX77设置程序 |rx77-two-page|1' '1|RX77设置程序 |rx77-one-page|1' \
             '7|诊断端口|doctor|2' '8|应用配置文件|open-profile|2' '9|保存配置文件|save-profile|2'; do
  IFS='|' read -r n title name close <<<"$entry"
  for route in mouse keys; do
    if ! "open_by_$route" "$n" "$([ "$n" = 6 ] && echo "system-menu-$route")"; then
      fail "$name by $route: the system menu opens"; continue
    fi
    if d=$(wait_window "$title"); then
      sleep 0.7
      # The three RX77 dialogs share a title: the caption of their button 1024 tells them apart.
      case $name in
        rx77) want='孔纸页长无效' ;;
        rx77-two-page) want='第4步:点此按钮,调整为期望格式' ;;
        rx77-one-page) want='第3步:点此按钮,调整为期望格式' ;;
        *) want= ;;
      esac
      if [ -z "$want" ] || [ "$(post text "$title" 1024)" = "$want" ]; then
        ok "$name by $route: '$title' opens"
      else
        fail "$name by $route: '$title' opens, but another of that title ($(post text "$title" 1024))"
      fi
      shot "$d" "$name-$route"
      if [ "$name-$route" = save-profile-mouse ]; then
        # Nothing saved or applied before: a bare name is saved in Documents, not in the
        # launcher's folder. The file is written once the dialog has gone, so it may come
        # a moment after.
        saved() { compgen -G "$WINEPREFIX/drive_c/users/*/Documents/门店.profile" >/dev/null; }
        post settext "$title" 1148 门店; post dialog "$title" 1; gone "$title"
        for _ in $(seq 50); do saved && break; sleep 0.1; done
        if saved; then
          ok "$name: a bare name is saved in Documents"
        else
          fail "$name: a bare name is saved in Documents (found: $(find -L "$HOME" -name 门店.profile 2>/dev/null | tr '\n' ' '))"
        fi
        continue
      fi
      post dialog "$title" "$close"
      gone "$title" && ok "$name by $route: closed again" || fail "$name by $route: closed again"
    else
      fail "$name by $route: '$title' opens"
    fi
  done
done

# The menu bar's items by mouse, as on any desktop.
read -r mx my _ _ < <(geometry "$main")
for entry in '34|端口选择|ports|2' '100|RX-42设置|rx42|1' '160|关于设置程序 |about|1'; do
  IFS='|' read -r dx title name close <<<"$entry"
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.2
  xdotool mousemove $((mx + dx)) $((my + 32)) click 1
  if d=$(wait_window "$title"); then
    ok "menu bar: '$title' opens by mouse"; sleep 0.7; shot "$d" "$name"
    post dialog "$title" "$close"; gone "$title" || xdotool key Escape
  else
    fail "menu bar: '$title' opens by mouse"
  fi
done
shot "$main" main

# Alt+F4 ends the program, which ends the launcher with its status.
xdotool windowactivate --sync "$main" 2>/dev/null; xdotool key alt+F4
for _ in $(seq 100); do [ -s "$work/exit" ] && break; sleep 0.1; done
check "the program ends, and the launcher with it" "$(cat "$work/exit" 2>/dev/null)" 0
finish
