#!/bin/bash
# The package's units run as systemd would run them, on a machine whose PID 1
# is no systemd: in a mount namespace of the test's own, with copies of /etc
# (so the package's postinst makes its user there, never on this machine),
# /var/lib and /dev/input of its own, and FIFOs of js_event records as the
# joysticks, readable only by the group input:
#  - postinst makes the system user havakko, once;
#  - havakko.service's command, as that user with its environment file (the
#    first joystick by a stable name) and directory, records headless: every
#    sensor into its state directory's log, the log the user's alone, the
#    joysticks' states on standard error;
#  - havakko-metrics.service's command, as its user, writes the metrics of
#    that log into the textfile directory made writable by the README's
#    recipe, run as written:
#    havakko_light_recorder_up 1 while the service records, 0 once SIGTERM
#    has ended it (status 0) and right after SIGKILL;
#  - a joystick it may not read is named once on standard error, with its
#    group and what to do.
#
#   service_test.sh HAVAKKO HAVAKKO_LOG JS_FEEDER LOG_PROBE DEB_DIR
set -u
. "$(dirname "$(realpath "$0")")/../reliability/lib.sh"
rel_setup "$@"
rel_need_root
python=/usr/bin/python3
[ -x "$python" ] || rel_skip "no /usr/bin/python3 to run the units' commands"
command -v adduser >/dev/null || rel_skip "adduser is not installed"
deb=$(ls "$(realpath "$5")"/havakko_*.deb) || rel_fail "no package in $5"
run_unit=$(dirname "$(realpath "$0")")/run_unit.py
recipes=$(dirname "$(realpath "$0")")/../../docs/recipes
rel_namespace "$@"

root=$REL_WORK/root
# The service's user reaches the unpacked package as it would reach /usr.
chmod 0755 "$REL_WORK"
dpkg-deb -x "$deb" "$root" || rel_fail "dpkg-deb -x"
dpkg-deb -e "$deb" "$REL_WORK/control" || rel_fail "dpkg-deb -e"
units=$root/usr/lib/systemd/system

# /etc of our own: the package's user is made in the copy.
cp -a /etc "$REL_WORK/etc"
rel_mount /etc --bind "$REL_WORK/etc"
getent group input >/dev/null || groupadd --system input || rel_fail "groupadd input"
"$REL_WORK/control/postinst" configure || rel_fail "postinst configure"
"$REL_WORK/control/postinst" configure || rel_fail "postinst configure, a second time"
getent passwd havakko >/dev/null || rel_fail "postinst made no user havakko"
[ "$(getent passwd havakko | cut -d: -f6)" = /var/lib/havakko ] || rel_fail "havakko's home"
id -Gn havakko | grep -qw input && rel_fail "postinst put havakko in the group input itself"

# /var/lib of our own, with the node exporter's textfile directory as Debian
# makes it (root's, 0755), then made writable by the README's recipe
# (docs/recipes/metrics-timer.sh) as written, run as root: sudo runs its
# command, and systemctl, with no systemd to ask, writes down what it was
# asked and that the package has such a unit.
rel_mount /var/lib -t tmpfs -o mode=755 havakko-var-lib
textfile=/var/lib/prometheus/node-exporter
mkdir -p "$textfile" /var/lib/dpkg
touch /var/lib/dpkg/statoverride
mkdir "$REL_WORK/bin"
printf '#!/bin/sh\nexec "$@"\n' >"$REL_WORK/bin/sudo"
printf '#!/bin/sh\necho "$*" >>"%s"\n[ -e "%s/$3" ]\n' "$REL_WORK/systemctl.calls" "$units" \
    >"$REL_WORK/bin/systemctl"
chmod +x "$REL_WORK/bin/sudo" "$REL_WORK/bin/systemctl"
PATH=$REL_WORK/bin:$PATH sh -e "$recipes/metrics-timer.sh" || rel_fail "the recipe metrics-timer.sh failed"
[ "$(cat "$REL_WORK/systemctl.calls")" = "enable --now havakko-metrics.timer" ] ||
    rel_fail "systemctl was asked: $(cat "$REL_WORK/systemctl.calls")"
[ "$(stat -c '%U %G %a' "$textfile")" = "root havakko 1775" ] ||
    rel_fail "the textfile directory: $(stat -c '%U %G %a' "$textfile")"
grep -qx "root havakko 1775 $textfile" /var/lib/dpkg/statoverride ||
    rel_fail "no override that upgrades keep: $(cat /var/lib/dpkg/statoverride)"

