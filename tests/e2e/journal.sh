#!/usr/bin/env bash
# qvset's journal as the program is run: where it goes, from several processes at
# once, --no-journal; -j refused past the limit of open files; the progress line on
# a terminal only; only a journal is a journal, never one of the devices; what
# --if-changed must never call unchanged; a crash, a full disk, many writers and a
# reader at once; an older qvset's journal taken in.
set -u
. "$(dirname "$0")/lib/harness.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
need_tool "$qvset"
unset QVSET_JOURNAL
rows() { sqlite3 "$1" "SELECT count(*) FROM entries"; }

# Eight processes at once, each to its own device, one journal: eight entries.
for i in $(seq 8); do
  QVSET_JOURNAL=$tmp/state/j.sqlite "$qvset" send -q -d "file:$tmp/d$i" rx42 cutter=on paper-width=57mm &
done
wait
check "eight processes, eight entries, each whole" \
  "$(sqlite3 "$tmp/state/j.sqlite" "SELECT count(*), sum(ok AND delivered AND bytes = 12) FROM entries")" "8|8"
check "owner only" "$(stat -c %a "$tmp/state" "$tmp/state/j.sqlite" | tr '\n' ' ')" "700 600 "
check "a database in WAL mode" "$(sqlite3 "$tmp/state/j.sqlite" 'PRAGMA journal_mode')" "wal"
check "--journal wins over QVSET_JOURNAL" \
  "$(QVSET_JOURNAL=$tmp/state/j.sqlite "$qvset" history --journal "$tmp/none.sqlite" 2>&1)" \
  "qvset: the journal '$tmp/none.sqlite' holds no job yet"
QVSET_JOURNAL=$tmp/state/j.sqlite "$qvset" send --no-journal -d "file:$tmp/d1" rx42 cutter=off >/dev/null
check "--no-journal adds nothing" "$(rows "$tmp/state/j.sqlite")" "8"
out=$(QVSET_JOURNAL=$tmp/state/j.sqlite "$qvset" send --no-journal --if-changed -d "file:$tmp/d1" rx42 cutter=off 2>&1)
check "--if-changed needs the journal" "$? $(head -1 <<<"$out")" "2 qvset: --if-changed excludes --no-journal"
check "history --forget-before: what ended before, gone" \
  "$("$qvset" history --journal "$tmp/state/j.sqlite" --forget-before 2999-01-01 2>&1) $(rows "$tmp/state/j.sqlite")" \
  "8 jobs that ended before 2999-01-01T00:00:00Z were forgotten 0"

# An older qvset's journal of JSON lines beside the default database: taken in at first use.
mkdir -p "$tmp/old/qvset"
printf '%s\n' '{"time":"2025-01-01T00:00:00Z","device":"a","resolved":"char 1:3","identity":null,"model":"rx42","settings":["cutter=on"],"sent":["cutter=on"],"bytes":6,"sha256":"x","ok":true,"error":null}' \
  >"$tmp/old/qvset/journal.jsonl.1"
printf '%s\n%s\n' '{"time":"2025-02-01T00:00:00Z","device":"b","resolved":"char 1:5","identity":null,"model":"rx42","settings":["cutter=off"],"sent":["cutter=off"],"bytes":6,"sha256":"y","ok":true,"error":null}' \
  '{"time":"2025-0' >"$tmp/old/qvset/journal.jsonl"
out=$(QVSET_JOURNAL=$tmp/old/qvset/journal.sqlite "$qvset" history 2>&1)
check "an older journal taken in, oldest first, a line cut short counted" \
  "$(awk '{print $1}' <<<"$out" | paste -sd' ') | $(ls "$tmp/old/qvset" | paste -sd' ')" \
  "qvset: a b | journal.jsonl.1.imported journal.jsonl.imported journal.sqlite"
check "... and said" "$(head -1 <<<"$out" | sed "s|$tmp/||g")" \
  "qvset: the journal of an older qvset 'old/qvset/journal.jsonl' was taken into 'old/qvset/journal.sqlite' (2 entries) and kept as 'old/qvset/journal.jsonl.imported'; 1 lines that are no entries were skipped"

# -j: at least 1; past what the limit of open files allows for the devices there are, an -j
# given is refused and the default lowered.
many=(); for i in $(seq 30); do many+=(-d "file:$tmp/j$i"); done
out=$(ulimit -Sn 64; ulimit -Hn 64; "$qvset" send --no-journal -j 100 "${many[@]}" rx42 cutter=on 2>&1)
check "-j past the limit refused" "$? $out" "2 qvset: -j 100: the limit of open files allows at most 24 devices at once"
check "... nothing written" "$(cat "$tmp"/j* 2>/dev/null | wc -c)" "0"
out=$(ulimit -Sn 64; ulimit -Hn 64; "$qvset" send --no-journal "${many[@]}" rx42 cutter=on 2>&1)
check "-j not given, 30 devices, a low limit: all written" "$? $(cat "$tmp"/j* | wc -c)" "0 180"
out=$(ulimit -Sn 64; ulimit -Hn 64; "$qvset" send --no-journal -j 100 -d "file:$tmp/x" rx42 cutter=on 2>&1)
check "-j 100 for one device, a low limit: written" "$?" "0"
out=$(ulimit -Sn 64; "$qvset" send --no-journal -j 100 "${many[@]}" rx42 cutter=on 2>&1)
check "-j within the hard limit raises the soft one" "$?" "0"
out=$("$qvset" send --no-journal -j 0 -d "file:$tmp/x" rx42 cutter=on 2>&1)
check "-j 0 refused" "$?" "2"
check "the refused one wrote nothing" "$(stat -c %s "$tmp/x")" "6"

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
export QVSET_JOURNAL=$tmp/cases.sqlite  # the fixtures' jobs, never the default journal
make_fixtures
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
# What --if-changed must never call unchanged.
for c in failed_last order pipes remade planted reader memory readonly full_disk; do
  c_skip= c_true=
  "case_journal_$c"
  if [ -n "$c_skip" ]; then skip "$c: $c_skip"; else check "$c: $c_cmd" "$c_true" "yes"; fi
