#!/usr/bin/env bash
# Every text qvset can say has its Chinese: the texts marked _() or N_() in the
# sources are gathered with xgettext and each must have a translation in
# po/zh_CN.po that is neither empty nor fuzzy, with the same %s arguments.
set -u
. "$(dirname "$0")/lib/harness.sh"
out=build/catalog
mkdir -p "$out"

mapfile -t sources < <(find src -name '*.cpp' -o -name '*.hpp' | sort)
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --sort-output --force-po \
  --package-name=qvset -o "$out/qvset.pot" "${sources[@]}" || fail "xgettext failed"
msgmerge --quiet --no-fuzzy-matching -o "$out/merged.po" po/zh_CN.po "$out/qvset.pot" || fail "msgmerge failed"

# One check per text: translated, or named here.
# --no-wrap keeps each text on its msgid line; the header's msgid is empty.
texts() { msgattrib --no-wrap --no-obsolete "$@" "$out/merged.po" | grep '^msgid "[^"]' || true; }
total=$(texts | wc -l)
missing=$(texts --untranslated)
fuzzy=$(texts --only-fuzzy)
nmissing=$( [ -n "$missing" ] && wc -l <<<"$missing" || echo 0)
nfuzzy=$( [ -n "$fuzzy" ] && wc -l <<<"$fuzzy" || echo 0)
[ -n "$missing" ] && sed 's/^/FAIL: no Chinese for /' <<<"$missing"
[ -n "$fuzzy" ] && sed 's/^/FAIL: fuzzy Chinese for /' <<<"$fuzzy"
passed=$((passed + total - nmissing - nfuzzy)); failed=$((failed + nmissing + nfuzzy))

# Arguments agree between each text and its translation.
if msgfmt --check-format -o /dev/null "$out/merged.po" 2>"$out/msgfmt.log"; then ok "the merged catalog passes msgfmt --check-format"; else fail "$(cat "$out/msgfmt.log")"; fi
# Texts that were translated once and are gone from the sources.
obsolete=$(msgattrib --only-obsolete "$out/merged.po" | grep -c '^#~ msgid' || true)
[ "$obsolete" -eq 0 ] && ok "no obsolete translations" || echo "note: $obsolete translations in po/zh_CN.po are no longer used"

finish
