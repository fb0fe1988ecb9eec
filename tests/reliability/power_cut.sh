#!/bin/bash
# Power cuts: the real program, both joysticks changing on every tick, runs on
# the power-cut layer (powercut_fs), which holds whatever was not synced. At a
# random moment the power goes: the layer drops each file's unsynced bytes,
# keeping a random prefix cut at a page boundary (a sector's in a third of the
# rounds), and the program is killed.
# Then the power comes back and the program is started again, round after
# round. (The layer stays mounted, so that its device number stays, as a
# disk's does across a power cut; it caches nothing, so the program sees only
# what is left.) Each round cuts at one of these moments:
#   start   during the start-up, before or while it writes its day header
#   midnight  around a change of day (the program's clock, under faketime, runs
#           from two seconds before midnight)
#   sync    during a sync, on a layer whose fsync takes 2 s
#   run     while it records
# After each cut:
# - the log is a byte-for-byte prefix of what the program wrote (the layer's
#   copy of it at the cut): no byte from nowhere, nothing misparsed; or, cut
#   before the start's cut of a torn tail was synced, the log as it was;
# - it holds every record whose write reached the layer more than 1 s plus
#   one sync's duration before the cut;
# - the next start cuts what is torn and writes its day header right after
#   the complete records, and reads no more of the log than its tail: no full
#   walk (the layer counts the bytes of light.dat read).
# The first start builds the index (the one full walk allowed); no cut comes
# before it has.
#
# power_cut.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE POWERCUT_FS
# HAVAKKO_POWERCUT_ROUNDS rounds (default 100); HAVAKKO_POWERCUT_KEEP, a folder
# where a failed round copies the logs and the layer's journal.
set -u
NEEDS="fusermount3 faketime"
. "$(dirname "$(realpath "$0")")/lib.sh"
POWERCUT_FS=$(realpath "${5:-}" 2>/dev/null)
[ -x "$POWERCUT_FS" ] || rel_fail "usage: $0 HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE POWERCUT_FS"
[ -c /dev/fuse ] || rel_skip "/dev/fuse is missing (the power-cut layer is a FUSE file system)"
rel_program_test "$@"
# The library itself: the faketime command forks, and a kill would miss the program.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n1)
[ -n "$faketime_lib" ] || rel_skip "libfaketime is missing (Debian package faketime)"

rounds=${HAVAKKO_POWERCUT_ROUNDS:-100}
disk=$REL_WORK/disk
mnt=$REL_WORK/mnt
keep=$REL_WORK/keep
mkdir -p "$disk" "$mnt" "$keep"
rel_workdir "$disk"
log=$disk/light.dat
# Long enough that a full walk stands out from a walk of the tail.
prefill=$((16 << 20))
"$PROBE" fill "$log" $prefill || rel_fail "cannot write the log"
slow_ms=2000

journal=$REL_WORK/journal
"$POWERCUT_FS" "$disk" "$mnt" --journal "$journal" --keep "$keep" --seed "$((RANDOM * 32768 + RANDOM))" \
    -o max_threads=16 >>"$REL_WORK/fs.log" 2>&1 &
fs_pid=$!
REL_PIDS+=($fs_pid)
rel_wait_for 10 test -e "$mnt/.powercut" || rel_fail "the power-cut layer did not mount"
layer() { echo "$1" >"$mnt/.powercut" || rel_fail "the layer refused '$1'"; }
control() { cat "$mnt/.powercut" 2>/dev/null; }
log_read() { control | awk '$1 == "read" && $2 == "/light.dat" { print $3 }' | grep . || echo 0; }
syncing() { [ "$(control | awk '$1 == "syncing" { print $2 }')" -gt 0 ]; }
grew() { [ "$(rel_size "$log")" -gt "$1" ]; }

# HAVAKKO_POWERCUT_KEEP=DIR: where a failed round leaves what it looked at.
keep_failed() {
    [ -n "${HAVAKKO_POWERCUT_KEEP:-}" ] || return 0
    mkdir -p "$HAVAKKO_POWERCUT_KEEP" && cp "$@" "$HAVAKKO_POWERCUT_KEEP/" 2>/dev/null
    return 0
}

rel_feeder 0 open random 5 -32767 32767
rel_feeder 1 open random 7 -32767 32767

# The first start: it builds the index; then it ends.
layer "mark 0"
rel_program "$mnt"
pid=$REL_LAST
rel_wait_for 30 test -s "$disk/light.idx" || rel_fail "the first start made no index within 30 s"
rel_kill "$pid" TERM
sync "$mnt/light.dat" # what it left lasts: the rounds start from there

