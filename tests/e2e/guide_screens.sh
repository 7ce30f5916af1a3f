#!/usr/bin/env bash
# Every picture the user guide shows is in docs/guide/images/, and gui.sh took a
# screenshot of its dialog under build/screens/. Nothing is written into docs/:
# scripts/guide-images refreshes the pictures when a dialog has changed.
# The guide's own Markdown names the pictures, so a new one needs no change here.
set -u
. "$(dirname "$0")/lib/harness.sh"
guide=docs/guide
screens=$QV_BUILD/screens

mapfile -t names < <(grep -ohE '\(images/[^)]+\.png\)' "$guide"/*.md | sed 's/^(images\///; s/)$//' | sort -u)
[ ${#names[@]} -gt 0 ] || fail "the guide shows pictures"
for name in "${names[@]}"; do
  [ -s "$guide/images/$name" ] && ok "picture $name" || fail "picture $name missing or empty"
  if [ -d "$screens" ]; then
    [ -s "$screens/$name" ] && ok "screenshot $name taken" || fail "no screenshot $name in $screens"
  fi
done
[ -d "$screens" ] || skip "no $screens (gui.sh saves them): only the guide's pictures checked"
finish
