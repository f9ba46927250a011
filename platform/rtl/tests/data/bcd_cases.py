#!/usr/bin/env python3
"""Writes bcd_cases.csv: expected BCD records and texts computed with Python's decimal module.

Rows (first field the kind):
  to_bcd;<currency units>;<precision>;<places>;<34 bytes as hex or "overflow">
  to_currency;<text>;<currency units or "overflow">
  to_str;<text>;<canonical text>
  compare;<text a>;<text b>;<-1|0|1>
  from_double;<double as repr>;<canonical text>
Run: python3 bcd_cases.py > bcd_cases.csv
"""
import decimal
from decimal import Decimal, ROUND_HALF_UP

decimal.getcontext().prec = 200
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1


def pack(value: Decimal, precision: int, places: int):
    q = value.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
    sign, digits, exp = q.as_tuple()
    digits = "".join(map(str, digits))
    # digits with exactly `places` fraction digits
    if -exp < places:
        digits += "0" * (places + exp)
    digits = digits.rjust(places + 1, "0")
    integer = digits[: len(digits) - places] if places else digits
    fraction = digits[len(digits) - places:] if places else ""
    integer = integer.lstrip("0")
    if len(integer) > precision - places:
        return "overflow"
    all_digits = integer.rjust(precision - places, "0") + fraction
    out = bytearray(34)
    out[0] = precision
    negative = sign == 1 and q != 0
    out[1] = (0x80 if negative else 0) | places
    for i, d in enumerate(all_digits):
        if i % 2 == 0:
            out[2 + i // 2] |= int(d) << 4
        else:
            out[2 + i // 2] |= int(d)
    return out.hex().upper()


def canonical(value: Decimal) -> str:
    if value == 0:
        return "0"
    text = format(value.normalize(), "f")
    return text


rows = []
for units, precision, places in [
    (0, 32, 4), (123400, 32, 4), (-123400, 32, 4), (5, 32, 4), (-5, 32, 4), (125000, 10, 2),
    (125050, 10, 2), (-125050, 10, 2), (125049, 10, 2), (99995000, 5, 1), (99995000, 6, 1),
    (INT64_MAX, 32, 4), (INT64_MIN, 32, 4), (INT64_MAX, 19, 4), (INT64_MAX, 20, 4), (10000, 1, 0),
    (100000, 1, 0), (15000, 3, 0), (25000, 3, 0), (-15000, 3, 0), (1, 8, 8), (123456789, 64, 6),
]:
    rows.append(f"to_bcd;{units};{precision};{places};{pack(Decimal(units) / 10000, precision, places)}")

for text in ["0", "1", "-1", "12.34", "0.00005", "-0.00005", "0.00004999", "922337203685477.5807",
             "922337203685477.58075", "922337203685477.5808", "-922337203685477.5808",
             "-922337203685477.58085", "000123.4500", "99999999999999999999"]:
    q = Decimal(text).quantize(Decimal("0.0001"), rounding=ROUND_HALF_UP)
    units = int(q * 10000)
    rows.append(f"to_currency;{text};{units if INT64_MIN <= units <= INT64_MAX else 'overflow'}")

for text in ["0", "-0", "007", "1.500", "-0.0010", "123456789012345678901234567890.123456789",
             "+5", ".5", "5."]:
    rows.append(f"to_str;{text};{canonical(Decimal(text))}")

pairs = [("1", "1.0"), ("-1", "1"), ("0", "-0"), ("2", "10"), ("0.5", "0.25"), ("-0.5", "-0.25"),
         ("123.456", "123.4560001"), ("99", "100"), ("-100", "-99")]
for a, b in pairs:
    da, db = Decimal(a), Decimal(b)
    rows.append(f"compare;{a};{b};{(da > db) - (da < db)}")

for x in [0.1, 1.5, -2.25, 1e20, 1.5e-5, 123456.789, 0.30000000000000004, 5e-324 * 1e300, 1 / 3]:
    rows.append(f"from_double;{repr(x)};{canonical(Decimal(repr(x)))}")

print("\n".join(rows))
