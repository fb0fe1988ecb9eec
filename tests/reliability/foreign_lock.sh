#!/bin/bash
# Another process holds a lock on the log (a copy of the program stopped in
# the middle of an append, or a backup taken under flock(1)): the program
# must go on sampling and logging meanwhile, not freeze until the lock is
# let go; and the log stays whole.
#
# foreign_lock.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
NEEDS=flock rel_program_test "$@"

run=$REL_WORK/run
rel_workdir "$run"
log=$run/light.dat
rel_feeder 0 open random 3 -32767 32767
rel_feeder 1 open random 4 -32767 32767
rel_program "$run"
pid=$REL_LAST
rel_wait_for 20 rel_log_grew "$log" 0 || rel_fail "no day header within 20 s of the start"
sleep 1

flock -x "$log" sleep 3 &
holder=$!
REL_PIDS+=($holder)
sleep 0.3
locked=$(rel_size "$log")
sleep 2.4
grown=$(($(rel_size "$log") - locked))
wait "$holder"
rel_alive "$pid" || rel_fail "the program died"
rel_kill "$pid" TERM
"$PROBE" sane "$log" >/dev/null || rel_fail "the log is not whole"
[ "$grown" -gt 0 ] || rel_fail "nothing was logged in 2.4 s while another process held a lock on the log (the program waits for it)"
echo "foreign lock: $grown bytes logged during 2.4 s of another process's lock on the log; log whole"
