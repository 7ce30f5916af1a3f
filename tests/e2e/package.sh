#!/usr/bin/env bash
# The packages as a user gets them: scripts/package builds the .deb and the Windows zip
# (lintian must be clean); the .deb is installed with dpkg (as root), its qvset, manual
# pages, completion and udev rule are used where the system looks for them, and removing
# and purging it leaves nothing behind; the zip's two programs run under Wine and carry
# the project's version in their version resources.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
installed_here=""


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
  if [ -n "$installed_here" ] && dpkg-query -W -f='${Status}' qvset 2>/dev/null | grep -q installed; then
    echo "removing the qvset package left by a failed step"
    dpkg_retry --purge qvset >/dev/null
  fi
  qv_stop_wine
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

version=$(sed -n 's/^project(qvsetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$QV_BUILD/dist/qvset_${version}_amd64.deb
zip=$QV_BUILD/dist/qvsetup-${version}-win64.zip

scripts/package >"$tmp/package.log" 2>&1
status=$?
sed 's/^/  /' "$tmp/package.log" | tail -8
check_that "scripts/package builds both packages and lintian finds nothing (status $status)" test "$status" -eq 0
[ -f "$deb" ] && [ -f "$zip" ] || { fail "packages for version $version in build/dist"; finish; }
ok "packages for version $version: $(basename "$deb"), $(basename "$zip")"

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
         /usr/share/doc/qvset/guide/index.md; do
  grep -qxF "$p" <<<"$paths" || missing+=("$p")
done
check_that "deb: holds qvset, both manual pages, both completions, the udev rule and the documents${missing:+; missing: ${missing[*]}}" \
  test ${#missing[@]} -eq 0
developer=$(grep -xE '/usr/share/doc/qvset/(README\.md|quality\.md)' <<<"$paths")
check_that "deb: no developer documents under /usr/share/doc/qvset${developer:+: $developer}" test -z "$developer"
bad=$(awk '$2 != "root/root" || ($1 !~ /^d/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x") || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' "$tmp/contents")
check_that "deb: root-owned, directories 755, files 644, the program 755${bad:+: $bad}" test -z "$bad"
check_that "deb: only the program is executable" test "$(awk '$1 == "-rwxr-xr-x" { print $6 }' "$tmp/contents")" = ./usr/bin/qvset

# Installing and removing it, as root, one test run on the machine at a time.
install_tests() {
  exec 9>/tmp/qvset-package-test.lock
  flock -w 900 9 || { fail "waited 15 minutes for another package test"; return; }
  if dpkg-query -W -f='${Status}' qvset 2>/dev/null | grep -q installed; then
    skip "a qvset package is installed already; this test does not replace it (dpkg --purge qvset, then run it again)"
    return
  fi
  # What exists before: the package's own paths and dpkg's record of them, and anything named qvset.
  local scan=(/usr /etc /var/lib/dpkg/info)
  find "${scan[@]}" -xdev 2>/dev/null | sort >"$tmp/before"

  installed_here=1
  check_that "dpkg -i installs it" dpkg_retry -i "$deb"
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

  check_that "dpkg -r removes it" dpkg_retry -r qvset
  check_that "dpkg --purge forgets it" dpkg_retry --purge qvset
  check_that "dpkg has no record of qvset" test -z "$(dpkg-query -W -f='${Status}' qvset 2>/dev/null | grep installed)"
  installed_here=""
  find "${scan[@]}" -xdev 2>/dev/null | sort >"$tmp/after"
  # Other installs may run on this machine meanwhile: judge only what is qvset's.
  local left
  left=$(comm -13 "$tmp/before" "$tmp/after" | grep -xF -f <(echo "$paths"; echo /var/lib/dpkg/info/qvset.list) ||
         comm -13 "$tmp/before" "$tmp/after" | grep qvset)
  check_that "nothing is left behind${left:+: $left}" test -z "$left"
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
for f in qvsetup.exe qvset.exe README.zh_CN.txt; do
  [ -f "$top/$f" ] || missing+=("$f")
done
[ ! -d docs/guide ] || [ -d "$top/docs/guide" ] || missing+=(docs/guide/)
check_that "zip: holds qvsetup-${version}-win64/ with both programs, the readme${missing:+; missing: ${missing[*]}}" \
  test ${#missing[@]} -eq 0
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
main=""
for _ in $(seq 150); do
  main=$(xdotool search --onlyvisible --name '^专用设置程序  -V1.1$' 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
check_that "qvsetup.exe from the zip shows its main window" test -n "$main"
if [ -n "$main" ]; then
  xdotool windowfocus --sync "$main" key Escape
  for _ in $(seq 100); do [ -f "$tmp/qvsetup-exit" ] && break; sleep 0.1; done
  check_that "qvsetup.exe ends with 0 on Esc" test "$(cat "$tmp/qvsetup-exit" 2>/dev/null)" = 0
fi
finish
