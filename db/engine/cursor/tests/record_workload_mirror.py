# Mirrors the record workload's log into sqlite3 and compares every index scan the log holds with sqlite3's order.
#
# Usage: python3 record_workload_mirror.py LOG
# The log is UTF-8 text, one item per line, fields separated by tabs, "\N" for a null value:
#   A <row>       a record the cursor appended, as it stored it (read back after the write)
#   M <row>       the record with that RecordID after a modify
#   D <RecordID>  the record with that RecordID was deleted
#   S <index> <checkpoint>   a scan of index position <index> with GetNextRecord follows, one "R <row>" per record
#   E             the scan ends
# where <row> is: RecordID, ID, Name, Qty, Price (a float text), Day (day number), Flag (0 or 1), Amount (in
# 1/10,000). Index 0 orders by ID, 1 by the upper-cased Name, 2 by Qty; equal keys by RecordID, nulls first.
# Prints one line per scan: "ok <checkpoint> <index> <rows>", or "differs <checkpoint> <index>: ..." with the first
# difference; a log line that sqlite3 refuses (a duplicate RecordID, ID or upper-cased Name) prints "refused ...".
import sqlite3
import sys

ORDERS = {
    "0": "id, recid",
    "1": "upper(name), recid",
    "2": "qty, recid",
}
COLUMNS = "recid, id, name, qty, price, day, flag, amount"
KINDS = (int, int, str, int, float, int, int, int)


def parse_row(fields):
    if len(fields) != len(KINDS):
        raise ValueError("a row of %d fields" % len(fields))
    return tuple(None if text == "\\N" else kind(text) for kind, text in zip(KINDS, fields))


def show(row):
    return "(" + ", ".join("null" if v is None else repr(v) for v in row) + ")"


def main():
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE t (recid INTEGER PRIMARY KEY, id INTEGER, name TEXT, qty INTEGER, price REAL, "
               "day INTEGER, flag INTEGER, amount INTEGER)")
    db.execute("CREATE UNIQUE INDEX t_id ON t (id)")
    db.execute("CREATE UNIQUE INDEX t_name ON t (upper(name))")
    scan = None  # (index, checkpoint, rows) while a scan is read.
    with open(sys.argv[1], encoding="utf-8", newline="\n") as log:
        for number, line in enumerate(log, 1):
            fields = line.rstrip("\n").split("\t")
            kind = fields[0]
            try:
                if kind == "A":
                    db.execute("INSERT INTO t (%s) VALUES (?, ?, ?, ?, ?, ?, ?, ?)" % COLUMNS, parse_row(fields[1:]))
                elif kind == "M":
                    row = parse_row(fields[1:])
                    changed = db.execute("UPDATE t SET id = ?, name = ?, qty = ?, price = ?, day = ?, flag = ?, "
                                         "amount = ? WHERE recid = ?", row[1:] + row[:1]).rowcount
                    if changed != 1:
                        print("refused line %d: no record with RecordID %d to modify" % (number, row[0]))
                elif kind == "D":
                    if db.execute("DELETE FROM t WHERE recid = ?", (int(fields[1]),)).rowcount != 1:
                        print("refused line %d: no record with RecordID %s to delete" % (number, fields[1]))
                elif kind == "S":
                    scan = (fields[1], fields[2], [])
                elif kind == "R":
                    scan[2].append(parse_row(fields[1:]))
                elif kind == "E":
                    compare(db, *scan)
                    scan = None
                else:
                    raise ValueError("unknown item " + kind)
            except sqlite3.IntegrityError as e:
                print("refused line %d: %s: %s" % (number, e, line.strip()))


def compare(db, index, checkpoint, rows):
    expected = db.execute("SELECT %s FROM t ORDER BY %s" % (COLUMNS, ORDERS[index])).fetchall()
    if rows == expected:
        print("ok %s %s %d" % (checkpoint, index, len(rows)))
        return
    for i, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            print("differs %s %s: row %d is %s, sqlite3 has %s" % (checkpoint, index, i + 1, show(got), show(want)))
            return
    print("differs %s %s: %d rows, sqlite3 has %d" % (checkpoint, index, len(rows), len(expected)))


if __name__ == "__main__":
    main()
