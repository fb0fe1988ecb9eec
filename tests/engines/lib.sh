# Shared by the engine tests: a temporary directory, engines of the test's
# own started there and stopped by their process ids on every exit path, and
# bounded waits. Nothing listens anywhere but 127.0.0.1 or a Unix socket in
# the temporary directory.
#
# Before sourcing: tool (havakko-log) and probe (engine-probe).

skip() {
    echo "SKIP: $*"
    exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/havakko-engine.XXXXXX")
pids=()

cleanup() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null
    done
    for p in "${pids[@]}"; do
        wait "$p" 2>/dev/null
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Says what failed, with the end of each engine's output.
fail() {
    local f
    echo "FAIL: $*"
    for f in "$work"/*.out; do
        [ -s "$f" ] && tail -n 20 "$f" | sed "s|^|$(basename "$f" .out): |"
    done
    exit 1
}

# start NAME COMMAND...: runs an engine in the background, its output in
# $work/NAME.out; sets started_pid.
start() {
    local name=$1
    shift
    "$@" >"$work/$name.out" 2>&1 &
    started_pid=$!
    pids+=("$started_pid")
}

# stop PID [SIGNAL]: ends one engine and waits until it is gone.
stop() {
    kill "-${2:-TERM}" "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    local p kept=()
    for p in "${pids[@]}"; do
        [ "$p" = "$1" ] || kept+=("$p")
    done
    pids=("${kept[@]}")
}

# wait_http PID PORT PATH: until 127.0.0.1:PORT answers PATH with 200, for
# at most 30 s, while the engine lives.
wait_http() {
    local i
    for i in $(seq 300); do
        "$probe" get "$2" "$3" >/dev/null 2>&1 && return 0
        kill -0 "$1" 2>/dev/null || fail "the engine ended before it answered on port $2"
        sleep 0.1
    done
    fail "nothing answered on 127.0.0.1:$2$3 within 30 s"
}
