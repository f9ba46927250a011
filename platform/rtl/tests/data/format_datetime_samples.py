#!/usr/bin/env python3
"""Writes format_datetime_samples.csv: date-times and their texts under English names, from Python's datetime.

Weekday and month names come from datetime.strftime in the C locale (%A %a %B %b); the weekday from datetime itself.
Columns: year, month, day, hour, minute, second, millisecond;
  long   pattern "dddd, d mmmm yyyy hh:nn:ss.zzz"
  short  pattern "ddd dd mmm yy h:n:s am/pm"
"""
import datetime
import locale
import random

locale.setlocale(locale.LC_TIME, "C")
rng = random.Random(14059)
first = datetime.datetime(1, 1, 1)
span = (datetime.datetime(9999, 12, 31, 23, 59, 59) - first).total_seconds()
rows = []
for i in range(400):
    d = first + datetime.timedelta(seconds=rng.randrange(0, int(span)))
    ms = rng.randrange(0, 1000)
    if i % 10 == 0:
        d = d.replace(hour=0)
    if i % 10 == 1:
        d = d.replace(hour=12)
    hour12 = d.hour % 12 or 12
    ampm = "pm" if d.hour >= 12 else "am"
    long_text = (f"{d.strftime('%A')}, {d.day} {d.strftime('%B')} {d.year:04d} "
                 f"{d.hour:02d}:{d.minute:02d}:{d.second:02d}.{ms:03d}")
    short_text = f"{d.strftime('%a')} {d.day:02d} {d.strftime('%b')} {d.year % 100:02d} {hour12}:{d.minute}:{d.second} {ampm}"
    rows.append(f"{d.year},{d.month},{d.day},{d.hour},{d.minute},{d.second},{ms};{long_text};{short_text}")

with open("format_datetime_samples.csv", "w", encoding="ascii") as out:
    out.write("fields;long;short\n")
    out.write("\n".join(rows) + "\n")
