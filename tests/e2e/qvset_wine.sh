#!/usr/bin/env bash
# The Windows qvset.exe under Wine says and writes what the native qvset does.
set -u
. "$(dirname "$0")/lib/harness.sh"
. "$(dirname "$0")/../../scripts/lib/demo.sh"
exe=$QV_QVSET_EXE
work=$QV_BUILD/e2e/qvset-wine
rm -rf "$work"; mkdir -p "$work"
qv_start_display; qv_start_wine
trap qv_stop_wine EXIT

# Wine's output through files: a device service can hold a pipe open after the exe ends.
win() { (cd "$work" && wine "$exe" "$@" >"$work/out" 2>"$work/err"); echo $? >"$work/status"; tr -d '\r' <"$work/out"; }
# The native tool in the language Wine runs in: qvset.exe takes Wine's UI language.
native() { if qv_have_wine_locale; then LANG=$QV_WINE_LANG LC_ALL= "$QV_QVSET" "$@"; else "$QV_QVSET" "$@"; fi; }

check "models" "$(win models)" "$(native models)"
check "models: exit status 0" "$(cat "$work/status")" "0"
check "show rx42" "$(win show rx42 paper-width=57mm black-mark=on)" "$("$QV_QVSET" show rx42 paper-width=57mm black-mark=on)"
check "show rx77 with a distance" "$(win show rx77 sheet-loading=50.00)" "$("$QV_QVSET" show rx77 sheet-loading=50.00)"

# A send to a file appends exactly the bytes the native tool writes.
win send rx42 -d file:capture.bin paper-width=57mm cutter=on >/dev/null
check "send: exit status 0" "$(cat "$work/status")" "0"
"$QV_QVSET" send rx42 -d "file:$work/native.bin" paper-width=57mm cutter=on
check "send -d file: same bytes" "$(od -An -tx1 "$work/capture.bin")" "$(od -An -tx1 "$work/native.bin")"

# A profile named in Chinese, in a folder named in Chinese, as the guide's examples name them.
mkdir -p "$work/门店配置"
printf 'model rx42\npaper-width=57mm\ncutter=on\n' >"$work/门店配置/门店.profile"
win apply -d file:profile.bin '门店配置\门店.profile' >/dev/null
check "apply a profile named in Chinese: exit status 0 ($(tr -d '\r' <"$work/err"))" "$(cat "$work/status")" "0"
check "apply a profile named in Chinese: the bytes the native send wrote" "$(od -An -tx1 "$work/profile.bin")" "$(od -An -tx1 "$work/native.bin")"

# A refusal is a refusal on Windows too: nothing written, a message, a failure status.
win show rx42 paper-width=99mm >/dev/null
check "unknown value: failure status" "$([ "$(cat "$work/status")" -ne 0 ] && echo failed)" "failed"
check "unknown value: says why" "$([ -s "$work/err" ] && echo said)" "said"
# A network printer reached from Windows: the native virtual printer on loopback decodes what qvset.exe sends.
"$QV_QVSET" emulate -m rx42 --listen 127.0.0.1:0 --once-idle 3000 >"$work/printer.log" 2>"$work/printer.err" &
printer=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/printer.err" && break; sleep 0.1; done
port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/printer.err" | head -1 | cut -d: -f2)
win send -d "socket://127.0.0.1:$port" rx42 paper-width=57mm cutter=on >/dev/null
check "send -d socket://: exit status 0" "$(cat "$work/status")" "0"
win send -d socket://127.0.0.1:1 rx42 paper-width=57mm >/dev/null
check "send -d socket:// refused: exit status 1" "$(cat "$work/status")" "1"
check "send -d socket:// refused: names host and port" "$(grep -c '127.0.0.1.* 1' "$work/err")" "1"
wait "$printer"
check "socket: the printer decoded both presses" "$(grep -cE 'paper-width=57mm|cutter=on' "$work/printer.log")" "4"

# A peer that accepts and closes at once has taken nothing: a failure, never "ok" (Wine shows its reset only to a poll).
python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
s.settimeout(20); c, _ = s.accept(); c.close()' >"$work/closer.port" &
closer=$!
for _ in $(seq 50); do [ -s "$work/closer.port" ] && break; sleep 0.1; done
win send -d "socket://127.0.0.1:$(cat "$work/closer.port")" rx42 paper-width=57mm >/dev/null
check "send -d socket:// to a peer that closes at once: exit status 1" "$(cat "$work/status")" "1"
check "send -d socket:// to a peer that closes at once: says why" "$(grep -c 'qvset: ' "$work/err")" "1"
wait "$closer"

# A peer that closes after qvset.exe, then resets: failed; one that stays closed: ok. The peer
# is a TCP stack of its own on a TUN device in a network namespace of its own, where Wine's
# server runs for the one job (its sockets are made there). Needs root.
if unshare -n true 2>/dev/null && [ -c /dev/net/tun ]; then
  wineserver -k; wineserver -w
  for way in "close-reset --after-ms 0" "close-reset --after-ms 30" close; do
    # shellcheck disable=SC2086
    (cd "$work" && unshare -n python3 "$QV_ROOT/tests/e2e/lib/tun_peer.py" $way -- sh -c \
      'wine "$0" send -d socket://10.9.9.2:9100 rx42 cutter=on; s=$?; wineserver -k; wineserver -w; exit $s' \
      "$exe" >"$work/tun.out" 2>"$work/err")
    check "send -d socket:// to a peer that closes after it ($way): $([ "$way" = close ] && echo ok || echo failed)" \
      "$(tr -d '\r' <"$work/tun.out" | awk '/^command exit/ { print $3 } $2 == "ok" || $2 == "failed" { print $2 }' | paste -sd' ' -)" \
      "$([ "$way" = close ] && echo "ok 0" || echo "failed 1")"
  done
  wineserver -p >/dev/null 2>&1
