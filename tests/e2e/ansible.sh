#!/usr/bin/env bash
# The Ansible collection (ansible/) with Debian's ansible-core, offline: three
# hosts on ansible_connection=local, each with its own virtual network printer;
# the first run changes every host and every printer decodes its settings, the
# second changes nothing and writes nothing, check mode writes nothing, a host
# whose printer is down fails alone; diff mode shows each printer's last job
# against the new one in one form, or says why what it holds is not known (a failed
# or undelivered job, a journal that cannot be read), with the settings under their
# models as the journal names them or, from an older qvset, as their bytes tell;
# the serial line options reach a pty's line and are refused for devices without
# one; no model, setting, profile or device becomes an option of qvset, and an
# answer that is not qvset's fails the task; a profile's text from the controller
# (profile_content) is written, previewed and refused as a file is. The examples run
# as README.md says: the collection installed from its tarball (with qvset's JSON
# reference), the Linux playbooks installing the qvset package built here (as root;
# removed again) and finding a USB printer with devices_info, the Windows playbook
# checked by Debian's ansible (ansible.windows) and yamllint and run here with the
# same tasks of ansible.builtin; in both, check mode previews the controller's new
# profile, a profile qvset refuses never replaces the one on the PC, and
# qvsetup_force writes again. ansible-doc renders both modules and the role, and
# ansible-test sanity passes on the collection.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
printers=()
installed_here=0 cache_made=0 usb_link='' usb_folder_made=0
cleanup() {
  local p
  for p in "${printers[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  # Only what the examples' run made here goes: the qvset package, the role's copy of
  # it, the USB printer link and its folder.
  [ "$installed_here" -eq 0 ] || dpkg --purge qvset >/dev/null 2>&1 || echo "could not remove the qvset package"
  [ "$cache_made" -eq 0 ] || rm -f /var/cache/qvset.deb
  [ -z "$usb_link" ] || { [ -L /dev/usb/lp0 ] && [ "$(readlink /dev/usb/lp0)" = "$usb_link" ] && rm -f /dev/usb/lp0; }
  [ "$usb_folder_made" -eq 0 ] || rmdir /dev/usb 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

need_tool "$qvset"
command -v ansible-playbook >/dev/null || skip_rest "no ansible-playbook (scripts/test installs ansible-core)"
qvset_path=$(realpath "$qvset")

# The collection where Ansible finds it, as an installed one is laid out.
collections=$tmp/collections
mkdir -p "$collections/ansible_collections/qvsetup"
cp -r ansible "$collections/ansible_collections/qvsetup/printers"
# ANSIBLE_HOME keeps ansible-galaxy's cache and Ansible's own files out of the user's ~/.ansible.
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_NOCOLOR=1 ANSIBLE_HOST_KEY_CHECKING=False \
  ANSIBLE_LOCAL_TEMP=$tmp/ansible-local ANSIBLE_REMOTE_TEMP=$tmp/ansible-remote ANSIBLE_RETRY_FILES_ENABLED=False \
  ANSIBLE_HOME=$tmp/ansible-home

# One virtual printer per host, each on a port of its own.
ports=()
for h in 1 2 3 4 5; do
  "$qvset" emulate -m rx42 --listen 127.0.0.1:0 >"$tmp/p$h.log" 2>"$tmp/p$h.err" &
  printers+=($!)
done
for h in 1 2 3 4 5; do
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^qvset: virtual .* listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/p$h.err" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  ports+=("$port")
done
check "five virtual printers listening (three hosts, the examples for Linux and Windows)" "${#ports[@]} $([ -n "${ports[4]}" ] && echo yes)" "5 yes"
# A port where nothing listens: the printer of a host that is down.
down=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

{
  echo "[shops]"
  for h in 1 2 3; do
    echo "shop$h printer=socket://127.0.0.1:${ports[$((h - 1))]} journal=$tmp/journal$h.sqlite"
  done
  echo "[closed]"
  echo "shop4 printer=socket://127.0.0.1:$down journal=$tmp/journal4.sqlite"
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
connections() {  # [PRINTER...], the three hosts' by default
  local h hs=("$@")
  [ $# -gt 0 ] || hs=(1 2 3)
  for h in "${hs[@]}"; do grep -c '\] connected$' "$tmp/p$h.log"; done | tr '\n' ' '
}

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

# A profile of two models: the journal names each setting's model; a qvset from
# before it did (here the qvset whose history leaves out "models" and "delivered")
# kept one list of settings, which the diff gives back to their models by the
# bytes that were sent (factory-reset is a setting of both, with other bytes on each).
older=$tmp/qvset-older
cat >"$older" <<SH
#!/bin/sh
case " \$* " in
  *" history "*)
    out=\$("$qvset_path" "\$@"); status=\$?
    printf '%s' "\$out" | /usr/bin/python3 -c '
import json, sys
answer = json.load(sys.stdin)
for entry in answer.get("devices", []):
    entry.pop("models", None)
    entry.pop("delivered", None)
print(json.dumps(answer))'
    exit \$status ;;
  *) exec "$qvset_path" "\$@" ;;
esac
SH
chmod +x "$older"
printf 'model rx42\npaper-width=57mm\nmodel rx61\nfactory-reset\n' >"$tmp/two.profile"
printf 'model rx42\npaper-width=57mm\nmodel rx61\ncutter=on\n' >"$tmp/two-new.profile"
for which in "$qvset_path" "$older"; do
  for p in two two-new; do
    ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 --diff -m qvsetup.printers.settings \
      -a "{\"devices\": [\"file:$tmp/two-${which##*/}.bin\"], \"profile\": \"$tmp/$p.profile\", \"qvset\": \"$which\", \"journal\": \"$tmp/journal-two-${which##*/}.sqlite\"}" \
      >"$tmp/play.out" 2>&1
  done
  check "two models (${which##*/}): each setting's diff line under its own model" "$(grep -E '^[-+ ](model|paper-width|cutter|factory)' "$tmp/play.out")" \
" model rx42
 paper-width=57mm  # 1B 7C 77 00 05 01
 model rx61
-factory-reset  # 1B 7C 77 00 01 01 | 1B 7C 77 00 02 01 | 1B 7C 77 00 05 00 | 1B 7C 77 00 06 00 | 1B 7C 77 00 04 01
+cutter=on  # 1B 7C 77 00 02 01"
done

# A printer whose last job failed or was not delivered whole holds what nobody
# knows, nor does one whose journal cannot be read: the diff's header says which,
# rather than show that job as given or no job at all. The "reset" peer resets its
# first connection after 3 bytes and takes the next whole; the "silent" one takes
# every byte and keeps the connection open for 5 s, past qvset's bound.
peer() {  # MODE: the peer's address
  /usr/bin/python3 -c '
import socket, struct, sys, threading, time
s = socket.socket()
s.bind(("127.0.0.1", 0)); s.listen(4); s.settimeout(60)
print(s.getsockname()[1], flush=True)
def whole(c, hold):
    while c.recv(4096): pass
    time.sleep(hold)
    c.close()
first = True
while True:
    c = s.accept()[0]
    if sys.argv[1] == "reset" and first:
        c.recv(3)
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)); c.close()
    else:
        threading.Thread(target=whole, args=(c, 5 if sys.argv[1] == "silent" else 0), daemon=True).start()
    first = False
