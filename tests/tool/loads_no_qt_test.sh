#!/bin/bash
# havakko-log loads no Qt library, directly or through another one, so that
# its commands start without them; only its plotter draws with Qt
# (tool/plotter.h). The plotter's own libraries show that the check sees
# Qt where it is.
#
#   loads_no_qt_test.sh HAVAKKO_LOG HAVAKKO_LOG_PLOT
set -uo pipefail
tool=$1 plotter=$2

libraries=$(ldd "$tool") || { echo "FAIL: ldd $tool"; exit 1; }
if grep libQt <<<"$libraries"; then
    echo "FAIL: $tool loads Qt"
    exit 1
fi
grep -q 'libQt6Gui\.so' <<<"$(ldd "$plotter")" || { echo "FAIL: no Qt Gui in ldd $plotter"; exit 1; }
echo "PASS"
