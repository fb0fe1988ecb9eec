#!/bin/bash
# The package unpacked into a folder of its own (never installed), its
# launcher started on a virtual X display with a HOME of the test's own:
#  - the first start, from an unrelated folder, makes the data directory
#    and its parents (0700) and starts the monitor in it: the log (0600, today's day header)
#    and the installed pictures appear there, and nothing in that folder;
#  - a second start, through a link to the launcher from a folder holding a
#    light.dat of its own, keeps the picture the user changed, brings back
#    the one the user removed, and appends to the same log;
#  - havakko-log with no FILE, in another folder, reads that log, and speaks
#    Finnish from the package's catalogue;
#  - havakko-log plot draws through the package's plotter, which speaks
#    Finnish from the same catalogue;
#  - XDG_DATA_HOME moves the data directory, for both;
#  - --version and --help answer without HOME and without a data directory,
#    the help in Finnish from the package's catalogue;
#  - started headless from a folder with relative joystick paths, the
#    program in the data directory reads the FIFOs of that folder.
#
#   unpacked_program_test.sh DEB_DIR JS_FEEDER
set -uo pipefail
deb=$(ls "$1"/havakko_*.deb)
feeder=$(realpath "$2")
here=$(dirname "$0")
# lib.sh's own start (program) and its pictures are not used: the launcher
# starts the program, in folders of its own.
program=unused
pictures=$here/../../resources
. "$here/../e2e/lib.sh"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
installed=$root/usr/share/havakko
export HOME=$work/home
unset XDG_DATA_HOME
mkdir "$HOME"
# Not the test runner's umask: the modes checked below must come from the launcher.
umask 022
data=$HOME/.local/share/havakko

mode() { stat -c %a "$1"; }

# Starts the launcher ($2, default the unpacked one) in folder $1 and waits
# for the main window.
start_launcher() {
    (cd "$1" && exec "${2:-$root/usr/bin/havakko}") >"$work/program.out" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^HAVAKKO" 2>/dev/null | head -n1)
    [ -n "$window" ] || fail "no main window appeared"
}

start_xvfb
today=$(today_header)

mkdir "$work/elsewhere"
start_launcher "$work/elsewhere"
log=$data/light.dat
[ -f "$log" ] || fail "no log in the data directory"
for made in "$data" "$HOME/.local/share" "$HOME/.local"; do
    [ "$(mode "$made")" = 700 ] || fail "$made has mode $(mode "$made")"
done
[ "$(mode "$log")" = 600 ] || fail "log mode $(mode "$log")"
[ "$(records)" = "$today" ] || fail "log after one start: '$(records)', expected '$today'"
for picture in sun.bmp moon.bmp; do
    cmp -s "$installed/$picture" "$data/$picture" || fail "$picture is not the installed one"
done
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the launcher wrote into its working folder"
quit_by_button

cp "$installed/moon.bmp" "$data/sun.bmp"
rm "$data/moon.bmp"
mkdir -p "$work/bin" "$work/other"
ln -s "$root/usr/bin/havakko" "$work/bin/havakko"
printf 'not a log' >"$work/other/light.dat"
start_launcher "$work/other" "$work/bin/havakko"
cmp -s "$installed/moon.bmp" "$data/sun.bmp" || fail "the user's sun.bmp was overwritten"
cmp -s "$installed/moon.bmp" "$data/moon.bmp" || fail "the removed moon.bmp did not come back"
[ "$(records)" = "$today"$'\n'"$today" ] || fail "log after two starts: '$(records)'"
[ "$(cat "$work/other/light.dat")" = "not a log" ] || fail "the launcher wrote into its folder"
quit_by_button
[ -z "$(ls -A "$data" | grep -v -x -e light.dat -e light.idx -e sun.bmp -e moon.bmp)" ] ||
    fail "left in the data directory: $(ls -A "$data")"

# The tool without FILE, in a folder with no log of its own.
checked=$(cd "$work/elsewhere" && "$root/usr/bin/havakko-log" check 2>&1) ||
    fail "havakko-log check: $checked"
