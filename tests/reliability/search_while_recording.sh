#!/bin/bash
# The recording goes on through a search and a sort. The real program, both
# joysticks changing on every tick, lists and sorts every line of a generated
# log big enough to take seconds: the log it writes meanwhile must have no gap
# between ticks over half a second. Quitting while a search and a sort run
# ends the program at once with status 0 and a whole log. Under an address-
# space limit too small for the list of a time window, the search stops, one
# message box says so, and the recording goes on.
#
# search_while_recording.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
# HAVAKKO_SEARCH_LOG_MIB: the generated log's size (default 600).
set -u
NEEDS="xdotool prlimit"
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

run=$REL_WORK/run
rel_workdir "$run"
log=$run/light.dat
# Every other sample is in the hour 1:00-1:59, each channel in time order.
"$PROBE" alternate "$log" $((${HAVAKKO_SEARCH_LOG_MIB:-600} << 20)) || rel_fail "cannot write the log"
samples=$(($(rel_size "$log") / 9))

rel_feeder 0 open random 5 -32767 32767
rel_feeder 1 open random 7 -32767 32767

# A visible window of the program whose title matches; its id.
window_of() { # window_of PID REGEX
    local i id
    for ((i = 0; i < 200; i++)); do
        id=$(xdotool search --all --pid "$1" --onlyvisible --name "$2" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; } # click WINDOW X Y

# The program's thread that searches and sorts, once it has been started.
worker() { # worker PID
    local t
    for t in /proc/"$1"/task/*; do
        [ "$(cat "$t/comm" 2>/dev/null)" = search ] && { basename "$t"; return 0; }
    done
    return 1
}
task_field() { awk -v f="$3" '{ sub(/^.*\) /, ""); print $f }' "/proc/$1/task/$2/stat" 2>/dev/null; }
# Waits until the worker has been asleep for half a second: its work is done.
wait_idle() { # wait_idle PID SECONDS
    local i tid="" asleep=0
    for ((i = 0; i < $2 * 20; i++)); do
        tid=${tid:-$(worker "$1")}
        if [ -n "$tid" ] && [ "$(task_field "$1" "$tid" 1)" = S ]; then
            asleep=$((asleep + 1))
            [ $asleep -ge 10 ] && return 0
        else
            asleep=0
        fi
        sleep 0.05
    done
    return 1
}
worker_running() { [ "$(task_field "$1" "$(worker "$1")" 1)" = R ]; } # worker_running PID
ended() { ! kill -0 "$1" 2>/dev/null; }
cpu_ms() { # cpu_ms PID TID: the thread's time on the processor
    echo $((($(task_field "$1" "$2" 12) + $(task_field "$1" "$2" 13)) * 1000 / $(getconf CLK_TCK)))
}

# Opens the search window of the program started last; sets main and search.
open_search() {
    main=$(window_of "$pid" '^HAVAKKO - P') || rel_fail "no main window"
    click "$main" 368 140 # "Tutki tietokantaa"
    search=$(window_of "$pid" '^HAVAKKO - T') || rel_fail "no search window"
}
etsi() { click "$search" 420 128; }
sort_box() { click "$search" 358 164; }

# 1. A search and a sort while both joysticks change on every tick.
before=$(rel_size "$log")
rel_program "$run"
pid=$REL_LAST
open_search
sort_box # on: the lines to come go to their sorted place
started=$(date +%s%N)
etsi
wait_idle "$pid" 120 || rel_fail "the search and the sort did not end within 120 s"
worked=$(cpu_ms "$pid" "$(worker "$pid")")
sleep 1
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
read -r ticks gap < <("$PROBE" gaps "$log" "$before")
echo "search and sort of $samples lines: the worker took $worked ms of processor time;" \
    "$ticks ticks logged in $elapsed_ms ms, the largest gap $gap ms"
[ "$gap" -le 500 ] || rel_fail "a gap of $gap ms between ticks while the search and sort ran"
[ "$ticks" -ge $((elapsed_ms * 4 / 1000 * 9 / 10)) ] || rel_fail "only $ticks ticks in $elapsed_ms ms"

# 2. Quitting while a search and a sort run.
etsi
rel_wait_for 10 worker_running "$pid" || echo "(the worker was not seen running)"
quit_at=$(date +%s%N)
click "$main" 464 324 # "Poistu ohjelmasta"
rel_wait_for 10 ended "$pid" || rel_fail "the program did not end within 10 s of quitting"
quit_ms=$((($(date +%s%N) - quit_at) / 1000000))
status=0
wait "$pid" || status=$?
echo "quit during a search and a sort: ended in $quit_ms ms, status $status"
[ "$status" -eq 0 ] || rel_fail "exit status $status after quitting during a search"
[ "$quit_ms" -le 3000 ] || rel_fail "quitting during a search took $quit_ms ms"
"$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "the log is not whole after quitting during a search"

# 3. Under an address-space limit: room for the program as it stands with its
# search window open and 100 MiB more, well below what the list of the
# 1:00-1:59 window and the search's reserve need (about 170 MiB). The limit
# is set on the running program, from its own size at that moment.
rel_program "$run"
pid=$REL_LAST
open_search
limit=$((($(awk '/^VmSize:/ { print $2 }' "/proc/$pid/status") << 10) + (100 << 20)))
prlimit --pid "$pid" --as="$limit" || rel_fail "cannot limit the program's address space"
for edit in "308 50" "308 82"; do # starthour, endhour
    click "$search" $edit
    xdotool type 1
done
etsi
rel_wait_for 60 window_of "$pid" '^HAVAKKO$' >/dev/null ||
    rel_fail "no memory message under an address-space limit of $limit bytes"
boxes=$(xdotool search --all --pid "$pid" --onlyvisible --name '^HAVAKKO$' 2>/dev/null | wc -l)
[ "$boxes" -eq 1 ] || rel_fail "$boxes message boxes, not one"
size=$(rel_size "$log")
rel_wait_for 5 rel_log_grew "$log" "$size" || rel_fail "the recording stopped after the memory message"
rel_alive "$pid" || rel_fail "the program ended under the address-space limit"
click "$main" 464 324
rel_wait_for 10 ended "$pid" || rel_fail "the program did not end under the limit"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || rel_fail "exit status $status under the address-space limit"
echo "address-space limit $limit bytes: one memory message, recording went on, status 0"
"$PROBE" sane "$log" >/dev/null || rel_fail "the log holds records the program cannot have written"
echo "PASS"
