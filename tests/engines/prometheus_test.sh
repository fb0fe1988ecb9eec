#!/bin/bash
# A year of a monitor in Helsinki, both summer-time changes included, goes
# through havakko-log openmetrics and promtool into a Prometheus of the test's
# own; every series read back through the query API holds every sample at
# its time with its value.
set -u
tool=$1 probe=$2
. "$(dirname "$0")/lib.sh"

command -v promtool >/dev/null || skip "promtool is not installed (Debian package prometheus)"
command -v prometheus >/dev/null || skip "prometheus is not installed (Debian package prometheus)"
[ -e /usr/share/zoneinfo/Europe/Helsinki ] || skip "no zone Europe/Helsinki (Debian package tzdata)"
export TZ=Europe/Helsinki

"$probe" year "$work/light.dat" "$work/truth" || fail "no log made"
"$tool" openmetrics --to 31.12.2024 --host monitor-7 "$work/light.dat" >"$work/light.om" \
    2>"$work/openmetrics.out" || fail "havakko-log openmetrics failed"
[ -s "$work/openmetrics.out" ] && fail "havakko-log left samples out: $(cat "$work/openmetrics.out")"

promtool tsdb create-blocks-from openmetrics "$work/light.om" "$work/data" >"$work/promtool.out" 2>&1 ||
    fail "promtool did not take the file"

# Retention counts back from the newest block; the default 15 days would
# delete the spring at start.
printf 'scrape_configs: []\n' >"$work/prometheus.yml"
port=$("$probe" free-port)
start prometheus prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --storage.tsdb.retention.time=10y --web.listen-address="127.0.0.1:$port"
prometheus_pid=$started_pid
wait_http "$prometheus_pid" "$port" /-/ready

"$probe" compare-prometheus "$port" monitor-7 "$work/truth" || fail "Prometheus gave back other samples"
stop "$prometheus_pid"
echo "PASS"
