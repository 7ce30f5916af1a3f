#!/usr/bin/env bash
# The documents say the truth: every example the README, the manual pages and the
# guide mark (tests/e2e/lib/doc_examples.py says how) is run against the built qvset
# in a scratch folder, with a virtual printer for each device it names, and its
# output and exit status are compared with what the document shows. Every caption
# the guide quotes in 「」, and every message text that starts a row of its tables
# in “”, is one of the program's own texts.
set -u
. "$(dirname "$0")/lib/harness.sh"
need_tool "$qvset"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

docs=(README.md docs/man/qvset.1.scd docs/man/qvset.zh_CN.1.scd docs/guide/*.md)
n=0
while IFS=$'\t' read -r verdict name why; do
  n=$((n + 1))
  if [ "$verdict" = ok ]; then ok "$name"; else fail "$name: $(printf '%b' "$why")"; fi
done < <(python3 tests/e2e/lib/doc_examples.py --run "$qvset" "$scratch" "${docs[@]}")
check "examples found in the documents" "$([ "$n" -ge 8 ] && echo yes || echo "only $n")" yes

# The same outputs as readers see them: man's page, the guide's HTML.
while IFS=$'\t' read -r verdict name why; do
  if [ "$verdict" = ok ]; then ok "$name"; else fail "$name: $why"; fi
done < <(python3 tests/e2e/lib/doc_examples.py --rendered "${docs[@]}")

# The program's own texts: the dialogs' captions, qvset's Chinese, the desktop program's messages.
strangers=0
while IFS= read -r text; do
  strangers=$((strangers + 1))
  fail "the guide quotes '$text', which the program never says"
done < <(python3 - docs/guide/*.md <<'PY'
import glob, re, sys
texts = set()
for path in glob.glob("resources/*.rc") + glob.glob("src/**/*.[ch]pp", recursive=True):
    for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', open(path, encoding="utf-8", errors="replace").read()):
        texts.add(m.group(1))
texts |= set(re.findall(r'^msgstr "(.*)"$', open("po/zh_CN.po", encoding="utf-8").read(), re.M))
texts |= {"是", "否", "确定", "取消"}  # Windows' own message-box buttons
texts = {t.replace("&", "").strip() for t in texts}
quoted = 0
for path in sys.argv[1:]:
    for line in open(path, encoding="utf-8"):
        found = re.findall(r"「([^」]*)」", line) + re.findall(r"^\| “([^”]*)”", line)
        for q in found:
            quoted += 1
            if q.strip() not in texts:
                print(f"{q} ({path})")
if quoted < 100:
    print(f"only {quoted} quoted texts found: is the guide still quoting with 「」?")
PY
)
[ "$strangers" -eq 0 ] && ok "every quoted text of the guide is the program's own"
finish
