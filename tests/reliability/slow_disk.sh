#!/bin/bash
# A slow disk never delays a tick. The real program, both joysticks changing
# on every tick, records on the power-cut layer, once as it is and once with
# every fsync and fdatasync taking 2 s (on FUSE a write waits for the whole of
# a concurrent fsync of its file). The largest gap between ticks' records in
# the log must stay as without the slow syncs; the syncs must have run; a quit
# during them still ends the program with its records whole.
#
# slow_disk.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE POWERCUT_FS
# HAVAKKO_SLOW_DISK_SECONDS of recording each (default 8).
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
POWERCUT_FS=$(realpath "${5:-}" 2>/dev/null)
[ -x "$POWERCUT_FS" ] || rel_fail "usage: $0 HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE POWERCUT_FS"
[ -c /dev/fuse ] || rel_skip "/dev/fuse is missing (the power-cut layer is a FUSE file system)"
NEEDS="fusermount3 xdotool"
rel_program_test "$@"

# Quits the program started last as a user does, with "Poistu ohjelmasta".
quit_program() { # quit_program PID
    local i id=
    for ((i = 0; i < 200; i++)); do
        id=$(xdotool search --all --pid "$1" --onlyvisible --name '^HAVAKKO - P' 2>/dev/null | head -n1)
        [ -n "$id" ] && break
        sleep 0.05
    done
    [ -n "$id" ] && xdotool mousemove --window "$id" 464 324 click 1
}

seconds=${HAVAKKO_SLOW_DISK_SECONDS:-8}
rel_feeder 0 open random 5 -32767 32767
rel_feeder 1 open random 7 -32767 32767

# record NAME SLOW_MS: sets ticks, gap (the largest, in ms) and syncs of a run.
record() {
    local disk=$REL_WORK/$1-disk mnt=$REL_WORK/$1-mnt fs pid before status=0
    mkdir -p "$disk" "$mnt"
    rel_workdir "$disk"
    "$PROBE" fill "$disk/light.dat" 1000000 || rel_fail "cannot write the log"
    before=$(rel_size "$disk/light.dat")
    local slow=()
    [ "$2" -gt 0 ] && slow=(--slow-fsync "$2")
    "$POWERCUT_FS" "$disk" "$mnt" "${slow[@]}" -o max_threads=16 >>"$REL_WORK/fs.log" 2>&1 &
    fs=$!
    REL_PIDS+=($fs)
    rel_wait_for 10 test -e "$mnt/.powercut" || rel_fail "the power-cut layer did not mount"
    rel_program "$mnt"
    pid=$REL_LAST
    sleep "$seconds"
    syncs=$(awk '$1 == "syncs" { print $2 }' "$mnt/.powercut")
    rel_alive "$pid" || rel_fail "$1: the program ended by itself"
    # A quit, while a sync may be under way: every record goes out.
    quit_program "$pid" || rel_fail "$1: no main window to quit"
    rel_wait_for 20 eval '! kill -0 '"$pid"' 2>/dev/null' || rel_fail "$1: the program did not end within 20 s of the quit"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || rel_fail "$1: exit status $status after the quit"
    fusermount3 -u "$mnt" || rel_fail "$1: cannot unmount the layer"
    wait "$fs" 2>/dev/null
    "$HAVAKKO_LOG" check "$disk/light.dat" >/dev/null || rel_fail "$1: the log is not whole"
    read -r ticks gap < <("$PROBE" gaps "$disk/light.dat" "$before")
}

record plain 0
plain_ticks=$ticks plain_gap=$gap plain_syncs=$syncs
record slow 2000
slow_ticks=$ticks slow_gap=$gap slow_syncs=$syncs
echo "as it is: $plain_ticks ticks, the largest gap $plain_gap ms, $plain_syncs syncs;" \
    "with 2 s syncs: $slow_ticks ticks, the largest gap $slow_gap ms, $slow_syncs syncs"
[ "$slow_syncs" -ge 2 ] || rel_fail "only $slow_syncs slow syncs in $seconds s"
[ "$slow_ticks" -ge $((seconds * 4 * 9 / 10)) ] || rel_fail "only $slow_ticks ticks in $seconds s with slow syncs"
[ "$slow_gap" -le 500 ] && [ "$slow_gap" -le $((plain_gap + 250)) ] ||
    rel_fail "a gap of $slow_gap ms between ticks with slow syncs, against $plain_gap ms without"
echo "PASS"
