#!/usr/bin/env bash
# qvset's manual pages and shell completion held against the built qvset: both manual
# sources name every verb and option its help prints, and bash and zsh complete the
# verbs, options, model keys and setting keys that qvset itself lists.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

need_tool "$qvset"

# What the help prints: verbs (two spaces, a lowercase word, under Subcommands when there is
# such a section) and options (two spaces, a dash).
verbs=$(LC_ALL=C "$qvset" --help | awk '/^[^ ]/ { section = $0 }
  /^  [a-z][a-z0-9-]*( |$)/ { all = all $1 "\n"; if (section ~ /^(Subcommands|Commands|Verbs):/) verbs = verbs $1 "\n" }
  END { printf "%s", (verbs != "" ? verbs : all) }')
options=$( { LC_ALL=C "$qvset" --help; for v in $verbs; do LC_ALL=C "$qvset" "$v" --help; done; } |
  sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sort -u)
models=$("$qvset" models | awk '{ print $1 }')
check_that "qvset --help lists verbs (${verbs//$'\n'/ })" test "$(wc -w <<<"$verbs")" -ge 8
check_that "the verbs' help lists options (${options//$'\n'/ })" grep -qx -- --device <<<"$options"

# In the manual a verb heads its entry (*send* ...) and an option is set in bold (*--device*).
for page in docs/man/qvset.1.scd docs/man/qvset.zh_CN.1.scd; do
  missing=()
  for v in $verbs; do grep -qE "^\*$v\*( |$)" "$page" || missing+=("$v"); done
  for o in $options; do grep -qF -- "*$o*" "$page" || missing+=("$o"); done
  # What a technician looks up besides: addresses, exit statuses, environment, the udev rule.
  for s in '@DEVICE_FORMS@' '@MODEL_KEYS@' '*COMn*' \
           '*0*' '*1*' '*2*' '*3*' '*QVSET_DEVICE*' '*LC_ALL*' '60-qvset.rules' \
           'qvset devices' 'paper-width=57mm cutter=off' 'apply -d socket://10.0.0.11 -d' \
           'qvset decode' 'emulate -m rx42 --link' 'emulate -m rx42 --listen'; do
    grep -qF -- "$s" "$page" || missing+=("$s")
  done
  check_that "$page names every verb and option and the rest${missing:+; missing: ${missing[*]}}" test ${#missing[@]} -eq 0
done

# The built pages list every form of address the registry has, as qvset devices --forms says them.
for lang in en:C zh_CN:zh_CN.UTF-8; do
  filled=$QV_BUILD/native/man/man1/qvset.1.scd
  [ "${lang%%:*}" = zh_CN ] && filled=$QV_BUILD/native/man/zh_CN/man1/qvset.1.scd
  missing=()
  while IFS= read -r form; do
    grep -qF -- "*$form*" "$filled" || missing+=("$form")
  done < <(LC_ALL=${lang#*:} "$qvset" devices --forms --json | python3 -c 'import json,sys; print("\n".join(f["form"] for f in json.load(sys.stdin)["forms"]))')
  check_that "the ${lang%%:*} manual lists every form of address${missing:+; missing: ${missing[*]}}" test ${#missing[@]} -eq 0
done

# The built pages name every model key qvset lists, in its order, where the sources say @MODEL_KEYS@.
for lang in en:', ' zh_CN:、; do
  filled=$QV_BUILD/native/man/man1/qvset.1.scd
  [ "${lang%%:*}" = zh_CN ] && filled=$QV_BUILD/native/man/zh_CN/man1/qvset.1.scd
  keys=$(printf '*%s*\n' $models | sed ':a;N;$!ba;s/\n/'"${lang#*:}"'/g')
  check_that "the ${lang%%:*} manual lists the model keys: $keys" grep -qF -- "$keys" "$filled"
done

# The built pages: man reads them without a warning.
for page in "$QV_BUILD"/native/man/man1/qvset.1.gz "$QV_BUILD"/native/man/zh_CN/man1/qvset.1.gz; do
  warnings=$(LANG=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  check_that "man reads ${page#"$QV_BUILD"/} without warnings${warnings:+: $warnings}" test -z "$warnings"
done
header=$(zcat "$QV_BUILD"/native/man/zh_CN/man1/qvset.1.gz | grep -m1 '^\.TH')
check_that "the Chinese page's header is Chinese: $header" grep -q '用户命令' <<<"$header"

# bash: the function the completion file registers, called as bash would.
bash_complete() {  # words... (the last one is the word under the cursor) -> COMPREPLY, one a line
  bash -c '. packaging/completion/qvset.bash
           complete -p qvset | grep -q -- "-F _qvset" || exit 9
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _qvset; printf "%s\n" "${COMPREPLY[@]}"' - "$@"
}
bash_line() {  # the line before the cursor, as COMP_LINE: bash splits words at : and =
  bash -c '. packaging/completion/qvset.bash
           COMP_LINE=$1; COMP_POINT=${#1}; COMP_WORDS=(); _qvset; printf "%s\n" "${COMPREPLY[@]}"' - "$1"
}
same() { [ "$(sort <<<"$1")" = "$(sort <<<"$2")" ]; }
has() { grep -qxF -- "$2" <<<"$1"; }

check_that "bash: qvset <tab> offers exactly the verbs" same "$(bash_complete "$qvset" '')" "$verbs"
check_that "bash: qvset se<tab> offers settings and send" same "$(bash_complete "$qvset" se)" $'settings\nsend'
check_that "bash: send -d DEV <tab> offers exactly the models" same "$(bash_complete "$qvset" send -d /dev/null '')" "$models"
rx42=$(bash_complete "$qvset" send -d /dev/null --baud 19200 rx42 '')
check_that "bash: send ... rx42 <tab> offers every rx42 setting" same "$rx42" "$("$qvset" settings rx42 | awk '{ print $1 }')"
while IFS='|' read -r expect words; do
  eval "set -- $words"  # '' is the empty word under the cursor
  got=$(bash_complete "$qvset" "$@")
  check_that "bash: '${words%\'\'}<tab>' offers $expect" has "$got" "$expect"
done <<'CASES'
paper-width=57mm|send -d /dev/null rx42 cutter=off pap
left-margin=|show rx77 left-m
--parity|send -d /dev/null --pa
--json|show rx42 --
-v|send -d /dev/null -
--quiet|send --
--verbose|apply --
e|send --parity ''
rx77|decode -m ''
usb|apply -d ''
socket://|send -d soc
rx61|settings ''
CASES
check_that "bash: the word after a key= is the value (COMP_LINE split at =)" same "$(bash_line "$qvset show rx42 paper-width=5")" 57mm

# Taken from qvset, not written into the completion: a qvset with another verb and model.
cat >"$tmp/qvset" <<'EOF'
#!/bin/sh
case "$*" in
  --help) printf 'Usage: qvset [OPTIONS] SUBCOMMAND\n\nOptions:\n  -h,--help  Help\n  --zap  Zap\n\nSubcommands:\n  frob  Frobnicate\n\nExamples:\n  qvset frob zz9 glow=on\n' ;;
  "frob --help") printf 'Usage: qvset frob [OPTIONS] MODEL SETTING...\n\nOptions:\n  -w,--width UINT:{3,4}  Width\n' ;;
  models) echo "zz9  ZZ-9  serial" ;;
  "settings zz9") printf 'glow=on   x\nglow=off  y\nspan=MM  0..9  z\n' ;;
esac
EOF
chmod +x "$tmp/qvset"
check_that "bash: file: completes paths after the colon" has "$(bash_line "$qvset send -d file:$tmp/q")" "$tmp/qvset"
check_that "bash: verbs come from qvset --help" same "$(bash_complete "$tmp/qvset" '')" frob
check_that "bash: options come from the verb's help and the program's" same "$(bash_complete "$tmp/qvset" frob -)" $'-w\n--width\n-h\n--help\n--zap'
check_that "bash: an option's choices come from its help" same "$(bash_complete "$tmp/qvset" frob -w '')" $'3\n4'
check_that "bash: models and settings come from qvset" same "$(bash_complete "$tmp/qvset" frob zz9 '')" $'glow=on\nglow=off\nspan='

# zsh: the completion function with compadd and _files standing in for zsh's own.
zsh_complete() {  # words... -> what was offered, one a line
  zsh -f -c 'compadd() { while [[ $1 == -* && $1 != -- ]]; do [[ $1 == -S ]] && shift; shift; done
                         [[ $1 == -- ]] && shift; print -rl -- "$@"; }
             _files() { print -r -- "(files)"; }
             words=("$@"); CURRENT=$#; source packaging/completion/_qvset' - "$@"
}
check_that "zsh: qvset <tab> offers exactly the verbs" same "$(zsh_complete "$qvset" '')" "$verbs"
check_that "zsh: send -d DEV <tab> offers the models" same "$(zsh_complete "$qvset" send -d /dev/null '')" "$models"
check_that "zsh: show rx42 <tab> offers paper-width=57mm" has "$(zsh_complete "$qvset" show rx42 '')" paper-width=57mm
check_that "zsh: send --<tab> offers -v and --quiet" same "$(zsh_complete "$qvset" send -- | grep -xE -- '-v|--quiet')" $'-v\n--quiet'
check_that "zsh: decode <tab> offers files" has "$(zsh_complete "$qvset" decode '')" "(files)"
check_that "zsh: the fake qvset's verb and setting" has "$(zsh_complete "$tmp/qvset" frob zz9 '')" span=

finish
