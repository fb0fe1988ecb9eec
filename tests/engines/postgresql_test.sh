#!/bin/bash
# The README's recipes (docs/recipes/postgresql.sql, fleet.sql) into a
# PostgreSQL cluster of the test's own (initdb into a temporary directory, a
# Unix socket there, no TCP), each run as written by one psql:
#  - a log with impossible dates and times, and samples before its first day
#    header, loads whole from csv --all: the counts and sums read back with
#    SQL are those of the samples written;
#  - two monitors' logs go into one fleet table over one connection, each
#    host with its own rows and no other's.
set -u
tool=$1 probe=$2
here=$(dirname "$(realpath "$0")")
recipes=$here/../../docs/recipes
. "$here/lib.sh"

bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] && [ -x "$bin/postgres" ] || skip "PostgreSQL 15 is not installed (Debian package postgresql-15)"
command -v psql >/dev/null || skip "psql is not installed (Debian package postgresql-client-15)"

# PostgreSQL refuses to run as root: then the cluster belongs to the postgres
# user, who needs a way into the temporary directory.
if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || skip "running as root and there is no postgres user"
    command -v setpriv >/dev/null || skip "running as root and setpriv is missing (util-linux)"
    as_cluster=(setpriv --reuid=postgres --regid=postgres --init-groups --)
    chmod 711 "$work"
    mkdir "$work/pg"
    chown postgres: "$work/pg"
else
    as_cluster=()
    mkdir "$work/pg"
fi
"${as_cluster[@]}" test -w "$work/pg" || skip "the postgres user cannot reach $work"

"${as_cluster[@]}" "$bin/initdb" -D "$work/pg/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
    >"$work/initdb.out" 2>&1 || fail "initdb failed"
# setpriv execs the server: the process id is the server's own.
start postgres "${as_cluster[@]}" "$bin/postgres" -D "$work/pg/data" -k "$work/pg" -c listen_addresses= \
    -c fsync=off -p 5432
postgres_pid=$started_pid
for _ in $(seq 300); do
    [ -S "$work/pg/.s.PGSQL.5432" ] && "$bin/pg_isready" -q -h "$work/pg" -p 5432 && break
    kill -0 "$postgres_pid" 2>/dev/null || fail "postgres ended at start"
    sleep 0.1
done
"$bin/pg_isready" -q -h "$work/pg" -p 5432 || fail "postgres did not answer within 30 s"
sql() { psql -X -q -At -v ON_ERROR_STOP=1 -h "$work/pg" -p 5432 -U postgres -d postgres "$@"; }

want=$("$probe" strange "$work/light.dat") || fail "no log made"
"$tool" csv --all "$work/light.dat" >"$work/light.csv" 2>"$work/csv.out" || fail "havakko-log csv failed"
grep -q "were written as empty fields" "$work/csv.out" || fail "no count of empty fields: $(cat "$work/csv.out")"
[ "$(($(wc -l <"$work/light.csv") - 1))" = "$("$tool" check "$work/light.dat" | sed -n 's/^samples: //p')" ] ||
    fail "csv --all wrote other rows than check counts samples"

# The recipes as the README gives them, from the folder of their files.
cd "$work" || fail "no $work"
sql -f "$recipes/postgresql.sql" || fail "the recipe postgresql.sql failed"
sums="count(*), sum(value), sum(average), count(*) - count(date), count(*) - count(time),
      sum(sensor), sum(percent), sum(date - DATE '2000-01-01'),
      sum(round(extract(epoch FROM time) * 100))::bigint"
got=$(sql -c "SELECT $sums FROM light") || fail "the query failed"
[ "$got" = "$want" ] || fail "rows|values|averages|empty dates|empty times|sensors|percents|days|hundredths:
  read back $got
  written   $want"

# Two monitors, the second with a log of its own, through one connection.
cp light.csv monitor-7.csv
"$probe" year "$work/second.dat" "$work/second.truth" || fail "no second log made"
"$tool" csv --all "$work/second.dat" >monitor-8.csv || fail "havakko-log csv of the second log failed"
second=$(awk '{ n++; v += $3; s += $1 } END { print n "|" v "|" s }' "$work/second.truth")
sql -f "$recipes/fleet.sql" >"$work/fleet.out" 2>&1 || fail "the recipe fleet.sql failed: $(cat "$work/fleet.out")"
got=$(sql -c "SELECT host, $sums FROM fleet GROUP BY host ORDER BY host") || fail "the fleet's query failed"
[ "$got" = "monitor-7|$want" ] && fail "the fleet holds no rows of monitor-8"
[ "$(echo "$got" | head -1)" = "monitor-7|$want" ] || fail "monitor-7 in the fleet: $got, written $want"
[ "$(echo "$got" | sed -n 2p | cut -d'|' -f1-3,7)" = "monitor-8|${second%|*}|${second##*|}" ] ||
    fail "monitor-8 in the fleet: $(echo "$got" | sed -n 2p), written $second (rows|values|sensors)"
[ "$(echo "$got" | wc -l)" = 2 ] || fail "other hosts in the fleet: $got"
stop "$postgres_pid" INT
echo "PASS"
