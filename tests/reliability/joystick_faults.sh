#!/bin/bash
# Broken joysticks under the real program: the first one's device goes away
# (its writer closes) and comes back; it delivers half an event, and the rest
# later; it floods the program with events far beyond what a pipe holds
# between two ticks. The second one's node is removed and made again. The
# program must live through all of it, and each joystick's readings must
# resume: the log shows, in order, the values fed after each fault.
#
# joystick_faults.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

run=$REL_WORK/run
rel_workdir "$run"
log=$run/light.dat
w=$REL_WORK

rel_feeder 0 open init 20000 -20000 mark "$w/ready0" \
    await "$w/go-away" close mark "$w/gone" \
    await "$w/come-back" open axes -25000 25000 mark "$w/back" \
    await "$w/go-half" half 5000 wait 700 rest wait 700 axes 30000 -30000 mark "$w/halved" \
    await "$w/go-flood" flood 60000 axes -10000 10000 wait 1500 axes 25000 -25000 mark "$w/flooded" hold
rel_feeder 1 open init 1000 2000 mark "$w/ready1" hold
feeder1=$REL_LAST
rel_wait_for 10 test -e "$w/ready0" -a -e "$w/ready1" || rel_fail "the feeders did not start"

rel_program "$run"
pid=$REL_LAST
rel_wait_for 20 rel_log_grew "$log" 0 || rel_fail "no day header within 20 s of the start"
sleep 1

touch "$w/go-away"
rel_wait_for 5 test -e "$w/gone" || rel_fail "the first feeder did not close"
# Meanwhile the second joystick's node disappears and comes back.
rel_kill "$feeder1" TERM
rm /dev/input/js1
sleep 1.5
mkfifo /dev/input/js1
rel_feeder 1 open axes -15000 15000 hold
touch "$w/come-back"
rel_wait_for 5 test -e "$w/back" || rel_fail "the first feeder did not come back"
sleep 1

touch "$w/go-half"
rel_wait_for 10 test -e "$w/halved" || rel_fail "the half event did not go through"
sleep 0.5
touch "$w/go-flood"
rel_wait_for 30 test -e "$w/flooded" || rel_fail "the program did not drain the flood"
sleep 1.5
rel_alive "$pid" || rel_fail "the program died"
rel_kill "$pid" TERM

"$PROBE" sane "$log" >/dev/null || rel_fail "the log is not whole"
# The values of one channel, in log order, must contain these in this order.
in_order() { # in_order CHANNEL RAW...
    local channel=$1
    shift
    local want=($("$PROBE" reading "$@"))
    local got=($("$PROBE" records "$log" | awk -v ch="$channel" '$1 == "sample" && $2 == ch { print $4 }'))
    local i=0 v
    for v in "${got[@]}"; do
        [ $i -lt ${#want[@]} ] && [ "$v" -eq "${want[$i]}" ] && i=$((i + 1))
    done
    [ $i -eq ${#want[@]} ] ||
        rel_fail "channel $channel: expected the readings ${want[*]} in order; found only the first $i in: ${got[*]}"
}
# The flood leaves each channel's average wherever its random readings took
# it, so the first value after it may lie inside the dead band and go
# unwritten; the one after that is far from it on both axes.
in_order 0 20000 -25000 5000 30000 25000
in_order 1 -20000 25000 -30000 -25000
in_order 2 1000 -15000
in_order 3 2000 15000
"$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "havakko-log check found the log torn"
echo "joysticks: gone and back, node removed and made again, half an event, a flood of 60000 events: no crash, readings resumed after each (4 channels in order)"
