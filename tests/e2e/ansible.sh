#!/usr/bin/env bash
# The Ansible collection (ansible/) with Debian's ansible-core, offline: three
# hosts on ansible_connection=local, each with its own virtual network printer;
# the first run changes every host and every printer decodes its settings, the
# second changes nothing and writes nothing, check mode writes nothing, a host
# whose printer is down fails alone; ansible-doc renders both modules and
# ansible-test sanity passes on the collection.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
printers=()
trap 'for p in "${printers[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT

need_tool "$qvset"
command -v ansible-playbook >/dev/null || skip_rest "no ansible-playbook (scripts/test installs ansible-core)"
qvset_path=$(realpath "$qvset")

# The collection where Ansible finds it, as an installed one is laid out.
collections=$tmp/collections
mkdir -p "$collections/ansible_collections/qvsetup"
cp -r ansible "$collections/ansible_collections/qvsetup/printers"
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False \
  ANSIBLE_LOCAL_TEMP=$tmp/ansible-local ANSIBLE_REMOTE_TEMP=$tmp/ansible-remote ANSIBLE_RETRY_FILES_ENABLED=False

# One virtual printer per host, each on a port of its own.
ports=()
for h in 1 2 3; do
  "$qvset" emulate -m rx42 --listen 127.0.0.1:0 >"$tmp/p$h.log" 2>"$tmp/p$h.err" &
  printers+=($!)
done
for h in 1 2 3; do
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^qvset: virtual .* listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/p$h.err" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  ports+=("$port")
done
check "three virtual printers listening" "${#ports[@]} $([ -n "${ports[2]}" ] && echo yes)" "3 yes"
# A port where nothing listens: the printer of a host that is down.
down=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

{
  echo "[shops]"
  for h in 1 2 3; do
    echo "shop$h printer=socket://127.0.0.1:${ports[$((h - 1))]} journal=$tmp/journal$h.jsonl"
  done
  echo "[closed]"
  echo "shop4 printer=socket://127.0.0.1:$down journal=$tmp/journal4.jsonl"
  echo "[all:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=/usr/bin/python3"
} >"$tmp/inventory"
cat >"$tmp/playbook.yml" <<YAML
- hosts: all
  gather_facts: false
  tasks:
    - qvsetup.printers.settings:
        devices: ["{{ printer }}"]
        model: rx42
        settings: ["paper-width={{ paper | default('57mm') }}", "cutter={{ cutter | default('on') }}"]
        journal: "{{ journal }}"
        force: "{{ force | default(false) }}"
        qvset: $qvset_path
YAML

# play ARGS...: the playbook run, its status in $status, and its recap in $got, one
# "HOST changed=N failed=N" a line.
play() {
  ansible-playbook -i "$tmp/inventory" "$tmp/playbook.yml" "$@" >"$tmp/play.out" 2>&1
  status=$?
  got=$(sed -n 's/^\(shop[0-9]\) *: ok=[0-9]* *changed=\([0-9]*\) .*failed=\([0-9]*\) .*/\1 changed=\2 failed=\3/p' \
    "$tmp/play.out")
}
# The connections each printer has had, and the settings it holds.
connections() { for h in 1 2 3; do grep -c '\] connected$' "$tmp/p$h.log"; done | tr '\n' ' '; }

play --limit shops
check "first run: every host changed" "$got" "shop1 changed=1 failed=0
shop2 changed=1 failed=0
shop3 changed=1 failed=0"
[ "$status" = 0 ] || cat "$tmp/play.out"
for h in 1 2 3; do
  check "printer $h decoded both settings" \
    "$(grep -cE '	1B 7C 77 00 05 01	paper-width=57mm	|	1B 7C 77 00 02 01	cutter=on	' "$tmp/p$h.log")" "2"
done
before=$(connections)
check "one connection each" "$before" "1 1 1 "

play --limit shops
check "second run: nothing changed" "$got" "shop1 changed=0 failed=0
shop2 changed=0 failed=0
shop3 changed=0 failed=0"
check "second run: nothing written" "$(connections)" "$before"

