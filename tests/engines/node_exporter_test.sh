#!/bin/bash
# havakko-log metrics --output into a node exporter's textfile directory: the
# exporter of the test's own shows each sensor's last value and time, takes
# the file without an error, and shows a new sample after the next run.
set -u
tool=$1 probe=$2
. "$(dirname "$0")/lib.sh"

exporter=$(command -v prometheus-node-exporter) ||
    skip "prometheus-node-exporter is not installed (Debian package prometheus-node-exporter)"
[ -e /usr/share/zoneinfo/Europe/Helsinki ] || skip "no zone Europe/Helsinki (Debian package tzdata)"
export TZ=Europe/Helsinki

"$probe" year "$work/light.dat" "$work/truth" || fail "no log made"
mkdir "$work/textfile"
prom=$work/textfile/havakko.prom
"$tool" metrics --output "$prom" "$work/light.dat" || fail "havakko-log metrics failed"
[ "$(stat -c %a "$prom")" = 644 ] || fail "the file's mode is $(stat -c %a "$prom"), not 644"

port=$("$probe" free-port)
start exporter "$exporter" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/textfile" --web.listen-address="127.0.0.1:$port"
exporter_pid=$started_pid
wait_http "$exporter_pid" "$port" /metrics

"$probe" get "$port" /metrics >"$work/metrics" || fail "no /metrics"
"$probe" compare-textfile "$work/metrics" "$work/truth" || fail "the exporter shows other values"

# A new sample, the next run of the timer: the exporter shows it.
"$probe" append "$work/light.dat" 3 4242 >>"$work/truth" || fail "no sample appended"
"$tool" metrics --output "$prom" "$work/light.dat" || fail "havakko-log metrics failed again"
"$probe" get "$port" /metrics >"$work/metrics" || fail "no /metrics"
"$probe" compare-textfile "$work/metrics" "$work/truth" || fail "the exporter missed the new sample"
[ "$(ls -A "$work/textfile")" = havakko.prom ] || fail "left in the directory: $(ls -A "$work/textfile")"
stop "$exporter_pid"
echo "PASS"