else
  echo "skip: a peer that closes after qvset.exe (a network namespace and a TUN device need root)"
fi

# A file named in Chinese is created under that very name.
win send rx42 -d file:打印机.bin paper-width=57mm >/dev/null
check "send -d file:打印机.bin: exit status 0" "$(cat "$work/status")" "0"
"$QV_QVSET" send rx42 -d "file:$work/native-57mm.bin" paper-width=57mm >/dev/null
check "send -d file:打印机.bin: the file under that name" "$(od -An -tx1 "$work/打印机.bin" 2>&1)" "$(od -An -tx1 "$work/native-57mm.bin")"

# One device however it is written: refused before anything is written.
for pair in "file:twice.bin file:TWICE.BIN" "file:twice.bin file:.\\twice.bin" "COM7 com7"; do
  set -- $pair
  win send -d "$1" -d "$2" rx42 cutter=on >/dev/null
  check "send -d $1 -d $2: refused" "$(cat "$work/status") $(grep -c -e 'named twice' -e '重复指定' "$work/err")" "2 1"
done
check "one device named twice: nothing written" "$([ -e "$work/twice.bin" ] && echo written || echo nothing)" "nothing"

# The journal under Wine: a database in a folder named in Chinese; the same job left alone, a
# file made again written, a pipe always written; an older qvset's journal taken in.
jr='门店配置\日志.sqlite'
rm -f "$work/j.bin" "$work/门店配置/日志.sqlite"*
win send --journal "$jr" --if-changed -d file:j.bin rx42 cutter=on >/dev/null
first=$(cat "$work/status")
second=$(win send --json --journal "$jr" --if-changed -d file:j.bin rx42 cutter=on | python3 -c 'import json, sys; print(sum(not d["changed"] for d in json.load(sys.stdin)["devices"]))')
check "journal: written once, then the same job left alone" "$first $second $(stat -c %s "$work/j.bin")" "0 1 6"
check "journal: a database, whole, in WAL mode" \
  "$(sqlite3 "$work/门店配置/日志.sqlite" 'PRAGMA integrity_check; PRAGMA journal_mode' | paste -sd' ')" "ok wal"
rm "$work/j.bin"; : >"$work/j.bin"
win send --journal "$jr" --if-changed -d file:j.bin rx42 cutter=on >/dev/null
check "journal: a file made again is written" "$(stat -c %s "$work/j.bin")" "6"
pipe() { (cd "$work" && wine "$exe" send --journal "$jr" --if-changed -d - rx42 cutter=on 2>/dev/null | wc -c); }
check "journal: a pipe is written every time" "$(pipe) $(pipe)" "6 6"
check "journal: history -d finds the file by itself" \
  "$(win history --json --journal "$jr" -d file:j.bin | python3 -c 'import json, sys; d = json.load(sys.stdin)["devices"]; print(len(d), d[0]["resolved"].startswith("file ") and "J.BIN" in d[0]["resolved"])')" "1 True"
mkdir -p "$work/旧"
printf '%s\n' '{"time":"2025-01-01T00:00:00Z","device":"COM1","resolved":"COM1","identity":null,"model":"rx42","settings":["cutter=on"],"sent":["cutter=on"],"bytes":6,"sha256":"x","ok":true,"error":null}' \
  >"$work/旧/journal.jsonl"
check "journal: an older journal named is taken in" \
  "$(win history --journal '旧\journal.jsonl' | awk '{print $1}') $(ls "$work/旧" | paste -sd' ')" \
  "COM1 journal.jsonl journal.jsonl.imported"
check "journal: ... and the database made where it was" "$(head -c 15 "$work/旧/journal.jsonl")" "SQLite format 3"

# A port is opened only when it is there: no file is made of a port's name that names none
# (files are file:PATH), \\.\COMn is a port's name too, and COM010 is refused with the name meant.
for port in COM0 LPT0; do
  win send -d $port rx42 cutter=on >/dev/null
  check "send -d $port: no such port" "$(cat "$work/status") $(grep -c -e 'no such port' -e '没有这个端口' "$work/err")" "1 1"
  check "send -d $port: no file made" "$([ -e "$work/$port" ] && echo made || echo none)" "none"
done
win send -d '\\.\COM10' rx42 cutter=on >/dev/null
check "send -d \\\\.\\COM10: a port's name, and no such port" \
  "$(cat "$work/status") $(grep -c -e 'no such port' -e '没有这个端口' "$work/err")" "1 1"
win send -d COM010 rx42 cutter=on >/dev/null
check "send -d COM010: refused with the name meant" \
  "$(cat "$work/status") $(grep -c -e 'did you mean COM10?' -e '您是指 COM10 吗' "$work/err")" "2 1"
win send -d COM10 -d '\\.\com10' rx42 cutter=on >/dev/null
check "send -d COM10 -d \\\\.\\com10: one port, named twice" \
  "$(cat "$work/status") $(grep -c -e 'named twice' -e '重复指定' "$work/err")" "2 1"

finish
