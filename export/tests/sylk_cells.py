"""A strict reader of SYLK files, for the export tests.

Usage: sylk_cells.py <file>
Reads the file as Windows-1252 and prints the sheet, one line per row from row 1 to the last: each cell as "s:"
(text) or "n:" (number) followed by the hexadecimal of its UTF-8 text, "-" where a row has no cell in a column,
cells separated by one blank. Anything that does not follow the layout below ends the script with status 1 and a
message on stderr.

Layout: records end in CR LF; the first is ID, the last E, nothing follows. A record's fields are separated by ";"
and ";;" stands for one ";" inside a field. A cell record is C;X<column>;Y<row>;K<value> (Y may be left out: the
row of the previous cell): a value in double quotes is a text, in which ESC, blank, ":" stands for a line break
(any other ESC is an error); an unquoted value is a number.
"""
import re
import sys


class SylkError(Exception):
    pass


def fields(record):
    out, field, i = [], [], 0
    while i < len(record):
        ch = record[i]
        if ch == ";":
            if record.startswith(";", i + 1):
                field.append(";")
                i += 2
                continue
            out.append("".join(field))
            field = []
        else:
            field.append(ch)
        i += 1
    out.append("".join(field))
    return out


def text_value(value):
    if len(value) < 2 or not value.endswith('"'):
        raise SylkError("text not closed: %r" % value)
    inner, out, i = value[1:-1], [], 0
    while i < len(inner):
        if inner[i] == "\x1b":
            if inner[i + 1:i + 3] != " :":
                raise SylkError("unknown escape in %r" % value)
            out.append("\n")
            i += 3
        else:
            out.append(inner[i])
            i += 1
    return "s:" + "".join(out).encode("utf-8").hex()


def number_value(value):
    if not re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", value):
        raise SylkError("not a number: %r" % value)
    return "n:" + value.encode("utf-8").hex()


def sheet(text):
    if not text.endswith("\r\n"):
        raise SylkError("last record without CR LF")
    records = text[:-2].split("\r\n")
    if not records[0].startswith("ID;"):
        raise SylkError("file does not begin with ID")
    if records[-1] != "E":
        raise SylkError("file does not end with E")
    cells, y = {}, None
    for record in records[1:-1]:
        if "\r" in record or "\n" in record:
            raise SylkError("bare line break in %r" % record)
        parts = fields(record)
        if parts[0] != "C":
            raise SylkError("unknown record %r" % record)
        x, value = None, None
        for part in parts[1:]:
            if re.fullmatch(r"X\d+", part):
                x = int(part[1:])
            elif re.fullmatch(r"Y\d+", part):
                y = int(part[1:])
            elif part.startswith("K"):
                value = part[1:]
            else:
                raise SylkError("unknown field %r in %r" % (part, record))
        if x is None or y is None or value is None or (x, y) in cells:
            raise SylkError("incomplete or repeated cell %r" % record)
        cells[(x, y)] = text_value(value) if value.startswith('"') else number_value(value)
    width = max((x for x, _ in cells), default=0)
    height = max((y for _, y in cells), default=0)
    return [[cells.get((x, y), "-") for x in range(1, width + 1)] for y in range(1, height + 1)]


def main():
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("cp1252")
    try:
        rows = sheet(text)
    except SylkError as e:
        sys.exit("SYLK: %s" % e)
    for row in rows:
        print(" ".join(row))


main()
