#!/bin/bash
# The message catalogues against the messages the sources hold now: each
# catalogue of po/LINGUAS translates every one (nothing untranslated or fuzzy)
# and no other, and po/havakko.pot is the template scripts/update-po makes.
# The build compiles only what a catalogue holds, so a message added to the
# code and not to the catalogues shows here.
#
#   catalogues_test.sh SOURCE_DIR
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for tool in xgettext msgcmp; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps)"; exit 1; }
done

"$root/scripts/update-po" --pot "$work/fresh.pot" || { echo "FAIL: xgettext"; exit 1; }

grep -v '^#' "$root/po/LINGUAS" | while read -r language; do
    [ -n "$language" ] || continue
    po=$root/po/$language.po
    msgcmp "$po" "$work/fresh.pot" >"$work/missing" 2>&1 ||
        { echo "FAIL: po/$language.po lacks translations (scripts/update-po, then translate):"; cat "$work/missing"; }
    msgcmp --use-untranslated --use-fuzzy "$work/fresh.pot" "$po" >"$work/stale" 2>&1 ||
        { echo "FAIL: po/$language.po holds messages the sources no longer have:"; cat "$work/stale"; }
done | tee "$work/catalogues"
grep -q '^FAIL' "$work/catalogues" && failures=$((failures + 1))

without_date() { grep -v '^"POT-Creation-Date:' "$1"; }
diff <(without_date "$root/po/havakko.pot") <(without_date "$work/fresh.pot") >"$work/pot.diff" ||
    { fail "po/havakko.pot is not the sources' template (scripts/update-po):"; cat "$work/pot.diff"; }

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
