CREATE TABLE fleet (host text, date date, time time, sensor smallint, value integer,
                    average integer, percent smallint);

-- Each monitor in a transaction of its own, through a temporary table that
-- the transaction's end drops: one psql session loads any number of them.
BEGIN;
CREATE TEMP TABLE light (date date, time time, sensor smallint, value integer,
                         average integer, percent smallint) ON COMMIT DROP;
\copy light FROM 'monitor-7.csv' WITH (FORMAT csv, HEADER match)
INSERT INTO fleet SELECT 'monitor-7', * FROM light;
COMMIT;

BEGIN;
CREATE TEMP TABLE light (date date, time time, sensor smallint, value integer,
                         average integer, percent smallint) ON COMMIT DROP;
\copy light FROM 'monitor-8.csv' WITH (FORMAT csv, HEADER match)
INSERT INTO fleet SELECT 'monitor-8', * FROM light;
COMMIT;
