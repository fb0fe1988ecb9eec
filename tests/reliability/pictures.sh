#!/bin/bash
# Broken pictures: "sun.bmp" or "moon.bmp" missing, empty, cut short, not a
# picture, a directory, a FIFO, a header that asks for a gigantic image; and a
# sun picture replaced, removed and broken again and again while the program
# runs. Every channel must go on being logged (channels 0 and 1 show the sun,
# 2 and 3 the moon), the program must not die, and the log stays whole.
#
# pictures.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

# The first joystick stays below half (day: sun), the second above (night: moon).
rel_feeder 0 open random 2 -32767 -2000
rel_feeder 1 open random 2 2000 32767

# A BMP header for a 65535 x 65535 image of 24 bits and no pixels.
giant_bmp() {
    printf 'BM\066\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000'
    printf '\377\377\000\000\377\377\000\000\001\000\030\000\000\000\000\000'
    printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
}

case_sun_missing() { rm "$1/sun.bmp"; }
case_moon_missing() { rm "$1/moon.bmp"; }
case_both_missing() { rm "$1/sun.bmp" "$1/moon.bmp"; }
case_sun_empty() { : >"$1/sun.bmp"; }
case_sun_cut_short() { head -c 40 "$PICTURES/sun.bmp" >"$1/sun.bmp"; }
case_moon_not_a_picture() { echo "kuu on juustoa" >"$1/moon.bmp"; }
case_sun_directory() { rm "$1/sun.bmp" && mkdir "$1/sun.bmp"; }
case_moon_fifo() { rm "$1/moon.bmp" && mkfifo "$1/moon.bmp"; }
case_moon_giant_header() { giant_bmp >"$1/moon.bmp"; }
case_sun_replaced() { :; } # the swapper below changes it while the program runs

cases="sun_missing moon_missing both_missing sun_empty sun_cut_short moon_not_a_picture sun_directory moon_fifo moon_giant_header sun_replaced"
declare -A pid
for c in $cases; do
    dir=$REL_WORK/case-$c
    rel_workdir "$dir"
    "case_$c" "$dir"
    rel_program "$dir"
    pid[$c]=$REL_LAST
done

# Every 100 ms another sun: the moon picture in its place, garbage, nothing,
# half a picture, the sun again; by rename and by rewriting in place.
swaps=0
dir=$REL_WORK/case-sun_replaced
for ((i = 0; i < 40; i++)); do
    case $((i % 6)) in
    0) cp "$PICTURES/moon.bmp" "$dir/sun.tmp" && mv "$dir/sun.tmp" "$dir/sun.bmp" ;;
    1) echo garbage >"$dir/sun.bmp" ;;
    2) rm -f "$dir/sun.bmp" ;;
    3) head -c 300 "$PICTURES/sun.bmp" >"$dir/sun.bmp" ;;
    4) cat "$PICTURES/sun.bmp" >"$dir/sun.bmp" ;;
    5) cp "$PICTURES/sun.bmp" "$dir/sun.tmp" && mv "$dir/sun.tmp" "$dir/sun.bmp" ;;
    esac
    swaps=$((swaps + 1))
    sleep 0.1
done

# The error reports each program shows: message boxes titled "HAVAKKO". Both
# pictures failing at once make one report.
reports() {
    xdotool search --all --pid "$1" --onlyvisible --name '^HAVAKKO$' 2>/dev/null | wc -l
}
declare -A expected_reports=([sun_replaced]=many)

# Logged records of a channel.
records_of() { # records_of LOG CHANNEL
    "$PROBE" records "$1" | awk -v ch="$2" '$1 == "sample" && $2 == ch' | wc -l
}
# Every channel has logged at least one record a second of a 4 s run.
all_channels_logged() { # all_channels_logged LOG
    local ch
    for ch in 0 1 2 3; do
        [ "$(records_of "$1" $ch)" -ge 4 ] || return 1
    done
}
# The reports a case shows once it has settled; a loaded machine may start
# a program late, so the counts are waited for rather than taken at once.
reports_settled() { # reports_settled PID WANT
    local shown
    shown=$(reports "$1")
    if [ "$2" = many ]; then [ "$shown" -ge 1 ]; else [ "$shown" -eq "$2" ]; fi
}

for c in $cases; do
    log=$REL_WORK/case-$c/light.dat
    rel_wait_for 30 all_channels_logged "$log"
    rel_alive "${pid[$c]}" || rel_fail "$c: the program died"
    shown=?
    if command -v xdotool >/dev/null; then
        want=${expected_reports[$c]:-1}
        rel_wait_for 30 reports_settled "${pid[$c]}" "$want"
        shown=$(reports "${pid[$c]}")
        if [ "$want" = many ]; then
            [ "$shown" -ge 1 ] || rel_fail "$c: no error report"
        else
            [ "$shown" -eq "$want" ] || rel_fail "$c: $shown error reports, not $want"
        fi
    fi
    rel_kill "${pid[$c]}" TERM
    "$PROBE" sane "$log" >/dev/null || rel_fail "$c: the log is not whole"
    for ch in 0 1 2 3; do
        count=$(records_of "$log" $ch)
        [ "$count" -ge 4 ] || rel_fail "$c: channel $ch logged $count records"
    done
    echo "pictures, $c: all four channels logged ($("$PROBE" records "$log" | grep -c '^sample') records), $shown error report(s), no crash"
done
echo "pictures: $(echo $cases | wc -w) cases, $swaps replacements while running, logging never stopped"
