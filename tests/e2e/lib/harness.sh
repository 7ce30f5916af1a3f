# Sourced by every end-to-end script: the project's paths, the tools, the counters,
# and the last line "N passed, N failed" with a status that says whether all passed.
# shellcheck shell=bash

. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/common.sh"
cd "$QV_ROOT" || exit 1

# The tools, found one way (scripts/lib/common.sh): QV_NATIVE_BUILD, QV_WINDOWS_BUILD and
# QVSET choose other builds.
qvset=$QV_QVSET
# What qvset sends is journalled; the tests' jobs go to a journal of their own, not the user's.
mkdir -p "$QV_BUILD/e2e"
export QVSET_JOURNAL=$QV_BUILD/e2e/journal.sqlite

passed=0 failed=0
ok() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
skip() { echo "skip: $1"; }
# Serial lines' lock files go to a folder of the tests' own, never the system's /run/lock.
export QV_TEST_LOCK_DIR=$QV_BUILD/e2e/locks
mkdir -p "$QV_TEST_LOCK_DIR" && chmod 1777 "$QV_TEST_LOCK_DIR"

# check NAME GOT WANT: equal strings. Texts of several lines are shown as a diff.
check() {
  if [ "$2" = "$3" ]; then
    ok "$1"
  elif [[ $2$3 == *$'\n'* ]]; then
    fail "$1"
    diff <(printf '%s\n' "$3") <(printf '%s\n' "$2") | head -20
  else
    fail "$1: got '$2', want '$3'"
  fi
}

# check_that NAME COMMAND...: the command succeeds.
check_that() {
  local name=$1
  shift
  if "$@"; then ok "$name"; else fail "$name"; fi
}

# The last line; exits 1 on any failure. Ends the script.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}

# Skips what is left of the script: says why and ends with the counts so far.
skip_rest() {
  skip "$1"
  finish
}

# Ends at once when a tool the script needs is not built.
need_tool() {  # path
  [ -e "$1" ] || { fail "built: $1"; finish; }
}

# The X window titled exactly TITLE once it shows: its id on stdout, within
# SECONDS (10); status 1 when it never does.
wait_window() {  # TITLE [SECONDS]
  local id
  for _ in $(seq $((${2:-10} * 10))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
