#!/usr/bin/env bash
# The Windows installer as an administrator meets it. scripts/package, given a throwaway
# self-signed certificate, signs both programs (zip, MSI, the qvsetup .deb) and the MSI; the MSI's
# tables carry the Chinese names, the maker's support line and the icon at 32, 48 and 256. In a
# fresh Wine prefix of its own, msiexec /qn installs it under Program Files with its Start-menu
# folder (the program and the guide), Add/Remove entry and qvset's folder on PATH; the installed
# programs run; a higher version replaces it (one entry), also while the program runs (3010, the
# file replaced when Wine starts again); the older one is refused over it (1603, the Chinese
# message in the log); msiexec /x removes everything of ours and leaves what the user made.
# Everything it makes lives in build/e2e-msi and goes at the end, but the screenshot
# build/screens/msi-installed.png.
set -u
. "$(dirname "$0")/lib/harness.sh"
. "$QV_ROOT/scripts/lib/msi.sh"
started=$(date +%s)
work=$QV_BUILD/e2e-msi
screens=$QV_BUILD/screens
for tool in wixl msiinfo osslsigncode openssl; do
  command -v "$tool" >/dev/null || skip_rest "$tool is not installed"
done
rm -rf "$work"
mkdir -p "$work" "$screens"
export WINEPREFIX=$work/wine
cleanup() {
  qv_stop_wine
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

version=$(sed -n 's/^project(qvsetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The product in Programs and Features and the Start-menu folder; the folder's two shortcuts.
name="Quorvan 打印机设置程序"
folder=$name
program="Quorvan 打印机设置程序（专用设置程序）"
guide="使用说明"
# What Programs and Features shows under the entry's support information.
support_want="Quorvan 客户服务|400-820-6688|https://www.quorvan.com/|https://www.quorvan.com/|https://www.quorvan.com/|$QV_MSI_COMMENTS"

# --- signed packages ------------------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=qvsetup test signer" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/sign.p12" \
    -passout pass:'test pass' >/dev/null 2>&1 || { fail "openssl makes a test certificate"; finish; }

QV_DIST=$work/bad QV_SIGN_PKCS12=$work/sign.p12 QV_SIGN_PASSWORD=wrong scripts/package >"$work/bad.log" 2>&1
status=$?
check_that "a wrong password: scripts/package fails (status $status) and says signing failed, packing nothing" \
  test "$status" -ne 0 -a -z "$(ls "$work/bad"/*.zip "$work/bad"/*.msi 2>/dev/null)" -a "$(grep -c 'signing .* failed' "$work/bad.log")" -ge 1

dist=$work/dist
QV_DIST=$dist QV_SIGN_PKCS12=$work/sign.p12 QV_SIGN_PASSWORD='test pass' scripts/package >"$work/package.log" 2>&1
status=$?
sed 's/^/  /' "$work/package.log" | tail -8
msi=$dist/qvsetup-$version-win64.msi
zip=$dist/qvsetup-$version-win64.zip
check_that "scripts/package with a certificate: status $status, says it signs" \
  test "$status" -eq 0 -a "$(grep -c '^signing the Windows programs and the MSI' "$work/package.log")" = 1
[ -f "$msi" ] && [ -f "$zip" ] || { fail "$(basename "$msi") and $(basename "$zip") in $dist"; finish; }
ok "sizes: $(basename "$msi") $(stat -c %s "$msi") bytes, $(basename "$zip") $(stat -c %s "$zip") bytes"

python3 -m zipfile -e "$zip" "$work/zip" || fail "the zip unpacks"
zipped=$work/zip/qvsetup-$version-win64
dpkg-deb -x "$dist/qvsetup_${version}_amd64.deb" "$work/deb"
for signed in "$zipped/qvsetup.exe" "$zipped/qvset.exe" "$work/deb/usr/lib/qvsetup/qvsetup.exe" "$msi"; do
  check_that "osslsigncode verify accepts ${signed#"$work/"} against the test certificate" \
    osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$work/verify.log" 2>&1 ||
    sed 's/^/  /' "$work/verify.log" | tail -5
done

# --- the MSI's tables -----------------------------------------------------------------------
table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r\0'; }
property() { table "$1" Property | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }
row() { table "$msi" "$1" | awk -F'\t' -v k="$2" '$1 == k' | cut -f"$3"; }  # TABLE KEY FIELDS
support=$(for p in ARPCONTACT ARPHELPTELEPHONE ARPHELPLINK ARPURLINFOABOUT ARPURLUPDATEINFO ARPCOMMENTS; do property "$msi" $p; done | paste -sd'|')
product_code=$(property "$msi" ProductCode)
while IFS='^' read -r what got want; do
  check "MSI: $what" "$got" "$want"
done <<EOF
ProductName^$(property "$msi" ProductName)^$name
ProductVersion^$(property "$msi" ProductVersion)^$version
Manufacturer (the publisher)^$(property "$msi" Manufacturer)^Quorvan
the support line: contact, telephone, links (about, help, updates), comment^$support^$support_want
UpgradeCode, fixed^$(property "$msi" UpgradeCode)^{$QV_MSI_UPGRADE_CODE}
the Start-menu folder, removed with the program^$(row Directory MENUDIR 2-)|$(row RemoveFile MENUDIR 4-)^ProgramMenuFolder	QVSETUP|$folder|MENUDIR	2
the program's shortcut in it: name, target, working folder, icon^$(row Shortcut qvsetup 2,3,5,9,12)^MENUDIR	QVSETUP|$program	[INSTALLDIR]qvsetup.exe	qvsetup.ico	PersonalFolder
the guide's shortcut beside it: name, target^$(row Shortcut guide 2,3,5)^MENUDIR	GUIDE|$guide	[GUIDEDIR]index.html
the downgrade message^$(table "$msi" LaunchCondition | cut -f2)^$QV_MSI_DOWNGRADE
qvset's folder appended to the system PATH, removed again with it^$(table "$msi" Environment | cut -f2-)^=-*PATH	[~];[INSTALLDIR]	qvset.exe
EOF
check "MSI: the code page is 936" "$(msiinfo export "$msi" _ForceCodepage | tr -d '\r\0' | tail -1)" "$(printf '936\t_ForceCodepage')"
# The icon of Add/Remove Programs and the shortcut: the program's own 32 x 32 image, and the same
# at 48 and 256 with each pixel repeated.
msiinfo extract "$msi" Icon.qvsetup.ico >"$work/icon.ico" 2>/dev/null
check "MSI: the icon's images, as its header lists them" "$(python3 - "$work/icon.ico" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
if len(data) < 6 or struct.unpack_from("<HH", data) != (0, 1):
    sys.exit("not an icon")
count = struct.unpack_from("<H", data, 4)[0]
print(" ".join("%dx%d" % (w or 256, h or 256) for w, h in (struct.unpack_from("<BB", data, 6 + 16 * i) for i in range(count))))
PY
)" "32x32 48x48 256x256"
differ=()
for image in 0:32 1:48 2:256; do
  size=${image#*:}
  convert ico:resources/icons/qv.ico -sample "${size}x$size" png32:"$work/want.png"
  [ "$(compare -metric AE "ico:$work/icon.ico[${image%:*}]" "$work/want.png" null: 2>&1)" = 0 ] || differ+=("$size")
done
check_that "MSI: each is the program's icon, pixel for pixel${differ:+; not at ${differ[*]}}" test ${#differ[@]} -eq 0

# The same version built again is the same product; a higher one is another.
next=$(awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$version")
mkdir -p "$work/stage"
cp -a "$zipped" "$work/stage/msi" && cp packaging/windows/README.msi.zh_CN.txt "$work/stage/msi/README.zh_CN.txt"
qv_msi "$work/stage/msi" "$version" "$work/same.msi" && qv_msi "$work/stage/msi" "$next" "$work/next.msi" ||
  { fail "qv_msi builds $version and $next"; finish; }
check "a rebuild of $version has the same ProductCode" "$(property "$work/same.msi" ProductCode)" "$product_code"
next_code=$(property "$work/next.msi" ProductCode)
check_that "version $next has another ProductCode ($next_code)" test -n "$next_code" -a "$next_code" != "$product_code"

# --- installed under Wine -------------------------------------------------------------------
qv_start_display
qv_start_wine
# msiexec /qn with a verbose log, bounded in time; prints its exit status. Through a batch file:
# a Linux process sees only the status's low byte (1603 arrives as 67).
msiexec() {  # /i|/x MSI LOG
  printf '@msiexec %s "%s" /qn /l*v "%s"\r\n@echo qvexit=%%ERRORLEVEL%%\r\n' \
    "$1" "$(winepath -w "$2" 2>/dev/null)" "$(winepath -w "$3" 2>/dev/null)" >"$work/msiexec.cmd"
  timeout 300 wine cmd /c "$(winepath -w "$work/msiexec.cmd" 2>/dev/null)" </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/^qvexit=//p'
}
# Wine's console speaks the ANSI code page, 936 in the Chinese locale.
reg_query() { wine reg query "$@" 2>/dev/null | iconv -f GBK -t UTF-8 2>/dev/null | tr -d '\r'; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() { reg_query "$env_key" /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
entries() { reg_query "$uninstall_key" /s | grep -c "DisplayName *REG_SZ *$name\$"; }
entry() { reg_query "$uninstall_key\\$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
drive_c=$WINEPREFIX/drive_c
installed=$drive_c/Program\ Files/qvsetup
path_before=$(system_path)
# Wine links the user's Documents to the Linux home; here it is a folder of the prefix, as on a
# PC, so that nothing this test or the program writes there lands in the home.
profile=$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
[ -n "$profile" ] || { fail "a user's profile folder in $drive_c/users"; finish; }
documents=$profile/Documents
{ [ ! -L "$documents" ] || rm "$documents"; } && mkdir -p "$documents" || { fail "a Documents folder in the prefix"; finish; }
# What a user made: a profile in Documents, the journal under %LOCALAPPDATA%. They stay.
user_files=("$documents/门店.profile" "$profile/AppData/Local/qvset/journal.sqlite")
for f in "${user_files[@]}"; do mkdir -p "$(dirname "$f")" && echo mine >"$f"; done

check "msiexec /i $(basename "$msi") /qn: exit status" "$(msiexec /i "$msi" "$work/install.log")" 0
missing=()
(cd "$work/stage/msi" && find . -type f | sed 's|^\./||' | sort) >"$work/files"
while read -r f; do cmp -s "$work/stage/msi/$f" "$installed/$f" || missing+=("$f"); done <"$work/files"
check_that "the $(wc -l <"$work/files") files are under Program Files\\qvsetup as packed${missing:+; missing or different: ${missing[*]}}" \
  test ${#missing[@]} -eq 0 -a "$(wc -l <"$work/files")" -ge 10
check_that "  ...the signed programs, the guide as HTML with its pictures, qvset's JSON reference beside it, the MSI's own readme" \
  test -f "$installed/docs/guide/index.html" -a -f "$installed/docs/guide/images/main.png" -a \
    "$(grep -c "<title>qvset's JSON output</title>" "$installed/docs/json.html")" = 1 -a \
    "$(grep -c '卸载' "$installed/README.zh_CN.txt")" -ge 1
# Per machine: Windows puts the folder in All Users' Start menu; Wine's msiexec in the user's.
menu=$(find "$drive_c/ProgramData" "$drive_c/users" -path '*Start Menu/Programs/*' -type d -name "$folder" 2>/dev/null | head -1)
check "the Start-menu folder \"$folder\" holds the program and the guide${menu:+: ${menu#"$drive_c/"}}" \
  "$([ -z "$menu" ] || find "$menu" -mindepth 1 -printf '%f\n' | sort | paste -sd'|')" "$(printf '%s\n' "$program.lnk" "$guide.lnk" | sort | paste -sd'|')"
shortcut=$menu/$program.lnk
if [ -n "$menu" ] && [ -f "$shortcut" ]; then
  python3 tests/e2e/lib/lnk.py "$shortcut" | tr -d '\0' >"$work/lnk"
  check "  ...\"$program\" to the installed qvsetup.exe" "$(sed -n 's/^target=//p' "$work/lnk")" 'C:\Program Files\qvsetup\qvsetup.exe'
  check_that "  ...working in Documents ($(sed -n 's/^workdir=//p' "$work/lnk")), with the program's icon" \
    grep -qE '^workdir=C:\\users\\[^\\]+\\Documents\\?$' "$work/lnk"
  grep -q '^icon=.\+qvsetup\.ico' "$work/lnk" || fail "  ...the shortcut's icon: $(sed -n 's/^icon=//p' "$work/lnk")"
  check "  ...\"$guide\" to the guide's first page" "$(python3 tests/e2e/lib/lnk.py "$menu/$guide.lnk" | tr -d '\0' | sed -n 's/^target=//p')" \
    'C:\Program Files\qvsetup\docs\guide\index.html'
fi
check "Add/Remove Programs: one entry" "$(entries)" 1
check "  ...name, version, publisher" "$(entry "$product_code" DisplayName)|$(entry "$product_code" DisplayVersion)|$(entry "$product_code" Publisher)" \
  "$name|$version|Quorvan"
check "  ...support information: contact, telephone, links (about, help, updates), comment" \
  "$(for v in Contact HelpTelephone HelpLink URLInfoAbout URLUpdateInfo Comments; do entry "$product_code" $v; done | paste -sd'|')" "$support_want"
check "  ...the installation folder and the readme" "$(entry "$product_code" InstallLocation)|$(entry "$product_code" ReadMe)" \
  'C:\Program Files\qvsetup\|C:\Program Files\qvsetup\README.zh_CN.txt'
# Add/Remove Programs shows an MSI product with the icon published under Installer\Products.
check_that "  ...with the program's icon" \
  grep -qE 'ProductIcon +REG_SZ +.*\\qvsetup\.ico$' <<<"$(reg_query 'HKLM\Software\Classes\Installer\Products' /s)"
path_now=$(system_path)
check "the system PATH is the old one with qvset's folder at the end" "$path_now" "${path_before%;};C:\\Program Files\\qvsetup\\"
said=$(cd "$work" && timeout 60 wine cmd /c 'qvset --version' 2>/dev/null </dev/null | tr -d '\r')
check_that "qvset --version through the PATH, in a new command prompt, says $version (it said: $said)" \
  grep -qw -- "${version//./\\.}" <<<"$said"

# The program from its shortcut, as a person starts it.
(cd "$work" && timeout 120 wine start /wait "$(winepath -w "$shortcut" 2>/dev/null)" >/dev/null 2>&1; echo $? >"$work/qvsetup-exit") &
main=$(wait_window '专用设置程序  -V1.1' 20)
check_that "the installed qvsetup.exe, started from its shortcut, shows its main window" test -n "$main"
if [ -n "$main" ]; then
  sleep 1
  import -window "$main" "$screens/msi-installed.png" 2>/dev/null
  ok "screenshot: $screens/msi-installed.png"
  xdotool windowfocus --sync "$main" key Escape
  for _ in $(seq 100); do [ -f "$work/qvsetup-exit" ] && break; sleep 0.1; done
  check "  ...and ends with 0 on Esc" "$(cat "$work/qvsetup-exit" 2>/dev/null)" 0
fi

# --- upgrade, downgrade refused, removal ----------------------------------------------------
check "version $next over $version: exit status" "$(msiexec /i "$work/next.msi" "$work/upgrade.log")" 0
check "  ...one entry in Add/Remove Programs, version $next" "$(entries)|$(entry "$next_code" DisplayVersion)" "1|$next"
check "  ...the system PATH holds qvset's folder once" "$(system_path | grep -o 'C:\\Program Files\\qvsetup\\' | wc -l)" 1

check "version $version over $next is refused: exit status" "$(msiexec /i "$msi" "$work/downgrade.log")" 1603
# Windows writes the launch condition's message into the log; Wine's msiexec only shows it in a
# message box when there is a user interface, so the log here says which action refused.
check_that "  ...by the launch condition that carries the Chinese message" \
  grep -qE 'LaunchConditions(。|\.) *(返回值|Return value) 0' <(iconv -f GBK -t UTF-8 "$work/downgrade.log" 2>/dev/null | tr -d '\r')
check "  ...and $next stays" "$(entries)|$(entry "$next_code" DisplayVersion)" "1|$next"

# An upgrade while the program runs: the running file cannot be replaced, so the upgrade ends
# with 3010 (a restart is needed) and the old program serves until then; Wine replaces it when
# it starts again, as Windows does at its next start (docs/guide/install.md).
# The third version carries another qvsetup.exe: the build's own, unsigned.
third=$(awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$next")
cp -a "$work/stage/msi" "$work/stage/third" && cp "$QV_EXE" "$work/stage/third/qvsetup.exe" &&
  ! cmp -s "$QV_EXE" "$work/stage/msi/qvsetup.exe" && qv_msi "$work/stage/third" "$third" "$work/third.msi" ||
  { fail "qv_msi builds $third with another qvsetup.exe"; finish; }
third_code=$(property "$work/third.msi" ProductCode)
rm -f "$work/qvsetup-exit"
(cd "$work" && timeout 120 wine 'C:\Program Files\qvsetup\qvsetup.exe' >/dev/null 2>&1; echo $? >"$work/qvsetup-exit") &
main=$(wait_window '专用设置程序  -V1.1' 20)
running=$(stat -c %i "$installed/qvsetup.exe")
check_that "qvsetup.exe runs from Program Files" test -n "$main"
check "version $third over $next while it runs: exit status 3010, a restart needed" "$(msiexec /i "$work/third.msi" "$work/in-use.log")" 3010
check "  ...one entry in Add/Remove Programs, version $third" "$(entries)|$(entry "$third_code" DisplayVersion)" "1|$third"
pending=$(reg_query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations)
check_that "  ...the running file stays, its replacement waits for the next start" \
  test "$(stat -c %i "$installed/qvsetup.exe")" = "$running" -a "$(grep -c 'qvsetup\\qvsetup\.exe' <<<"$pending")" -ge 1
[ -z "$main" ] || xdotool windowfocus --sync "$main" key Escape
for _ in $(seq 100); do [ -f "$work/qvsetup-exit" ] && break; sleep 0.1; done
wineserver -k; wineserver -w
wineserver -p >/dev/null 2>&1
timeout 60 wine cmd /c ver >/dev/null 2>&1 </dev/null
check_that "  ...and when Wine starts again, qvsetup.exe is the new one" \
  test "$(stat -c %i "$installed/qvsetup.exe")" != "$running" -a -z "$(find "$installed" -name '*.tmp')" \
    -a "$(cmp -s "$work/stage/third/qvsetup.exe" "$installed/qvsetup.exe" && echo same)" = same

check "msiexec /x /qn: exit status" "$(msiexec /x "$work/third.msi" "$work/uninstall.log")" 0
check_that "the Start-menu folder \"$folder\" is gone with its shortcuts" test -n "$menu" -a ! -e "$menu"
left=$(find "$drive_c" -ipath '*qvsetup*' -o -ipath '*quorvan*' -o -name "$guide.lnk" 2>/dev/null | grep -v '/users/.*/Temp/' | head -5)
check_that "no file of ours is left${left:+: $left}" test -z "$left"
check "no entry in Add/Remove Programs" "$(entries)" 0
# Wine's msiexec leaves the separator it added; Windows takes it out with the folder.
check "the system PATH is as before" "$(system_path | sed 's/;*$//')" "$(sed 's/;*$//' <<<"$path_before")"
kept=()
for f in "${user_files[@]}"; do [ "$(cat "$f" 2>/dev/null)" = mine ] && kept+=("$(basename "$f")"); done
check "what the user made stays (a profile in Documents, the journal)" "${kept[*]}" "门店.profile journal.sqlite"

echo "time: $(( $(date +%s) - started )) s"
finish
