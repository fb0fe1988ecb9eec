#!/bin/bash
# A log that cannot be opened or written: the program starts, reads both
# joysticks (it drains a flood of events far larger than a pipe holds),
# keeps running, and changes nothing in its working directory.
#
# unopenable_log.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

# Each case makes "light.dat" in DIR impossible to use.
case_directory() { mkdir "$1/light.dat"; }
case_read_only_directory() {
    rel_mount "$1" --bind "$1"
    mount -o remount,bind,ro "$1" || rel_fail "remount $1 read-only"
}
case_read_only_log() {
    "$PROBE" fill "$1/light.dat" 900
    rel_mount "$1/light.dat" --bind "$1/light.dat"
    mount -o remount,bind,ro "$1/light.dat" || rel_fail "remount the log read-only"
}
case_fifo() { mkfifo "$1/light.dat"; } # opening it to write would wait for a reader
case_device_full() { ln -s /dev/full "$1/light.dat"; }
case_dangling_link() { ln -s "$1/gone/light.dat" "$1/light.dat"; }

state() { # what a directory holds, to the byte
    (cd "$1" && find . -printf '%p %y %s\n' | sort && find . -type f -exec md5sum {} + | sort)
}

n=0
for c in directory read_only_directory read_only_log fifo device_full dangling_link; do
    n=$((n + 1))
    dir=$REL_WORK/case-$c
    rel_workdir "$dir"
    "case_$c" "$dir"
    state "$dir" >"$REL_WORK/before-$c"

    marks=$REL_WORK/drained-$c
    rel_feeder 0 open flood 40000 axes 1000 2000 mark "$marks-0" hold
    feeder0=$REL_LAST
    rel_feeder 1 open flood 40000 axes 3000 4000 mark "$marks-1" hold
    feeder1=$REL_LAST
    rel_program "$dir"
    pid=$REL_LAST
    rel_wait_for 15 test -e "$marks-0" -a -e "$marks-1" ||
        rel_fail "$c: the program did not read the joysticks (stuck, or dead: $(rel_alive "$pid" && echo alive || echo dead))"
    sleep 0.75 # three more ticks
    rel_alive "$pid" || rel_fail "$c: the program died"
    rel_kill "$pid" TERM
    rel_kill "$feeder0" TERM
    rel_kill "$feeder1" TERM

    state "$dir" >"$REL_WORK/after-$c"
    diff "$REL_WORK/before-$c" "$REL_WORK/after-$c" || rel_fail "$c: the program changed its directory"
    echo "unopenable log, $c: ran, drained 40000 events from each joystick, wrote nothing"
done
echo "unopenable log: $n cases, no crash, nothing written"
