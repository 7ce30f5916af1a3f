#!/usr/bin/env bash
# qvsetup.exe under Wine on a private X server, driven from outside as a person
# would: the menu by keyboard, buttons by mouse. Saves a screenshot of the main
# window and of every dialog under build/screens/, and each dialog's controls
# (qvpost controls: ids, classes, rectangles in dialog units, texts) under
# build/controls/. The controls must equal tests/e2e/controls/NAME.txt: a moved,
# renamed, added or lost control fails, a new font does not. scripts/guide-images
# refreshes those files with the pictures when a dialog has changed on purpose.
set -u
. "$(dirname "$0")/lib/harness.sh"
qv_start_display; qv_start_wine
trap qv_stop_wine EXIT
screens=$QV_BUILD/screens
controls_got=$QV_BUILD/controls controls_want=tests/e2e/controls
rm -rf "$controls_got"
mkdir -p "$screens" "$QV_BUILD/e2e" "$controls_got"
exe=$QV_EXE
post() { wine "$QV_POST" "$@"; }

shot() { import -window "$1" "$screens/$2.png" 2>/dev/null && ok "screenshot $2" || fail "screenshot $2"; }
controls() {  # dialog title, name: its controls saved and compared with the expected ones
  local got=$controls_got/$2.txt want=$controls_want/$2.txt
  local err=$controls_got/$2.err
  # The dump is read by a second Wine process; one that could not read it is said and tried
  # once more a second later. Only what it read is compared.
  local read try
  for try in first last; do
    # The expected dumps are taken as root (as the CI runs): another user's profile folder reads as root's.
    post controls "$1" 2>"$err" | tr -d '\r' | sed 's/\\\\users\\\\'"${wine_user:-root}"'\\\\/\\\\users\\\\root\\\\/g' >"$got"
    read=${PIPESTATUS[0]}
    [ "$read" -eq 0 ] || [ "$try" = last ] && break
    echo "note: controls of $2 not read the first time ($(cat "$err")); again"
    sleep 1
  done
  if [ "$read" -ne 0 ]; then
    fail "controls of $2: $(cat "$err")"; rm -f "$got"
  elif [ ! -f "$want" ]; then
    fail "controls of $2: no $want (scripts/guide-images writes it from $got)"
  elif diff -u --label "$want (expected)" --label "$got (now)" "$want" "$got"; then
    ok "controls of $2"
  else
    fail "controls of $2 differ from $want (above; scripts/guide-images takes them when the change is meant)"
  fi
  rm -f "$err"
}
click() {  # dialog title, control id: a real mouse click at the control's centre
  local xy; xy=$(post center "$1" "$2" | tr -d '\r') || return 1
  xdotool mousemove $xy click 1
}

(cd "$QV_BUILD/e2e" && wine "$exe"; echo $? > "$QV_BUILD/e2e/exit-code") &
main=$(wait_window '专用设置程序  -V1.1') && ok "main window" || { fail "main window"; finish; }
rm -f "$QV_BUILD/e2e/exit-code"
xdotool windowfocus --sync "$main"
sleep 0.5
shot "$main" main

# The three menu items, by keyboard: F10, arrows, Enter.
menu() {  # position title screenshot
  xdotool windowfocus --sync "$main"; xdotool key F10; sleep 0.2
  for _ in $(seq "$1"); do xdotool key Right; sleep 0.1; done
  xdotool key Return
  local d; d=$(wait_window "$2") && ok "menu item $1 opens '$2'" || { fail "menu item $1 opens '$2'"; return 1; }
  sleep 0.5; shot "$d" "$3"; controls "$2" "$3"
}
menu 0 '端口选择' ports && { xdotool key Escape; sleep 0.5; }
wait_window '端口选择' >/dev/null 2>&1 && fail "Esc closes the port settings" || ok "Esc closes the port settings"
menu 2 '关于设置程序 ' about && {
  xdotool key Escape; sleep 0.5
  wait_window '关于设置程序 ' >/dev/null && ok "Esc leaves About open" || fail "Esc leaves About open"
  click '关于设置程序 ' 1; sleep 0.5
}
menu 1 'RX-42设置' rx42 && {
  # A question box: in the Chinese locale Wine's own buttons read 确定/取消.
  click 'RX-42设置' 1109
  if q=$(wait_window '接口提示'); then
    sleep 0.5; shot "$q" question
    [ "$(post text '接口提示' 1 | tr -d '\r')/$(post text '接口提示' 2 | tr -d '\r')" = "确定/取消" ] \
      && ok "message box buttons read 确定/取消" || fail "message box buttons read 确定/取消"
    xdotool key Return; sleep 0.5
    # Without a USB printer on this host the failure is shown; answer it.
    if e=$(wait_window 'Error'); then sleep 0.3; shot "$e" usb-missing; xdotool key Return; sleep 0.3; fi
  else
    fail "USB口 asks its question"
  fi
  click 'RX-42设置' 1; sleep 0.5
}
wait_window 'RX-42设置' >/dev/null 2>&1 && fail "Close ends the RX-42 panel" || ok "Close ends the RX-42 panel"

