#!/usr/bin/env bash
# qvset's journal as the program is run: where it goes, from several processes at
# once, --no-journal; -j refused past the limit of open files; the progress line on
# a terminal only.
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

finish
