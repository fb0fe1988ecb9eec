#!/bin/bash
# The README's recipe into a PostgreSQL cluster of the test's own (initdb
# into a temporary directory, a Unix socket there, no TCP): a log with
# impossible dates and times loads whole, and the counts and sums read back
# with SQL are those of the samples written.
set -u
tool=$1 probe=$2
. "$(dirname "$0")/lib.sh"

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
# Every date and time the log holds, impossible ones too: the time window
# from 0:00:01 to 0:00:00 runs past midnight over all of them.
"$tool" csv --to 31.12.9999 --start 0:0:1 --end 0:0:0 "$work/light.dat" >"$work/light.csv" \
    2>"$work/csv.out" || fail "havakko-log csv failed"
grep -q "were written as empty fields" "$work/csv.out" || fail "no count of empty fields: $(cat "$work/csv.out")"

# The recipe as the README gives it.
cd "$work" || fail "no $work"
sql -c 'CREATE TABLE light (date date, time time, sensor smallint, value integer,
                            average integer, percent smallint)' ||
    fail "CREATE TABLE failed"
sql -c "\\copy light FROM 'light.csv' WITH (FORMAT csv, HEADER match)" || fail "\\copy refused the file"

got=$(sql -c "SELECT count(*), sum(value), sum(average), count(*) - count(date),
                     count(*) - count(time), sum(sensor), sum(percent),
                     sum(date - DATE '2000-01-01'),
                     sum(round(extract(epoch FROM time) * 100))::bigint
              FROM light") || fail "the query failed"
[ "$got" = "$want" ] || fail "rows|values|averages|empty dates|empty times|sensors|percents|days|hundredths:
  read back $got
  written   $want"
stop "$postgres_pid" INT
echo "PASS"
