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

# The models as the text listing has them (key and name columns), in its order.
check "models: keys and names as listed" \
  "$("$qvset" models --json | json '"\n".join(m["key"] + " " + m["name"] for m in j["models"])')" \
  "$("$qvset" models | awk '{ print $1 " " $2 }')"
check "models: where the desktop program opens their panels and wizards" \
  "$("$qvset" models --json | json '[(m["key"], [(p["menu"], p.get("caption")) for p in m["panels"]]) for m in j["models"] if m["key"] in ("rx42", "rx61")]')" \
  "[('rx42', [('bar', None)]), ('rx61', [('system', 'RX61/61C设置')])]"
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
check "devices --forms: every transport's form, from the registry" \
  "$("$qvset" devices --forms --json | json '[f["form"] for f in j["forms"] if f["form"] in ("file:PATH", "-", "usb")]')" \
  "['file:PATH', '-', 'usb']"

# -d -: the job alone on the standard output, piped on; what became of it on the standard error.
"$qvset" send -d - rx42 cutter=off paper-width=57mm 2>"$work/err" | "$qvset" decode -m rx42 - >"$work/decoded"
check "-d -: the bytes alone, piped to decode" "$(cut -f3 "$work/decoded" | tr '\n' ' ')" "cutter=off paper-width=57mm "
check "-d -: the result line on the standard error" "$(cut -c1-4 "$work/err")" "-  o"
"$qvset" send --json -d - rx42 cutter=off >"$work/out" 2>/dev/null
check "-d - with --json is refused: exit 2, one answer" "$?:$(json 'j["error"]["kind"]' <"$work/out")" "2:device"
"$qvset" send -d - -d file:/dev/stdout rx42 cutter=off >/dev/null 2>"$work/err"
check "-d - and file:/dev/stdout are one device" "$?:$(cat "$work/err")" "2:qvset: 'file:/dev/stdout' is named twice (as '-')"

# --json before the verb as after it; a verb without JSON output refuses it.
check "--json before the verb" "$("$qvset" --json models | json 'len(j["models"])')" "$("$qvset" models | wc -l)"
check "--json before show, -q after it" "$("$qvset" --json show rx42 cutter=on -q | json 'j["settings"][0]["writes"]')" "['1B 7C 77 00 02 01']"
check "--json is in the top-level help" "$("$qvset" --help | grep -c -- '--json')" "1"
check "show: the direction of what was sent" \
  "$("$qvset" show rx23 cut-position=10.3,back --json 2>/dev/null | json 'j["settings"][0]["value"]["sent"]')" "10.25mm,back"

# Every failure with --json is one JSON document on stdout: the error's kind (and
# the setting or line it is about), and the exit status, which is the program's.
printf 'model rx42\npaper-width=57mm\ncutter=sideways\n' >"$work/bad.profile"
printf 'cutter=on\n' >"$work/nomodel.profile"
printf 'model rx42\npaper-width=57mm\ncutter=on\n' >"$work/good.profile"
touch "$work/taken"
while IFS='|' read -r status want words; do
  eval "set -- $words"
  out=$(env -u QVSET_DEVICE "$qvset" "$@" 2>"$work/err")
  got=$?
  said=$(printf '%s' "$out" | json '(j["status"], j["error"]["kind"], j["error"].get("setting"), j["error"].get("line"))')
  check "'$words': JSON with the error, status $status" "$got $said" "$status ($status, $want)"
  check "'$words': the message is stderr's" \
    "$(printf '%s' "$out" | json 'j["error"]["message"]')" "$(head -1 "$work/err" | sed 's/^qvset: //')"
done <<CASES
2|'usage', None, None|--json shwo rx42
2|'usage', None, None|models --json --bogus
2|'usage', None, None|--json models extra
2|'usage', None, None|show --json
2|'usage', None, None|--json -v -q models
2|'usage', None, None|emulate -m rx42 --json
2|'usage', None, None|--json help models
2|'usage', None, None|settings rx99 --json
2|'usage', None, None|models --json=maybe
2|'value', 'paper-width=99', None|show rx42 paper-width=99 --json
2|'value', 'left-margin=abc', None|--json show rx77 left-margin=abc
2|'value', 'nosuch=1', None|send --json -d file:$work/out.bin rx42 nosuch=1
2|'value', 'cutter=sideways', 3|apply --check --json $work/bad.profile
2|'input', None, 1|apply --json -d file:$work/out.bin $work/nomodel.profile
1|'input', None, None|apply --check --json $work/missing.profile
1|'input', None, None|decode --json -m rx42 $work
2|'device', None, None|send --json -d socket://host:99999 rx42 cutter=on
2|'device', None, None|send --json -d file:$work/taken -d file:$work/./taken rx42 cutter=on
2|'usage', None, None|--json send rx42 cutter=on
CASES
check "a failure with --json in Chinese: kind in English, message in Chinese" \
  "$(env LANG=zh_CN.UTF-8 "$qvset" --json show rx42 paper-width=99 2>/dev/null | json '(j["error"]["kind"], "纸宽" in j["error"]["message"] or "之一" in j["error"]["message"])')" \
  "('value', True)"

# apply --check's answer.
check "apply --check --json" \
  "$("$qvset" apply --check --json "$work/good.profile" | json '(j["models"], j["valid"], j["status"])')" \
  "([{'model': 'rx42', 'name': 'RX-42', 'settings': 2}], True, 0)"

# decode's stream ends with its error: the good lines before it decoded, nothing cut off.
for m in "" "-m rx42"; do
  # shellcheck disable=SC2086
  out=$(printf '1B 7C 77 00 05 01\n1B 7C 77 00 02 01 # cutter\n1B 7C 7G 00\n' | "$qvset" decode --json --hex $m - 2>/dev/null)
  check "decode --hex ${m:+$m }with a bad third line: status 2" "$?" "2"
  check "decode --hex ${m:+$m }with a bad third line: the good commands, then the error" \
    "$(printf '%s' "$out" | json '([c["setting"] for c in j["commands"]], j["fits"], j["error"]["kind"], j["error"]["line"], j["status"])')" \
    "(['paper-width=57mm', 'cutter=on'], None, 'input', 3, 2)"
done
# A bad line past the first MiB, after the document was begun.
{ for _ in $(seq 60000); do echo "1B 7C 77 00 05 01"; done; echo "zz"; } >"$work/long.hex"
check "decode --hex: a long stream with a bad last line ends with the error" \
  "$("$qvset" decode --json --hex "$work/long.hex" 2>/dev/null | json '(len(j["commands"]), j["error"]["line"], j["status"])')" \
  "(60000, 60001, 2)"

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
