# Shared by the reliability tests of the real program; sourced, not run.
#
# A test script calls, in this order:
#   rel_setup "$@"   takes the tool paths, makes its own temp dir, and sets a
#                    trap that kills everything it started and unmounts
#                    everything it mounted, on every way out
#   rel_need_root    skips (exit 77) when not root
#   rel_namespace "$@"  re-runs the script in a private mount namespace
#   rel_fake_joysticks  FIFOs at /dev/input/js0 and js1 (inside the namespace)
#   rel_xvfb         a display of its own
# then starts programs and feeders with rel_program and rel_feeder.
#
# The arguments every script takes: HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE.
# With HAVAKKO_HEADLESS set, the program runs as `havakko --headless`, with
# no display at all (and Qt's xcb chosen, so that a window would end it).

REL_PIDS=()
REL_MOUNTS=()
REL_WORK=

rel_setup() {
    if [ $# -lt 4 ]; then
        echo "usage: $0 HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE" >&2
        exit 2
    fi
    HAVAKKO=$(realpath "$1")
    HAVAKKO_LOG=$(realpath "$2")
    FEEDER=$(realpath "$3")
    PROBE=$(realpath "$4")
    PICTURES=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../resources")
    for f in "$HAVAKKO" "$HAVAKKO_LOG" "$FEEDER" "$PROBE" "$PICTURES/sun.bmp" "$PICTURES/moon.bmp"; do
        if [ ! -e "$f" ]; then
            echo "FAIL: $f is missing (build the targets havakko, havakko-log, js_feeder, log_probe)"
            exit 1
        fi
    done
    if [ -n "${HAVAKKO_REL_IN_NS:-}" ]; then
        REL_WORK=$HAVAKKO_REL_WORK
    else
        REL_WORK=$(mktemp -d "${TMPDIR:-/tmp}/havakko-rel.XXXXXX") || exit 1
    fi
    trap rel_cleanup EXIT
    trap 'exit 130' INT TERM HUP
}

rel_cleanup() {
    local status=$?
    local p i
    # TERM first, so that a namespace's script cleans up after itself too.
    for p in "${REL_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for ((i = 0; i < 40; i++)); do
        local left=0
        for p in "${REL_PIDS[@]}"; do kill -0 "$p" 2>/dev/null && left=1; done
        [ $left -eq 0 ] && break
        sleep 0.05
    done
    for p in "${REL_PIDS[@]}"; do kill -KILL "$p" 2>/dev/null; done
    for p in "${REL_PIDS[@]}"; do wait "$p" 2>/dev/null; done
    for ((i = ${#REL_MOUNTS[@]} - 1; i >= 0; i--)); do umount -l "${REL_MOUNTS[$i]}" 2>/dev/null; done
    if [ -z "${REL_QUIET:-}" ] && [ $status -ne 0 ] && [ $status -ne 77 ] &&
        [ -s "$REL_WORK/program.log" ]; then
        echo "--- what the programs printed (last lines):"
        tail -n 20 "$REL_WORK/program.log"
    fi
    # The namespace's parent owns the temp dir and removes it.
    [ -z "${HAVAKKO_REL_IN_NS:-}" ] && rm -rf --one-file-system "$REL_WORK"
    exit $status
}

rel_skip() {
    echo "SKIP: $*"
    exit 77
}

rel_fail() {
    echo "FAIL: $*"
    exit 1
}

rel_need_root() {
    [ "$(id -u)" -eq 0 ] || rel_skip "needs root (a private mount namespace with FIFOs as /dev/input/js0 and js1)"
}

# Re-runs the calling script inside a private mount namespace, where its
# mounts are its own and vanish with it.
rel_namespace() {
    if [ -n "${HAVAKKO_REL_IN_NS:-}" ]; then
        # Mount nothing unless this really is a namespace of its own.
        [ "$(readlink /proc/self/ns/mnt)" != "$HAVAKKO_REL_PARENT_NS" ] ||
            rel_fail "still in the parent's mount namespace"
        return 0
    fi
    command -v unshare >/dev/null || rel_skip "unshare (util-linux) is not installed"
    unshare -m --propagation private true 2>/dev/null ||
        rel_skip "cannot make a private mount namespace here (unshare -m failed)"
    HAVAKKO_REL_IN_NS=1 HAVAKKO_REL_WORK=$REL_WORK HAVAKKO_REL_PARENT_NS=$(readlink /proc/self/ns/mnt) \
        unshare -m --propagation private bash "$0" "$@" &
    REL_PIDS+=($!)
    wait $!
    local status=$?
    REL_QUIET=1 # the namespace's script has shown what went wrong
    exit $status
}

rel_mount() { # rel_mount MOUNTPOINT MOUNT-ARGS...
    local point=$1
    shift
    mount "$@" "$point" || rel_fail "mount $* $point"
    REL_MOUNTS+=("$point")
}

# /dev/input/js0 and js1 as FIFOs. Where /dev/input exists a tmpfs covers
# it; elsewhere a /dev of our own replaces /dev, with the few nodes a
# program needs bound in from the real one.
rel_fake_joysticks() {
    if [ -d /dev/input ]; then
        rel_mount /dev/input -t tmpfs -o mode=755 havakko-input
    else
        local dev=$REL_WORK/dev n
        mkdir -p "$dev"
        rel_mount "$dev" -t tmpfs -o mode=755 havakko-dev
        for n in null zero full random urandom tty fuse; do
            if [ -e "/dev/$n" ]; then
                touch "$dev/$n"
                mount --bind "/dev/$n" "$dev/$n" || rel_fail "bind /dev/$n"
            fi
        done
        for n in shm pts; do
            if [ -d "/dev/$n" ]; then
                mkdir "$dev/$n"
                mount --rbind "/dev/$n" "$dev/$n" || rel_fail "bind /dev/$n"
            fi
        done
        ln -s /proc/self/fd "$dev/fd"
        ln -s /proc/self/fd/0 "$dev/stdin"
        ln -s /proc/self/fd/1 "$dev/stdout"
        ln -s /proc/self/fd/2 "$dev/stderr"
        ln -s pts/ptmx "$dev/ptmx"
        mkdir "$dev/input"
        mount --move "$dev" /dev || rel_fail "cannot put our /dev in place"
        REL_MOUNTS+=(/dev)
    fi
    mkfifo /dev/input/js0 /dev/input/js1 || rel_fail "mkfifo in /dev/input"
}

# The start of every program test: root, a mount namespace of its own with
# FIFOs as the joysticks, and a display. NEEDS names further commands the
# test cannot do without.
rel_program_test() {
    rel_setup "$@"
    rel_need_root
    local tool
    for tool in ${NEEDS:-}; do
        command -v "$tool" >/dev/null || rel_skip "$tool is not installed"
    done
    rel_namespace "$@"
    rel_fake_joysticks
    if [ -n "${HAVAKKO_HEADLESS:-}" ]; then
        unset DISPLAY WAYLAND_DISPLAY
        export QT_QPA_PLATFORM=xcb
    else
        rel_xvfb
    fi
}

# Starts Xvfb on the first free display and exports DISPLAY.
rel_xvfb() {
    command -v Xvfb >/dev/null || rel_skip "Xvfb is not installed (Debian package xvfb)"
    local fdfile=$REL_WORK/xvfb-display
    : >"$fdfile"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fdfile" >"$REL_WORK/xvfb.log" 2>&1 &
    REL_PIDS+=($!)
    local i
    for ((i = 0; i < 100; i++)); do
        if [ -s "$fdfile" ]; then
            export DISPLAY=":$(head -n1 "$fdfile")"
            export XDG_RUNTIME_DIR=$REL_WORK/xdg
            mkdir -p -m 700 "$XDG_RUNTIME_DIR"
            unset WAYLAND_DISPLAY QT_QPA_PLATFORM
            return 0
        fi
        sleep 0.1
    done
    cat "$REL_WORK/xvfb.log"
    rel_fail "Xvfb did not start within 10 s"
}

# A working directory with the two pictures, as the program is installed.
rel_workdir() { # rel_workdir DIR
    mkdir -p "$1"
    cp "$PICTURES/sun.bmp" "$PICTURES/moon.bmp" "$1"/
}

# Starts the program in DIR; its pid is in REL_LAST.
rel_program() { # rel_program DIR [ENV-PREFIX...]
    local dir=$1
    shift
    local mode=()
    [ -n "${HAVAKKO_HEADLESS:-}" ] && mode=(--headless)
    (cd "$dir" && exec "$@" "$HAVAKKO" "${mode[@]}") >>"$REL_WORK/program.log" 2>&1 &
    REL_LAST=$!
    REL_PIDS+=($REL_LAST)
}

# Starts a feeder on /dev/input/jsN; its pid is in REL_LAST.
rel_feeder() { # rel_feeder N COMMAND...
    local n=$1
    shift
    "$FEEDER" "/dev/input/js$n" "$@" >>"$REL_WORK/feeder.log" 2>&1 &
    REL_LAST=$!
    REL_PIDS+=($REL_LAST)
}

rel_alive() { kill -0 "$1" 2>/dev/null; }

# Kills a process we started and reaps it; returns how it ended.
rel_kill() { # rel_kill PID [SIGNAL]
    kill "-${2:-KILL}" "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

rel_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Waits until a command succeeds, at most SECONDS; returns 1 on time-out.
rel_wait_for() { # rel_wait_for SECONDS COMMAND...
    local limit=$1 i
    shift
    for ((i = 0; i < limit * 20; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

rel_log_grew() { [ "$(rel_size "$1")" -gt "$2" ]; }

# The complete-record length of a log (0 for none).
rel_complete() { # rel_complete FILE
    if [ -e "$1" ]; then "$PROBE" complete "$1" | cut -d' ' -f1; else echo 0; fi
}

# "COMPLETE SIZE" of a log; "0 0" when there is none.
rel_complete_and_size() {
    if [ -e "$1" ]; then "$PROBE" complete "$1"; else echo "0 0"; fi
}

rel_random_ms() { echo $((RANDOM % ($2 - $1 + 1) + $1)); } # rel_random_ms LO HI
rel_sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