play --limit shops --check -e cutter=off
check "check mode, other settings: every host would change" "$got" "shop1 changed=1 failed=0
shop2 changed=1 failed=0
shop3 changed=1 failed=0"
play --limit shops --check --diff -e cutter=off
# diffs: each host's diff lines, the same for every host, once.
diffs() { grep -E '^[-+ ](model|paper-width|cutter)' "$tmp/play.out" | LC_ALL=C sort | uniq -c | sed 's/^ *//'; }
check "check mode's diff: the last job and this one, both with their bytes" "$(diffs)" "3  model rx42
3  paper-width=57mm  # 1B 7C 77 00 05 01
3 +cutter=off  # 1B 7C 77 00 02 00
3 -cutter=on  # 1B 7C 77 00 02 01"
check "check mode: nothing written" "$(connections)" "$before"

play --limit shops --check -e force=true
check "check mode with force: every host would change" "$got" "shop1 changed=1 failed=0
shop2 changed=1 failed=0
shop3 changed=1 failed=0"
check "check mode with force: nothing written" "$(connections)" "$before"
play --limit shop1 -e force=true
check "force writes a printer that had the job" "$got $(connections)" "shop1 changed=1 failed=0 2 1 1 "

play
check "a host whose printer is down fails alone" "$got" "shop1 changed=0 failed=0
shop2 changed=0 failed=0
shop3 changed=0 failed=0
shop4 changed=0 failed=1"
check "the play fails" "$status" "2"
check "with qvset's own message" "$(grep -ci "fatal: \[shop4\].*\"msg\": \"socket://127.0.0.1:$down: cannot connect to 127.0.0.1 port $down: connection refused" "$tmp/play.out")" "1"

# A real change in diff mode: "before" is what each printer had, read before writing.
play --limit shops --diff -e paper=76mm
check "diff mode, a printer at 57mm given 76mm: each host changed" "$got" "shop1 changed=1 failed=0
shop2 changed=1 failed=0
shop3 changed=1 failed=0"
check "its diff: -57mm/+76mm, the setting that stays is one line" "$(diffs)" "3  cutter=on  # 1B 7C 77 00 02 01
3  model rx42
3 +paper-width=76mm  # 1B 7C 77 00 05 00
3 -paper-width=57mm  # 1B 7C 77 00 05 01"

# A profile of two models: the journal keeps one list of settings, which the diff
# gives back to their models by the bytes that were sent (factory-reset is a
# setting of both, with other bytes on each).
printf 'model rx42\npaper-width=57mm\nmodel rx61\nfactory-reset\n' >"$tmp/two.profile"
printf 'model rx42\npaper-width=57mm\nmodel rx61\ncutter=on\n' >"$tmp/two-new.profile"
for p in two two-new; do
  ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 --diff -m qvsetup.printers.settings \
    -a "{\"devices\": [\"file:$tmp/two.bin\"], \"profile\": \"$tmp/$p.profile\", \"qvset\": \"$qvset_path\", \"journal\": \"$tmp/journal-two.jsonl\"}" \
    >"$tmp/play.out" 2>&1
done
check "two models: each setting's diff line under its own model" "$(grep -E '^[-+ ](model|paper-width|cutter|factory)' "$tmp/play.out")" \
" model rx42
 paper-width=57mm  # 1B 7C 77 00 05 01
 model rx61
-factory-reset  # 1B 7C 77 00 01 01 | 1B 7C 77 00 02 01 | 1B 7C 77 00 05 00 | 1B 7C 77 00 06 00 | 1B 7C 77 00 04 01
+cutter=on  # 1B 7C 77 00 02 01"

