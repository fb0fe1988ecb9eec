#!/bin/bash
# The real program without a screen, as a user starts it, in a temporary
# folder with FIFOs for joysticks (named by relative paths); needs no root and
# no display:
# - --version and --help answer before Qt starts, with no display at all;
# - with no display and nothing chosen it says so in one line, exits 3, and
#   writes no log; an explicitly chosen platform (offscreen) still runs
#   windowed;
# - --headless records from the FIFOs with no window system (Qt's xcb chosen
#   and no display to give it: any window would end the program), loads no Qt
#   platform at all, tells the joysticks' states on standard error, and
#   SIGTERM and SIGINT end it with status 0;
# - havakko_light_recorder_up is 1 while it records and 0 right after it is
#   killed with SIGKILL.
#
#   headless_test.sh HAVAKKO HAVAKKO_LOG JS_FEEDER
set -u
havakko=$(realpath "$1") tool=$(realpath "$2") feeder=$(realpath "$3")
work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Nothing of the caller's display, platform or language.
clean=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 LANGUAGE=)

wait_for() { # wait_for SECONDS COMMAND...
    local i
    for ((i = 0; i < $1 * 20; i++)); do
        "${@:2}" && return 0
        sleep 0.05
    done
    return 1
}
up() { "$tool" metrics "$1" | sed -n 's/^havakko_light_recorder_up //p'; }
is_up() { [ "$(up light.dat)" = 1 ]; }
# Whether every sensor has a sample in the log.
all_sensors() { [ "$("$tool" csv light.dat 2>/dev/null | tail -n +2 | cut -d, -f3 | sort -u | tr -d '\n')" = 1234 ]; }

# --version and --help: no display, no Qt, no log.
mkdir "$work/plain" && cd "$work/plain" || exit 1
out=$("${clean[@]}" "$havakko" --version 2>&1)
[ $? -eq 0 ] && [ "$out" = "havakko 1.0" ] || fail "--version: '$out'"
out=$("${clean[@]}" "$havakko" --help 2>&1)
[ $? -eq 0 ] || fail "--help failed: $out"
for option in --headless --joystick1 --joystick2 --version; do
    [[ $out == *"$option"* ]] || fail "--help does not list $option"
done

# No display: one line, status 3, no log.
err=$("${clean[@]}" "$havakko" 2>&1 >/dev/null)
status=$?
[ $status -eq 3 ] || fail "without a display the status is $status, not 3"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == *"--headless"* ]] ||
    fail "without a display it said: '$err'"
[ -e light.dat ] && fail "without a display it wrote a log"

# A platform chosen explicitly still runs windowed (the windows' tests do so).
"${clean[@]}" "$havakko" -platform offscreen >"$work/offscreen.out" 2>&1 &
pid=$!
pids+=($pid)
wait_for 20 test -s light.dat || fail "-platform offscreen did not start"
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 0 ] || fail "windowed, SIGTERM ended with status $status"
rm -f light.dat

# Headless from FIFOs with relative paths; Qt's xcb chosen with no display.
mkdir "$work/run" && cd "$work/run" || exit 1
mkdir fifos && mkfifo fifos/js0 fifos/js1
"$feeder" fifos/js0 open init 20000 -20000 hold &
pids+=($!)
"$feeder" fifos/js1 open init 0 32767 hold &
pids+=($!)
start() { # start SIGNAL-TO-TEST
    "${clean[@]}" QT_QPA_PLATFORM=xcb "$havakko" --headless --joystick1 fifos/js0 \
        --joystick2=fifos/js1 2>"$work/headless.err" &
    pid=$!
    pids+=($pid)
}
start
wait_for 20 all_sensors || fail "headless did not record all four channels"
kill -0 $pid 2>/dev/null || fail "headless ended by itself: $(cat "$work/headless.err")"
grep -q 'platforms/libq' "/proc/$pid/maps" && fail "headless loaded a Qt platform plugin"
[ "$(up light.dat)" = 1 ] || fail "recorder_up is not 1 while headless records"
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 0 ] || fail "headless, SIGTERM ended with status $status"
[ "$(up light.dat)" = 0 ] || fail "recorder_up is not 0 after the program ended"
"$tool" check light.dat >/dev/null || fail "the log is not whole after SIGTERM"
expected="havakko: recording the joysticks $work/run/fifos/js0 and $work/run/fifos/js1 into $work/run/light.dat
havakko: joystick 1 ($work/run/fifos/js0): Portti toimii
havakko: joystick 2 ($work/run/fifos/js1): Portti toimii"
[ "$(cat "$work/headless.err")" = "$expected" ] ||
    fail "headless told: $(cat "$work/headless.err")"

start
wait_for 20 is_up || fail "recorder_up did not come back"
kill -INT $pid
wait $pid
status=$?
[ $status -eq 0 ] || fail "headless, SIGINT ended with status $status"

start
wait_for 20 is_up || fail "recorder_up did not come back"
kill -KILL $pid
wait $pid 2>/dev/null
[ "$(up light.dat)" = 0 ] || fail "recorder_up is not 0 right after SIGKILL"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
