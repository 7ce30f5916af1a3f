# Shared by scripts/test, scripts/run and scripts/bench: packages, builds, a private Wine on a private Xvfb.
# shellcheck shell=bash

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QV_BUILD=$QV_ROOT/build

QV_PACKAGES=(cmake make g++ googletest libcli11-dev python3
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  wine64 wine xvfb xdotool imagemagick fonts-wqy-zenhei x11-utils gettext
  clang libclang-rt-14-dev
  scdoc lintian dpkg-dev file man-db bash-completion zsh locales libc-l10n)

# Installs what is missing (Debian, as root). Never wine32: it breaks the wine launcher here.
qv_install_packages() {
  local missing=()
  for p in "${QV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing packages (run as root to install): ${missing[*]}" >&2
      return 1
    fi
    echo "installing: ${missing[*]}"
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
  fi
  qv_chinese_locale
}

# zh_CN.UTF-8 generated, so that a Chinese qvset gets the C library's messages in Chinese too.
qv_chinese_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "locale zh_CN.UTF-8 missing (run as root to generate it)" >&2
    return 1
  fi
  grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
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
export WINEDLLOVERRIDES="mscoree,mshtml="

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

qv_start_wine() {
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  if [ ! -f "$WINEPREFIX/.qv-registry" ]; then
    cat > "$QV_BUILD/wine-settings.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="Y"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Tahoma"="WenQuanYi Zen Hei"
"宋体"="WenQuanYi Zen Hei"
"SimSun"="WenQuanYi Zen Hei"
"MS Shell Dlg"="WenQuanYi Zen Hei"
"MS Shell Dlg 2"="WenQuanYi Zen Hei"
REG
    # UTF-16 with a byte-order mark, so the Chinese font name survives the import.
    iconv -f UTF-8 -t UTF-16 "$QV_BUILD/wine-settings.reg" > "$QV_BUILD/wine-settings-utf16.reg"
    wine reg import "$QV_BUILD/wine-settings-utf16.reg" >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qv-registry"
  fi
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
