#!/usr/bin/env bash
# The packages as a user gets them: scripts/package builds the two .debs and the Windows zip
# (lintian must be clean); the .debs are installed with dpkg (as root), qvset's program, manual
# pages, completion and udev rule are used where the system looks for them, the desktop
# program starts from its launcher as a user would (a user's own Wine prefix, set up on the
# first start), and removing and purging them leaves nothing behind but that user's prefix;
# the zip's two programs run under Wine and carry the project's version in their version
# resources, and the zip's desktop program looks exactly as the package's does.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
installed_here=""
screens=$QV_BUILD/screens
mkdir -p "$screens"

# dpkg waits for no one: retry while another install holds its lock.
dpkg_retry() {
  local out
  for _ in $(seq 60); do
    out=$(dpkg "$@" 2>&1) && { echo "$out"; return 0; }
    grep -q 'lock' <<<"$out" || { echo "$out"; return 1; }
    sleep 1
  done
  echo "$out"; return 1
}
# Whatever happens, a package this test installed does not stay installed.
cleanup() {
  local p
  for p in qvset qvsetup; do
    if [ -n "$installed_here" ] && dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
      echo "removing the $p package left by a failed step"
      dpkg_retry --purge "$p" >/dev/null
    fi
  done
  [ -z "${user_home:-}" ] || as_user env WINEPREFIX="$user_home/.local/share/qvsetup/wine" wineserver -k >/dev/null 2>&1
  qv_stop_wine
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

version=$(sed -n 's/^project(qvsetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$QV_BUILD/dist/qvset_${version}_amd64.deb
zip=$QV_BUILD/dist/qvsetup-${version}-win64.zip
desktop_deb=$QV_BUILD/dist/qvsetup_${version}_amd64.deb

scripts/package >"$tmp/package.log" 2>&1
status=$?
sed 's/^/  /' "$tmp/package.log" | tail -8
check_that "scripts/package builds both packages and lintian finds nothing (status $status)" test "$status" -eq 0
[ -f "$deb" ] && [ -f "$desktop_deb" ] && [ -f "$zip" ] || { fail "packages for version $version in build/dist"; finish; }
ok "packages for version $version: $(basename "$deb"), $(basename "$desktop_deb"), $(basename "$zip")"
collection=$QV_BUILD/dist/qvsetup-printers-$version.tar.gz
check "the Ansible collection beside them, of their version, with its examples" \
  "$(tar -tzf "$collection" 2>/dev/null | grep -cxE 'MANIFEST.json|examples/(playbook|discover|windows).yml')" "4"

# The .deb as dpkg sees it, before anything is installed.
field() { dpkg-deb -f "$deb" "$1"; }
check_that "deb: version $version" test "$(field Version)" = "$version"
check_that "deb: section utils, amd64, a maintainer" test "$(field Section)/$(field Architecture)/$(field Maintainer | grep -c '@')" = utils/amd64/1
check_that "deb: depends on the C and C++ libraries (dpkg-shlibdeps): $(field Depends)" \
  grep -q 'libc6 (>=.*libstdc++6 (>=' <<<"$(field Depends)"
dpkg-deb -c "$deb" >"$tmp/contents"
paths=$(awk '{ print substr($6, 2) }' "$tmp/contents" | sed 's|/$||' | grep .)
missing=()
for p in /usr/bin/qvset /usr/share/man/man1/qvset.1.gz /usr/share/man/zh_CN/man1/qvset.1.gz \
         /usr/share/bash-completion/completions/qvset /usr/share/zsh/vendor-completions/_qvset \
         /usr/lib/udev/rules.d/60-qvset.rules /usr/share/doc/qvset/copyright \
         /usr/share/doc/qvset/changelog.gz /usr/share/doc/qvset/json.md \
         /usr/share/doc/qvset/guide/index.html /usr/share/doc/qvset/guide/images/main.png; do
  grep -qxF "$p" <<<"$paths" || missing+=("$p")
done
check_that "deb: holds qvset, both manual pages, both completions, the udev rule and the documents${missing:+; missing: ${missing[*]}}" \
  test ${#missing[@]} -eq 0
developer=$(grep -xE '/usr/share/doc/qvset/(README\.md|quality\.md)' <<<"$paths")
check_that "deb: no developer documents under /usr/share/doc/qvset${developer:+: $developer}" test -z "$developer"
bad=$(awk '$2 != "root/root" || ($1 !~ /^d/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x") || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' "$tmp/contents")
check_that "deb: root-owned, directories 755, files 644, the program 755${bad:+: $bad}" test -z "$bad"
check_that "deb: only the program is executable" test "$(awk '$1 == "-rwxr-xr-x" { print $6 }' "$tmp/contents")" = ./usr/bin/qvset

# The desktop program's .deb: Wine and the fonts from Debian, the launcher, the menu entry.
dfield() { dpkg-deb -f "$desktop_deb" "$1"; }
check_that "qvsetup deb: version $version, amd64 (qvsetup.exe is a 64-bit program)" \
  test "$(dfield Version)/$(dfield Architecture)" = "$version/amd64"
face_package=$(dpkg -S "$(fc-match -f '%{file}' "$QV_CJK_FONT")" 2>/dev/null | cut -d: -f1)
check_that "qvsetup deb: depends on wine, wine64, fonts-wine and $face_package, the package of \"$QV_CJK_FONT\": $(dfield Depends)" \
  test "$(dfield Depends)" = "wine, wine64, fonts-wine, ${face_package:-?}"
dpkg-deb -c "$desktop_deb" >"$tmp/desktop-contents"
desktop_paths=$(awk '{ print substr($6, 2) }' "$tmp/desktop-contents" | sed 's|/$||' | grep .)
missing=()
for p in /usr/bin/qvsetup /usr/lib/qvsetup/qvsetup.exe /usr/share/qvsetup/prefix.sh \
         /usr/share/applications/qvsetup.desktop /usr/share/icons/hicolor/{32x32,48x48,256x256}/apps/qvsetup.png \
         /usr/share/man/man1/qvsetup.1.gz /usr/share/man/zh_CN/man1/qvsetup.1.gz \
         /usr/share/doc/qvsetup/copyright /usr/share/doc/qvsetup/changelog.gz \
         /usr/share/doc/qvsetup/guide/index.html /usr/share/doc/qvsetup/guide/images/main.png; do
  grep -qxF "$p" <<<"$desktop_paths" || missing+=("$p")
done
check_that "qvsetup deb: holds the program, its launcher, the prefix set-up, the menu entry and its icons, both manual pages, the guide${missing:+; missing: ${missing[*]}}" \
  test ${#missing[@]} -eq 0
check_that "qvsetup deb: only the launcher is executable" \
  test "$(awk '$1 ~ /^-..x/ { print $6 }' "$tmp/desktop-contents")" = ./usr/bin/qvsetup
dpkg-deb -x "$desktop_deb" "$tmp/desktop-root"
entry=$tmp/desktop-root/usr/share/applications/qvsetup.desktop
# Named as the Start-menu entry of the MSI: with the name of the program's window.
check_that "the menu entry has an English name and the Chinese one of the Windows Start menu, and starts qvsetup with its icon, under Utility and Printing" \
  test "$(grep -cxE 'Name=Quorvan Printer Setup|Name\[zh_CN\]=Quorvan 打印机设置程序（专用设置程序）|Exec=qvsetup|Icon=qvsetup|Categories=Utility;Printing;' "$entry")" = 5
if command -v desktop-file-validate >/dev/null; then
  check_that "desktop-file-validate accepts the menu entry" desktop-file-validate --no-hints "$entry"
fi
# The icon in the hicolor theme: the program's own 32 x 32 image, and the same at 48 and 256 with
# each pixel repeated.
for size in 32 48 256; do
  icon=$tmp/desktop-root/usr/share/icons/hicolor/${size}x$size/apps/qvsetup.png
  convert ico:resources/icons/qv.ico -sample "${size}x$size" png32:"$tmp/want.png"
  check "the icon at $size x $size is the program's own (size, pixels that differ)" \
    "$(identify -format '%wx%h' "$icon" 2>&1)/$(compare -metric AE "$icon" "$tmp/want.png" null: 2>&1)" "${size}x$size/0"
done

# A user of the machine's own: nobody, with a home of its own under the test's folder.
user_home=""
as_user() {
  (cd "$user_home" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
     env -i PATH=/usr/bin:/bin HOME="$user_home" DISPLAY="${DISPLAY:-}" LANG=C.UTF-8 "$@")
}
# Starts qvsetup from the launcher as that user; waits for the main window (at most SECONDS),
# saves a screenshot as SHOT when given, closes it with Esc. The launcher's messages go to
# $tmp/launcher.txt, its exit status to $tmp/launcher-exit.
launch() {  # SECONDS [SHOT] [OPTION]
  local window="" started
  rm -f "$tmp/launcher-exit"
  started=$(date +%s%N)
  (as_user qvsetup ${3:+"$3"} >"$tmp/launcher.txt" 2>&1; echo $? >"$tmp/launcher-exit") &
  for _ in $(seq $(($1 * 10))); do
    window=$(xdotool search --onlyvisible --name '^专用设置程序  -V1.1$' 2>/dev/null | head -1)
    [ -n "$window" ] || [ -f "$tmp/launcher-exit" ] && break
    sleep 0.1
  done
  launch_seconds=$(( ($(date +%s%N) - started) / 100000000 ))
  launch_seconds="$((launch_seconds / 10)).$((launch_seconds % 10))"
  [ -n "$window" ] || { sed 's/^/  /' "$tmp/launcher.txt"; return 1; }
  sleep 1
  [ -z "${2:-}" ] || import -window "$window" "$2" 2>/dev/null
  xdotool windowfocus --sync "$window" key Escape
  for _ in $(seq 100); do [ -f "$tmp/launcher-exit" ] && break; sleep 0.1; done
}

# The desktop program installed: started from its launcher by a user, who keeps the prefix.
desktop_tests() {
  check_that "man -w qvsetup finds the installed page" test "$(man -w qvsetup 2>/dev/null)" = /usr/share/man/man1/qvsetup.1.gz
  user_home=$tmp/home
  mkdir -p "$user_home" && chmod 755 "$tmp" && chown nobody:nogroup "$user_home"
  local prefix=$user_home/.local/share/qvsetup/wine
  check_that "qvsetup --help says where the prefix is" grep -qF "$prefix" <<<"$(as_user qvsetup --help 2>&1)"
  as_user qvsetup --bogus >/dev/null 2>&1
  check "qvsetup --bogus: status 2" "$?" 2

  qv_start_display
  launch 120 "$screens/desktop-package-first.png"
  check "the first start sets the prefix up and shows the main window (${launch_seconds:-?} s)" "$?" 0
  check "the program's exit status reaches the launcher's caller" "$(cat "$tmp/launcher-exit" 2>/dev/null)" 0
  check_that "the first start says so once: $(head -1 "$tmp/launcher.txt")" grep -qF "setting up Wine in $prefix" "$tmp/launcher.txt"
  check_that "the prefix is the user's" test "$(stat -c %U "$prefix" 2>/dev/null)" = nobody
  local face missing=()
  for face in Tahoma SimSun "MS Shell Dlg" "MS Shell Dlg 2"; do
    grep -qxF "\"$face\"=\"$QV_CJK_FONT\"" "$prefix/user.reg" || missing+=("Replacements: $face")
    grep -qxF "\"$face\"=\"$QV_CJK_FONT\"" "$prefix/system.reg" || missing+=("FontSubstitutes: $face")
  done
  check_that "the prefix draws the dialogs' faces with $QV_CJK_FONT${missing:+; missing: ${missing[*]}}" test ${#missing[@]} -eq 0
  check_that "the prefix has Marlett for the title-bar buttons" cmp -s "$(qv_marlett)" "$prefix/drive_c/windows/Fonts/marlett.ttf"
  local made
  made=$(cd "$user_home" && find .local/share/applications .local/share/mime .config/menus Desktop -mindepth 1 2>/dev/null | head -5)
  check_that "Wine made no menu entries or file associations for the user${made:+: $made}" test -z "$made"

  # Xvfb has no window manager to draw title bars: Wine draws its own, as it does for the panels.
  as_user env WINEPREFIX="$prefix" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  as_user env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  launch 30 "$screens/desktop-package.png"
  check "a later start reuses the prefix (${launch_seconds:-?} s)" "$?" 0
  check_that "  ...without setting it up again" test ! -s "$tmp/launcher.txt"

  touch "$prefix/drive_c/left-over"
  as_user env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  launch 120 "" --reset
  check "qvsetup --reset makes the prefix afresh and starts (${launch_seconds:-?} s)" "$?" 0
  check_that "  ...with nothing of the old one and its settings back" \
    test ! -e "$prefix/drive_c/left-over" -a -f "$prefix/$QV_PREFIX_MARKER" -a -f "$prefix/drive_c/windows/Fonts/marlett.ttf"
  as_user env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
}

# Installing and removing them, as root, one test run on the machine at a time.
install_tests() {
  exec 9>/tmp/qvset-package-test.lock
  flock -w 900 9 || { fail "waited 15 minutes for another package test"; return; }
  if dpkg-query -W -f='${Status}' qvset qvsetup 2>/dev/null | grep -q installed; then
    skip "a qvset or qvsetup package is installed already; this test does not replace it (dpkg --purge qvset qvsetup, then run it again)"
    return
  fi
  # What exists before: the package's own paths and dpkg's record of them, and anything named qvset.
  local scan=(/usr /etc /var/lib/dpkg/info)
  find "${scan[@]}" -xdev 2>/dev/null | sort >"$tmp/before"

  installed_here=1
  check_that "dpkg -i installs both" dpkg_retry -i "$deb" "$desktop_deb"
  check_that "dpkg knows its files" test "$(dpkg -L qvset | grep -c qvset)" -ge 8

  local installed=/usr/bin/qvset
  check_that "the installed qvset runs: models lists rx42" grep -q '^rx42 ' <<<"$("$installed" models)"
  if LC_ALL=C "$installed" --help 2>&1 | grep -q -- '--version'; then
    local said; said=$("$installed" --version 2>&1)
    check_that "qvset --version says $version (it said: $said)" grep -qw -- "${version//./\\.}" <<<"$said"
  else
    skip "qvset --version: this qvset has no --version yet (the check becomes strict once its help lists it)"
  fi
  check_that "man -w qvset finds the installed page" test "$(man -w qvset 2>/dev/null)" = /usr/share/man/man1/qvset.1.gz
  check_that "man -L zh_CN -w qvset finds the Chinese page" \
    test "$(man -L zh_CN.UTF-8 -w qvset 2>/dev/null)" = /usr/share/man/zh_CN/man1/qvset.1.gz
  check_that "man qvset shows the device addresses" grep -q 'socket://HOST' <<<"$(MANWIDTH=80 MANPAGER=cat man qvset 2>/dev/null)"

  # bash finds the completion where bash-completion loads it from, by the command's name.
  local completion
  completion=$(bash -c '. /usr/share/bash-completion/bash_completion
    __load_completion qvset || exit 1
    complete -p qvset
    COMP_WORDS=(qvset se); COMP_CWORD=1; _qvset; echo "verbs: ${COMPREPLY[*]}"
    COMP_WORDS=(qvset send -d /dev/null rx42 pa); COMP_CWORD=5; _qvset; echo "rx42: ${COMPREPLY[*]}"' 2>&1)
  check_that "bash-completion loads the installed completion for qvset" grep -q -- '-F _qvset qvset' <<<"$completion"
  check_that "bash completes 'qvset se' with send" grep -q '^verbs:.* send' <<<"$completion"
  check_that "bash completes rx42's 'pa' with paper-width=57mm" grep -q '^rx42:.*paper-width=57mm' <<<"$completion"
  check_that "zsh's compinit finds _qvset" test "$(zsh -f -c 'autoload -Uz compinit; compinit -u -d '"$tmp"'/zcompdump; print -r -- $_comps[qvset]')" = _qvset

  local rule=/usr/lib/udev/rules.d/60-qvset.rules
  check_that "the udev rule gives /dev/usb/lp* to group lp, mode 0664" \
    grep -qx 'SUBSYSTEM=="usbmisc", KERNEL=="lp\[0-9\]\*", GROUP="lp", MODE="0664"' "$rule"

  desktop_tests

  check_that "dpkg -r removes them" dpkg_retry -r qvset qvsetup
  check_that "dpkg --purge forgets them" dpkg_retry --purge qvset qvsetup
  check_that "dpkg has no record of qvset or qvsetup" test -z "$(dpkg-query -W -f='${Status}' qvset qvsetup 2>/dev/null | grep installed)"
  installed_here=""
  find "${scan[@]}" -xdev 2>/dev/null | sort >"$tmp/after"
  # Other installs may run on this machine meanwhile: judge only what is qvset's.
  local left
  left=$(comm -13 "$tmp/before" "$tmp/after" |
           grep -xF -f <(echo "$paths"; echo "$desktop_paths"; echo /var/lib/dpkg/info/qvset.list; echo /var/lib/dpkg/info/qvsetup.list) ||
         comm -13 "$tmp/before" "$tmp/after" | grep qvset)
  check_that "nothing is left behind${left:+: $left}" test -z "$left"
  check_that "the user's prefix stays" test -f "$user_home/.local/share/qvsetup/wine/system.reg"
}
if [ "$(id -u)" -eq 0 ]; then
  install_tests
else
  skip "dpkg -i needs root: the .deb is built and checked, not installed (run as root to test installing)"
fi

# The zip: unpacked as a user would, its programs run under Wine.
python3 -m zipfile -e "$zip" "$tmp/zip" || fail "the zip unpacks"
top=$tmp/zip/qvsetup-${version}-win64
missing=()
for f in qvsetup.exe qvset.exe README.zh_CN.txt LICENSE.txt THIRD-PARTY-NOTICES.txt docs/guide/index.html docs/json.html; do
  [ -f "$top/$f" ] || missing+=("$f")
done
check_that "zip: holds qvsetup-${version}-win64/ with both programs, the readme, the licence, the notices, the guide, the JSON reference${missing:+; missing: ${missing[*]}}" \
  test ${#missing[@]} -eq 0
# The guide as HTML: one page per chapter, links between them and to their headings working.
chapters=$(cd docs/guide && ls ./*.md | sed 's|^\./||; s|\.md$|.html|' | sort | paste -sd' ')
check "zip: a page of the guide for each chapter" "$(cd "$top/docs/guide" && ls ./*.html | sed 's|^\./||' | sort | paste -sd' ')" "$chapters"
check_that "zip: every link and picture of the guide's pages is there ($(python3 tests/e2e/lib/html_links.py "$top/docs/guide" | tail -1))" \
  python3 tests/e2e/lib/html_links.py "$top/docs/guide"
check_that "zip: the readme points to the guide's first page" grep -qF 'docs\guide\index.html' "$top/README.zh_CN.txt"
# qvset's JSON reference beside the guide, a page of its own: docs/json.md with its title and tables.
tables=$(grep -c '^|---' docs/json.md)
check "zip: docs/json.html is docs/json.md as a page: its title, its $tables tables" \
  "$(grep -c "<title>qvset's JSON output</title>" "$top/docs/json.html")/$(grep -c '<table' "$top/docs/json.html")" "1/$tables"
check_that "zip: every link of docs/json.html works ($(python3 tests/e2e/lib/html_links.py "$top/docs" | tail -1))" \
  python3 tests/e2e/lib/html_links.py "$top/docs"
check_that "zip: the readme points to it" grep -qF 'docs\json.html' "$top/README.zh_CN.txt"
check_that "zip: LICENSE.txt is the Apache License 2.0, as LICENSE" \
  cmp -s <(tr -d '\r' <"$top/LICENSE.txt") LICENSE
notices=$(grep -cE '^(nlohmann/json|CLI11|mingw-w64|GCC runtime libraries): ' "$top/THIRD-PARTY-NOTICES.txt")
check "zip: THIRD-PARTY-NOTICES.txt has nlohmann/json, CLI11, mingw-w64 and the GCC runtime" "$notices" 4
check_that "zip: the readme is UTF-8 with a byte-order mark" \
  python3 -c 'import sys; b = open(sys.argv[1], "rb").read(); assert b.startswith(b"\xef\xbb\xbf"); b.decode("utf-8")' \
  "$top/README.zh_CN.txt"
for exe in qvsetup.exe qvset.exe; do
  python3 tests/tools/pe_version.py "$top/$exe" >"$tmp/$exe.version" 2>&1
  v() { sed -n "s/^$1=//p" "$tmp/$exe.version"; }
  check_that "$exe: version resource $version (file $(v FileVersion), product $(v ProductVersion), fixed $(v fixed-file-version))" \
    test "$(v FileVersion)/$(v ProductVersion)/$(v fixed-file-version)/$(v fixed-product-version)" = \
         "$version/$version/$version.0/$version.0"
  check_that "$exe: named $(v OriginalFilename), product qvsetup, described, by the project" \
    test "$(v OriginalFilename)/$(v ProductName)/$(v CompanyName)/$(v FileDescription | grep -c .)" = "$exe/qvsetup/qvsetup project/1"
done

qv_start_display
qv_start_wine
models=$(cd "$top" && timeout 60 wine ./qvset.exe models 2>/dev/null | tr -d '\r')
check_that "wine qvset.exe models lists rx42" grep -q '^rx42 ' <<<"$models"
if (cd "$top" && timeout 60 wine ./qvset.exe --help 2>/dev/null) | grep -q -- '--version'; then
  said=$(cd "$top" && timeout 60 wine ./qvset.exe --version 2>/dev/null | tr -d '\r')
  check_that "wine qvset.exe --version says $version (it said: $said)" grep -qw -- "${version//./\\.}" <<<"$said"
else
  skip "qvset.exe --version: not in this qvset yet"
fi
(cd "$tmp" && timeout 120 wine "$top/qvsetup.exe" >/dev/null 2>&1; echo $? >"$tmp/qvsetup-exit") &
main=$(wait_window '专用设置程序  -V1.1' 15)
check_that "qvsetup.exe from the zip shows its main window" test -n "$main"
if [ -n "$main" ]; then
  sleep 1
  import -window "$main" "$screens/desktop-zip.png" 2>/dev/null
  if [ -f "$screens/desktop-package.png" ]; then
    # The same program in a prefix set up the same way: the same pixels, title-bar buttons and text.
    differ=$(compare -metric AE "$screens/desktop-package.png" "$screens/desktop-zip.png" null: 2>&1)
    check "the package's window, first started by a user, looks as the tests' own (pixels that differ)" "$differ" 0
  fi
  xdotool windowfocus --sync "$main" key Escape
  for _ in $(seq 100); do [ -f "$tmp/qvsetup-exit" ] && break; sleep 0.1; done
  check_that "qvsetup.exe ends with 0 on Esc" test "$(cat "$tmp/qvsetup-exit" 2>/dev/null)" = 0
fi
finish
