#!/usr/bin/env bash
# scripts/run and the qvsetup launcher start the program through qv_wine_run: Wine's own
# noise stays off the terminal, the program's messages and its exit status come through.
set -u
. "$(dirname "$0")/lib/harness.sh"

# What Wine says, and whether a user sees it.
while IFS='|' read -r shown line; do
  got=$( (wine() { printf '%s\n' "$line" >&2; }; qv_wine_run) 2>&1)
  if [ "$shown" = shown ]; then check "passed on: $line" "$got" "$line"; else check "kept off: $line" "$got" ""; fi
done <<'LINES'
hidden|wine: Read access denied for device L"\\??\\Z:\\", FS volume label and serial are not available.
hidden|0024:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION
hidden|0110:err:ole:StdMarshalImpl_MarshalInterface Failed to create ifstub, hr 0x80004002
hidden|it looks like wine32 is missing, you should install it.
hidden|multiarch needs to be enabled first.  as root, please
hidden|execute "dpkg --add-architecture i386 && apt-get update &&
hidden|apt-get install wine32:i386"
hidden|wine: failed to open L"C:\\windows\\syswow64\\rundll32.exe": c0000135
hidden|wine: configuration in L"/home/a/.local/share/qvsetup/wine" has been updated.
shown|qvpost: usage: qvpost command ...
shown|wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001000
shown|wine: could not load kernel32.dll, status c0000135
shown|设备 COM1 打不开
LINES

# The real thing: a Windows program's own message on standard error and its exit status,
# at once, whatever Wine's own services started beside it keep open.
need_tool "$QV_POST"
qv_start_wine
err=$(mktemp)
trap 'wineserver -k >/dev/null 2>&1; rm -f "$err"' EXIT
# A fresh server that stays, as scripts/run has it: the program starts Wine's services, which stay too.
wineserver -k >/dev/null 2>&1; wineserver -w; wineserver -p >/dev/null 2>&1
started=$(date +%s)
timeout 20 bash -c '. scripts/lib/prefix.sh; qv_wine_run "$1" >/dev/null 2>"$2"' _ "$QV_POST" "$err"
status=$?
took=$(($(date +%s) - started))
check "its exit status comes through" "$status" 1
check_that "it ends when the program ends (${took} s)" test "$took" -lt 15
for _ in $(seq 50); do [ -s "$err" ] && break; sleep 0.1; done
check "the program's own message comes through" "$(tr -d '\r' <"$err")" \
  "qvpost: usage: qvpost command|dialog|repaint|cycle|stats|rect|center|text|settext|sysmenu|controls|title ..."
finish
