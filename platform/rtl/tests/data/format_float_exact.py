#!/usr/bin/env python3
"""Writes format_float_exact.csv: the exact decimal value of doubles from Python's decimal module.

Columns: repr() of the double; its exact significant digits (no leading or trailing zeros, empty for zero); the
decimal exponent E such that the value is 0.<digits> x 10^E.
"""
import random
import struct
from decimal import Decimal

values = [0.0, 1.0, 0.1, 0.5, 1234.5, 5e-324, 1e-323, 2.2250738585072014e-308, 2.225073858507201e-308,
          1.7976931348623157e308, 9007199254740993.0, 2.0 ** 63, 1e23, 1e22, 123456789012345678.0, 0.30000000000000004]
rng = random.Random(767)
while len(values) < 200:
    bits = rng.getrandbits(63)
    v = struct.unpack("<d", struct.pack("<Q", bits))[0]
    if v == v and v not in (float("inf"),):
        values.append(v)

with open("format_float_exact.csv", "w", encoding="ascii") as out:
    out.write("value;digits;exponent\n")
    for v in values:
        sign, digits, exp = Decimal(v).as_tuple()
        text = "".join(map(str, digits)).lstrip("0")
        stripped = text.rstrip("0")
        exponent = len(text) + exp if text else 0
        out.write(f"{v!r};{stripped};{exponent}\n")
