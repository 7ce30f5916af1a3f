#!/usr/bin/env bash
# Refreshes the user guide's pictures from the screenshots that gui.sh saved
# under build/screens/, then checks that every picture the guide shows is there.
# The guide's own Markdown names the pictures, so a new one needs no change here.
set -u
. "$(dirname "$0")/lib/harness.sh"
guide=docs/guide
screens=$QV_BUILD/screens


# A palette PNG without time stamps: small, and byte for byte the same when the
# window looks the same, so an unchanged dialog leaves the working tree clean.
store() {  # screenshot -> guide picture
  if command -v convert >/dev/null 2>&1; then
    convert "$1" -strip -define png:exclude-chunks=date,time "PNG8:$2.new" && mv "$2.new" "$2"
  else
    cp "$1" "$2"
  fi
}

mapfile -t names < <(grep -ohE '\(images/[^)]+\.png\)' "$guide"/*.md | sed 's/^(images\///; s/)$//' | sort -u)
[ ${#names[@]} -gt 0 ] || fail "the guide shows pictures"
mkdir -p "$guide/images"
for name in "${names[@]}"; do
  shot=$screens/$name
  if [ -s "$shot" ]; then
    store "$shot" "$guide/images/$name" || fail "refresh $name"
  else
    echo "no screenshot $name in $screens: the guide keeps the picture it has"
  fi
  [ -s "$guide/images/$name" ] && ok "picture $name" || fail "picture $name missing or empty"
done
finish
