#!/usr/bin/env bash
# qvset.exe in a Windows console under Wine: its Chinese read back from the screen whole at
# every code page, the console's code pages left as the user set them, the progress line
# redrawn and erased in place; a pipe still gets the UTF-8 bytes.
set -u
. "$(dirname "$0")/lib/harness.sh"
exe=$QV_QVSET_EXE
tool=$QV_WINDOWS_DIR/tests/qvconsole.exe
need_tool "$exe"
need_tool "$tool"
work=$QV_BUILD/e2e/console-wine
rm -rf "$work"; mkdir -p "$work"
qv_have_wine_locale || skip_rest "locale $QV_WINE_LANG is missing: qvset.exe would speak English"
qv_start_display; qv_start_wine
trap qv_stop_wine EXIT

native() { LANG=$QV_WINE_LANG LC_ALL='' "$QV_QVSET" "$@"; }
winexe=$(winepath -w "$exe" 2>/dev/null)
# console CP [--pipe FILE] ARG...: qvconsole's report (code pages before, after, the status) and
# the screen, with qvset.exe ARG... run in a console at code page CP.
console() {
  local cp=$1
  shift
  local pipe=()
  if [ "$1" = --pipe ]; then pipe=(--pipe "$2"); shift 2; fi
  (cd "$work" && wine "$tool" --cp "$cp" "${pipe[@]}" "$winexe" "$@" >"$work/report" 2>"$work/err")
  tr -d '\r' <"$work/report"
}
# The report's first three lines on one; the screen alone.
head3() { head -3 | paste -sd' ' -; }
screen() { sed 1,3d; }
# Seconds vary from run to run.
untimed() { sed -E 's/[0-9]+\.[0-9]+ 秒/… 秒/'; }

# A Chinese Windows (936), a console set to UTF-8 (65001), an English one (437).
for cp in 936 65001 437; do
  report=$(console $cp models)
  check "models at code page $cp: the screen reads what the native qvset prints" \
    "$(screen <<<"$report")" "$(native models)"
  check "models at code page $cp: code pages left as they were, status 0" \
    "$(head3 <<<"$report")" "code pages $cp $cp code pages $cp $cp status 0"
done

# A refusal in Chinese on the standard error.
report=$(console 936 show rx42 paper-width=99mm)
check "refusal on the standard error: the screen" "$(screen <<<"$report")" "$(native show rx42 paper-width=99mm 2>&1)"
check "refusal: code pages left, status 2" "$(head3 <<<"$report")" "code pages 936 936 code pages 936 936 status 2"

# Two devices: the progress line is drawn on the console and erased with carriage returns
# before the results, which start at the line's beginning.
report=$(console 936 send -d file:a.bin -d file:b.bin rx42 cutter=on)
check "fleet: the results alone are left on the screen" "$(screen <<<"$report" | untimed)" \
  "$(cd "$work" && native send -d file:native-a.bin -d file:native-b.bin rx42 cutter=on | sed 's/native-//' | untimed)"
check "fleet: status 0" "$(head3 <<<"$report")" "code pages 936 936 code pages 936 936 status 0"

# The standard output a pipe, the standard error the console: UTF-8 bytes, lines ended CR LF
# as the C library's text mode ends them.
report=$(console 936 --pipe piped.txt models)
check "pipe: the UTF-8 bytes of the native output, CR LF" "$(od -An -tx1 "$work/piped.txt")" \
  "$(native models | sed 's/$/\r/' | od -An -tx1)"
check "pipe: nothing on the console, code pages left, status 0" "$(head3 <<<"$report")|$(screen <<<"$report")" \
  "code pages 936 936 code pages 936 936 status 0|"

finish
