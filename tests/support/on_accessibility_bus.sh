#!/bin/bash
# Runs a command where assistive technology can see the program: on a virtual
# X display of its own, with a D-Bus session of its own on which the AT-SPI
# bus is started, and Qt's accessibility bridge switched on. Everything it
# starts ends with it. Exit status: the command's, or 77 (skipped) when a
# tool is missing.
#
#   on_accessibility_bus.sh COMMAND [ARGS...]
set -u

if [ -z "${HAVAKKO_ON_A11Y_BUS:-}" ]; then
    for tool in Xvfb dbus-run-session dbus-send; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
    # A runtime directory of our own: the AT-SPI bus puts its socket there,
    # and runs side by side would otherwise share one in the home directory.
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    # A session bus of our own; its daemon ends with this script's second run.
    HAVAKKO_ON_A11Y_BUS=1 XDG_RUNTIME_DIR=$runtime \
        dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
    status=$?
    rm -rf "$runtime"
    exit "$status"
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.out" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.out")"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# Asking for the AT-SPI bus's address starts it; Qt's bridge finds it then.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || { echo "FAIL: the AT-SPI bus did not start"; exit 1; }

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset WAYLAND_DISPLAY
"$@"
status=$?
exit "$status"
