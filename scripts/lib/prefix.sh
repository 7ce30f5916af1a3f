# A Wine prefix fit for qvsetup.exe: Chinese for Wine's own texts, the dialogs' faces drawn
# with a CJK face that keeps every stroke, Marlett for the title-bar buttons.
# Shared by scripts/lib/common.sh (the tests' and scripts/run's prefix) and the qvsetup
# launcher of the Debian package (the user's own prefix), which installs it as
# /usr/share/qvsetup/prefix.sh.
# shellcheck shell=bash

# The face the dialogs' fonts (宋体, SimSun, MS Shell Dlg, Tahoma) are drawn with: SimSun's
# metrics (Latin at half a Chinese character's width), so every caption fits its control, and
# every stroke of 并口, 无效, 双向 stays whole at 9-12 px.
QV_CJK_FONT=${QV_CJK_FONT:-WenQuanYi Micro Hei Mono}
QV_DIALOG_FACES=(Tahoma 宋体 SimSun "MS Shell Dlg" "MS Shell Dlg 2")
# Names what qv_prefix_setup writes, and holds the face written: a prefix set up by an older
# version, or with another face, gets the current settings.
QV_PREFIX_MARKER=.qv-registry-4

# Wine runs in Chinese where the locale exists: its own buttons read 确定/取消 and the dialogs'
# code page is 936. A Chinese qvset finds the C library's messages in Chinese in the same locale.
QV_WINE_LANG=zh_CN.UTF-8
qv_have_wine_locale() { locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; }

wine() {
  if qv_have_wine_locale; then LANG=$QV_WINE_LANG LC_ALL= command wine "$@"; else command wine "$@"; fi
}

# What Wine itself says on standard error that tells a user nothing: the volume label it
# cannot read at every file dialog, its debug channels, the 32-bit half it does not need
# for a 64-bit program, a prefix brought up to date.
QV_WINE_NOISE='Read access denied for device|^[0-9a-f]{4,}:(fixme|err|warn|trace):|wine32 is missing|multiarch needs to be enabled|dpkg --add-architecture i386|apt-get install wine32|syswow64\\+rundll32\.exe.*c0000135|^wine: configuration in .* has been updated'

# Runs wine ARGS with that noise kept off the terminal; everything else on standard error
# (the program's own messages, a crash Wine reports) passes, line by line as it comes.
# Standard output is untouched. Returns wine's exit status as soon as wine ends: the filter
# is not waited for, since Wine's own services keep its input open until wineserver ends.
qv_wine_run() {
  wine "$@" 2> >(grep --line-buffered -avE "$QV_WINE_NOISE" >&2)
}

# Where fonts-wine puts Marlett; empty when it is missing.
qv_marlett() {
  local f
  for f in /usr/share/wine/fonts/marlett.ttf /usr/lib/x86_64-linux-gnu/wine/fonts/marlett.ttf; do
    [ -f "$f" ] && { echo "$f"; return 0; }
  done
  return 1
}

# The registry settings of the faces, as a .reg file in UTF-8.
qv_prefix_faces_reg() {
  local key face
  echo 'Windows Registry Editor Version 5.00'
  for key in 'HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements' \
             'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'; do
    printf '\n[%s]\n' "$key"
    for face in "${QV_DIALOG_FACES[@]}"; do printf '"%s"="%s"\n' "$face" "$QV_CJK_FONT"; done
  done
}

# Sets up $WINEPREFIX (made on the first call, without questions) for qvsetup.exe; the
# settings are written once, a later call costs no Wine start. EXTRA_REG: more .reg lines
# (without the header) for this prefix alone. Returns non-zero when Wine could not make it.
qv_prefix_setup() {  # [EXTRA_REG]
  local extra=${1:-} marlett reg
  mkdir -p "$WINEPREFIX" || return 1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || return 1
  fi
  # Wine draws the title-bar buttons with Marlett; without it they read "0 1 r". This
  # Wine does not load fonts-wine's folder by itself, so the prefix gets its own copy.
  if marlett=$(qv_marlett); then
    [ -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ] || cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
  else
    echo "Marlett not found (package fonts-wine): the title-bar buttons will read 0 1 r" >&2
  fi
  [ "$(cat "$WINEPREFIX/$QV_PREFIX_MARKER" 2>/dev/null)" = "$QV_CJK_FONT" ] && return 0
  reg=$(mktemp) || return 1
  { qv_prefix_faces_reg; [ -z "$extra" ] || printf '\n%s\n' "$extra"; } |
    iconv -f UTF-8 -t UTF-16 >"$reg"  # with a byte-order mark: the Chinese face name survives the import
  wine reg import "$reg" >/dev/null 2>&1
  local status=$?
  rm -f "$reg"
  wineserver -w
  [ "$status" -eq 0 ] || return 1
  rm -f "$WINEPREFIX"/.qv-registry "$WINEPREFIX"/.qv-registry-[0-9]*
  echo "$QV_CJK_FONT" >"$WINEPREFIX/$QV_PREFIX_MARKER"
}
