#!/usr/bin/env bash
# The house of src/ as its includes draw it: every folder on its floor, every
# arrow pointing down, no circle, no room too big, no verb's option in qvset's
# main; the models listed once, in the registry, nowhere typed out again but
# where house.py allows it; and every file the README names there (scripts/house.py).
set -u
. "$(dirname "$0")/lib/harness.sh"
cd "$(dirname "$0")/../.."

python3 scripts/house.py --check >"${TMPDIR:-/tmp}/house.$$" 2>&1
cat "${TMPDIR:-/tmp}/house.$$"
while read -r word rest; do
  case "$word" in
    ok) ok "$rest" ;;
    FAILED) fail "$rest" ;;
  esac
done <"${TMPDIR:-/tmp}/house.$$"
rm -f "${TMPDIR:-/tmp}/house.$$"
check_that "the rules were read" test $((passed + failed)) -eq 9

# The models rule on a house of three models: a list of them is found, with its file and
# line; cases that name a model twice, or two models together, are not lists.
fixture=$(mktemp -d)
mkdir -p "$fixture/src/models" "$fixture/src/cli" "$fixture/scripts" "$fixture/tests"
touch "$fixture/src/cli/main.cpp"
printf '%s\n' '  static const std::vector<Model> models = {' \
  '      {"aa1", "AA-1", N_("serial"), 1},' '      {"aa2", "AA-2", N_("serial"), 2},' \
  '      {"aa3", "AA-3", N_("serial"), 3},' >"$fixture/src/models/registry.cpp"
printf '%s\n' '# demo' 'for m in aa2 aa1 \' '         aa3; do echo "$m"; done' >"$fixture/scripts/demo.sh"
printf '%s\n' 'A model is its table, `src/models/NAME.cpp`, declared in `src/models/rows.hpp`;' \
  'its line in `registry.cpp`; the demo, `scripts/demo.sh`.' >"$fixture/README.md"
printf '%s\n' '{"aa1", "no such setting of aa1"},' '{"aa2", "no such setting of aa2"},' \
  '{"aa3", "no such setting of aa3"},' 'profile "model aa1 ... model aa2"' >"$fixture/tests/cases.cpp"
(cd "$fixture" && git init -q && git add -A)
said=$(cd "$fixture" && python3 "$OLDPWD/scripts/house.py" --check | grep 'the models are listed')
check "the models rule finds a list and only it" "$said" \
  "FAILED the models are listed only in the registry: scripts/demo.sh:2 (aa2 aa1 aa3)"
said=$(cd "$fixture" && python3 "$OLDPWD/scripts/house.py" --check | grep 'the README names')
check "the README's names are checked, a form to fill in is not" "$said" \
  "FAILED every file the README names is there: src/models/rows.hpp"
rm -rf "$fixture"
finish
