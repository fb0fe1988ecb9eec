#!/bin/bash
# A full disk. The log lies on a tiny filesystem that fills up while the
# program writes fast-changing readings: every failing record must be
# undone, so the file holds only whole records; when room comes back, the
# records written after it are whole and aligned. Then the same with a file
# size limit (RLIMIT_FSIZE), where a write at the limit also raises SIGXFSZ:
# the program must run on, not die of it.
#
# full_disk.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE
set -u
. "$(dirname "$(realpath "$0")")/lib.sh"
rel_program_test "$@"

rel_feeder 0 open random 5 -32767 32767
rel_feeder 1 open random 7 -32767 32767

whole_and_sane() { # whole_and_sane LOG WHEN
    "$PROBE" sane "$1" >/dev/null || { "$PROBE" sane "$1"; rel_fail "$2: the log is not whole"; }
}

# --- A filesystem of four pages: two for the pictures, one for the log,
# one for a filler. The log starts 30 bytes short of its page's end.
disk=$REL_WORK/disk
mkdir -p "$disk"
rel_mount "$disk" -t tmpfs -o size=16k,mode=755 havakko-full
rel_workdir "$disk"
log=$disk/light.dat
"$PROBE" fill "$log" 4070
old=$(rel_size "$log")
cp "$log" "$REL_WORK/old.dat"
head -c 4096 /dev/zero >"$disk/filler" 2>/dev/null
head -c 1 /dev/zero >>"$disk/filler" 2>/dev/null && rel_fail "the small filesystem did not fill up"

rel_program "$disk"
pid=$REL_LAST
rel_wait_for 20 rel_log_grew "$log" "$old" || rel_fail "no day header within 20 s of the start"
looks=0
for ((i = 0; i < 12; i++)); do # 3 s of a full disk: about 12 ticks of refused records
    sleep 0.25
    whole_and_sane "$log" "disk full"
    looks=$((looks + 1))
done
full=$(rel_size "$log")
full_records=$("$PROBE" records "$log" | wc -l)
[ "$full" -le 4096 ] || rel_fail "the log grew to $full bytes on a full disk"
rel_alive "$pid" || rel_fail "the program died on a full disk"

rm "$disk/filler" # room comes back
rel_wait_for 20 rel_log_grew "$log" $((4096 + 4 * 9)) || rel_fail "no records written after room came back"
rel_kill "$pid" TERM
whole_and_sane "$log" "after room came back"
cmp -s -n "$old" "$REL_WORK/old.dat" "$log" || rel_fail "the records from before the full disk changed"
after=$(($("$PROBE" records "$log" | wc -l) - full_records))
"$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "havakko-log check found the log torn"
echo "full disk: $looks looks at a log on a full filesystem, always whole ($full bytes); $after records written after room came back, aligned"

# --- A file size limit, at a record boundary and inside a record.
for misalign in 0 4; do
    dir=$REL_WORK/limit$misalign
    rel_workdir "$dir"
    log=$dir/light.dat
    "$PROBE" fill "$log" 1000
    old=$(rel_size "$log")
    limit=$((old + 7 + 3 * 9 + misalign)) # room for the header and three samples
    rel_program "$dir" prlimit --fsize="$limit" --
    pid=$REL_LAST
    rel_wait_for 20 rel_log_grew "$log" $((old + 7 + 3 * 9 - 1)) || rel_fail "limit $limit: the log did not reach its limit"
    sleep 2 # 8 ticks of writes refused at the limit
    rel_alive "$pid" || rel_fail "limit $limit: the program died at the file size limit (SIGXFSZ?)"
    rel_kill "$pid" TERM
    [ "$(rel_size "$log")" -eq $((old + 7 + 3 * 9)) ] || rel_fail "limit $limit: log is $(rel_size "$log") bytes"
    whole_and_sane "$log" "limit $limit"
    echo "file size limit $limit (record boundary + $misalign): log whole at $(rel_size "$log") bytes, program alive after 8 ticks at the limit"
done
