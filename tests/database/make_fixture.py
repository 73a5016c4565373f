#!/usr/bin/python3
"""Writes the measurement database the browser tests open, with Python's own sqlite3:
usage: make_fixture.py DATABASE"""
import sqlite3
import sys
from datetime import datetime, timedelta

SCHEMA = ('("stamp" datetime PRIMARY KEY NOT NULL, "serialnum" varchar(16), '
          '"lidarName" varchar(10), "angle" double NOT NULL, "range" double NOT NULL)')


def quote(name: str) -> str:
    return '"' + name.replace('"', '""') + '"'


def stamp(start: datetime, index: int) -> str:
    return (start + timedelta(milliseconds=100 * index)).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]


def main() -> int:
    db = sqlite3.connect(sys.argv[1])
    start = datetime(2024, 3, 1, 10, 0, 0)
    # Listed first, so the browser opens on it: 300 rows, three lidar names, two serials.
    db.execute(f"CREATE TABLE {quote('LD-06')} {SCHEMA}")
    rows = []
    for i in range(300):
        name = "LD-06" if i < 200 else ("O'Brien" if i < 250 else "L_X")
        serial = "1234567890123456" if i % 2 == 0 else "6543210987654321"
        rows.append((stamp(start, i), serial, name, i * 0.01, 1000.0 + i))
    db.executemany(f"INSERT INTO {quote('LD-06')} VALUES (?, ?, ?, ?, ?)", rows)

    # No key: four rows alike in every column.
    db.execute('CREATE TABLE "dups" ("stamp" datetime, "serialnum" varchar(16), "lidarName" varchar(10), '
               '"angle" double, "range" double)')
    db.executemany('INSERT INTO "dups" VALUES (?, ?, ?, ?, ?)',
                   [("2024-03-01 10:00:00.000", "1", "same", 0.5, 1500.0)] * 4)

    for name, count in (('x"; DROP TABLE t;--', 2), ("t", 1), ('a"b', 1), ("激光雷达", 3)):
        db.execute(f"CREATE TABLE {quote(name)} {SCHEMA}")
        db.executemany(f"INSERT INTO {quote(name)} VALUES (?, ?, ?, ?, ?)",
                       [(stamp(start, i), "0000000000000000", name[:10], 0.1, 2000.0 + i) for i in range(count)])

    # Stamps that cannot be read, and a first row without a lidar name.
    db.execute(f'CREATE TABLE "odd" {SCHEMA}')
    db.executemany('INSERT INTO "odd" VALUES (?, ?, ?, ?, ?)', [
        ("2024-03-01 10:00:00.000", "1", "", 0.0, 100.0),
        ("yesterday", "1", "odd", 0.0, 200.0),
        ("2024-03-01 10:00:01.000", "1", "odd", 0.0, 300.0),
        ("2024-02-30 10:00:00.000", "1", "odd", 0.0, 400.0),
    ])
    db.commit()
    db.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