' "$1" >"$tmp/$1.port" &
  printers+=($!)
  for _ in $(seq 100); do [ -s "$tmp/$1.port" ] && break; sleep 0.05; done
  echo "socket://127.0.0.1:$(cat "$tmp/$1.port")"
}
reset=$(peer reset) silent=$(peer silent)
"$qvset" send --journal "$tmp/journal-reset.sqlite" -d "$reset" rx42 paper-width=57mm cutter=on >/dev/null 2>&1
check "the peer's reset fails the first job" "$?" "1"
check "the silent peer's job is ok, with a note" \
  "$("$qvset" send --journal "$tmp/journal-silent.sqlite" -d "$silent" rx42 paper-width=57mm cutter=on 2>&1 | grep -c ' ok .*the peer did not close')" "1"
mkdir "$tmp/a-folder"
while IFS='|' read -r name device journal why; do
  ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 --diff -m qvsetup.printers.settings \
    -a "{\"devices\": [\"$device\"], \"model\": \"rx42\", \"settings\": [\"cutter=on\"], \"qvset\": \"$qvset_path\", \"journal\": \"$journal\"}" \
    >"$tmp/play.out" 2>&1
  check "$name: the diff's before says so" "$(grep -E '^(--- before|\+\+\+ after|[-+ ](model|paper|cutter))' "$tmp/play.out")" \
