#!/bin/bash
# The real program on a virtual X display, in a temporary working directory:
# it starts, writes today's day header, shows the main window where it belongs
# with its exact caption, ends with status 0 on "Poistu ohjelmasta", and a
# second start adds a second day header.
#
#   program_test.sh PROGRAM PICTURE_DIR
set -uo pipefail
program=$1
pictures=$2
. "$(dirname "$0")/lib.sh"

start_xvfb
today=$(today_header)

start_program
[ -f "$log" ] || fail "light.dat was not created"
headers=$(records | grep '^100 ')
[ "$headers" = "$today" ] || fail "day headers after one start: '$headers', expected '$today'"

title=$(xdotool getwindowname "$window")
caption='^HAVAKKO - Päävalikko - Kello on nyt [0-9]{1,2}[.:][0-9]{2}[.:][0-9]{2}$'
[[ $title =~ $caption ]] || fail "window title '$title'"

geometry=$(xdotool getwindowgeometry "$window")
grep -q 'Position: 216,132' <<<"$geometry" || fail "window position: $geometry"
grep -q 'Geometry: 536x348' <<<"$geometry" || fail "window size: $geometry"

quit_by_button

# A second start on the same day: a second header with the same date.
start_program
headers=$(records | grep '^100 ')
[ "$headers" = "$today"$'\n'"$today" ] || fail "day headers after two starts: '$headers'"
quit_by_button

echo "PASS"
