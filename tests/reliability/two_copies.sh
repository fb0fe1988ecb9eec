#!/bin/bash
# Two copies of the program writing one log at once, both fed fast-changing
# readings; round after round one of them is killed and started again while
# the other writes, so each start's mending of the log's tail runs while the
# other copy appends. The log must stay whole: no record split, interleaved
# or cut, every record one the program can have written, and all the records
# seen at one look still there, byte for byte, at the next.
#
# two_copies.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
# HAVAKKO_TWO_ROUNDS rounds (default 10).
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

rounds=${HAVAKKO_TWO_ROUNDS:-10}
run=$REL_WORK/run
rel_workdir "$run"
log=$run/light.dat
snapshot=$REL_WORK/snapshot.dat
# A long log, so that a start's walk over it overlaps the other's writes.
"$PROBE" fill "$log" 8000000

rel_feeder 0 open random 3 -32767 32767
rel_feeder 1 open random 4 -32767 32767

start_copy() {
    local before
    before=$(rel_size "$log")
    rel_program "$run"
    pids[$1]=$REL_LAST
    starts=$((starts + 1))
}

starts=0
pids=()
start_copy 0
start_copy 1
rel_wait_for 20 rel_log_grew "$log" 8000000 || rel_fail "no day header within 20 s of the starts"
cp "$log" "$snapshot"
seen=$(rel_complete "$snapshot")

for ((round = 1; round <= rounds; round++)); do
    rel_sleep_ms "$(rel_random_ms 100 900)"
    slot=$((RANDOM % 2))
    rel_alive "${pids[$slot]}" || rel_fail "round $round: a copy ended by itself"
    rel_kill "${pids[$slot]}"
    start_copy $slot
    rel_sleep_ms "$(rel_random_ms 0 300)" # the new copy mends the tail meanwhile

    "$PROBE" sane "$log" >"$REL_WORK/sane" || { cat "$REL_WORK/sane"; rel_fail "round $round: the log is not whole"; }
    cmp -s -n "$seen" "$snapshot" "$log" || rel_fail "round $round: records seen before were changed or cut"
    cp "$log" "$snapshot"
    seen=$(rel_complete "$snapshot")
done
sleep 1
for p in "${pids[@]}"; do
    rel_alive "$p" || rel_fail "a copy ended by itself"
    rel_kill "$p" TERM
done

"$PROBE" sane "$log" >"$REL_WORK/sane" || { cat "$REL_WORK/sane"; rel_fail "the log is not whole at the end"; }
cmp -s -n "$seen" "$snapshot" "$log" || rel_fail "records seen before were changed or cut"
"$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "havakko-log check found the log torn"
# The copies kept the log's index: it agrees with the log, and a list through
# it is exactly what the whole walk lists (a hard link has no index beside it).
LC_ALL=C "$HAVAKKO_LOG" check "$log" | grep -q '^index: agrees' || rel_fail "the index does not agree with the log"
ln "$log" "$REL_WORK/walked.dat"
cmp -s <("$HAVAKKO_LOG" list "$log") <("$HAVAKKO_LOG" list "$REL_WORK/walked.dat") ||
    rel_fail "a list through the index differs from the whole walk's"
written=$(($(rel_size "$log") - 8000000))
echo "two copies: $rounds rounds, $starts starts into a log being written, $written bytes appended by two writers; $(cat "$REL_WORK/sane")"