grep -qx 'day headers: 2' <<<"$checked" || fail "havakko-log check read another log: $checked"
# In Finnish, from the catalogue the package carries beside the tool.
checked=$(cd "$work/elsewhere" && LC_ALL=C.UTF-8 LANGUAGE=fi "$root/usr/bin/havakko-log" check 2>&1)
grep -qx 'päiväotsikoita: 2' <<<"$checked" || fail "havakko-log check in Finnish: $checked"

# plot runs the plotter of the unpacked tree, on a log of its own (the
# records of log/record.h): the day 3.6.2024, then sensor 1 at 50 % at 0:00
# and at 100 % at 12:00.
day='\144\350\007\000\000\003\006'
half='\000\000\000\000\000\350\003\000\200'
full='\000\000\014\000\000\350\003\377\377'
# shellcheck disable=SC2059 # the records are the format's octal escapes
printf "$day$half$full" >"$work/samples.dat"
plotted=$("$root/usr/bin/havakko-log" plot --from 3.6.2024 --to 3.6.2024 --output "$work/chart.png" \
    "$work/samples.dat" 2>&1) || fail "havakko-log plot: $plotted"
[[ $(file -b "$work/chart.png") == "PNG image data, 1200 x 600,"* ]] ||
    fail "havakko-log plot drew no chart: $(file -b "$work/chart.png")"
plotted=$(LC_ALL=C.UTF-8 LANGUAGE=fi "$root/usr/bin/havakko-log" plot --from 1.1.2030 \
    --output "$work/none.png" "$work/samples.dat" 2>&1)
[ "$plotted" = "havakko-log: hakuvälillä ei ole antureiden 1-4 näytteitä: piirrettävää ei ole" ] ||
    fail "the plotter in Finnish: $plotted"

export XDG_DATA_HOME=$work/xdg
data=$XDG_DATA_HOME/havakko
start_launcher "$work/elsewhere"
log=$data/light.dat
[ "$(records)" = "$today" ] || fail "log under XDG_DATA_HOME: '$(records)'"
quit_by_button
checked=$(cd "$work/elsewhere" && "$root/usr/bin/havakko-log" check 2>&1)
grep -qx 'day headers: 1' <<<"$checked" || fail "havakko-log under XDG_DATA_HOME: $checked"

# Answers that need no data directory, nor even a HOME.
version=$(env -u HOME -u XDG_DATA_HOME -u DISPLAY "$root/usr/bin/havakko" --version 2>&1) ||
    fail "havakko --version: $version"
[[ $version == "havakko "[0-9]* ]] || fail "havakko --version said '$version'"
help=$(env -u HOME -u XDG_DATA_HOME -u DISPLAY LC_ALL=C.UTF-8 LANGUAGE=fi \
    "$root/usr/bin/havakko" --help 2>&1) || fail "havakko --help: $help"
[[ $help == "Käyttö: havakko "* ]] || fail "havakko --help in Finnish: $help"

# Headless, with the joysticks named relative to the caller's folder.
mkdir -p "$work/caller/fifos"
mkfifo "$work/caller/fifos/js0" "$work/caller/fifos/js1"
"$feeder" "$work/caller/fifos/js0" open init 20000 -20000 hold >/dev/null 2>&1 &
feeders=$!
(cd "$work/caller" && exec env -u DISPLAY "$root/usr/bin/havakko" --headless \
    --joystick1 fifos/js0 --joystick2=fifos/js1) >"$work/program.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
    grep -q "joystick 1 ($work/caller/fifos/js0): Portti toimii" "$work/program.out" && break
    sleep 0.1
done
kill "$app_pid" && wait "$app_pid"
status=$?
app_pid=""
kill "$feeders"
wait "$feeders" 2>/dev/null
[ $status -eq 0 ] || fail "headless through the launcher ended with $status"
grep -q "joystick 1 ($work/caller/fifos/js0): Portti toimii" "$work/program.out" ||
    fail "headless through the launcher did not read the caller's FIFO"
[ -z "$(ls -A "$work/caller" | grep -v -x fifos)" ] || fail "headless wrote into the caller's folder"
[ "$(records | tail -n 1 | cut -c1-3)" != "100" ] || fail "headless recorded no sample"

echo "PASS"
