#!/bin/bash
# The real program read over AT-SPI, as a screen reader reads it, and worked
# through its controls' accessibility actions alone: the search's result
# lines come back as list items, the edits carry their Finnish names, the
# check box's action sorts, and the threshold edit is named by its
# instruction. Runs under tests/support/on_accessibility_bus.sh.
#
#   accessibility_test.sh PROGRAM PICTURE_DIR
set -uo pipefail
program=$1
pictures=$2
here=$(dirname "$(realpath "$0")")
. "$here/lib.sh"

[ -n "${QT_LINUX_ACCESSIBILITY_ALWAYS_ON:-}" ] || fail "run me under on_accessibility_bus.sh"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

lines=46
/usr/bin/python3 "$here/screen_reader.py" write-log "$log" "$lines"
start_program
/usr/bin/python3 "$here/screen_reader.py" read "$lines" || fail "read over AT-SPI"
quit_by_button
echo "PASS"
