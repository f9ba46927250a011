#!/usr/bin/env python3
"""Writes date_time_calendar.csv: reference calendar facts from Python's datetime.

Columns: year, month, day, ordinal (day number, 0001-01-01 = 1), ISO year, ISO week, ISO weekday (Monday = 1),
day of the year, ISO text. Rows: fixed edge dates (leap days, year ends, the range ends) and a reproducible sample
across years 1..9999.
"""
import datetime
import random

rows = set()
edges = [(1, 1, 1), (1, 12, 31), (9999, 12, 31), (9999, 1, 1), (1899, 12, 30), (1899, 12, 29), (1899, 12, 31),
         (1900, 1, 1), (1900, 2, 28), (1900, 3, 1), (2000, 2, 29), (2000, 3, 1), (2004, 2, 29), (2100, 2, 28),
         (2100, 3, 1), (1600, 2, 29), (1700, 2, 28), (1970, 1, 1), (2021, 1, 3), (2021, 1, 4), (2020, 12, 31),
         (2015, 12, 31), (2016, 1, 1), (2026, 12, 28), (2027, 1, 3), (2024, 12, 30), (1582, 10, 4), (1582, 10, 15),
         (400, 12, 31), (401, 1, 1), (4, 2, 29), (100, 3, 1), (2023, 12, 3)]
rows.update(edges)
for year in (1, 2, 3, 4, 5, 99, 100, 101, 399, 400, 401, 1899, 1900, 1999, 2000, 2001, 2099, 2100, 9998, 9999):
    for month, day in ((1, 1), (1, 4), (2, 28), (3, 1), (12, 28), (12, 29), (12, 31)):
        rows.add((year, month, day))
rng = random.Random(20231203)
first = datetime.date(1, 1, 1).toordinal()
last = datetime.date(9999, 12, 31).toordinal()
while len(rows) < 600:
    d = datetime.date.fromordinal(rng.randint(first, last))
    rows.add((d.year, d.month, d.day))

with open("date_time_calendar.csv", "w", encoding="ascii") as out:
    out.write("year,month,day,ordinal,iso_year,iso_week,iso_weekday,day_of_year,iso_text\n")
    for y, m, d in sorted(rows):
        date = datetime.date(y, m, d)
        iso = date.isocalendar()
        out.write(f"{y},{m},{d},{date.toordinal()},{iso[0]},{iso[1]},{iso[2]},{date.timetuple().tm_yday},"
                  f"{date.isoformat()}\n")
