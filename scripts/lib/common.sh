# Shared by scripts/test, scripts/run and scripts/bench: packages, builds, a private Wine on a private Xvfb.
# shellcheck shell=bash

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QV_BUILD=$QV_ROOT/build

# The programs, one name each. QV_NATIVE_BUILD and QV_WINDOWS_BUILD pick other build folders,
# QVSET another qvset; relative paths are taken from the checkout.
QV_NATIVE_DIR=$(cd "$QV_ROOT" && realpath -m "${QV_NATIVE_BUILD:-build/native}")
QV_WINDOWS_DIR=$(cd "$QV_ROOT" && realpath -m "${QV_WINDOWS_BUILD:-build/windows}")
QV_QVSET=$(cd "$QV_ROOT" && realpath -m "${QVSET:-$QV_NATIVE_DIR/src/cli/qvset}")
QV_QVSET_EXE=$QV_WINDOWS_DIR/src/cli/qvset.exe
QV_EXE=$QV_WINDOWS_DIR/qvsetup.exe
QV_POST=$QV_WINDOWS_DIR/tests/qvpost.exe

QV_PACKAGES=(cmake make g++ googletest libcli11-dev nlohmann-json3-dev python3
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  wine64 wine xvfb xdotool imagemagick fonts-wqy-zenhei x11-utils gettext
  clang libclang-rt-14-dev
  scdoc lintian dpkg-dev file man-db bash-completion zsh
  ser2net socat  # real peers for tests/e2e/peers.sh: a serial-to-network server, a TCP listener
  iproute2  # a TUN device in a network namespace of its own: a peer that resets after its close
  ansible-core yamllint pylint python3-pycodestyle python3-voluptuous python3-packaging git  # tests/e2e/ansible.sh, offline
  ansible python3-apt  # the examples there: ansible.windows for windows.yml, the apt module for the .deb
  libsqlite3-dev sqlite3  # the journal's store; the tests look into it with sqlite3
  libcups2-dev cups cups-client  # print queues (cups:QUEUE) and a private print server for tests/e2e/queues.sh
  locales libc-l10n fonts-wqy-microhei fonts-wine  # Chinese locale and libc's Chinese, a CJK face whole at 9-12 px, Wine's Marlett
  desktop-file-utils  # checks the desktop program's menu entry
  openbox  # a real window manager for tests/e2e/desktop_wm.sh
  pandoc wixl msitools osslsigncode openssl)  # the guide as HTML; the MSI made, finished and signed (and a test certificate)

# Installs what is missing (Debian, as root). Never wine32: it breaks the wine launcher here.
# The Chinese locale is generated after the packages, which bring locale-gen on a fresh machine.
qv_install_packages() {
  local missing=()
  for p in "${QV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # npm fetches SQLite's source for the Windows build (cmake/sqlite.cmake); any npm will do.
  command -v npm >/dev/null || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing packages (run as root to install): ${missing[*]}" >&2
      return 1
    fi
    echo "installing: ${missing[*]}"
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
  fi
  qv_install_locale
}

# Wine's locale, the faces and Marlett: what the tests' prefix and the users' prefixes share.
# shellcheck source=scripts/lib/prefix.sh
. "$QV_ROOT/scripts/lib/prefix.sh"

# Generates the Chinese locale once (as root); harmless when it is there already.
qv_install_locale() {
  qv_have_wine_locale && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "locale $QV_WINE_LANG is missing (run as root to generate it); Wine's texts will be English" >&2
    return 0
  fi
  if [ -f /etc/locale.gen ] && ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
    if grep -q '^# *zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
      sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    else
      echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
    fi
  fi
  locale-gen >/dev/null 2>&1 || locale-gen zh_CN.UTF-8 >/dev/null 2>&1
  qv_have_wine_locale || echo "could not generate $QV_WINE_LANG; Wine's texts will be English" >&2
}

# The folder of the journal qvset keeps when none is named (root's is the whole machine's),
# and what it holds: each file's name, size and time, or that it is not there. The tests
# name journals of their own; scripts/test compares this before and after.
qv_default_journal_dir() {
  if [ "$(id -u)" -eq 0 ]; then
    echo /var/lib/qvset
  elif [[ ${XDG_STATE_HOME:-} == /* ]]; then
    echo "$XDG_STATE_HOME/qvset"
  elif [ -n "${HOME:-}" ]; then
    echo "$HOME/.local/state/qvset"
  fi
}
qv_default_journal_state() {
  local dir; dir=$(qv_default_journal_dir)
  if [ -z "$dir" ]; then echo "no default journal"; return; fi
  if [ ! -e "$dir" ]; then echo "$dir: not there"; return; fi
  echo "$dir:"
  find "$dir" -maxdepth 1 -printf '%f %y %s %T@\n' 2>&1 | sort
}

qv_build() {  # preset...
  local preset
  for preset in "$@"; do
    cmake --preset "$preset" >/dev/null || return 1
    cmake --build --preset "$preset" -j"$(nproc)" 2>&1 | grep -E 'error|warning:' | head -40
    [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  done
}

# A private Wine prefix under build/ and a private X server.
export WINEPREFIX=${QV_WINEPREFIX:-$QV_BUILD/wine}  # another folder keeps parallel runs apart
export WINEDEBUG=-all
# No Mono or Gecko question; no menu entries or file associations in the home folder.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

qv_start_display() {
  if [ -n "${QV_DISPLAY_STARTED:-}" ]; then return 0; fi
  local n
  for n in $(seq 91 120); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  QV_XVFB_PID=$!  # not exported: only the shell that started the server stops it
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  export QV_DISPLAY_STARTED=1  # scripts started from here use this server
}

# The tests' prefix: the users' settings, and no waiting for a window manager Xvfb does not
# have (without Managed=N every message box takes ~2 s to close).
qv_start_wine() {
  qv_prefix_setup '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="Y"' || echo "Wine could not set up $WINEPREFIX" >&2
  # Wine links the prefix's Documents, Desktop and the like into the user's home; here they
  # are folders of the prefix's own, so that nothing a test saves lands in the home folder.
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$folder" ]; then rm -f "$folder" && mkdir -p "$folder"; fi
  done
  wineserver -p >/dev/null 2>&1
}

# Points Wine's COM1 at a pty (or any path) and restarts the server so it takes effect.
qv_wine_com1() {
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$1" /f >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1; wineserver -w
  wineserver -p >/dev/null 2>&1
}

qv_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${QV_XVFB_PID:-}" ]; then
    kill "$QV_XVFB_PID" 2>/dev/null || true
    wait "$QV_XVFB_PID" 2>/dev/null || true
    QV_XVFB_PID=
    unset QV_DISPLAY_STARTED
  fi
}