rel_fake_joysticks
mkdir -p /dev/input/by-id
ln -s ../js0 /dev/input/by-id/usb-Test_Sensors-joystick
chgrp input /dev/input/js0 /dev/input/js1
chmod 0660 /dev/input/js0 /dev/input/js1
cp "$root/etc/default/havakko" /etc/default/havakko
echo "JOYSTICK1=/dev/input/by-id/usb-Test_Sensors-joystick" >>/etc/default/havakko

rel_feeder 0 open init 20000 -20000 hold
rel_feeder 1 open init 0 32767 hold

service() { # starts the service's command; its pid in service_pid
    "$python" "$run_unit" "$units/havakko.service" "$root" >"$REL_WORK/service.out" 2>&1 &
    service_pid=$!
    REL_PIDS+=($service_pid)
}
metrics() { # runs the metrics' command, then prints recorder_up
    "$python" "$run_unit" "$units/havakko-metrics.service" "$root" >"$REL_WORK/metrics.out" 2>&1 ||
        rel_fail "the metrics' command failed: $(cat "$REL_WORK/metrics.out")"
    sed -n 's/^havakko_light_recorder_up //p' "$textfile/havakko.prom"
}
log=/var/lib/havakko/light.dat
all_sensors() {
    [ "$("$root/usr/bin/havakko-log" csv "$log" 2>/dev/null | tail -n +2 | cut -d, -f3 |
        sort -u | tr -d '\n')" = 1234 ]
}

service
rel_wait_for 20 all_sensors || rel_fail "the service did not record all four sensors: $(cat "$REL_WORK/service.out")"
rel_alive "$service_pid" || rel_fail "the service ended by itself: $(cat "$REL_WORK/service.out")"
[ "$(stat -c '%U %a' /var/lib/havakko)" = "havakko 755" ] || rel_fail "state directory: $(stat -c '%U %a' /var/lib/havakko)"
[ "$(stat -c '%U %a' "$log")" = "havakko 600" ] || rel_fail "the log: $(stat -c '%U %a' "$log")"
[ "$(ls -A /var/lib/havakko)" = light.dat ] || rel_fail "in the state directory: $(ls -A /var/lib/havakko)"
grep -qx "havakko: joystick 1 (/dev/input/by-id/usb-Test_Sensors-joystick): Portti toimii" \
    "$REL_WORK/service.out" || rel_fail "the service's lines: $(cat "$REL_WORK/service.out")"

[ "$(metrics)" = 1 ] || rel_fail "recorder_up is not 1 while the service records"
[ "$(stat -c '%U %a' "$textfile/havakko.prom")" = "havakko 644" ] ||
    rel_fail "the metrics file: $(stat -c '%U %a' "$textfile/havakko.prom")"
grep -q '^havakko_light_value{sensor="4"} ' "$textfile/havakko.prom" ||
    rel_fail "the metrics lack sensor 4: $(cat "$textfile/havakko.prom")"
kill -TERM "$service_pid"
wait "$service_pid"
status=$?
[ $status -eq 0 ] || rel_fail "SIGTERM ended the service with status $status"
[ "$(metrics)" = 0 ] || rel_fail "recorder_up is not 0 after the service stopped"
"$root/usr/bin/havakko-log" check "$log" >/dev/null || rel_fail "the log is not whole after SIGTERM"

service
rel_wait_for 20 eval '[ "$(metrics)" = 1 ]' || rel_fail "recorder_up did not come back"
kill -KILL "$service_pid"
wait "$service_pid" 2>/dev/null
[ "$(metrics)" = 0 ] || rel_fail "recorder_up is not 0 right after SIGKILL"

# A joystick the group input may not read.
mkfifo -m 0600 /dev/input/js9
echo "JOYSTICK2=/dev/input/js9" >>/etc/default/havakko
service
rel_wait_for 20 grep -q "js9" "$REL_WORK/service.out" || rel_fail "nothing said of js9"
sleep 1
kill -TERM "$service_pid"
wait "$service_pid"
told=$(grep -c "no permission to read the joystick /dev/input/js9 (group root, mode 0600): give the user havakko read access" "$REL_WORK/service.out")
[ "$told" = 1 ] || rel_fail "js9 told $told times: $(cat "$REL_WORK/service.out")"
grep -qx "havakko: joystick 2 (/dev/input/js9): Tarkista joystickin asetukset" "$REL_WORK/service.out" ||
    rel_fail "the state of js9: $(cat "$REL_WORK/service.out")"

echo "PASS"
