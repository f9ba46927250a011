"""Reads a delimited file with Python's csv module and prints its cells for the export tests.

Usage: csv_cells.py <file> <delimiter code point> <python codec>
Output: one line per row; each cell as the hexadecimal of its UTF-8 bytes ("-" for an empty cell), cells separated
by one blank. A BOM is removed by the codec ("utf-8-sig", "utf-16", "utf-32") or must not be there.
"""
import csv
import sys

path, delimiter, codec = sys.argv[1], chr(int(sys.argv[2])), sys.argv[3]
with open(path, encoding=codec, newline="") as f:
    for row in csv.reader(f, delimiter=delimiter, quotechar='"', doublequote=True, strict=True):
        print(" ".join(cell.encode("utf-8").hex() if cell else "-" for cell in row))
