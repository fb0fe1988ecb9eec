#!/bin/bash
# The real program fed by FIFOs in place of both joysticks: each channel gets
# a known run of axis values, each held long enough for the channel's
# average to settle. The log must hold exactly the samples the dead band
# asks for: the (channel, average, value) of every record, channel by
# channel, equal to what a model of the recorder computes from the readings.
# With HAVAKKO_HEADLESS set, the same for the program recording headless.
#
# dead_band.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

# Raw axis values per step. Channel 2 starts at 0 (nothing to write); its
# last step moves by about 100, inside the dead band.
x0=(20000 -30000 32767) y0=(32767 0 -32767)
x1=(-32767 10000 10100) y1=(5000 -5000 32000)
hold=6000 # ms: 24 ticks; a step of the whole range settles in 17

run=$REL_WORK/run
rel_workdir "$run"
log=$run/light.dat
go=$REL_WORK/go

rel_feeder 0 open init "${x0[0]}" "${y0[0]}" mark "$REL_WORK/ready0" await "$go" \
    wait $hold axes "${x0[1]}" "${y0[1]}" wait $hold axes "${x0[2]}" "${y0[2]}" hold
rel_feeder 1 open init "${x1[0]}" "${y1[0]}" mark "$REL_WORK/ready1" await "$go" \
    wait $hold axes "${x1[1]}" "${y1[1]}" wait $hold axes "${x1[2]}" "${y1[2]}" hold
rel_wait_for 10 test -e "$REL_WORK/ready0" -a -e "$REL_WORK/ready1" ||
    rel_fail "the feeders did not start"

rel_program "$run"
pid=$REL_LAST
rel_wait_for 20 rel_log_grew "$log" 0 || rel_fail "no day header within 20 s of the start"
touch "$go"
sleep $((3 * hold / 1000))
rel_alive "$pid" || rel_fail "the program ended by itself"
rel_kill "$pid" TERM

join() { local IFS=,; echo "$*"; }
"$PROBE" model "0=$(join "${x0[@]}")" "1=$(join "${y0[@]}")" "2=$(join "${x1[@]}")" \
    "3=$(join "${y1[@]}")" >"$REL_WORK/expected"
"$PROBE" records "$log" | awk '$1 == "sample" { print $1, $2, $3, $4 }' | sort -s -k2,2n \
    >"$REL_WORK/logged"
if ! diff "$REL_WORK/expected" "$REL_WORK/logged" >"$REL_WORK/diff"; then
    echo "expected (model) vs logged:"
    cat "$REL_WORK/diff"
    rel_fail "the log does not hold exactly the records the dead band asks for"
fi
"$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "havakko-log check found the log torn"
echo "dead band: $(wc -l <"$REL_WORK/expected") samples over 4 channels and 3 steps, exactly as the model computes"