done

# kill -9 at a random moment of a job to 200 files, 50 times: the database opens whole each time,
# and each entry committed in a run is of a device whose file got that run's whole job.
j=$tmp/crash.sqlite; rm -rf "$tmp/crash"; mkdir -p "$tmp/crash"
crash_devices=(); for i in $(seq 200); do crash_devices+=(-d "file:$tmp/crash/$i"); : >"$tmp/crash/$i"; done
bad= committed=0
for run in $(seq 50); do
  du -b "$tmp/crash"/* | sort >"$tmp/crash.before"
  "$qvset" send -q --journal "$j" "${crash_devices[@]}" rx42 cutter=on paper-width=57mm >/dev/null 2>&1 &
  q=$!
  sleep "0.$((RANDOM % 40))"
  kill -9 "$q" 2>/dev/null; wait "$q" 2>/dev/null
  du -b "$tmp/crash"/* | sort >"$tmp/crash.after"
  sane=$(sqlite3 "$j" 'PRAGMA integrity_check' 2>&1)
  [ "$sane" = ok ] || { bad="run $run: $sane"; break; }
  said=$(/usr/bin/python3 - "$j" "$tmp/crash.before" "$tmp/crash.after" "$committed" <<'PY'
import sqlite3, sys
sizes = lambda f: {p: int(n) for n, p in (line.split("\t") for line in open(f).read().splitlines())}
before, after = sizes(sys.argv[2]), sizes(sys.argv[3])
rows = sqlite3.connect(sys.argv[1]).execute("SELECT device, bytes, ok FROM entries WHERE id > ?", (int(sys.argv[4]),)).fetchall()
wrong = [d for d, b, ok in rows if not ok or b != 12 or after[d[5:]] - before[d[5:]] != 12]
print(len(rows), "; ".join(wrong[:3]))
PY
)
  committed=$((committed + ${said%% *}))
  [ -z "${said#* }" ] || { bad="run $run: entries without their job: ${said#* }"; break; }
done
check "kill -9, 50 times: the database whole, each entry's job in its file" "${bad:-ok}" "ok"
check "... and entries were committed" "$([ "$committed" -gt 0 ] && [ "$(rows "$j")" = "$committed" ] && echo yes)" "yes"
echo "note: $committed entries committed in 50 runs killed"

# 20 processes × 50 jobs on one journal while history reads in a loop: nothing lost, no writer
# waits past the bound, and the entries of the one device all share are in the order of its bytes.
j=$tmp/many.sqlite; rm -f "$tmp/shared" "$j"*
( while [ ! -e "$tmp/many.done" ]; do "$qvset" history --journal "$j" >/dev/null 2>&1; done ) &
reader=$!
for p in $(seq 20); do
  ( for i in $(seq 50); do
      "$qvset" send -q --journal "$j" -d "file:$tmp/shared" rx42 "paper-width=$([ $((i % 2)) = 0 ] && echo 57mm || echo 76mm)" \
        cutter=on >/dev/null 2>>"$tmp/many.err" || echo "process $p job $i: $?" >>"$tmp/many.err"
    done ) &
done
wait_start=$SECONDS
for job in $(jobs -p); do [ "$job" = "$reader" ] || wait "$job"; done
touch "$tmp/many.done"; wait "$reader"
check "20 × 50 jobs with a reader: 1000 entries, no complaint" \
  "$(rows "$j") $(wc -c <"$tmp/many.err")" "1000 0"
order=$(/usr/bin/python3 - "$tmp/shared" "$j" <<'PY'
import sqlite3, sys
data = open(sys.argv[1], "rb").read()
# Each job: paper-width (6 bytes, its last byte says which) and cutter (6 bytes).
jobs = ["57mm" if data[i + 5] == 1 else "76mm" for i in range(0, len(data), 12)]
rows = [r[0] for r in sqlite3.connect(sys.argv[2]).execute("SELECT settings FROM entries ORDER BY id")]
said = ["57mm" if "57mm" in r else "76mm" for r in rows]
print("same" if jobs == said else "differ at %d of %d" % (next(i for i, (a, b) in enumerate(zip(jobs, said)) if a != b), len(jobs)))
PY
)
check "... the entries in the order their jobs reached the device" "$order" "same"
echo "note: 1000 jobs in $((SECONDS - wait_start)) s"

finish