# The panels the menu bar lacks, through the system menu walked by keys: Up from
# the first item wraps to the last, so N presses reach the N-th item from the end.
# The items and their titles are typed out from the documents on purpose, not asked of
# qvset: they are what the model registry is held to (a new model adds its entry here).
for entry in '6|RX-41设置|rx41' '5|RX61/61C设置|rx61' '4|RX-23/RX24设置|rx23' \
             '3|RX77设置程序 |rx77' '2|RX77设置程序 |rx77-two-page' '1|RX77设置程序 |rx77-one-page'; do
  IFS='|' read -r ups title name <<<"$entry"
  if [ "$ups" = 1 ]; then
    # The last walk holds the menu open a moment for a screenshot of its captions.
    (sleep 1; import -window root -crop 640x480+240+110 "$screens/system-menu.png" 2>/dev/null) &
    post sysmenu "$ups" 2000; wait $!
    [ -s "$screens/system-menu.png" ] && ok "screenshot system-menu" || fail "screenshot system-menu"
  else
    post sysmenu "$ups"
  fi
  d=$(wait_window "$title") && ok "system menu item $ups from the end opens '$title'" \
    || { fail "system menu item $ups from the end opens '$title'"; continue; }
  sleep 0.7; shot "$d" "$name"; controls "$title" "$name"
  # The three RX77 dialogs share a title: the caption of their button 1024 tells them apart.
  case $name in
    rx77) want='孔纸页长无效' ;;
    rx77-two-page) want='第4步:点此按钮,调整为期望格式' ;;
    rx77-one-page) want='第3步:点此按钮,调整为期望格式' ;;
    *) want= ;;
  esac
  if [ -n "$want" ]; then
    got=$(post text "$title" 1024 | tr -d '\r')
    [ "$got" = "$want" ] && ok "'$name' is the dialog that opened" || fail "'$name' is the dialog that opened: 1024 reads '$got'"
  fi
  click "$title" 1; sleep 0.5
  wait_window "$title" >/dev/null 2>&1 && fail "Close ends '$name'" || ok "Close ends '$name'"
done

# The session as a profile, through the system menu's two items above the panels' and 诊断端口…
# (Up from the first item: 8 reaches 应用配置文件…, 9 保存本次设置为配置文件…) and
# the real file dialogs: a session with no press saves nothing; presses of two
# panels into a file device are saved, the profile applied to a fresh file gives
# the same bytes; a profile with wrong lines writes nothing and names them.
e2e=$QV_BUILD/e2e
# The profiles where a technician keeps them, as the guide's pictures show: a folder of their
# own under their Documents, each named for a shop. The tests' prefix keeps its Documents
# apart from the home folder (qv_start_wine).
wine_user=$(cd "$WINEPREFIX/drive_c/users" && ls | grep -vx Public | head -1)
profiles=$WINEPREFIX/drive_c/users/$wine_user/Documents/门店配置
win_profiles="C:\\users\\$wine_user\\Documents\\门店配置"
rm -rf "$profiles"; mkdir -p "$profiles"
printf 'model rx42\npaper-width=57mm\n' >"$profiles/人民路店.profile"  # an earlier shop's
rm -f "$e2e"/session-*.bin
box_text() { post text "$1" 65535 | tr -d '\r'; }  # a message box's text
answer() {  # title: the box's text, then Enter
  local b; b=$(wait_window "$1") || return 1
  sleep 0.3; box_text "$1"; xdotool windowfocus --sync "$b" 2>/dev/null; xdotool key Return; sleep 0.4
}
ports() {  # the parallel port's name, through the port settings
  post command 40011; wait_window '端口选择' >/dev/null || return 1
  post settext '端口选择' 40010 "$1"; post dialog '端口选择' 1; sleep 0.5
}
# The standard dialog's file name box (a combo box), and its OK button, which opens a folder
# named there or takes the file.
file_name_box=1148
file_dialog() {  # title, file name, screenshot: the technician's folder opened, the file named in it
  local d; d=$(wait_window "$1") || return 1
  sleep 0.5
  post settext "$1" "$file_name_box" "$win_profiles"; post dialog "$1" 1; sleep 0.5
  post settext "$1" "$file_name_box" "$2"
  sleep 0.5; shot "$d" "$3"
  post dialog "$1" 1; sleep 1
}
post sysmenu 9
check "save: a session with no press says so and writes nothing" "$(answer '保存配置文件')" \
  "本次还没有发送成功的设置，没有可保存的内容。"
