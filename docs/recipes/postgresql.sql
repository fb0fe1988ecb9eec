CREATE TABLE light (date date, time time, sensor smallint, value integer,
                    average integer, percent smallint);
\copy light FROM 'light.csv' WITH (FORMAT csv, HEADER match)