worst_ms=0 worst_bytes=0 full_walks=0 torn=0 cut_in_sync=0 most_read=0
declare -A moments
for ((round = 1; round <= rounds; round++)); do
    case $((RANDOM % 4)) in
    0) moment=start ;;
    1) moment=midnight ;;
    2) moment=sync ;;
    *) moment=run ;;
    esac
    moments[$moment]=$((${moments[$moment]:-0} + 1))
    slow=0
    [ $moment = sync ] && slow=$slow_ms
    # A third of the rounds tear at a sector's 512 bytes, the others at a page's 4096.
    page=4096
    [ $((RANDOM % 3)) -eq 0 ] && page=512
    read -r whole size < <("$PROBE" complete "$log")
    cp "$log" "$REL_WORK/before.dat"
    rm -f "$keep"/*
    layer "mark $round"
    layer "slow $slow"
    layer "page $page"
    prefix=()
    [ $moment = midnight ] && prefix=(env LD_PRELOAD="$faketime_lib" FAKETIME="@2024-06-03 23:59:58"
        FAKETIME_DONT_FAKE_MONOTONIC=1)
    rel_program "$mnt" "${prefix[@]}"
    pid=$REL_LAST

    if [ $moment != start ]; then
        rel_wait_for 20 grew "$whole" || rel_fail "round $round: no day header within 20 s of the start"
    fi
    case $moment in
    start) rel_sleep_ms "$(rel_random_ms 0 600)" ;;
    midnight) rel_sleep_ms "$(rel_random_ms 1000 3500)" ;;
    sync)
        rel_wait_for 10 syncing || rel_fail "round $round: no sync within 10 s"
        rel_sleep_ms "$(rel_random_ms 0 $((slow_ms - 200)))"
        ;;
    run) rel_sleep_ms "$(rel_random_ms 300 3000)" ;;
    esac
    read_at_start=$(log_read)
    syncing && in_sync=1 || in_sync=0
    layer cut
    rel_kill "$pid"
    layer on
    cut_in_sync=$((cut_in_sync + in_sync))
    [ "$moment" != start ] && [ "$read_at_start" -gt "$most_read" ] && most_read=$read_at_start
    if [ "$moment" != start ] && [ "$read_at_start" -gt $((prefill / 2)) ]; then
        full_walks=$((full_walks + 1))
        echo "round $round: the start read $read_at_start bytes of the log"
    fi

    # What the program wrote, and what is left of it.
    written=$keep/%light.dat
    [ -e "$written" ] || written=$log # nothing unsynced: all of it lasted
    after=$(rel_size "$log")
    wrote=$(rel_size "$written")
    # Or, where the power went between the start's cut of a torn tail and
    # that cut's sync, the log as the round found it: the torn bytes back,
    # to be cut by the next start (a disk may lose an unsynced truncation).
    if ! { [ "$after" -le "$wrote" ] && cmp -s -n "$after" "$log" "$written"; } &&
        ! { [ "$after" -le "$size" ] && [ $((after - whole)) -lt 9 ] &&
            cmp -s -n "$whole" "$log" "$written" && cmp -s -n "$after" "$log" "$REL_WORK/before.dat"; }; then
        keep_failed "$written" "$log" "$REL_WORK/before.dat" "$journal"
        rel_fail "round $round ($moment): the log after the cut ($after bytes) is no prefix of what was written ($wrote bytes)"
    fi
    if ! sane=$("$PROBE" sane "$written"); then
        keep_failed "$written" "$log" "$REL_WORK/before.dat" "$journal"
        rel_fail "round $round ($moment): the program wrote a log that does not walk clean: $sane"
    fi
    # The start after the last cut kept its complete records, cut the torn
    # bytes and wrote its day header right after them.
    if [ "$wrote" -gt "$whole" ]; then
        cmp -s -n "$whole" "$REL_WORK/before.dat" "$written" ||
            rel_fail "round $round: the start changed the $whole bytes of complete records"
        tag=$(od -An -tu1 -j "$whole" -N1 "$written" | tr -d ' ')
        [ "$tag" = 100 ] || rel_fail "round $round: after the complete records comes tag $tag, not a day header"
    fi
    # The journal: the cut's time, the longest sync, each write's end.
    read -r needed lost_ms < <(awk -v round="$round" -v slow="$slow" -v after="$after" '
        $1 == "M" { here = $2 == round; next }
        !here { next }
        $1 == "W" && $3 == "/light.dat" { n++; t[n] = $2; end[n] = $4 + $5 }
        $1 == "S" && $4 == "/light.dat" && $3 - $2 > longest { longest = $3 - $2 }
        $1 == "C" { cut = $2 }
        END {
            if (slow * 1000 > longest) longest = slow * 1000
            deadline = cut - 1000000 - longest
            needed = 0; first_lost = cut
            for (i = 1; i <= n; i++) {
                if (t[i] < deadline && end[i] > needed) needed = end[i]
                if (end[i] > after && t[i] < first_lost) first_lost = t[i]
            }
            printf "%d %d\n", needed, (cut - first_lost) / 1000
        }' "$journal")
    [ "$after" -ge "$needed" ] ||
        rel_fail "round $round ($moment): $after bytes lasted, but records up to byte $needed were written more than 1 s and a sync before the cut"
    [ "$lost_ms" -gt "$worst_ms" ] && worst_ms=$lost_ms
    [ $((wrote - after)) -gt "$worst_bytes" ] && worst_bytes=$((wrote - after))
    read -r w s < <("$PROBE" complete "$log")
    [ "$w" -ne "$s" ] && torn=$((torn + 1))
done

# One more start mends the last cut; then the log is whole and walks clean.
layer "mark last"
layer "slow 0"
read -r whole size < <("$PROBE" complete "$log")
rel_program "$mnt"
pid=$REL_LAST
rel_wait_for 20 grew "$whole" || rel_fail "the last start wrote no day header"
sleep 1
read_last=$(log_read)
rel_kill "$pid" TERM
fusermount3 -u "$mnt" || rel_fail "cannot unmount the layer"
wait "$fs_pid"
[ "$read_last" -le $((prefill / 2)) ] || full_walks=$((full_walks + 1))
"$HAVAKKO_LOG" check "$log" >/dev/null || rel_fail "havakko-log check found the log torn"
"$PROBE" sane "$log" >/dev/null || rel_fail "the log holds records the program cannot have written"
[ "$full_walks" -eq 0 ] || rel_fail "$full_walks starts after a cut walked the whole log"

summary=""
for m in start midnight sync run; do summary="$summary ${moments[$m]:-0} $m,"; done
echo "power cut: $rounds cuts (${summary# }); $cut_in_sync during a sync, $torn left a torn record;" \
    "worst loss $worst_bytes bytes, the oldest lost write $worst_ms ms before its cut;" \
    "0 full walks after a cut (a run read at most $most_read bytes of the $(rel_size "$log")-byte log)"
echo "PASS"
