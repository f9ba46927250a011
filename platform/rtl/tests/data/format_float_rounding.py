#!/usr/bin/env python3
"""Writes format_float_rounding.csv: reference texts of doubles from Python's decimal module.

Each double is taken at its exact binary value (Decimal(float)) and rounded half away from zero (ROUND_HALF_UP).
Columns (decimal separator ".", thousand separator ","):
  value    repr() of the double (round-trips exactly)
  fixed2   pattern "0.00"
  fixed3   pattern "0.000"
  grouped  pattern "#,##0.00"
  exp15    15 significant digits in the form d.ddddddddddddddE+ddd
  general  15 significant digits, trailing zeros dropped, scientific ("1.5E-5") below 0.0001 or from 1E15 on
"""
import random
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 1200


def fixed(x, places, group=False):
    q = Decimal(x).quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
    if q == 0:
        q = abs(q)
    text = f"{q:,.{places}f}" if group else f"{q:.{places}f}"
    return text


def significant(x, digits):
    d = Decimal(x)
    if d == 0:
        return Decimal(0), 0
    e = d.adjusted()
    q = d.quantize(Decimal(1).scaleb(e - digits + 1), rounding=ROUND_HALF_UP)
    return q, q.adjusted()


def exp15(x):
    q, e = significant(x, 15)
    sign = "-" if q < 0 else ""
    digits = str(abs(q).scaleb(-e).quantize(Decimal(1).scaleb(-14)))  # d.dddddddddddddd
    if q == 0:
        digits, e, sign = "0.00000000000000", 0, ""
    return f"{sign}{digits}E{'+' if e >= 0 else '-'}{abs(e):03d}"


def general(x):
    q, e = significant(x, 15)
    if q == 0:
        return "0"
    sign = "-" if q < 0 else ""
    q = abs(q)
    if e >= 15 or e < -4:
        mantissa = q.scaleb(-e).normalize()
        m = format(mantissa, "f")
        return f"{sign}{m}E{'-' if e < 0 else ''}{abs(e)}"
    text = format(q, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return sign + text


rng = random.Random(1005)
values = [0.125, 2.5, 1.005, 0.5, 1.5, -0.5, -2.5, 0.015, 0.045, 1234.5, 12.3, 0.1, 0.7, 1 / 3, 2 / 3, 99.995,
          999999.995, 0.0, 1e-5, 1.5e-5, 0.0001, 0.00015, 123456789012345.0, 999999999999999.0, 1e15, 1e20, 1e-300,
          5e-324, 1.7976931348623157e308, -1234.5678, 0.004999999999999, 0.005, 0.0049999]
for _ in range(250):
    kind = rng.randrange(4)
    if kind == 0:
        v = rng.randrange(-10**7, 10**7) / 1000  # three decimals: many halfway texts
    elif kind == 1:
        v = rng.randrange(-10**6, 10**6) / 8  # exact binary halves and eighths
    elif kind == 2:
        v = rng.uniform(-1e12, 1e12)
    else:
        v = rng.uniform(-1, 1) * 10 ** rng.randint(-8, 14)
    values.append(v)

with open("format_float_rounding.csv", "w", encoding="ascii") as out:
    out.write("value;fixed2;fixed3;grouped;exp15;general\n")
    for v in values:
        big = abs(v) >= 1e15
        f2 = "" if big else fixed(v, 2)
        f3 = "" if big else fixed(v, 3)
        g = "" if big else fixed(v, 2, True)
        out.write(f"{v!r};{f2};{f3};{g};{exp15(v)};{general(v)}\n")
