# Shared by the tests of the real program: a virtual X display, a temporary
# working directory with the pictures, starting the program, ending it by its
# button, and reading its log. Every wait is bounded, and the program and the
# display are ended on every exit path.
#
# Before sourcing: program (the program's path) and pictures (the folder of
# sun.bmp and moon.bmp).

skip() {
    echo "SKIP: $*"
    exit 77
}

for tool in Xvfb xdotool od; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
window=""

cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    # Never follows a mount that may lie below the working directory.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    [ -s "$work/program.out" ] && sed 's/^/program: /' "$work/program.out"
    exit 1
}

mkdir "$work/run"
cp "$pictures/sun.bmp" "$pictures/moon.bmp" "$work/run/"
log="$work/run/light.dat"

# Xvfb picks a free display itself and writes its number once it is ready,
# so tests running side by side never share one.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.out" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.out")"
    export DISPLAY=":$(head -n1 "$work/display")"
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
}

# Starts the program in the working directory and waits for its main window
# to carry its caption (the first tick sets it); sets window to its id.
start_program() {
    (cd "$work/run" && exec "$program") >"$work/program.out" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^HAVAKKO" 2>/dev/null | head -n1)
    [ -n "$window" ] || fail "no main window appeared"
}

# Clicks "Poistu ohjelmasta" (at 408, 312, 113 x 25 in the window) and checks
# that the program ends with status 0.
quit_by_button() {
    xdotool mousemove --window "$window" 464 324 click 1
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on Poistu ohjelmasta"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# Prints the log's records one a line: a day header as "100 year day month",
# a sample as "channel average value". A torn record prints "torn".
records() {
    local -a b
    read -r -a b <<<"$(od -An -v -tu1 "$log" | tr -s ' \n' '  ')"
    local i=0 n=${#b[@]}
    while [ "$i" -lt "$n" ]; do
        if [ "${b[i]}" -eq 100 ]; then
            [ $((i + 7)) -le "$n" ] || { echo torn; return; }
            echo "100 $((b[i + 1] | b[i + 2] << 8 | b[i + 3] << 16 | b[i + 4] << 24)) ${b[i + 5]} ${b[i + 6]}"
            i=$((i + 7))
        else
            [ $((i + 9)) -le "$n" ] || { echo torn; return; }
            echo "${b[i]} $((b[i + 5] | b[i + 6] << 8)) $((b[i + 7] | b[i + 8] << 8))"
            i=$((i + 9))
        fi
    done
}

# The day header the program writes today.
today_header() {
    echo "100 $(date +%Y) $((10#$(date +%d))) $((10#$(date +%m)))"
}