"--- before: $device ($why)
+++ after: $device (now)
+model rx42
+cutter=on  # 1B 7C 77 00 02 01"
done <<CASES
a failed last job|$reset|$tmp/journal-reset.sqlite|its last job failed; what it holds is not known
a last job not delivered whole|$silent|$tmp/journal-silent.sqlite|its last job was not delivered whole; what it holds is not known
a journal that cannot be read|file:$tmp/unknown.bin|$tmp/a-folder|unknown: the journal cannot be read
CASES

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
common="\"model\": \"rx42\", \"settings\": [\"cutter=on\"], \"qvset\": \"$qvset_path\", \"journal\": \"$tmp/journal-line.sqlite\""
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
rfc2217://127.0.0.1:$down|"parity": "o"|rfc2217://127.0.0.1:$down: cannot connect to 127.0.0.1 port $down: connection refused; press 1 of 1 (cutter=on): 0 of 6 bytes sent; qvset doctor -d rfc2217://127.0.0.1:$down tells why
CASES
check "line options: nothing written where they were refused" "$([ -e "$tmp/not-a-line" ] && echo written)" ""

# No value becomes an option of qvset: the model, the settings and the profile
# follow "--", where qvset takes each for what it is and refuses it; a device that
# begins with '-' is refused before qvset runs (the recorder notes each run); and
# an answer that is not qvset's JSON document for the devices asked fails the task.
# Each fails, and nothing is written: neither the device nor one a value names.
recorder=$tmp/qvset-recorder
printf '#!/bin/sh\necho "$*" >>"%s"\nexec "%s" "$@"\n' "$tmp/recorded" "$qvset_path" >"$recorder"
chmod +x "$recorder"
answering() {  # NAME DOCUMENT: a qvset that answers any command with DOCUMENT
  printf '#!/bin/sh\nprintf "%%s\\n" '\''%s'\''\n' "$2" >"$tmp/$1"
  chmod +x "$tmp/$1" && echo "$tmp/$1"
}
hostile=$tmp/hostile.bin also=$tmp/also.bin
elsewhere=$(answering qvset-elsewhere '{"devices":[{"device":"file:/elsewhere","ok":true,"changed":false}],"status":0}')
without_ok=$(answering qvset-without-ok "{\"devices\":[{\"device\":\"file:$hostile\",\"changed\":false}],\"status\":0}")
rx42=", \"model\": \"rx42\", \"settings\": [\"cutter=on\"]"
while IFS='|' read -r name flags which args want; do
  got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 ${flags:+"$flags"} \
    -m qvsetup.printers.settings -a "{\"qvset\": \"${which:-$qvset_path}\", \"journal\": \"$tmp/journal-hostile.sqlite\", $args}" 2>&1)
  said=$(msg "$got")
  check "no option through a value: $name" \
    "$(grep -o -m1 '^localhost | [A-Z!]*' <<<"$got") ${said%%;*}$(ls "$hostile" "$also" 2>/dev/null)" "localhost | FAILED! $want"
  rm -f "$hostile" "$also"
