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
    port=$(sed -n 's/^qvset: virtual .* listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/p$h.err")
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
        settings: "{{ (cutter | default('on')) | regex_replace('^', 'paper-width=57mm cutter=') | split(' ') }}"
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
check "diff mode shows the bytes that would go out" \
  "$(grep -c '^+cutter=off  # 1B 7C 77 00 02 00$' "$tmp/play.out")" "3"
check "diff mode shows what was given last" "$(grep -c '^-cutter=on$' "$tmp/play.out")" "3"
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
