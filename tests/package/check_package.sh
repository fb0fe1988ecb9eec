#!/bin/bash
# The built package under Debian's own checkers, and what they leave
# unchecked: lintian with no error and no warning; the files a user relies
# on; Depends from the shared-library scan plus Qt's Finnish texts and
# adduser; one maintainer script, postinst, which makes the service's user
# and neither enables nor starts a unit (and no script that runs on removal,
# which must leave the logs alone); the environment file a conffile; the
# units clean under systemd-analyze verify, each command one the package
# holds, the paths of the service and its metrics matching; the desktop
# entry, the AppStream metainfo and the manual pages clean under their
# validators; the binaries, the tool's plotter among them, hardened (lintian
# says nothing when the flags are missing).
#
#   check_package.sh DEB_DIR APP_ID
set -uo pipefail
dir=$1 id=$2
deb=$(ls "$dir"/havakko_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for tool in lintian desktop-file-validate appstreamcli man readelf systemd-analyze; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps)"; exit 1; }
done

# Infos are fine; an override would need a comment saying why.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
    grep -q '^[EW]: ' "$work/lintian"; then
    fail "lintian:"
    cat "$work/lintian"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
for path in usr/bin/havakko usr/bin/havakko-log usr/libexec/havakko/havakko \
    usr/libexec/havakko/havakko-log-plot \
    usr/share/havakko/sun.bmp usr/share/havakko/moon.bmp \
    usr/share/applications/$id.desktop \
    usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/icons/hicolor/48x48/apps/$id.png \
    usr/share/man/man1/havakko.1.gz usr/share/man/man1/havakko-log.1.gz \
    usr/share/locale/fi/LC_MESSAGES/havakko.mo \
    usr/share/doc/havakko/copyright usr/share/doc/havakko/changelog.gz \
    usr/lib/systemd/system/havakko.service usr/lib/systemd/system/havakko-metrics.service \
    usr/lib/systemd/system/havakko-metrics.timer etc/default/havakko; do
    [ -f "$root/$path" ] || fail "missing /$path"
done
for path in usr/bin/havakko usr/bin/havakko-log usr/libexec/havakko/havakko \
    usr/libexec/havakko/havakko-log-plot; do
    [ -x "$root/$path" ] || fail "/$path is not executable"
done
file -b "$root/usr/share/icons/hicolor/48x48/apps/$id.png" | grep -q '48 x 48' ||
    fail "the PNG icon is not 48 x 48"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libqt6widgets6 qt6-translations-l10n adduser; do
    [[ "$depends," == *"$package "* || "$depends," == *"$package,"* ]] ||
        fail "Depends lacks $package: '$depends'"
done
dpkg-deb -e "$deb" "$work/control"
for script in preinst prerm postrm; do
    [ -e "$work/control/$script" ] && fail "the package has a $script script"
done
postinst=$work/control/postinst
if [ -x "$postinst" ]; then
    grep -q 'adduser --system' "$postinst" || fail "postinst makes no system user"
    grep -v '^[[:space:]]*#' "$postinst" | grep -Eq 'systemctl|deb-systemd|invoke-rc|service ' &&
        fail "postinst enables or starts a unit"
else
    fail "the package has no postinst to make the service's user"
fi
[ "$(cat "$work/control/conffiles" 2>/dev/null)" = /etc/default/havakko ] ||
    fail "conffiles: '$(cat "$work/control/conffiles" 2>/dev/null)'"

# The units in the unpacked tree beside the system's own (for the targets they
# name), their manual pages the package's; a key systemd ignores is only a
# line on standard error, which must stay empty.
units=$root/usr/lib/systemd/system
for unit in /lib/systemd/system/*.target; do
    [ -e "$units/${unit##*/}" ] || cp "$unit" "$units/"
done
for unit in havakko.service havakko-metrics.service havakko-metrics.timer; do
    out=$(MANPATH=$root/usr/share/man systemd-analyze --root="$root" verify "$units/$unit" 2>&1) ||
        fail "systemd-analyze verify $unit: $out"
    [ -z "$out" ] || fail "systemd-analyze verify $unit: $out"
done
key() { sed -n "s/^$2=//p" "$units/$1"; }
[[ $(key havakko.service ExecStart) == "/usr/libexec/havakko/havakko --headless "* ]] ||
    fail "the service does not record headless: $(key havakko.service ExecStart)"
state=/var/lib/$(key havakko.service StateDirectory)
[ "$(key havakko.service WorkingDirectory)" = "$state" ] ||
    fail "the service's log is not in its state directory $state"
[[ $(key havakko-metrics.service ExecStart) == "/usr/bin/havakko-log metrics --output "*" $state/light.dat" ]] ||
    fail "the metrics do not read the service's log: $(key havakko-metrics.service ExecStart)"
[ "$(key havakko-metrics.service User)" = "$(key havakko.service User)" ] ||
    fail "the metrics run as another user than the service"
grep -q 'kServiceLogFile = "'"$state"'/light.dat"' "$(dirname "$0")/../../tool/options.h" ||
    fail "havakko-log does not fall back to the service's log $state/light.dat"

out=$(desktop-file-validate "$root"/usr/share/applications/*.desktop 2>&1) ||
    fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net --strict "$root"/usr/share/metainfo/*.xml >"$work/as" 2>&1 ||
    { fail "appstreamcli validate:"; cat "$work/as"; }
appstreamcli validate-tree --no-net "$root" >"$work/as" 2>&1 ||
    { fail "appstreamcli validate-tree:"; cat "$work/as"; }

for page in "$root"/usr/share/man/man1/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# Each check: what it is, the readelf options, and the text that must be there.
checks=(
    "PIE|-hW|DYN (Position-Independent Executable file)"
    "RELRO|-lW|GNU_RELRO"
    "immediate binding|-dW|BIND_NOW"
    "the stack protector|--dyn-syms -W|__stack_chk_fail"
    "fortified calls|--dyn-syms -W|_chk@"
)
for binary in usr/bin/havakko-log usr/libexec/havakko/havakko usr/libexec/havakko/havakko-log-plot; do
    for check in "${checks[@]}"; do
        IFS='|' read -r what options needle <<<"$check"
        # shellcheck disable=SC2086
        [[ $(readelf $options "$root/$binary") == *"$needle"* ]] || fail "/$binary lacks $what"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