done <<CASES
a setting -d naming another device|||"devices": ["file:$hostile"], "model": "rx42", "settings": ["cutter=on", "-d", "file:$also"]|-d: no such setting of rx42
a setting --check outside check mode|||"devices": ["file:$hostile"], "model": "rx42", "settings": ["cutter=off", "--check"]|--check: no such setting of rx42
a setting --version|||"devices": ["file:$hostile"], "model": "rx42", "settings": ["--version"]|--version: no such setting of rx42
-- among the settings|||"devices": ["file:$hostile"], "model": "rx42", "settings": ["cutter=on", "--", "-d", "file:$also"]|--: no such setting of rx42
model --help|||"devices": ["file:$hostile"], "model": "--help", "settings": ["cutter=on"]|unknown model '--help'
profile --version|||"devices": ["file:$hostile"], "profile": "--version"|cannot open '--version': No such file or directory
device -x||$recorder|"devices": ["-x"]$rx42|device '-x' begins with '-'
device --check after another||$recorder|"devices": ["file:$hostile", "--check"]$rx42|device '--check' begins with '-'
device - (standard output)|--check|$recorder|"devices": ["-"]$rx42|device '-' begins with '-'
qvset /bin/true||/bin/true|"devices": ["file:$hostile"]$rx42|qvset did not answer with its JSON document (exit 0, no output)
qvset /bin/true in check mode|--check|/bin/true|"devices": ["file:$hostile"]$rx42|qvset did not answer with its JSON document (exit 0, no output)
an answer for another device||$elsewhere|"devices": ["file:$hostile"]$rx42|qvset answered for file:/elsewhere, not for file:$hostile as asked (exit 0)
an answer without ok||$without_ok|"devices": ["file:$hostile"]$rx42|qvset did not answer with its JSON document (exit 0, output: {\"devices\":[{\"device\":\"file:$hostile\",\"changed\":false}],\"status\":0})
CASES
check "no option through a value: a device that begins with '-' runs no qvset" "$(cat "$tmp/recorded" 2>/dev/null)" ""

# A profile's text from the controller (profile_content) reaches qvset on its
# standard input: written as a file's would be, left alone the second time,
# previewed in check mode with its diff, and an empty or a broken one refused with
# qvset's message; only the first writes (6 bytes).
while IFS='|' read -r name flags text want; do
  got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 ${flags:+$flags} \
    -m qvsetup.printers.settings -a "{\"devices\": [\"file:$tmp/content.bin\"], \"profile_content\": \"$text\", \
\"qvset\": \"$qvset_path\", \"journal\": \"$tmp/journal-content.sqlite\"}" 2>&1)
  check "profile_content: $name" "$(grep -o -m1 '^localhost | [A-Z!]*' <<<"$got") $(msg "$got" | sed 's/$/ /')\
$(grep -E '^[-+](model|cutter)' <<<"$got" | tr '\n' ' ')$(stat -c %s "$tmp/content.bin")" "localhost | $want"
done <<CASES
written||model rx42\\ncutter=on|CHANGED 6
the same again||model rx42\\ncutter=on|SUCCESS 6
another in check mode, with its diff|--check --diff|model rx42\\ncutter=off|CHANGED -cutter=on  # 1B 7C 77 00 02 01 +cutter=off  # 1B 7C 77 00 02 00 6
empty|||FAILED! -: no model named: model MODEL 6
broken, in check mode|--check|model rx42\\ncutter=sideways|FAILED! -:2: cutter=sideways: one of cutter=on, cutter=off 6
CASES

got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 \
  -m qvsetup.printers.devices_info -a "qvset=$qvset_path" 2>&1)
check "devices_info answers with a list" "$(grep -c '"devices": \[' <<<"$got")" "1"
got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 \
  -m qvsetup.printers.devices_info -a "qvset=/bin/true" 2>&1)
check "devices_info: a program that answers nothing fails the task" \
  "$(grep -c 'FAILED' <<<"$got") $(grep -c 'qvset did not answer with its JSON document (exit 0, no output)' <<<"$got")" "1 1"
