#!/usr/bin/env bash
# qvset as a script uses it: every --json answer parsed by a real JSON parser,
# the exit statuses, --version, help, QVSET_DEVICE, and output that cannot be written.
#   QV_NATIVE_BUILD=DIR picks the build to run (default build/native).
set -u
. "$(dirname "$0")/lib/harness.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Reads JSON on stdin and prints the value of a Python expression over it (j).
json() { python3 -c 'import json, sys; j = json.load(sys.stdin); print(eval(sys.argv[1]))' "$1" 2>&1; }

check "models" "$("$qvset" models --json | json '[m["name"] for m in j["models"]]')" \
  "['RX-41', 'RX-42', 'RX61/61C', 'RX-23/RX24', 'RX77']"
check "settings: a wizard step's letters" \
  "$("$qvset" settings rx77 --json | json '[s["measured"] for s in j["settings"] if s["setting"].startswith("one-page-step3")][0][1]["letter"]')" "X"
check "settings: the aliases of the reset" \
  "$("$qvset" settings RX-42 --json | json '[s["aliases"] for s in j["settings"] if s["setting"] == "factory-reset"]')" "[['reset']]"
check "show: steps and what they mean" \
  "$("$qvset" show rx77 left-margin=10 --json 2>/dev/null | json '(j["settings"][0]["value"]["steps"], j["settings"][0]["value"]["sent"])')" \
  "(141, '9.95mm')"
printf '\x1b|w\x00\x05\x01\xee\xff' >"$work/capture.bin"
check "decode: commands, unknown bytes, fits" \
  "$("$qvset" decode --json "$work/capture.bin" 2>/dev/null | json '(j["model"], len(j["commands"]), j["unknown_bytes"], j["fits"])')" \
  "('rx41', 2, 2, [])"
head -c 65536 /dev/urandom >"$work/noise.bin"
check "decode: any bytes give valid UTF-8 JSON, every byte accounted for" \
  "$("$qvset" decode --json "$work/noise.bin" 2>/dev/null | PYTHONIOENCODING=utf-8:strict json 'sum(len(c["bytes"]) // 3 + 1 for c in j["commands"])')" "65536"
check "devices" "$("$qvset" devices --json | json 'type(j["devices"]).__name__')" "list"

"$qvset" decode --json "$work/capture.bin" >/dev/null 2>&1
check "decode: undecodable bytes exit 1" "$?" "1"
"$qvset" show rx77 left-margin=abc 2>/dev/null
check "a bad value exits 2" "$?" "2"
"$qvset" shwo rx42 reset 2>"$work/err"
check "an unknown verb exits 2" "$?" "2"
check "an unknown verb: did you mean" "$(head -1 "$work/err")" "qvset: unknown verb 'shwo'; did you mean show?"
check "--version" "$("$qvset" --version)" "qvset $(sed -n 's/^project(qvsetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
check "--help has the exit statuses" "$("$qvset" --help | grep -c '^  [0-3]  ')" "4"
check "-q after the verb silences the note" "$("$qvset" show rx77 left-margin=10 -q 2>&1 >/dev/null)" ""
check "-v after the verb says the steps" "$("$qvset" show rx77 left-margin=10 -v 2>/dev/null | grep -c '141 steps')" "1"
check "-q: a fleet lists only the devices that failed" \
  "$("$qvset" send -q -d "file:$work/q1.bin" -d "file:$work/none/q2.bin" rx42 cutter=on 2>/dev/null | awk '{print $2}')" "failed"
check "help VERB" "$("$qvset" help decode | grep -c -- '--hex')" "1"

QVSET_DEVICE="file:$work/printer.bin" "$qvset" send rx42 paper-width=57mm
check "QVSET_DEVICE is the default device" "$(od -An -tx1 "$work/printer.bin" | tr -d ' \n')" "1b7c77000501"
env -u QVSET_DEVICE "$qvset" send rx42 paper-width=57mm 2>/dev/null
check "no device at all exits 2" "$?" "2"

"$qvset" models >/dev/full 2>/dev/null
check "a full output exits 1" "$?" "1"
"$qvset" models >&- 2>/dev/null
check "a closed output exits 1" "$?" "1"
"$qvset" decode -m rx42 "$work" 2>"$work/err"
check "a directory to decode exits 1" "$?:$(cat "$work/err")" "1:qvset: '$work' is a directory, not a file"

finish
