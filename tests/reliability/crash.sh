#!/bin/bash
# Crash rounds: the real program, fed fast-changing readings on both
# joysticks, is killed with SIGKILL at a random moment and started again,
# round after round; some rounds first leave a record cut short at the end
# of the log, as a crash inside a write would. After every round the log
# must start with every complete record it held before, byte for byte, and
# the new start must have added a day header right after them; at the end
# the log walks clean.
#
# crash.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
# HAVAKKO_CRASH_ROUNDS (default 8) rounds, or HAVAKKO_CRASH_SECONDS of them.
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

rounds=${HAVAKKO_CRASH_ROUNDS:-8}
seconds=${HAVAKKO_CRASH_SECONDS:-0}
run=$REL_WORK/run
rel_workdir "$run"
log=$run/light.dat
before=$REL_WORK/before.dat

rel_feeder 0 open random 5 -32767 32767
rel_feeder 1 open random 7 -32767 32767

round=0 early=0 injected=0 headers=0 torn_by_kill=0 checked=0
started=$SECONDS
while :; do
    if [ "$seconds" -gt 0 ]; then
        [ $((SECONDS - started)) -ge "$seconds" ] && break
    else
        [ $round -ge "$rounds" ] && break
    fi
    round=$((round + 1))

    # A record cut short: a tag and part of its body.
    if [ $((round % 3)) -eq 0 ] && [ -s "$log" ]; then
        if [ $((RANDOM % 2)) -eq 0 ]; then
            head -c $((1 + RANDOM % 8)) /dev/urandom | { printf '\002'; cat; } | head -c 8 >>"$log"
        else
            head -c $((RANDOM % 6)) /dev/urandom | { printf '\144'; cat; } >>"$log"
        fi
        injected=$((injected + 1))
    fi

    if [ -e "$log" ]; then cp "$log" "$before"; else : >"$before"; fi
    read -r whole size < <("$PROBE" complete "$before")
    records=$("$PROBE" records "$before" | wc -l)

    rel_program "$run"
    pid=$REL_LAST
    if [ $((RANDOM % 4)) -eq 0 ]; then
        # Anywhere in start-up, perhaps before the log is open.
        rel_sleep_ms "$(rel_random_ms 0 400)"
        early=$((early + 1))
    else
        rel_wait_for 20 rel_log_grew "$log" "$whole" ||
            rel_fail "round $round: no day header within 20 s of the start"
        rel_sleep_ms "$(rel_random_ms 0 1500)"
    fi
    rel_alive "$pid" || rel_fail "round $round: the program ended before it was killed"
    rel_kill "$pid"

    after=$(rel_size "$log")
    if [ ! -e "$log" ]; then
        [ "$whole" -eq 0 ] || rel_fail "round $round: the log is gone"
    elif cmp -s "$before" "$log"; then
        : # killed before it touched the log
    elif [ "$after" -lt "$whole" ] || ! cmp -s -n "$whole" "$before" "$log"; then
        rel_fail "round $round: the $records records before the kill are not intact (were $whole bytes, now $after)"
    elif [ "$after" -gt "$whole" ]; then
        tag=$(od -An -tu1 -j "$whole" -N1 "$log" | tr -d ' ')
        [ "$tag" = 100 ] || rel_fail "round $round: after the old records comes tag $tag, not a day header"
        headers=$((headers + 1))
    fi
    checked=$((checked + records))
    # A kill inside a write may tear the last record; the next start cuts it.
    read -r w s < <(rel_complete_and_size "$log")
    if [ "$w" -ne "$s" ] && ! cmp -s "$before" "$log"; then torn_by_kill=$((torn_by_kill + 1)); fi
done

# One more start mends whatever the last round left; then the log is whole.
read -r whole size < <(rel_complete_and_size "$log")
rel_program "$run"
pid=$REL_LAST
rel_wait_for 20 rel_log_grew "$log" "$whole" || rel_fail "the last start wrote no day header"
rel_kill "$pid" TERM

"$HAVAKKO_LOG" check "$log" || rel_fail "havakko-log check found the log torn"
"$PROBE" sane "$log" || rel_fail "the log holds records the program cannot have written"
# The copies kept the log's index: it agrees with the log, and a list through
# it is exactly what the whole walk lists (a hard link has no index beside it).
LC_ALL=C "$HAVAKKO_LOG" check "$log" | grep -q '^index: agrees' || rel_fail "the index does not agree with the log"
ln "$log" "$REL_WORK/walked.dat"
cmp -s <("$HAVAKKO_LOG" list "$log") <("$HAVAKKO_LOG" list "$REL_WORK/walked.dat") ||
    rel_fail "a list through the index differs from the whole walk's"
days=$("$PROBE" records "$log" | grep -c '^day')
[ "$days" -ge $((headers + 1)) ] || rel_fail "$days day headers, fewer than the $((headers + 1)) starts that wrote one"

echo "crash: $round rounds survived, $round kills ($early during start-up), $injected torn tails injected and cut, $torn_by_kill torn by a kill, $checked record checks after kills (each round checks every earlier record again), 0 lost; log $(rel_size "$log") bytes"