# doctor: true, the devices asked: what stands in their way is the answer, not a failure of
# the task; every device's problems and warnings in one list, a line each.
doctor_lines() {  # the problems' lines of the module's answer, then its outcome
  python3 -c 'import json,sys; t=sys.stdin.read(); d=json.loads(t[t.index("{"):]); print("\n".join(p["line"] for p in d["problems"]), d["changed"], len(d["doctor"]))'
}
got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 -m qvsetup.printers.devices_info \
  -a "{\"doctor\": true, \"devices\": [\"$tmp/no-tty\", \"socket://127.0.0.1:$down\"], \"qvset\": \"$qvset_path\"}" 2>&1)
check "devices_info doctor: each device's problem and its fix, the task ok" \
  "$(grep -o -m1 '^localhost | [A-Z!]*' <<<"$got") $(doctor_lines <<<"$got")" \
  "localhost | SUCCESS $tmp/no-tty: problem (exists): there is no $tmp/no-tty; fix: plug the device in and check its cable; qvset devices lists the devices present
socket://127.0.0.1:$down: problem (transport): nothing listens on 127.0.0.1:$down: the connection was refused; fix: check the port (raw printing is 9100) and that the printer is on; a printer that takes one connection at a time refuses while another client holds it False 2"
got=$(ansible localhost -c local -e ansible_python_interpreter=/usr/bin/python3 -m qvsetup.printers.devices_info \
  -a "{\"devices\": [\"$tmp/no-tty\"], \"qvset\": \"$qvset_path\"}" 2>&1)
check "devices_info: devices without doctor is refused" "$(grep -c 'devices: only with doctor: true' <<<"$got")" "1"

for m in settings devices_info; do
  doc=$(ansible-doc "qvsetup.printers.$m" 2>&1)
  check "ansible-doc renders $m" "$(grep -c "^> QVSETUP.PRINTERS.$(tr a-z A-Z <<<"$m")" <<<"$doc") $(grep -c '^EXAMPLES:' <<<"$doc") $(grep -c '^RETURN VALUES:' <<<"$doc")" "1 1 1"
done

