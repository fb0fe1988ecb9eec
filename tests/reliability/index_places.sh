#!/bin/bash
# Bad places for the index. The log is fine, but light.idx beside it is a
# directory, a link, a FIFO, or cannot be made (the directory read-only, the
# disk full). The real program, both joysticks changing on every tick, must
# record on as without an index, show no message box, leave the obstacle as
# it was and no temporary file behind, and quit with status 0 (each start
# tries the index after its first sync, and again at the quit).
#
# index_places.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
NEEDS=xdotool
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

rel_feeder 0 open random 5 -32767 32767
rel_feeder 1 open random 7 -32767 32767

# Over a megabyte without an index: the first sync tries to index it.
log_size=1100000

# Each case makes light.idx in DIR, whose light.dat is ready, unusable.
case_directory() { mkdir "$1/light.idx"; }
case_link() {
    echo "not an index" >"$REL_WORK/link-target"
    ln -s "$REL_WORK/link-target" "$1/light.idx"
}
case_fifo() { mkfifo "$1/light.idx"; } # opening it to read would wait for a writer
case_read_only_directory() {
    # The log itself stays writable, bound in from elsewhere.
    mv "$1/light.dat" "$REL_WORK/read-only-log.dat"
    touch "$1/light.dat"
    rel_mount "$1" --bind "$1"
    mount -o remount,bind,ro "$1" || rel_fail "remount $1 read-only"
    rel_mount "$1/light.dat" --bind "$REL_WORK/read-only-log.dat"
}
case_full_disk() {
    # The log, the pictures and not a page more: its last page has room for
    # the records of the run, a new file's first page has none.
    local dir=$1
    mv "$dir" "$dir.made"
    mkdir "$dir"
    rel_mount "$dir" -t tmpfs -o size=$(((log_size / 4096 + 4) * 4096)),mode=755 havakko-index-full
    cp -a "$dir.made"/. "$dir"/
    head -c 3000 /dev/urandom >"$dir/filler" 2>/dev/null
    while head -c 4096 /dev/zero >>"$dir/filler" 2>/dev/null; do :; done
    head -c 1 /dev/zero >>"$dir/filler" 2>/dev/null && rel_fail "the small filesystem did not fill up"
}

# What a directory holds, to the byte, but the log, and an empty light.idx:
# the index's lock, which it makes empty where there is no index yet.
state() {
    (cd "$1" && find . \( -path ./light.dat -o -path ./light.idx -type f -empty \) -prune -o \
        -printf '%p %y\n' | sort &&
        find . \( -path ./light.dat -o -path ./light.idx -type f -empty \) -prune -o \
            -type f -exec md5sum {} + | sort)
}
boxes() { xdotool search --all --pid "$1" --onlyvisible --name '^HAVAKKO$' 2>/dev/null | wc -l; }
main_window() {
    local i id
    for ((i = 0; i < 200; i++)); do
        id=$(xdotool search --all --pid "$1" --onlyvisible --name '^HAVAKKO - P' 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

n=0
for c in directory link fifo read_only_directory full_disk; do
    n=$((n + 1))
    dir=$REL_WORK/case-$c
    rel_workdir "$dir"
    "$PROBE" fill "$dir/light.dat" $log_size || rel_fail "$c: cannot write the log"
    "case_$c" "$dir"
    state "$dir" >"$REL_WORK/before-$c"
    log=$dir/light.dat
    size=$(rel_size "$log")

    rel_program "$dir"
    pid=$REL_LAST
    main=$(main_window "$pid") || rel_fail "$c: no main window"
    rel_wait_for 20 rel_log_grew "$log" "$size" || rel_fail "$c: no day header within 20 s"
    sleep 2 # past the first sync and its try at the index
    grown=$(rel_size "$log")
    sleep 1
    rel_log_grew "$log" "$grown" || rel_fail "$c: the recording stopped"
    [ "$(boxes "$pid")" -eq 0 ] || rel_fail "$c: a message box showed"
    xdotool mousemove --window "$main" 464 324 click 1 # "Poistu ohjelmasta"
    rel_wait_for 10 eval '! kill -0 '"$pid"' 2>/dev/null' || rel_fail "$c: the program did not end within 10 s of the quit"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || rel_fail "$c: exit status $status"

    "$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "$c: the log is not whole"
    state "$dir" >"$REL_WORK/after-$c"
    diff "$REL_WORK/before-$c" "$REL_WORK/after-$c" >&2 ||
        rel_fail "$c: the directory changed (the index, a temporary file)"
    [ ! -e "$REL_WORK/link-target" ] || [ "$(cat "$REL_WORK/link-target")" = "not an index" ] ||
        rel_fail "$c: the link's target was written"
    echo "$c: recorded $(($(rel_size "$log") - size)) bytes, no message box, nothing else changed"
done
echo "index places: $n cases, every one recorded on and quit with status 0"
