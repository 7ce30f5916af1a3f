#!/usr/bin/env bash
# qvset in a Chinese locale speaks Chinese throughout: help, errors with their
# suggestions, the C library's own reasons, listings and decoding. What is left in
# Latin letters must be a token, not a word: option names, keys, file names, hex,
# units, model names. The same commands in the C locale stay English.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

need_tool "$qvset"
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  skip_rest "no zh_CN.UTF-8 locale (scripts/test generates it as root)"
fi

printf '1B 7C 77 00 05 01\n1B 7C 77 00 06 00\nFF\n' >"$tmp/capture.hex"
printf 'model rx42\npaper-width=57mm\ncutter=of\n' >"$tmp/bad.profile"

# name | arguments | what the Chinese output says | what the English output says
cases=(
  "help|--help|用法: qvset|Usage: qvset"
  "unknown verb|sendd|未知子命令“sendd”；您是指 send 吗？|unknown verb 'sendd'; did you mean send?"
  "help of an unknown verb|help sendd|您是指 send 吗|did you mean send?"
  "no verb||缺少子命令|A subcommand is required"
  "unknown model|settings rx4|未知型号“rx4”；您是指 rx41 吗？|unknown model 'rx4'; did you mean rx41?"
  "unknown setting|show rx42 paper-widht=57mm|rx42 没有这项设置；您是指 paper-width 吗？|no such setting of rx42; did you mean paper-width?"
  "a value not a number|show rx77 left-margin=abc|“abc”不是以毫米为单位的距离|'abc' is not a distance in millimetres"
  "a value out of range|show rx77 left-margin=99999|超出范围；left-margin 的取值：0..|out of range; left-margin takes 0.."
  "a value not among the buttons|show rx42 paper-width=99mm|应为以下之一：|one of paper-width=76mm"
  "a missing value|show rx77 left-margin|需要取值：left-margin=MM|needs a value: left-margin=MM"
  "a bad option value|send -d file:$tmp/out --data-bits 9 rx42 cutter=on|--data-bits：9 超出范围 5..8|--data-bits: 9 not in 5..8"
  "an option not expected|models extra|多余的参数：extra|not expected: extra"
  "a missing file|decode $tmp/none|无法打开“$tmp/none”：没有那个文件或目录|cannot open '$tmp/none': No such file or directory"
  "a device that cannot be opened|send -d $tmp/no/lp0 rx42 cutter=on|无法打开“$tmp/no/lp0”：没有那个文件或目录|cannot open '$tmp/no/lp0': No such file or directory"
  "no device|send rx42 cutter=on|未指定设备|no device given"
  "a profile with a bad line|apply --check $tmp/bad.profile|bad.profile:3: cutter=of: 应为以下之一|bad.profile:3: cutter=of: one of"
  "models|models|串口、并口或USB口|serial, parallel or USB"
  "settings|settings rx61|列表项 0..15|list entry 0..15"
  "show -v|-v show rx77 left-margin=10|步，|steps,"
  "decode|decode --hex $tmp/capture.hex|1 个字节不是 RX-41 的命令|1 byte is no command of RX-41"
  "devices|devices||"
)
verbs=$(LC_ALL=C "$qvset" --help | awk '/^[^ ]/ { s = $0 } /^  [a-z]/ && s ~ /^Subcommands:/ { print $1 }')
for v in $verbs; do cases+=("help of $v|$v --help|用法: qvset $v|Usage: qvset $v"); done

# Latin words that are tokens: verbs, placeholders, names, units, protocols, profile
# keywords, hex bytes, and what the cases themselves type.
allowed=" qvset $(tr '\n' ' ' <<<"$verbs") MODEL SETTING PROFILE FILE VERB PATH HOST PORT MS DEVICE MM
  COMn LPTn USB usb JSON TCP Linux Quorvan STAR ESC POS Kelmar NQ95 model mm FF sendd abc extra none xonxoff rtscts "
# The Latin words of a text that are not tokens: a run of letters alone (after its
# punctuation), longer than one letter, not in the list above. A run with a digit,
# a dash, a colon, an equals sign or a slash is a key, an option, an address or a file.
words() {
  grep -oE "[][A-Za-z0-9_./:=\$@,+~'\"{}<>()*-]+" | sed -E "s/^[][',.:;()\"]+//; s/[][',.:;()\"]+\$//" |
    grep -E '^[A-Za-z]{2,}$' | while read -r w; do [[ $allowed == *" $w "* ]] || echo "$w"; done | sort -u | tr '\n' ' '
}

for c in "${cases[@]}"; do
  IFS='|' read -r name args zh en <<<"$c"
  # shellcheck disable=SC2086  # the arguments are words
  chinese=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=zh_CN.UTF-8 "$qvset" $args 2>&1)
  english=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C "$qvset" $args 2>&1)
  left=$(words <<<"$chinese")
  if [ -z "$left" ] && [[ $chinese == *"$zh"* ]]; then ok "$name in Chinese"; else
    fail "$name in Chinese: English left: '${left}'; expected '$zh' in:"$'\n'"$chinese"
  fi
  if [[ $english == *"$en"* ]] && ! grep -qE '用法|未知|无法|缺少|取值|设备' <<<"$english"; then ok "$name in English"; else
    fail "$name in English: expected '$en' in:"$'\n'"$english"
  fi
done

# The language follows the first locale variable that is set; numbers keep their full stop.
out=$(env LC_ALL=zh_CN.UTF-8 LANG=C "$qvset" settings rx77 2>&1)
if [[ $out == *"mm"* ]] && grep -q '0\.\.[0-9]*\.[0-9][0-9] mm' <<<"$out" && [[ $out == *"同 factory-reset"* ]]; then
  ok "LC_ALL=zh_CN.UTF-8 is Chinese and keeps the full stop in numbers"
else fail "LC_ALL=zh_CN.UTF-8: $out"; fi
out=$(env LC_ALL=C LANG=zh_CN.UTF-8 "$qvset" sendd 2>&1)
if [[ $out == *"unknown verb"* ]]; then ok "LC_ALL=C overrides a Chinese LANG"; else fail "LC_ALL=C: $out"; fi

# JSON stays language-neutral: English keys and machine values, whatever the locale.
zh=$(env LANG=zh_CN.UTF-8 "$qvset" models --json) en=$(env LANG=C "$qvset" models --json)
if [ "$zh" = "$en" ]; then ok "models --json is the same in both languages"; else fail "models --json differs"; fi

finish