ports session-1.bin
post command 40070
if wait_window 'RX-42设置' >/dev/null; then
  click 'RX-42设置' 1085; answer '接口提示' >/dev/null
  click 'RX-42设置' 1031; sleep 0.3; click 'RX-42设置' 1029; sleep 0.3; click 'RX-42设置' 1; sleep 0.5
fi
post sysmenu 4
if wait_window 'RX-23/RX24设置' >/dev/null; then
  click 'RX-23/RX24设置' 1085; answer '接口提示' >/dev/null
  post settext 'RX-23/RX24设置' 1008 25; click 'RX-23/RX24设置' 1161; click 'RX-23/RX24设置' 1026; sleep 0.3
  click 'RX-23/RX24设置' 1; sleep 0.5
fi
post sysmenu 9
file_dialog '保存配置文件' 新华路店.profile save-profile
check "save: the profile's settings, a model line at each change" "$(sed 1d "$profiles/新华路店.profile" 2>&1)" \
  "model rx42
cutter=off
paper-width=57mm
model rx23
cut-position=25.00mm,back"
head -1 "$profiles/新华路店.profile" | grep -q "^# .* 由 qvsetup [0-9.]* 保存；设备：parallel:session-1.bin$" \
  && ok "save: the comment line says when, which program, which device" \
  || fail "save: the comment line says when, which program, which device: $(head -1 "$profiles/新华路店.profile")"
"$qvset" apply --check "$profiles/新华路店.profile" >/dev/null 2>&1
check "save: qvset apply --check takes the profile unchanged" "$?" "0"

ports session-2.bin
post sysmenu 8
file_dialog '应用配置文件' 新华路店.profile open-profile
confirm=
for _ in $(seq 50); do confirm=$(post text '应用配置文件' 1202 2>/dev/null | tr -d '\r') && [ -n "$confirm" ] && break; sleep 0.2; done
check "apply: the confirmation shows the models and their settings" "$confirm" "RX-42：2 项设置
RX-23/RX24：1 项设置"
if [ -n "$confirm" ]; then
  # What each interface will open, said under the choice as it changes: the picture shows the
  # serial line a technician checks before pressing 应  用; the profile goes to the parallel file.
  click '应用配置文件' 1086; sleep 0.3
  check "apply: 串口 says the serial port and its line" "$(post text '应用配置文件' 1204 | tr -d '\r')" \
    "将使用串口 com1：9600 波特，8 位数据，无校验，1 位停止位"
  sleep 0.3; shot "$(wait_window '应用配置文件')" apply-profile; controls '应用配置文件' apply-profile
  click '应用配置文件' 1085; sleep 0.3
  check "apply: 并口 says the parallel port's name" "$(post text '应用配置文件' 1204 | tr -d '\r')" "将使用并口 session-2.bin"
  click '应用配置文件' 1
  check "apply: every press written, said at the end" "$(answer '应用配置文件')" "配置文件已全部发送：共 3 项设置。"
fi
cmp -s "$e2e/session-1.bin" "$e2e/session-2.bin" && [ -s "$e2e/session-2.bin" ] \
  && ok "apply: the fresh device has the very bytes of the session" \
  || fail "apply: the fresh device has the very bytes of the session ($(stat -c %s "$e2e"/session-*.bin 2>&1 | tr '\n' ' '))"
