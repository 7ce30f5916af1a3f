#!/usr/bin/env bash
# qvset's journal as the program is run: where it goes, from several processes at
# once, --no-journal; -j refused past the limit of open files; the progress line on
# a terminal only; only a regular file is a journal, never one of the devices, and
# --if-changed knows devices by what they are.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
need_tool "$qvset"
unset QVSET_JOURNAL

# Eight processes at once, each to its own device, one journal: eight whole lines.
for i in $(seq 8); do
  QVSET_JOURNAL=$tmp/state/j.jsonl "$qvset" send -q -d "file:$tmp/d$i" rx42 cutter=on paper-width=57mm &
done
wait
check "eight processes, eight entries" "$(wc -l <"$tmp/state/j.jsonl")" "8"
check "every line an entry" "$(/usr/bin/python3 -c '
import json, sys
print(sum(1 for l in open(sys.argv[1]) if json.loads(l)["ok"] and json.loads(l)["bytes"] == 12))' "$tmp/state/j.jsonl")" "8"
check "owner only" "$(stat -c %a "$tmp/state" "$tmp/state/j.jsonl" | tr '\n' ' ')" "700 600 "
check "--journal wins over QVSET_JOURNAL" \
  "$(QVSET_JOURNAL=$tmp/state/j.jsonl "$qvset" history --journal "$tmp/none.jsonl" 2>&1)" \
  "qvset: the journal '$tmp/none.jsonl' holds no job yet"
QVSET_JOURNAL=$tmp/state/j.jsonl "$qvset" send --no-journal -d "file:$tmp/d1" rx42 cutter=off >/dev/null
check "--no-journal adds nothing" "$(wc -l <"$tmp/state/j.jsonl")" "8"
out=$(QVSET_JOURNAL=$tmp/state/j.jsonl "$qvset" send --no-journal --if-changed -d "file:$tmp/d1" rx42 cutter=off 2>&1)
check "--if-changed needs the journal" "$? $(head -1 <<<"$out")" "2 qvset: --if-changed excludes --no-journal"

# -j: at least 1, at most what the limit of open files allows.
out=$(ulimit -Sn 64; ulimit -Hn 64; "$qvset" send --no-journal -j 100 -d "file:$tmp/x" rx42 cutter=on 2>&1)
check "-j past the limit refused" "$? $out" "2 qvset: -j 100: the limit of open files allows at most 24 devices at once"
out=$(ulimit -Sn 64; "$qvset" send --no-journal -j 100 -d "file:$tmp/x" rx42 cutter=on 2>&1)
check "-j within the hard limit raises the soft one" "$?" "0"
out=$("$qvset" send --no-journal -j 0 -d "file:$tmp/x" rx42 cutter=on 2>&1)
check "-j 0 refused" "$?" "2"
check "the refused ones wrote nothing" "$(stat -c %s "$tmp/x")" "6"

# The progress line: on a terminal, not through a pipe, not with -q.
progress() {  # ARGS...: what qvset wrote on a terminal as its standard error
  /usr/bin/python3 - "$qvset" "$@" <<'PY'
import os, pty, subprocess, sys
main, side = pty.openpty()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=side)
os.close(side)
got = b""
while True:
    try:
        chunk = os.read(main, 4096)
    except OSError:
        break
    if not chunk:
        break
    got += chunk
p.wait()
print(repr(got.decode()))
PY
}
devices=(-d "file:$tmp/p1" -d "file:$tmp/p2" -d "file:$tmp/p3")
shown=$(progress send --no-journal "${devices[@]}" rx42 cutter=on)
check "progress on a terminal, erased at the end" \
  "$(grep -c "\\\\r3 done, 0 failed, 0 in flight (of 3 devices)\\\\r *\\\\r'$" <<<"$shown")" "1"
check "no progress with -q" "$(progress send -q --no-journal "${devices[@]}" rx42 cutter=on)" "''"
check "no progress with --json" "$(progress send --json --no-journal "${devices[@]}" rx42 cutter=on)" "''"
check "no progress when standard error is no terminal" \
  "$("$qvset" send --no-journal "${devices[@]}" rx42 cutter=on 2>&1 >/dev/null)" ""

# The journal's own cases (tests/e2e/lib/cases.sh, tabulated by bench/ok_table.sh too).
dir=$tmp
peer=
trap '[ -n "$peer" ] && kill "$peer" 2>/dev/null; rm -rf "$tmp"' EXIT
. "$(dirname "$0")/lib/cases.sh"
yes_if() { if awk "BEGIN { exit !($1) }"; then echo yes; else echo "no ($1)"; fi; }
for journal in /dev/zero fifo; do
  case_journal_history "$journal"
  check "history on $journal: refused at once" "$c_exit $(head -1 "$dir/err" | sed "s|$dir/||")" \
    "1 qvset: the journal '${journal/fifo/jfifo}' is not a regular file"
done
for journal in /dev/full /dev/zero; do
  case_journal_send "$journal" --if-changed
  check "--if-changed, journal $journal: the job stands, a warning, no lock file" \
    "$c_exit $(stat -c %s "$dir/jout") $c_lock $(head -1 "$dir/err")" \
    "0 6 no qvset: the journal '$journal' is not a regular file; every device is written"
done
case_journal_send fifo
check "a FIFO journal without reader: the job stands, nothing waits" \
  "$c_exit $(stat -c %s "$dir/jout") $c_lock $(yes_if "$c_secs < 5") $(head -1 "$dir/err" | sed "s|$dir/||")" \
  "0 6 no yes qvset: the journal 'jfifo' is not a regular file; this job is not in the journal"
case_journal_send /dev/null --if-changed
check "the journal /dev/null: none, silently" "$c_exit $(stat -c %s "$dir/jout") $c_lock $(cat "$dir/err")" "0 6 no "
case_journal_stdout
check "the journal on the printer's stream: refused before any byte" \
  "$c_exit $(stat -c %s "$dir/out") $(cat "$dir/err")" \
  "2 0 qvset: '-' is the journal's file '/dev/stdout'; the journal is never one of the devices"
check "... with --json, an error of kind device" "$c_kind" "2 device"
case_journal_is_device
check "the journal as the file: device: refused before any byte" \
  "$c_exit $(stat -c %s "$dir/jdev" 2>/dev/null || echo 0)" "2 0"
c_skip=
case_journal_planted_link
if [ -n "$c_skip" ]; then skip "a planted journal link: $c_skip"; else
  check "a journal link planted in a sticky folder: not followed, the job stands" "$c_exit $c_unchanged" "0 yes"
fi
case_if_changed_folders
check "--if-changed: file:x in another folder is another device" "$c_bytes" 6
case_if_changed_peer
check "--if-changed: one peer however it is named" "$c_exit $c_conns" "0 0 0 1"
case_journal_long_line
check "a line past the bound: skipped, counted, the rest read" \
  "$(wc -l <"$dir/out") $(head -1 "$dir/err" | sed "s|$dir/||")" \
  "2 qvset: the journal 'lj' has 1 lines longer than 1048576 bytes, which qvset never writes; they were skipped"

finish