# The serial line options reach the line: a virtual printer on a pty, read back with
# stty (a pty keeps 8N1 whatever is asked; its speed and XON/XOFF show what was set).
module() {  # JSON arguments of the settings module; its answer
  ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 -m qvsetup.printers.settings -a "$1" 2>&1
}
msg() { sed -n 's/^ *"msg": "\(.*\)",\{0,1\}$/\1/p' <<<"$1"; }
"$qvset" emulate -m rx42 --link "$tmp/ttyQV" >"$tmp/pty.log" 2>"$tmp/pty.err" &
printers+=($!)
for _ in $(seq 100); do [ -e "$tmp/ttyQV" ] && break; sleep 0.05; done
stty -F "$tmp/ttyQV" 9600 -ixon
common="\"model\": \"rx42\", \"settings\": [\"cutter=on\"], \"qvset\": \"$qvset_path\", \"journal\": \"$tmp/journal-line.jsonl\""
got=$(module "{\"devices\": [\"$tmp/ttyQV\"], \"baud\": 19200, \"data_bits\": 7, \"parity\": \"e\", \"stop_bits\": 2, \"flow\": \"xonxoff\", $common}")
check "line options: the serial printer is written" "$(grep -m1 "^localhost |" <<<"$got")" "localhost | CHANGED => {"
sleep 0.3
check "line options: the printer decoded it" "$(grep -c '	1B 7C 77 00 02 01	cutter=on	' "$tmp/pty.log")" "1"
check "line options: the line is at 19200 baud with XON/XOFF" \
  "$(stty -F "$tmp/ttyQV" speed) $(stty -F "$tmp/ttyQV" -a | grep -ow -- '-\?ixon')" "19200 ixon"

# Line options for a device without a line fail before anything is written; a
# network serial line takes them all, raw TCP the speed alone.
while IFS='|' read -r device option want; do
  got=$(module "{\"devices\": [\"$device\"], $option, $common}")
  check "line options: $device with {$option}" "$(msg "$got")" "$want"
done <<CASES
file:$tmp/not-a-line|"parity": "e"|parity: file:$tmp/not-a-line is no serial line; the line options are for serial devices and rfc2217://
/dev/usb/lp9|"flow": "none"|flow: /dev/usb/lp9 is no serial line; the line options are for serial devices and rfc2217://
socket://127.0.0.1:${ports[0]}|"data_bits": 7|data_bits: socket://127.0.0.1:${ports[0]} is raw TCP, whose serial server sets its own line; rfc2217:// lets qvset set it (baud alone is taken there, for the time the job takes on that line)
socket://127.0.0.1:${ports[0]}|"baud": 115200|
rfc2217://127.0.0.1:$down|"parity": "o"|rfc2217://127.0.0.1:$down: cannot connect to 127.0.0.1 port $down: connection refused; press 1 of 1 (cutter=on): 0 of 6 bytes sent
CASES
check "line options: nothing written where they were refused" "$([ -e "$tmp/not-a-line" ] && echo written)" ""

got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 \
  -m qvsetup.printers.devices_info -a "qvset=$qvset_path" 2>&1)
check "devices_info answers with a list" "$(grep -c '"devices": \[' <<<"$got")" "1"

for m in settings devices_info; do
  doc=$(ansible-doc "qvsetup.printers.$m" 2>&1)
  check "ansible-doc renders $m" "$(grep -c "^> QVSETUP.PRINTERS.$(tr a-z A-Z <<<"$m")" <<<"$doc") $(grep -c '^EXAMPLES:' <<<"$doc") $(grep -c '^RETURN VALUES:' <<<"$doc")" "1 1 1"
done

# ansible-test sanity, offline with Debian's packages (lib/ansible_test_offline.py).
# ansible-doc's own test is left out: it counts a warning Debian's packaging module
# gives as an error; the modules' documentation is rendered just above.
sanity=$tmp/sanity/ansible_collections/qvsetup/printers
mkdir -p "$(dirname "$sanity")"
cp -r ansible "$sanity"
(cd "$sanity" && git init -q && git add -A)
for t in validate-modules pep8 yamllint compile pylint import; do
  if (cd "$sanity" && /usr/bin/python3 "$QV_ROOT/tests/e2e/lib/ansible_test_offline.py" sanity --python 3.11 \
        --test "$t" >"$tmp/sanity.out" 2>&1); then
    ok "ansible-test sanity --test $t"
  else
    fail "ansible-test sanity --test $t"
    grep -E 'ERROR|FATAL' "$tmp/sanity.out" | head -10
  fi
done

finish