# The examples as README.md says to use them: the collection installed from its
# tarball, examples/ copied out of it, the packages in files/, the user's own
# inventory. One version throughout: the project's.
version=$(sed -n 's/^project(qvsetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
check "one version: galaxy.yml, the role's default and its argument_specs.yml, windows.yml, the READMEs ($version)" \
  "$(sed -n 's/^version: //p' ansible/galaxy.yml) \
$(sed -n 's/^qvset_version: "\(.*\)"$/\1/p' ansible/roles/install_deb/defaults/main.yml) \
$(sed -n '/qvset_version:/,/default:/s/^ *default: "\(.*\)"$/\1/p' ansible/roles/install_deb/meta/argument_specs.yml) \
$(sed -n 's/^ *qvset_version: "\(.*\)"$/\1/p' ansible/examples/windows.yml) \
$(cat ansible/README.md ansible/examples/files/README.md | grep -o '[0-9]\+\.[0-9]\+\.[0-9]\+' | sort -u | tr '\n' ' ')" \
  "$version $version $version $version $version "
# Built as scripts/package builds it: from a copy of ansible/ with qvset's JSON
# reference, docs/json.md, which the collection's README and modules point to.
staged=$tmp/staged
cp -r ansible "$staged" && mkdir -p "$staged/docs" && cp docs/json.md "$staged/docs/" &&
  ansible-galaxy collection build "$staged" --output-path "$tmp/dist" >"$tmp/galaxy.out" 2>&1 &&
  ansible-galaxy collection install -p "$tmp/installed" "$tmp/dist/qvsetup-printers-$version.tar.gz" >>"$tmp/galaxy.out" 2>&1
check "the collection's tarball qvsetup-printers-$version.tar.gz builds and installs" "$?" "0"
installed=$tmp/installed/ansible_collections/qvsetup/printers
check "the installed collection holds qvset's JSON reference, which its README points to" \
  "$(tar -tzf "$tmp/dist/qvsetup-printers-$version.tar.gz" | grep -x 'docs/json.md') \
$(cmp -s docs/json.md "$installed/docs/json.md" && echo same) $(grep -q 'docs/json.md' "$installed/README.md" && echo named)" \
  "docs/json.md same named"
shops=$tmp/shops
cp -r "$installed/examples" "$shops"
# From here the installed collection is the one Ansible finds, as for a user.
export ANSIBLE_COLLECTIONS_PATH=$tmp/installed
doc=$(ansible-doc -t role qvsetup.printers.install_deb 2>&1)
check "ansible-doc -t role describes install_deb: its entry point and both options" \
  "$(grep -E '^(ENTRY POINT: |- qvset_)' <<<"$doc")" "ENTRY POINT: main - Install the qvset Debian package on Debian hosts
- qvset_deb
- qvset_version"

# playbook_recap FILE: one "HOST ok=N changed=N failed=N" a line.
playbook_recap() {
  sed -n 's/^\(shop[0-9]\) *: ok=\([0-9]*\) *changed=\([0-9]*\) .*failed=\([0-9]*\) .*/\1 ok=\2 changed=\3 failed=\4/p' "$1"
}

# The Windows playbook: what Debian's ansible (ansible.windows) and yamllint say of it,
# and the play run here against a virtual printer, each ansible.windows task made the
# ansible.builtin one of the same arguments (win_package, whose MSI is none here, a
# message): the playbook in a folder of the controller's with shop.profile and the
# installer, the PC's C:\ProgramData\qvsetup a folder of its own.
ansible-doc ansible.windows.win_package >/dev/null 2>&1
check "ansible.windows is there (Debian's ansible package)" "$?" "0"
check_that "yamllint finds nothing in the examples" yamllint -s "$shops"
for book in playbook discover windows; do
  (cd "$shops" && ansible-playbook --syntax-check -i inventory.ini "$book.yml" >"$tmp/syntax.out" 2>&1)
  status=$?
  check "ansible-playbook --syntax-check $book.yml" "$status" "0"
  [ "$status" = 0 ] || cat "$tmp/syntax.out"
done
win=$tmp/windows pc=$tmp/windows-pc
mkdir -p "$win/files"
cp "$shops/shop.profile" "$win/"
echo "not an installer" >"$win/files/qvsetup-$version-win64.msi"
/usr/bin/python3 - "$shops/windows.yml" "$win/windows.yml" <<'PY'
import sys, yaml
play = yaml.safe_load(open(sys.argv[1]))[0]
for task in play['tasks']:
    for name in [n for n in task if n.startswith('ansible.windows.win_')]:
        args = task.pop(name)
        if name == 'ansible.windows.win_package':
            task['ansible.builtin.debug'] = {'msg': 'installed'}
        else:
            task['ansible.builtin.' + name[len('ansible.windows.win_'):]] = args
play.update(hosts='shop1', gather_facts=False)
yaml.safe_dump([play], open(sys.argv[2], 'w'))
PY
windows_play() {  # ARGS...: the play's recap
  (cd "$win" && QVSET_JOURNAL=$tmp/journal-win.sqlite ansible-playbook -i "$tmp/inventory" windows.yml \
    -e "{\"qvset_exe\": \"$qvset_path\", \"qvsetup_dir\": \"$pc\", \"qvsetup_profile\": \"$pc/shop.profile\", \
\"printer\": \"socket://127.0.0.1:${ports[4]}\"}" "$@" >"$tmp/play.out" 2>&1)
  playbook_recap "$tmp/play.out"
}
good=$(cat "$win/shop.profile") w=$(connections 5)
# on_pc: the PC's profile is the good one, and the printer has had N more connections.
on_pc() { echo "$([ "$(cat "$pc/shop.profile" 2>/dev/null)" = "$good" ] && echo good) $(($(connections 5) - w))"; }
check "windows.yml: a first run installs, copies the profile, changes the printer" "$(windows_play) $(on_pc)" \
  "shop1 ok=7 changed=4 failed=0 good 1"
check "a second run changes nothing" "$(windows_play) $(on_pc)" "shop1 ok=7 changed=0 failed=0 good 1"
check "-e qvsetup_force=true: the printer is written again" "$(windows_play -e qvsetup_force=true) $(on_pc)" \
  "shop1 ok=7 changed=1 failed=0 good 2"
check "with --check: it would be, nothing written" "$(windows_play -e qvsetup_force=true --check) $(on_pc)" \
  "shop1 ok=7 changed=1 failed=0 good 2"
printf 'model rx42\ncutter=off\n' >"$win/shop.profile"
check "check mode, a new profile on the controller: its copy and the printer would change, nothing written" \
  "$(windows_play --check) $(on_pc)" "shop1 ok=7 changed=2 failed=0 good 2"
printf 'model rx42\ncutter=sideways\n' >"$win/shop.profile"
for mode in '' --check; do
  check "windows.yml ${mode:-run}, a profile qvset refuses: the PC fails before the copy, the profile stays" \
    "$(windows_play ${mode:+"$mode"}) $(on_pc) $(grep -c '^fatal: .*-:2: cutter=sideways: one of cutter=on, cutter=off' "$tmp/play.out")" \
    "shop1 ok=4 changed=0 failed=1 good 2 1"
done

# The Linux playbooks install the qvset package they are given: as root, on a machine
# without it; removed again at the end.
if [ "$(id -u)" -ne 0 ]; then
  skip "the Linux examples install the qvset package: root only"
elif dpkg-query -W -f='${Status}' qvset 2>/dev/null | grep -q 'install ok installed'; then
  skip "a qvset package is installed here; the examples do not install over it"
elif ! (cd "$QV_NATIVE_DIR" && cpack -G DEB -B "$tmp/cpack") >"$tmp/cpack.out" 2>&1; then
  fail "the qvset package for the examples (cpack)"
  tail -5 "$tmp/cpack.out"
else
  mkdir -p "$shops/files"
  cp "$tmp/cpack/qvset_${version}_amd64.deb" "$shops/files/"
  [ -e /var/cache/qvset.deb ] || cache_made=1
  installed_here=1
  {
    echo "[shops]"
    echo "shop1 printer=socket://127.0.0.1:${ports[3]} shop_name=人民路店"
    echo "[shops:vars]"
    echo "ansible_connection=local"
    echo "ansible_python_interpreter=/usr/bin/python3"
    echo "ansible_become_method=su"
  } >"$shops/mine.ini"
  example() {  # BOOK ARGS...
    local book=$1
    shift
    (cd "$shops" && QVSET_JOURNAL=$tmp/journal-examples.sqlite ansible-playbook -i mine.ini "$book.yml" \
      -e "qvsetup_profile=$tmp/etc/qvsetup/shop.profile" "$@" >"$tmp/play.out" 2>&1)
    playbook_recap "$tmp/play.out"
  }
  check "playbook.yml --check on a PC without qvset: says what it would do, fails nothing" \
    "$(example playbook --check)" "shop1 ok=6 changed=3 failed=0"
  check "and does nothing: no package, no connection, no profile" \
    "$(dpkg-query -W -f='${Status}' qvset 2>/dev/null)$(connections 4)$([ -e "$tmp/etc" ] && echo made)" "0 "
  check "playbook.yml: installs qvset, copies the profile, writes the printer" "$(example playbook)" \
    "shop1 ok=8 changed=5 failed=0"
  check "the package is installed, its qvset wrote" "$(dpkg-query -W -f='${Version}' qvset) $(command -v qvset)" "$version /usr/bin/qvset"
  check "the printer decoded the profile" \
    "$(grep -cE '	1B 7C 77 00 05 01	paper-width=57mm	|	1B 7C 77 00 02 01	cutter=on	' "$tmp/p4.log")" "2"
  check "playbook.yml again: nothing changes" "$(example playbook)" "shop1 ok=8 changed=0 failed=0"

  # qvsetup_force writes the printer again. A new profile on the controller: check
  # mode previews it, each printer's change in the diff, and leaves the PC's profile
  # and printer alone; a profile qvset refuses fails at the copy (in check mode, at
  # the preview) and the PC keeps its own.
  good=$(cat "$shops/shop.profile") w=$(connections 4)
  # on_pc: the PC's profile is the good one, and the printer has had N more connections.
  on_pc() { echo "$([ "$(cat "$tmp/etc/qvsetup/shop.profile")" = "$good" ] && echo good) $(($(connections 4) - w))"; }
  check "playbook.yml -e qvsetup_force=true: the printer is written again" \
    "$(example playbook -e qvsetup_force=true) $(on_pc)" "shop1 ok=8 changed=1 failed=0 good 1"
  sed -i 's/^cutter=on$/cutter=off/' "$shops/shop.profile"
  check "playbook.yml --check --diff, a new profile: its copy and the printer would change, nothing written" \
    "$(example playbook --check --diff) $(on_pc)" "shop1 ok=8 changed=2 failed=0 good 1"
  check "its diff: what the printer would get from the new profile" "$(grep -E '^[-+ ](model|paper|cutter).*  # ' "$tmp/play.out")" \
" paper-width=57mm  # 1B 7C 77 00 05 01
-cutter=on  # 1B 7C 77 00 02 01
+cutter=off  # 1B 7C 77 00 02 00"
  sed -i 's/^cutter=off$/cutter=sideways/' "$shops/shop.profile"
  # Applied, it fails at the copy; in check mode the copy would be made, and the preview fails.
  while IFS='|' read -r mode recap; do
    check "playbook.yml ${mode:-run}, a profile qvset refuses: the PC fails, its profile stays" \
      "$(example playbook ${mode:+"$mode"}) $(on_pc) $(grep -c '^fatal: .*:4: cutter=sideways: one of cutter=on, cutter=off' "$tmp/play.out")" \
      "shop1 $recap failed=1 good 1 1"
  done <<CASES
|ok=5 changed=0
--check|ok=7 changed=1
CASES
  printf '%s\n' "$good" >"$shops/shop.profile"

  # discover.yml: the PC's USB printer found by devices_info (here a link to a virtual
  # printer's pty, as on a PC with one) and given the profile; none found is a failure.
  existing=$(ls -d /dev/usb/lp* 2>/dev/null | head -1)
  if [ -n "$existing" ]; then
    skip "$existing exists on this host; a real printer is not replaced by a test link"
  else
    "$qvset" emulate -m rx42 --link "$tmp/usb-pty" >"$tmp/usb.log" 2>"$tmp/usb.err" &
    printers+=($!)
    for _ in $(seq 100); do [ -e "$tmp/usb-pty" ] && break; sleep 0.05; done
    [ -d /dev/usb ] || { mkdir /dev/usb && usb_folder_made=1; }
    usb_link=$(readlink "$tmp/usb-pty")
    ln -s "$usb_link" /dev/usb/lp0
    check "discover.yml: the USB printer found is given the profile" "$(example discover)" "shop1 ok=11 changed=1 failed=0"
    sleep 0.3
    check "the USB printer decoded the profile" \
      "$(grep -cE '	1B 7C 77 00 05 01	paper-width=57mm	|	1B 7C 77 00 02 01	cutter=on	' "$tmp/usb.log")" "2"
    rm -f /dev/usb/lp0
    check "discover.yml on a PC without one: that PC fails" "$(example discover)" "shop1 ok=10 changed=0 failed=1"
    check "saying which shop and what it found" "$(grep -c '人民路店: qvset finds no USB printer it may open here; it lists: ' "$tmp/play.out")" "1"
  fi
  check "the examples' jobs are in the test's journal, not root's" \
    "$("$qvset" history --json --journal "$tmp/journal-examples.sqlite" -d "socket://127.0.0.1:${ports[3]}" |
      grep -c "\"device\":\"socket://127.0.0.1:${ports[3]}\"")" "1"
fi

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
