#!/usr/bin/env bash
# The house of src/ as its includes draw it: every folder on its floor, every
# arrow pointing down, no circle, no room too big (scripts/house.py).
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
check_that "the rules were read" test $((passed + failed)) -eq 6
finish
