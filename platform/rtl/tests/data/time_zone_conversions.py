#!/usr/bin/env python3
"""Writes time_zone_conversions.csv: local wall times and their UTC readings from Python's zoneinfo.

zoneinfo with fold=0 reads a repeated local time as the earlier one (summer time) and a local time inside a spring
gap with the offset before the gap (so it lands as far after the gap as it lay inside it): the same rules as ours.
Columns: zone, local wall time, UTC time, the local wall time of that UTC instant (differs from the first inside a
gap), offset in seconds at the UTC instant. Times are "YYYY-MM-DD HH:MM:SS".
"""
import datetime
import random
from zoneinfo import ZoneInfo

zones = ["Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata", "UTC", "America/Sao_Paulo"]
fixed = {
    "Europe/Berlin": ["2024-07-01 12:00:00", "2024-01-01 12:00:00", "2024-10-27 02:30:00", "2024-10-27 01:59:59",
                      "2024-10-27 03:00:00", "2024-03-31 02:30:00", "2024-03-31 01:59:59", "2024-03-31 03:00:00",
                      "2023-12-03 14:05:00", "1980-07-01 12:00:00", "1945-06-01 12:00:00", "2040-07-01 12:00:00"],
    "America/New_York": ["2024-03-10 02:30:00", "2024-11-03 01:30:00", "2024-07-04 09:00:00"],
    "Australia/Sydney": ["2024-04-07 02:30:00", "2024-10-06 02:30:00", "2024-01-15 12:00:00"],
}
rng = random.Random(42)
rows = []
for zone in zones:
    tz = ZoneInfo(zone)
    texts = list(fixed.get(zone, []))
    for _ in range(30):
        d = datetime.datetime(1971, 1, 1) + datetime.timedelta(seconds=rng.randrange(0, 70 * 365 * 86400))
        texts.append(d.strftime("%Y-%m-%d %H:%M:%S"))
    for text in texts:
        local = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(tzinfo=tz, fold=0)
        utc = local.astimezone(datetime.timezone.utc)
        back = utc.astimezone(tz)
        rows.append(f"{zone},{text},{utc.strftime('%Y-%m-%d %H:%M:%S')},{back.strftime('%Y-%m-%d %H:%M:%S')},"
                    f"{int(back.utcoffset().total_seconds())}")

with open("time_zone_conversions.csv", "w", encoding="ascii") as out:
    out.write("zone,local,utc,back,offset\n")
    out.write("\n".join(rows) + "\n")
