#!/bin/bash
# The README's backfill (docs/recipes/backfill-prometheus) run as written, as
# root, on a sparse log of several months, in parts small enough that there
# are several: the blocks land in the data directory of a fresh Prometheus
# that runs as its Debian user, every file of them that user's, and the
# server gives back every sample, and the query the README gives for the
# first day; a retention shorter than the log's history counts back from its
# newest block.
set -u
tool=$1 probe=$2
here=$(dirname "$(realpath "$0")")
recipe=$here/../../docs/recipes/backfill-prometheus
. "$here/lib.sh"

command -v promtool >/dev/null || skip "promtool is not installed (Debian package prometheus)"
command -v prometheus >/dev/null || skip "prometheus is not installed (Debian package prometheus)"
[ -e /usr/share/zoneinfo/Europe/Helsinki ] || skip "no zone Europe/Helsinki (Debian package tzdata)"
[ "$(id -u)" -eq 0 ] || skip "the recipe gives the blocks to the user prometheus, which needs root"
id prometheus >/dev/null 2>&1 || skip "there is no user prometheus (Debian package prometheus)"
command -v setpriv >/dev/null || skip "setpriv is missing (util-linux)"
export TZ=Europe/Helsinki

# Three stretches from March to October, some 17,000 samples.
"$probe" year "$work/light.dat" "$work/truth" || fail "no log made"
samples=$(wc -l <"$work/truth")

# The data directory as Debian's package makes it: the server's own.
chmod 711 "$work"
mkdir -m 0750 "$work/metrics2" "$work/bin"
chown prometheus: "$work/metrics2"
ln -s "$(realpath "$tool")" "$work/bin/havakko-log"
PATH=$work/bin:$PATH LOG=$work/light.dat HOST=monitor-7 DATA=$work/metrics2 PART_LINES=5000 \
    TMPDIR=$work bash "$recipe" >"$work/recipe.out" 2>&1 || fail "the recipe failed: $(cat "$work/recipe.out")"
[ -s "$work/recipe.out" ] && fail "the recipe said: $(cat "$work/recipe.out")"
blocks=$(find "$work/metrics2" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$blocks" -ge "$((samples / 5000))" ] || fail "$blocks blocks from $samples samples in parts of 5000"
others=$(find "$work/metrics2" \( ! -user prometheus -o ! -group prometheus \) -printf '%u:%g %p\n')
[ -z "$others" ] || fail "not the server's: $others"
[ "$(find "$work" -maxdepth 1 -name 'tmp.*' | wc -l)" = 0 ] || fail "the recipe left its parts behind"

# Retention counts back from the newest block: 10 years keep 2024.
printf 'scrape_configs: []\n' >"$work/prometheus.yml"
port=$("$probe" free-port)
start prometheus setpriv --reuid=prometheus --regid=prometheus --init-groups -- \
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/metrics2" \
    --storage.tsdb.retention.time=10y --web.listen-address="127.0.0.1:$port"
prometheus_pid=$started_pid
wait_http "$prometheus_pid" "$port" /-/ready

"$probe" compare-prometheus "$port" monitor-7 "$work/truth" >"$work/compare.out" ||
    fail "Prometheus gave back other samples: $(cat "$work/compare.out")"

# The README's query for the first day (31.3.2024 in Helsinki, the night
# summer time begins): at its end, each sensor's last value of that day.
end=$(date -d '2024-04-01 00:00 +0300' +%s)
query=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' \
    'last_over_time(havakko_light_value{host="monitor-7"}[1d])')
got=$("$probe" get "$port" "/api/v1/query?query=$query&time=$end") || fail "the query failed: $got"
want=$(awk -v end="$end" '$2 < end * 1000 { last[$1] = $3 } END { for (s in last) print s, last[s] }' \
    "$work/truth" | sort)
read_back=$(printf '%s' "$got" | python3 -c '
import json, sys
for r in json.load(sys.stdin)["data"]["result"]:
    print(r["metric"]["sensor"], r["value"][1])' | sort)
[ "$(echo "$want" | wc -l)" = 4 ] || fail "the first day's truth: $want"
[ "$read_back" = "$want" ] || fail "the first day: read back
$read_back
  written
$want"
grep -qi "permission denied" "$work/prometheus.out" && fail "the server could not use its blocks"
stop "$prometheus_pid"

# A retention of 100 days counts back from the newest block (27.10.2024),
# not from today: March goes, October stays.
start prometheus setpriv --reuid=prometheus --regid=prometheus --init-groups -- \
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/metrics2" \
    --storage.tsdb.retention.time=100d --web.listen-address="127.0.0.1:$port"
prometheus_pid=$started_pid
wait_http "$prometheus_pid" "$port" /-/ready
series_at() { # the number of series the README's query finds at a Unix time
    "$probe" get "$port" "/api/v1/query?query=$query&time=$1" |
        python3 -c 'import json, sys; print(len(json.load(sys.stdin)["data"]["result"]))'
}
[ "$(series_at "$end")" = 0 ] || fail "a retention of 100 days kept March"
[ "$(series_at "$(date -d '2024-10-28 00:00 +0200' +%s)")" = 4 ] ||
    fail "a retention of 100 days lost October, counted from today"
stop "$prometheus_pid"
echo "PASS"