# What a profile wrote reached a printer too: saved again, the session holds it twice, on both devices.
post sysmenu 9
file_dialog '保存配置文件' 新华路店-两次.profile save-again
check "apply: the applied presses join the session" \
  "$(head -1 "$profiles/新华路店-两次.profile" | sed 's/.*设备：//')|$(sed 1d "$profiles/新华路店-两次.profile" | tr '\n' ' ')" \
  "parallel:session-1.bin、parallel:session-2.bin|$(sed 1d "$profiles/新华路店.profile" | tr '\n' ' ')$(sed 1d "$profiles/新华路店.profile" | tr '\n' ' ')"

printf 'model rx42\ncutter=of\npaper-width=57mm\nbogus\n' >"$profiles/东站店.profile"
ports session-3.bin
post sysmenu 8
file_dialog '应用配置文件' 东站店.profile open-wrong-profile
said=$(answer '应用配置文件')
[[ $said == 配置文件有错误，什么都没有发送* && $said == *'东站店.profile:2: cutter=of'* &&
   $said == *'东站店.profile:4: 不认识的设置 bogus；RX-42 的设置见 qvset settings rx42'* ]] \
  && ok "apply: a profile with wrong lines names each of them" || fail "apply: a profile with wrong lines names each of them: $said"
[ -e "$e2e/session-3.bin" ] && fail "apply: a wrong profile writes nothing" || ok "apply: a wrong profile writes nothing"

# 诊断端口…, the item between the profile items and the panels' (Up from the first item: 7): the
# doctor's findings for the interface chosen, and 打印测试页 on a file standing for the parallel port.
ports doctor-slip.bin
: >"$e2e/doctor-slip.bin"  # a job opens only a port that is there
post sysmenu 7
if d=$(wait_window '诊断端口'); then
  ok "system menu item 7 from the end opens '诊断端口'"
  click '诊断端口' 1086; sleep 0.5; shot "$d" doctor-serial  # the serial port
  click '诊断端口' 1085; sleep 0.5
  check "doctor: it says which port it checks" "$(post text '诊断端口' 1211 | tr -d '\r')" "检查的是并口 doctor-slip.bin："
  sleep 0.3; shot "$d" doctor; controls '诊断端口' doctor
  # The findings box is an edit control, whose text only the controls' dump reads from outside.
  grep -q '^1212 Edit .* "..*"$' "$controls_got/doctor.txt" 2>/dev/null \
    && ok "doctor: the findings are shown" || fail "doctor: the findings are shown"
  click '诊断端口' 1213
  said=$(answer '打印测试页')
  check "doctor: 打印测试页 says it went" "$said" \
    "测试页已发送到 doctor-slip.bin（$(stat -c %s "$e2e/doctor-slip.bin" 2>/dev/null) 字节）。请看打印机是否打出了测试页。"
  check "doctor: the slip reached the port" "$(sed -n '1p;5p' "$e2e/doctor-slip.bin" 2>&1)" "QUORVAN TEST SLIP
device: doctor-slip.bin"
  click '诊断端口' 2; sleep 0.5
  wait_window '诊断端口' >/dev/null 2>&1 && fail "关闭 ends '诊断端口'" || ok "关闭 ends '诊断端口'"
else
  fail "system menu item 7 from the end opens '诊断端口'"
fi

# Esc in the main window ends the program with 0, without a question.
xdotool windowfocus --sync "$main"; xdotool key Escape
for _ in $(seq 100); do [ -f "$QV_BUILD/e2e/exit-code" ] && break; sleep 0.1; done
[ "$(cat "$QV_BUILD/e2e/exit-code" 2>/dev/null)" = "0" ] && ok "Esc ends with exit code 0" || fail "Esc ends with exit code 0"
# Every dialog with expected controls was reached and compared.
for want in "$controls_want"/*.txt; do
  [ -f "$want" ] || continue
  name=$(basename "$want" .txt)
  [ -f "$controls_got/$name.txt" ] || fail "controls of $name: the dialog was not reached"
done
echo "screenshots in $screens, controls in $controls_got"
finish
