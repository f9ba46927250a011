#!/usr/bin/env python3
"""The reference runner of the executing differential test: it generates one-table statements of the executed
subset (sql_subset.md, "Executed statements"), runs their translations in Python's sqlite3 and writes a
sqllogictest-format file (.test) whose expected results are sqlite's. Our runner (tools/sqllogic) then executes
the file against our engine, so both engines must agree on every result.

Usage:
  sql_reference.py [--seed N] [--queries N] [--rows N] --output FILE
  sql_reference.py [--seed N] --changes N [--rows N] --output FILE
  sql_reference.py [--seed N] --joins N | --join-groups N --output FILE

The file creates two tables with the same columns and the same rows: p (no index at all) and x (a primary key and
an index on every compared column). Every generated query runs once over each, with the same expected result.
Rows are inserted with INSERT ... VALUES, most at the start and some between the queries. The same seed and
counts give the same file.

Values are written as the runner formats them: I an integer (a float cut toward zero, a boolean 1 or 0), R three
decimals, T the text (a date yyyy-mm-dd); NULL as "NULL". Results of more than HASH_THRESHOLD values are given
as "<n> values hashing to <md5>" (each value followed by a line feed).

With --changes N it writes the data-change file instead: N seeded steps, each one INSERT VALUES, INSERT ...
SELECT, UPDATE or DELETE of the executed subset run on p and on x alike, followed by a query of each whole table
(rowsort, hashed) that must give sqlite's rows. A third table q (indexed, filled once, never changed) is a
second source of INSERT ... SELECT. Steps run in sqlite inside a savepoint first; one that would leave the
agreed bounds (values, row count, floats of eighths) is taken back and another is drawn, so every step of the
file stays inside the subset.
"""

import argparse
import hashlib
import random
import sqlite3
import statistics
import sys

INT, FLOAT, STR, BOOL, DATE = "int", "float", "str", "bool", "date"

HASH_THRESHOLD = 24

# The columns: (name, kind, sql type, may hold NULL). Only n and t hold NULLs; predicates never read them except
# through IS [NOT] NULL, since comparisons with NULL follow two-valued rules here (sql_subset.md).
COLUMNS = [
    ("k", INT, "INTEGER", False),
    ("i", INT, "INTEGER", False),
    ("f", FLOAT, "FLOAT", False),
    ("s", STR, "VARCHAR(12)", False),
    ("b", BOOL, "BOOLEAN", False),
    ("d", DATE, "DATE", False),
    ("n", INT, "INTEGER", True),
    ("t", STR, "VARCHAR(8)", True),
]
KIND = {name: kind for name, kind, _, _ in COLUMNS}
NULLABLE = {name for name, _, _, nullable in COLUMNS if nullable}
INDEXES = ["i", "s", "d", "f", "b", "i, s"]

WORDS = ["ab", "Ab", "abc", "x", "Kiel", "zz", "Mayer", "b_1", "Ulm"]
DATES = ["1999-12-31", "2000-01-01", "2000-02-29", "2023-06-15", "2024-01-05", "2024-01-06", "2024-12-24",
         "2026-03-01", "2026-12-13", "2031-07-04"]
LIKE_PATTERNS = ["a%", "%b", "_b%", "K%l", "%", "x_", "%a%", "M%r"]
LETTER = {INT: "I", BOOL: "I", FLOAT: "R", STR: "T", DATE: "T"}


def create_statements():
    columns = ", ".join("%s %s%s" % (name, sql_type, "" if nullable else " NOT NULL")
                        for name, _, sql_type, nullable in COLUMNS)
    statements = ["CREATE TABLE p (%s)" % columns, "CREATE TABLE x (%s, PRIMARY KEY (k))" % columns]
    statements += ["CREATE INDEX x_%d ON x (%s)" % (n, cols) for n, cols in enumerate(INDEXES)]
    return statements


# ----------------------------------------------------------------------------------------------------------------
# Expressions: (ours, sqlite's, kind, nullable). Both texts are built side by side; they differ only where the
# translation table of sql_subset.md says.

def same(text, kind, nullable=False):
    return (text, text, kind, nullable)


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.next_key = 1

    def chance(self, p):
        return self.r.random() < p

    # --- values ---

    def date_text(self):
        return self.r.choice(DATES)

    def literal(self, kind):
        if kind == INT:
            return same(str(self.r.randint(-100, 100)), INT)
        if kind == FLOAT:
            return same(repr(self.r.choice([0.5, 1.25, 2.0, -3.5, 10.75])), FLOAT)
        if kind == STR:
            return same("'%s'" % self.r.choice(WORDS), STR)
        if kind == DATE:
            return same("'%s'" % self.date_text(), DATE)
        value = self.chance(0.5)
        return ("TRUE" if value else "FALSE", "1" if value else "0", BOOL, False)

    def row_values(self):
        key = self.next_key
        self.next_key += 1
        values = [str(key), str(self.r.randint(-60, 60)), repr(self.r.randint(-200, 200) / 4),
                  "'%s'" % self.r.choice(WORDS), None, "'%s'" % self.date_text(),
                  "NULL" if self.chance(0.3) else str(self.r.randint(-9, 9)),
                  "NULL" if self.chance(0.3) else "'%s'" % self.r.choice(WORDS)]
        flag = self.chance(0.5)
        ours = list(values)
        ours[4], values[4] = ("TRUE" if flag else "FALSE"), ("1" if flag else "0")
        return ours, values

    def insert(self, table):
        ours, lite = self.row_values()
        names = [name for name, _, _, _ in COLUMNS]
        if self.chance(0.5):
            head = "INSERT INTO %s " % table  # Without a column list: the visible columns in order.
        else:
            head = "INSERT INTO %s (%s) " % (table, ", ".join(names))
        return head + "VALUES (%s)" % ", ".join(ours), head + "VALUES (%s)" % ", ".join(lite)

    # --- expressions over the table's columns ---

    def pick_column(self, kind, nullable_ok):
        names = [n for n, k, _, nullable in COLUMNS if k == kind and (nullable_ok or not nullable)]
        if not names:
            return None
        name = self.r.choice(names)
        return same(name, kind, name in NULLABLE)

    def expr(self, kind, depth=0, nullable_ok=False):
        """An expression of kind. NULL-able operands only where nullable_ok (select lists: arithmetic and
        COALESCE), never under a function whose NULL rule is not agreed."""
        column = self.pick_column(kind, nullable_ok)
        if kind in (DATE, BOOL) or depth >= 2 or self.chance(0.45):
            if column is not None and self.chance(0.75):
                return column
            return self.literal(kind)
        if kind == INT:
            pick = self.r.randrange(5)
            if pick <= 1:
                op = self.r.choice("+-*")
                x, y = self.expr(INT, depth + 1, nullable_ok), self.expr(INT, depth + 1, nullable_ok)
                return ("(%s %s %s)" % (x[0], op, y[0]), "(%s %s %s)" % (x[1], op, y[1]), INT, x[3] or y[3])
            if pick == 2:
                x = self.expr(INT, depth + 1)
                return ("ABS(%s)" % x[0], "ABS(%s)" % x[1], INT, False)
            if pick == 3:
                x = self.expr(STR, depth + 1)
                return ("LENGTH(%s)" % x[0], "LENGTH(%s)" % x[1], INT, False)
            x = self.pick_column(INT, True)
            y = self.literal(INT)
            return ("COALESCE(%s, %s)" % (x[0], y[0]), "COALESCE(%s, %s)" % (x[1], y[1]), INT, False)
        if kind == STR:
            pick = self.r.randrange(3)
            if pick == 0:
                x = self.expr(STR, depth + 1)
                name = self.r.choice(["UPPER", "LOWER"])
                return ("%s(%s)" % (name, x[0]), "%s(%s)" % (name, x[1]), STR, False)
            if pick == 1:
                x, y = self.expr(STR, depth + 1), self.expr(STR, depth + 1)
                return ("(%s || %s)" % (x[0], y[0]), "(%s || %s)" % (x[1], y[1]), STR, False)
            x, y = self.pick_column(STR, True), self.literal(STR)
            return ("COALESCE(%s, %s)" % (x[0], y[0]), "COALESCE(%s, %s)" % (x[1], y[1]), STR, False)
        pick = self.r.randrange(3)
        if pick == 0:  # 7/2 is 3.5 here; sqlite divides integers as integers.
            x = self.expr(INT, depth + 1, nullable_ok)
            y = self.r.choice(["1", "2", "4", "8"])
            return ("(%s / %s)" % (x[0], y), "(CAST(%s AS REAL) / %s)" % (x[1], y), FLOAT, x[3])
        if pick == 1:
            x = self.expr(INT, depth + 1, nullable_ok)
            return ("CAST(%s AS FLOAT)" % x[0], "CAST(%s AS REAL)" % x[1], FLOAT, x[3])
        op = self.r.choice("+-*")
        x, y = self.expr(FLOAT, depth + 1, nullable_ok), self.expr(FLOAT, depth + 1, nullable_ok)
        return ("(%s %s %s)" % (x[0], op, y[0]), "(%s %s %s)" % (x[1], op, y[1]), FLOAT, x[3] or y[3])

    # --- predicates, over NULL-free values only (two-valued logic here) ---

    def predicate(self, depth=0):
        pick = self.r.randrange(12)
        if depth < 2 and pick <= 1:
            op = self.r.choice(["AND", "OR"])
            x, y = self.predicate(depth + 1), self.predicate(depth + 1)
            return "(%s %s %s)" % (x[0], op, y[0]), "(%s %s %s)" % (x[1], op, y[1])
        if depth < 2 and pick == 2:
            x = self.predicate(depth + 1)
            return "NOT (%s)" % x[0], "NOT (%s)" % x[1]
        if pick == 3:
            name = self.r.choice(sorted(NULLABLE))
            text = "%s IS %sNULL" % (name, "NOT " if self.chance(0.5) else "")
            return text, text
        if pick == 4:
            kind = self.r.choice([INT, FLOAT, DATE])
            x = self.expr(kind, 1) if kind != DATE else self.pick_column(DATE, False)
            lo, hi = sorted([self.literal(kind), self.literal(kind)], key=lambda v: sort_key(v[1], kind))
            return ("%s BETWEEN %s AND %s" % (x[0], lo[0], hi[0]), "%s BETWEEN %s AND %s" % (x[1], lo[1], hi[1]))
        if pick == 5:
            kind = self.r.choice([INT, STR, DATE])
            x = self.expr(kind, 1) if kind != DATE else self.pick_column(DATE, False)
            items = [self.literal(kind) for _ in range(self.r.randint(1, 4))]
            return ("%s IN (%s)" % (x[0], ", ".join(v[0] for v in items)),
                    "%s IN (%s)" % (x[1], ", ".join(v[1] for v in items)))
        if pick == 6:
            name = self.r.choice(["s", "UPPER(s)"])
            text = "%s LIKE '%s'" % (name, self.r.choice(LIKE_PATTERNS))
            return text, text
        if pick == 7:
            value = self.chance(0.5)
            return ("b = %s" % ("TRUE" if value else "FALSE"), "b = %d" % value)
        kind = self.r.choice([INT, INT, FLOAT, STR, DATE])
        if kind == DATE:  # A date literal is compared with the date column, never with another literal.
            x, y = self.pick_column(DATE, False), self.literal(DATE)
        else:
            x = self.expr(kind, 1)
            y = self.expr(kind, 1) if self.chance(0.3) else self.literal(kind)
        op = self.r.choice(["=", "<", ">", "<=", ">=", "<>"])
        return "%s %s %s" % (x[0], op, y[0]), "%s %s %s" % (x[1], op, y[1])

    # --- queries ---

    def query(self):
        """(ours with {table}, sqlite's with {table}, type letters, sorted by a unique key)."""
        if self.chance(0.1):
            items = [same(name, kind, name in NULLABLE) for name, kind, _, _ in COLUMNS]
            select_list = ("*", "*")
        else:
            items = []
            for _ in range(self.r.randint(1, 4)):
                kind = self.r.choice([INT, INT, FLOAT, STR, STR, DATE, BOOL])
                items.append(self.expr(kind, 0, nullable_ok=True))
            select_list = (", ".join(x[0] for x in items), ", ".join(x[1] for x in items))
        ours = "SELECT %s FROM {table}" % select_list[0]
        lite = "SELECT %s FROM {table}" % select_list[1]
        if self.chance(0.75):
            where = self.predicate()
            ours += " WHERE " + where[0]
            lite += " WHERE " + where[1]
        ordered = False
        if self.chance(0.35):
            if select_list[0] != "*" and not any(x[0] == "k" for x in items):
                # ORDER BY names a column of the result here, so k joins the select list.
                items.insert(0, same("k", INT))
                select_list = (", ".join(x[0] for x in items), ", ".join(x[1] for x in items))
                ours = "SELECT %s FROM {table}%s" % (select_list[0], ours[ours.index(" FROM {table}") + 13:])
                lite = "SELECT %s FROM {table}%s" % (select_list[1], lite[lite.index(" FROM {table}") + 13:])
            direction = " DESC" if self.chance(0.4) else ""
            ours += " ORDER BY k" + direction
            lite += " ORDER BY k" + direction
            ordered = True
            if self.chance(0.5):
                top = self.r.randint(1, 8)
                ours += " TOP %d" % top
                lite += " LIMIT %d" % top
        elif self.chance(0.2):
            number = self.r.randint(1, len(items))
            ours += " ORDER BY %d" % number
            lite += " ORDER BY %d" % number
        return ours, lite, "".join(LETTER[x[2]] for x in items), ordered


def sort_key(text, kind):
    if kind == DATE:
        return text
    return float(text)


# ----------------------------------------------------------------------------------------------------------------
# Formatting sqlite's values as the runner formats ours.

def format_value(value, letter):
    if value is None:
        return "NULL"
    if letter == "I":
        return str(int(value))
    if letter == "R":
        return "%.3f" % float(value)
    text = str(value)
    if text == "":
        return "(empty)"
    return "".join(c if " " <= c <= "~" else "@" for c in text)


def result_lines(rows, types, ordered):
    values = [format_value(v, types[i]) for row in rows for i, v in enumerate(row)]
    if not ordered:
        width = len(types)
        grouped = sorted(values[i:i + width] for i in range(0, len(values), width))
        values = [v for row in grouped for v in row]
    if len(values) > HASH_THRESHOLD:
        digest = hashlib.md5("".join(v + "\n" for v in values).encode("utf-8")).hexdigest()
        return ["%d values hashing to %s" % (len(values), digest)]
    return values


# ----------------------------------------------------------------------------------------------------------------
# Data changes: steps of INSERT VALUES, INSERT ... SELECT, UPDATE and DELETE on p and x alike.

SOURCE = "q"            # Filled once, never changed: the second source of INSERT ... SELECT.
SOURCE_ROWS = 60
MIN_ROWS, MAX_ROWS = 20, 120  # Below MIN_ROWS a step inserts more often; no step leaves more than MAX_ROWS.
VALUE_BOUND = 10000     # |k|, |i|, |n| and |f| stay below it, so a product of two values fits in 32 bits.
KEY_SPAN = 40           # INSERT ... SELECT copies the keys lo..lo+KEY_SPAN (at most) to a free run of keys.
ROW_TYPES = "".join(LETTER[kind] for _, kind, _, _ in COLUMNS)
BOUNDS_QUERY = ("SELECT COUNT(*), MIN(k), MAX(k), MAX(ABS(i)), MAX(ABS(COALESCE(n, 0))), MAX(ABS(f)), "
                "SUM(f * 8 <> CAST(f * 8 AS INTEGER)) FROM {table}")


class ChangeGenerator(Generator):
    """Writes data-change statements as (ours, sqlite's) with {table} for the changed table."""

    def commit_clause(self):
        """Our COMMIT INTERVAL: when the rows are committed, never which rows change (sqlite has none)."""
        return " COMMIT INTERVAL %d" % self.r.randint(1, 5) if self.chance(0.2) else ""

    def assigned(self, name, null_ok=True):
        """A value for column name: an expression over NULL-free columns (or, when null_ok, NULL itself for n and
        t), a text of at most five letters (the shortest text column holds eight), an integer column only
        integers."""
        kind = KIND[name]
        if null_ok and name in NULLABLE and self.chance(0.1):
            return "NULL", "NULL"
        if kind == STR:
            word = "'%s'" % self.r.choice(WORDS)
            pick = self.r.randrange(5)
            if pick == 0:
                return word, word
            if pick == 1:
                return "s", "s"
            if pick == 2:
                text = "%s(s)" % self.r.choice(["UPPER", "LOWER"])
                return text, text
            text = "COALESCE(t, %s)" % word
            if pick == 4:
                text = "%s(%s)" % (self.r.choice(["UPPER", "LOWER"]), text)
            return text, text
        if kind in (BOOL, DATE):
            return self.literal(kind)[:2]
        return self.expr(kind, 1)[:2]

    def where(self, always=False):
        if always or self.chance(0.9):
            ours, lite = self.predicate()
            return " WHERE " + ours, " WHERE " + lite
        return "", ""

    def update(self, moved=None):
        """UPDATE {table}; moved (lo, hi, offset) moves the keys lo..hi by offset to a run of free keys, so that no
        order of the walk meets a key that is still taken."""
        names = self.r.sample([name for name in KIND if name != "k"], self.r.randint(0 if moved else 1, 2))
        pairs = [(name, self.assigned(name)) for name in names]
        where = self.where()
        if moved is not None:
            lo, hi, offset = moved
            text = "k + %d" % offset if offset >= 0 else "k - %d" % -offset
            pairs.insert(self.r.randrange(len(pairs) + 1), ("k", (text, text)))
            extra = self.predicate() if self.chance(0.5) else None
            where = tuple(" WHERE k BETWEEN %d AND %d" % (lo, hi) + (" AND (%s)" % e if extra else "")
                          for e in (extra or (None, None)))
        commit = self.commit_clause()
        ours = "UPDATE {table} SET %s%s%s" % (", ".join("%s = %s" % (n, v[0]) for n, v in pairs), where[0], commit)
        lite = "UPDATE {table} SET %s%s" % (", ".join("%s = %s" % (n, v[1]) for n, v in pairs), where[1])
        return ours, lite

    def shift_indexed(self):
        """UPDATE {table} SET i = i + c WHERE i BETWEEN lo AND hi: rows moved ahead of (or behind) the walk of x's
        index on i, each of which must change once."""
        lo = self.r.randint(-60, 60)
        hi = lo + self.r.randint(0, 40)
        shift = self.r.choice([-1, 1]) * self.r.randint(1, 20)
        ours = "UPDATE {table} SET i = i %s %d WHERE i BETWEEN %d AND %d" % ("+-"[shift < 0], abs(shift), lo, hi)
        return ours + self.commit_clause(), ours

    def delete(self):
        where = self.where()
        return "DELETE FROM {table}%s%s" % (where[0], self.commit_clause()), "DELETE FROM {table}%s" % where[1]

    def insert_values(self, key):
        self.next_key = key
        ours, lite = self.insert("{table}")
        return ours + self.commit_clause(), lite

    def insert_select(self, source, lo, hi, offset):
        """INSERT INTO {table} SELECT of the source's rows with keys lo..hi, their keys moved by offset."""
        items = []
        for name in KIND:
            if name == "k":
                text = "k + %d" % offset if offset >= 0 else "k - %d" % -offset
                items.append((text, text))
            elif KIND[name] == DATE or self.chance(0.6):  # A text constant is a date only as a value of its own.
                items.append((name, name))
            else:  # A bare NULL is no column of a select list here.
                items.append(self.assigned(name, null_ok=False))
        where = ("k BETWEEN %d AND %d" % (lo, hi),) * 2
        if self.chance(0.6):
            extra = self.predicate()
            where = tuple("%s AND (%s)" % (w, e) for w, e in zip(where, extra))
        head = "INSERT INTO {table} "
        if self.chance(0.5):
            head += "(%s) " % ", ".join(KIND)
        ours = head + "SELECT %s FROM %s WHERE %s%s" % (", ".join(i[0] for i in items), source, where[0],
                                                        self.commit_clause())
        lite = head + "SELECT %s FROM %s WHERE %s" % (", ".join(i[1] for i in items), source, where[1])
        return ours, lite


def free_run(r, keys, length):
    """The first key of length free keys in a row, searched from a random start (keys stay small)."""
    start = r.randint(1, 3000)
    while any(key in keys for key in range(start, start + length)):
        start += 1
    return start


def change_step(g, db, count):
    """One step's (ours, sqlite's), its kind drawn by the tables' row count."""
    keys = {row[0] for row in db.execute("SELECT k FROM p")}
    pick = g.r.random()
    if count < MIN_ROWS:
        kind = "values" if pick < 0.4 else "select" if pick < 0.8 else "update"
    elif count > MAX_ROWS * 4 // 5:
        kind = "delete" if pick < 0.4 else "update" if pick < 0.9 else "values"
    else:
        kind = "values" if pick < 0.15 else "select" if pick < 0.3 else "update" if pick < 0.8 else "delete"
    if kind == "values":
        return g.insert_values(free_run(g.r, keys, 1))
    if kind == "select":
        own = keys and g.chance(0.6)
        source_keys = sorted(keys) if own else list(range(1, SOURCE_ROWS + 1))
        lo = g.r.choice(source_keys)
        hi = lo + g.r.randint(0, KEY_SPAN)
        offset = free_run(g.r, keys, hi - lo + 1) - lo
        return g.insert_select("{table}" if own else SOURCE, lo, hi, offset)
    if kind == "update":
        if g.chance(0.15):
            return g.shift_indexed()
        if not keys or g.chance(0.7):
            return g.update()
        lo = g.r.choice(sorted(keys))
        hi = lo + g.r.randint(0, KEY_SPAN)
        return g.update((lo, hi, free_run(g.r, keys, hi - lo + 1) - lo))
    return g.delete()


def within_bounds(db, table):
    count, low, high, i, n, f, fractions = db.execute(BOUNDS_QUERY.format(table=table)).fetchone()
    if count == 0:
        return True
    return (count <= MAX_ROWS and low >= 1 and high < VALUE_BOUND and i < VALUE_BOUND and n < VALUE_BOUND and
            f < VALUE_BOUND and fractions == 0)


def write_changes_file(seed, steps, rows):
    g = ChangeGenerator(seed)
    db = sqlite3.connect(":memory:", isolation_level=None)
    db.execute("PRAGMA case_sensitive_like=ON")
    out = ["# Generated by sql_reference.py --changes (seed %d): every expected result is sqlite's." % seed,
           "# Each step changes p (no index) and x (a primary key and an index on every compared column) alike",
           "# and then reads both whole tables; q is a source of INSERT ... SELECT that never changes.",
           "", "hash-threshold %d" % HASH_THRESHOLD, ""]

    def statement(ours, lite):
        try:
            db.execute(lite)
        except sqlite3.Error as e:
            raise SystemExit("sqlite rejects %s: %s" % (lite, e))
        out.extend(["statement ok", ours, ""])

    def whole_tables():
        results = None
        for table in ("p", "x"):
            lines = result_lines(db.execute("SELECT * FROM %s" % table).fetchall(), ROW_TYPES, False)
            assert results is None or lines == results, "p and x disagree in sqlite"
            results = lines
            out.extend(["query %s rowsort" % ROW_TYPES, "SELECT * FROM %s" % table, "----"] + lines + [""])

    create = create_statements()
    create.append(create[1].replace("TABLE x", "TABLE " + SOURCE))
    create.append("CREATE INDEX %s_i ON %s (i)" % (SOURCE, SOURCE))
    for text in create:
        statement(text, text)
    for _ in range(SOURCE_ROWS):
        ours, lite = g.insert(SOURCE)
        statement(ours, lite)
    g.next_key = 1
    for _ in range(rows):
        ours, lite = g.insert("{table}")
        for table in ("p", "x"):
            statement(ours.format(table=table), lite.format(table=table))
    whole_tables()
    for _ in range(steps):
        count = db.execute("SELECT COUNT(*) FROM p").fetchone()[0]
        for attempt in range(100):
            ours, lite = change_step(g, db, count)
            db.execute("SAVEPOINT step")
            try:
                db.execute(lite.format(table="p"))
            except sqlite3.Error as e:
                raise SystemExit("sqlite rejects %s: %s" % (lite.format(table="p"), e))
            kept = within_bounds(db, "p")
            db.execute("ROLLBACK TO step")
            db.execute("RELEASE step")
            if kept:
                break
        else:
            raise SystemExit("no step within the bounds after 100 attempts")
        for table in ("p", "x"):
            statement(ours.format(table=table), lite.format(table=table))
        whole_tables()
    return "\n".join(out)


# ----------------------------------------------------------------------------------------------------------------

def write_file(seed, queries, rows):
    g = Generator(seed)
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like=ON")
    out = ["# Generated by sql_reference.py (seed %d): every expected result is sqlite's." % seed,
           "# p has no index, x a primary key and an index on every compared column; each query runs over both.",
           "", "hash-threshold %d" % HASH_THRESHOLD, ""]

    def statement(ours, lite):
        db.execute(lite)
        out.extend(["statement ok", ours, ""])

    def insert_row():
        ours, lite = g.insert("{table}")
        for table in ("p", "x"):
            statement(ours.format(table=table), lite.format(table=table))

    for text in create_statements():
        statement(text, text)
    for _ in range(rows):
        insert_row()
    for n in range(queries):
        if n and n % 50 == 0:
            for _ in range(3):
                insert_row()
        ours, lite, types, ordered = g.query()
        results = None
        for table in ("p", "x"):
            sql = lite.format(table=table)
            try:
                found = db.execute(sql).fetchall()
            except sqlite3.Error as e:
                raise SystemExit("sqlite rejects %s: %s" % (sql, e))
            lines = result_lines(found, types, ordered)
            assert results is None or lines == results, "p and x disagree in sqlite: " + sql
            results = lines
            out.extend(["query %s %s" % (types, "nosort" if ordered else "rowsort"), ours.format(table=table),
                        "----"] + lines + [""])
    return "\n".join(out)


# ----------------------------------------------------------------------------------------------------------------
# Joins: SELECTs over several tables, each run over the tables without indexes, with indexes on the join columns
# and over a mix of both, and again with NOJOINOPTIMIZE, NOWHEREJOINS and JOINOPTIMIZECOSTS (the same rows).

JOIN_TABLES = [3, 4, 6, 8, 11, 16]   # Rows of the tables 1..6 of each set at the start.
JOIN_COLUMNS = [("id", INT, "INTEGER", False), ("a", INT, "INTEGER", False), ("b", INT, "INTEGER", False),
                ("c", INT, "INTEGER", False), ("f", FLOAT, "FLOAT", False), ("s", STR, "VARCHAR(8)", False),
                ("n", INT, "INTEGER", True)]
JOIN_KIND = {name: kind for name, kind, _, _ in JOIN_COLUMNS}
JOIN_KEYS = ["id", "a", "b"]           # The join columns: NULL-free integers (NULL joins NULL here, not in sqlite).
JOIN_KEY_PAIRS = [("a", "a"), ("a", "a"), ("b", "b"), ("id", "id"), ("a", "b"), ("b", "id"), ("id", "a")]
JOIN_RESULT_BOUND = 1500               # Rows of one query at most (in sqlite, before drawing another).
JOIN_SKELETON_BOUND = 3000             # Rows of the same joins without any filter.
JOIN_CARTESIAN_BOUND = 4000            # NOWHEREJOINS only where the tables linked without ON stay this small.
JOIN_WIDE_EVERY = 60                   # Every so many queries one joins 20 to 64 tables (sqlite's limit).
JOIN_WIDE_MAX = 64


def join_schema(prefix, indexed):
    statements = []
    for number in range(1, len(JOIN_TABLES) + 1):
        name = "%s%d" % (prefix, number)
        columns = ", ".join("%s %s%s" % (c, t, "" if nullable else " NOT NULL") for c, _, t, nullable in JOIN_COLUMNS)
        if indexed:
            statements.append("CREATE TABLE %s (%s, PRIMARY KEY (id))" % (name, columns))
            statements += ["CREATE INDEX %s_%s ON %s (%s)" % (name, key, name, key) for key in ("a", "b")]
        else:
            statements.append("CREATE TABLE %s (%s)" % (name, columns))
    return statements


class Alias:
    """One entry of the FROM clause: correlation name, table number, and how it is joined."""

    def __init__(self, name, table):
        self.name = name
        self.table = table
        self.padded = False      # May be NULL-padded: an outer join's target, or below one.
        self.joined_by_on = False


class JoinGenerator:
    """Writes join queries as (ours, sqlite's) with {tN} for the table of alias N and {options} for our trailing
    words (sqlite has none)."""

    def __init__(self, seed, right_join_native):
        self.r = random.Random(seed)
        self.right_join_native = right_join_native
        self.next_id = {n: rows + 1 for n, rows in enumerate(JOIN_TABLES, 1)}

    def chance(self, p):
        return self.r.random() < p

    # --- rows ---

    def row(self, key):
        values = [str(key), str(self.r.randint(0, 3)), str(self.r.randint(0, 5)), str(self.r.randint(-20, 20)),
                  repr(self.r.randint(-40, 40) / 4), "'%s'" % self.r.choice(WORDS),
                  "NULL" if self.chance(0.3) else str(self.r.randint(-9, 9))]
        return "VALUES (%s)" % ", ".join(values)

    # --- references ---

    def ref(self, alias, column):
        name = alias.name.upper() if self.chance(0.1) else alias.name  # Correlation names ignore ASCII case.
        return "%s.%s" % (name, column)

    def literal(self, kind):
        if kind == INT:
            return str(self.r.randint(-5, 20))
        if kind == FLOAT:
            return repr(self.r.choice([-3.5, -1.25, 0.5, 2.0, 4.75]))
        return "'%s'" % self.r.choice(WORDS)

    def atom(self, alias, others):
        """A condition on alias (others: aliases that may appear beside it). On a padded alias only =, IS [NOT]
        NULL, <, > and BETWEEN over numbers: a padded NULL passes <> and NOT here and reads as an empty text in
        text orderings."""
        pick = self.r.randrange(10)
        if pick == 0:
            column = self.r.choice(["n", "n", "id"] if alias.padded else ["n"])
            return "%s IS %sNULL" % (self.ref(alias, column), "NOT " if self.chance(0.5) else "")
        if pick == 1:
            column = self.r.choice(["c", "f", "b"])
            kind = JOIN_KIND[column]
            lo, hi = sorted([self.literal(kind), self.literal(kind)], key=float)
            return "%s BETWEEN %s AND %s" % (self.ref(alias, column), lo, hi)
        if pick == 2:
            return "%s = '%s'" % (self.ref(alias, "s"), self.r.choice(WORDS))
        if alias.padded:
            column = self.r.choice(["a", "b", "c", "f", "id"])
            op = self.r.choice(["=", "<", ">"])
            return "%s %s %s" % (self.ref(alias, column), op, self.literal(JOIN_KIND[column]))
        if pick == 3:
            return "%s LIKE '%s'" % (self.ref(alias, "s"), self.r.choice(LIKE_PATTERNS))
        if pick == 4:
            items = sorted({self.r.randint(-5, 10) for _ in range(self.r.randint(1, 4))})
            return "%s IN (%s)" % (self.ref(alias, self.r.choice(["a", "b", "c"])), ", ".join(map(str, items)))
        if pick == 5:
            return "NOT (%s)" % self.atom(alias, others)
        if pick == 6:  # Two columns of one table, or a comparison with another table's expression.
            other = self.r.choice([a for a in others if not a.padded] or [alias])
            op = self.r.choice(["=", "<", ">", "<=", ">=", "<>"])
            right = self.ref(other, self.r.choice(["a", "b", "c"]))
            if other is not alias and self.chance(0.5):
                right = "%s + %d" % (right, self.r.randint(1, 3))
            return "%s %s %s" % (self.ref(alias, self.r.choice(["a", "b", "c"])), op, right)
        column = self.r.choice(["a", "b", "c", "f", "c"])
        op = self.r.choice(["=", "<", ">", "<=", ">=", "<>"])
        return "%s %s %s" % (self.ref(alias, column), op, self.literal(JOIN_KIND[column]))

    def condition(self, aliases, depth=0):
        """A condition over some of aliases: atoms combined with AND and OR (NOT only inside atoms)."""
        if depth < 2 and self.chance(0.25):
            op = self.r.choice(["AND", "OR"])
            return "(%s %s %s)" % (self.condition(aliases, depth + 1), op, self.condition(aliases, depth + 1))
        alias = self.r.choice(aliases)
        return self.atom(alias, aliases)

    def equality(self, source, target, pairs=JOIN_KEY_PAIRS):
        left, right = self.r.choice(pairs)
        if self.chance(0.5):
            return "%s = %s" % (self.ref(source, left), self.ref(target, right))
        return "%s = %s" % (self.ref(target, right), self.ref(source, left))

    # --- queries ---

    def query(self, count, wide=False):
        """A join of count aliases: (ours, sqlite's, type letters, aliases, cartesian) where cartesian is the
        product of the rows of the tables not joined by ON (what NOWHEREJOINS may read)."""
        aliases = [Alias("c%d" % n, self.r.randrange(1, len(JOIN_TABLES) + 1)) for n in range(1, count + 1)]
        style = self.r.choice(["comma", "join", "mixed"])
        pairs = JOIN_KEY_PAIRS if not wide else [("id", "id")] * 8 + [("a", "a"), ("b", "id")]
        right_ok = not wide and self.chance(0.15)
        ours_from, lite_from = [self.table_text(aliases[0])], None
        where_joins = []
        right = None   # (ours text of the first part, index) of a RIGHT join
        pieces = []    # (separator, alias, on) in order; separator "," or a join keyword
        for i in range(1, count):
            target = aliases[i]
            earlier = aliases[:i]
            by_on = style == "join" or (style == "mixed" and self.chance(0.6))
            if not by_on:
                parent = self.r.choice([a for a in earlier if not a.padded])
                where_joins.append(self.equality(parent, target, pairs))
                pieces.append((",", target, None))
                continue
            target.joined_by_on = True
            everything_inner = all(p[0] in ("JOIN", "INNER JOIN") for p in pieces)
            if right_ok and everything_inner and (i == 1 or self.right_join_native) and self.chance(0.5):
                # The earlier tables become the padded side: the ON holds the source's conditions.
                right_ok = False
                parent = self.r.choice(earlier[-2:])
                on = self.equality(parent, target, pairs)
                if self.chance(0.4):
                    parent.padded = True
                    on += " AND " + self.atom(parent, [parent])
                for a in earlier:
                    a.padded = True
                word = self.r.choice(["RIGHT JOIN", "RIGHT OUTER JOIN"])
                pieces.append((word, target, on))
                continue
            parent = self.r.choice(earlier[-3:] if self.chance(0.6) else earlier)
            if parent.padded or self.chance(0.35):
                word = self.r.choice(["LEFT JOIN", "LEFT OUTER JOIN"])
                target.padded = True
            else:
                word = self.r.choice(["JOIN", "INNER JOIN"])
            on = self.equality(parent, target, pairs)
            if self.chance(0.15):
                on += " AND " + self.equality(parent, target, pairs)
            if self.chance(0.35):
                on += " AND " + self.atom(target, [target])
            pieces.append((word, target, on))
        ours, lite = self.from_texts(aliases, pieces)
        # WHERE: the join equalities of the comma entries, filters, and sometimes a further comparison between
        # two tables (a join or a scan expression, as the placement rules decide).
        terms = list(where_joins)
        if self.chance(0.6):
            terms.append(self.condition(aliases))
        if self.chance(0.3):
            terms.append(self.condition(aliases))
        inner = [a for a in aliases if not a.padded]
        if len(inner) >= 2 and self.chance(0.25):
            first, second = self.r.sample(inner, 2)
            extra = self.equality(first, second)
            if count <= 3:
                terms.insert(self.r.randrange(len(terms) + 1), extra)
            else:
                terms.append(extra)
        where = ""
        if terms:
            where = " WHERE " + " AND ".join(terms)
            ours += where
            lite += where
        # The select list: qualified columns, padded ones included, and sums over NULL-free ones.
        items, types = [], ""
        for _ in range(self.r.randint(1, 5 if not wide else 3)):
            alias = self.r.choice(aliases)
            if not alias.padded and self.chance(0.15):
                other = self.r.choice(inner)
                items.append("%s + %s" % (self.ref(alias, "c"), self.ref(other, "a")))
                types += "I"
                continue
            column = self.r.choice(JOIN_COLUMNS)
            items.append(self.ref(alias, column[0]))
            types += LETTER[column[1]]
        select = "SELECT %s " % ", ".join(items)
        cartesian = 1
        for a in aliases:
            if not a.joined_by_on:
                cartesian *= JOIN_TABLES[a.table - 1] + 3
        skeleton = "SELECT COUNT(*) " + lite[:len(lite) - len(where)]
        if where_joins:
            skeleton += " WHERE " + " AND ".join(where_joins)
        return select + ours, select + lite, types, aliases, cartesian, skeleton

    def table_text(self, alias):
        return "{t%s} %s" % (alias.name[1:], alias.name)

    def from_texts(self, aliases, pieces):
        ours = "FROM " + self.table_text(aliases[0])
        lite_pieces = [("", aliases[0], None)] + list(pieces)
        for word, alias, on in pieces:
            ours += (", " if word == "," else " %s " % word) + self.table_text(alias)
            if on is not None:
                ours += " ON " + on
        if not self.right_join_native and any(w.startswith("RIGHT") for w, _, _ in pieces):
            # sqlite before 3.39: the RIGHT join is the first join; written as the mirrored LEFT JOIN.
            (_, first, _), (word, second, on) = lite_pieces[0], lite_pieces[1]
            lite_pieces[0:2] = [("", second, None), ("LEFT JOIN", first, on)]
        lite = "FROM " + self.table_text(lite_pieces[0][1])
        for word, alias, on in lite_pieces[1:]:
            word = "LEFT JOIN" if word == "LEFT OUTER JOIN" else word
            lite += (", " if word == "," else " %s " % word) + self.table_text(alias)
            if on is not None:
                lite += " ON " + on
        return ours, lite


def write_joins_file(seed, queries):
    right_join_native = sqlite3.sqlite_version_info >= (3, 39, 0)
    g = JoinGenerator(seed, right_join_native)
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like=ON")
    out = ["# Generated by sql_reference.py --joins (seed %d): every expected result is sqlite's." % seed,
           "# Tables p1..p6 have no index, x1..x6 a primary key on id and indexes on a and b, with the same rows;",
           "# every join runs over the p tables, the x tables and a mix, and again with NOJOINOPTIMIZE,",
           "# NOWHEREJOINS and JOINOPTIMIZECOSTS, always with the same rows.",
           "", "hash-threshold %d" % HASH_THRESHOLD, ""]

    def statement(text):
        db.execute(text)
        out.extend(["statement ok", text, ""])

    for text in join_schema("p", False) + join_schema("x", True):
        statement(text)
    for number, rows in enumerate(JOIN_TABLES, 1):
        for key in range(1, rows + 1):
            values = g.row(key)
            for prefix in ("p", "x"):
                statement("INSERT INTO %s%d %s" % (prefix, number, values))

    def change_rows():
        """Deletes one row of a table and adds another, in both sets: deleted records never join."""
        number = g.r.randrange(1, len(JOIN_TABLES) + 1)
        keys = [row[0] for row in db.execute("SELECT id FROM p%d" % number)]
        if len(keys) > 2:
            gone = g.r.choice(keys)
            for prefix in ("p", "x"):
                statement("DELETE FROM %s%d WHERE id = %d" % (prefix, number, gone))
        values = g.row(g.next_id[number])
        g.next_id[number] += 1
        for prefix in ("p", "x"):
            statement("INSERT INTO %s%d %s" % (prefix, number, values))

    def tables(aliases, mode):
        names = {}
        for a in aliases:
            prefix = mode if mode != "mix" else g.r.choice("px")
            names["t" + a.name[1:]] = "%s%d" % (prefix, a.table)
        return names

    for n in range(queries):
        if n and n % 40 == 0:
            change_rows()
        wide = n % JOIN_WIDE_EVERY == JOIN_WIDE_EVERY - 1
        count = g.r.randint(20, JOIN_WIDE_MAX) if wide else g.r.choice([2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 8])
        for attempt in range(200):
            ours, lite, types, aliases, cartesian, skeleton = g.query(count, wide)
            names = tables(aliases, "p")
            try:
                found = db.execute(lite.format(**names)).fetchall()
                joined = db.execute(skeleton.format(**names)).fetchone()[0]
            except sqlite3.Error as e:
                raise SystemExit("sqlite rejects %s: %s" % (lite.format(**names), e))
            if len(found) <= JOIN_RESULT_BOUND and joined <= JOIN_SKELETON_BOUND:
                break
        else:
            raise SystemExit("no join within the bounds after 200 attempts")
        lines = result_lines(found, types, False)
        variants = [("p", ""), ("x", ""), ("mix", "")]
        variants.append((g.r.choice(["p", "x", "mix"]), " NOJOINOPTIMIZE"))
        if cartesian <= JOIN_CARTESIAN_BOUND:
            variants.append((g.r.choice(["p", "x", "mix"]), " NOWHEREJOINS"))
        if g.chance(0.3):
            variants.append((g.r.choice(["p", "x", "mix"]), " JOINOPTIMIZECOSTS"))
        for mode, options in variants:
            names = tables(aliases, mode)
            check = result_lines(db.execute(lite.format(**names)).fetchall(), types, False)
            assert check == lines, "the table sets disagree in sqlite: " + lite.format(**names)
            out.extend(["query %s rowsort" % types, ours.format(**names) + options, "----"] + lines + [""])
    return "\n".join(out)


# ----------------------------------------------------------------------------------------------------------------
# Join groups (--join-groups N): joins of 7 to 20 correlation names over small two-column tables whose join
# comparisons leave the tables in several disconnected groups, so that the result is the cartesian product of
# the groups' joins. Each group is joined along a random tree of equalities between its members, written in the
# WHERE (comma entries) or, for some entries whose partner comes earlier, as INNER JOIN ... ON; the FROM order
# mixes the groups. Tables g1..g8 have no index, k1..k8 the same rows and an index on a and on b. A query is kept
# only when sqlite counts at most GROUP_RESULT_BOUND rows for it and for each group alone.

GROUP_TABLES = 8
GROUP_ROWS = [1, 2, 2, 3, 3, 4, 4, 2]   # Rows of g1..g8 (and k1..k8).
GROUP_RESULT_BOUND = 600


class GroupJoinGenerator:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def query(self):
        """(ours, sqlite's, types, group counting queries) with {tN} for the table of alias cN."""
        r = self.r
        count = r.randint(7, 20)
        names = ["c%d" % n for n in range(1, count + 1)]
        group_count = r.randint(2, min(5, count // 2))
        order = names[:]
        r.shuffle(order)
        groups = [order[i::group_count] for i in range(group_count)]
        edges = []     # (earlier alias in FROM, later alias, condition)
        position = {}
        from_order = names[:]
        r.shuffle(from_order)
        for i, name in enumerate(from_order):
            position[name] = i
        for group in groups:
            members = sorted(group, key=lambda a: position[a])
            for i in range(1, len(members)):
                other = r.choice(members[:i])
                left, right = r.choice(["a", "b"]), r.choice(["a", "b"])
                pair = [(other, left), (members[i], right)]
                r.shuffle(pair)
                edges.append((other, members[i], "%s.%s = %s.%s" % (pair[0] + pair[1])))
        filters = []
        for _ in range(r.randint(0, 3)):
            alias = r.choice(names)
            filters.append("%s.%s %s %d" % (alias, r.choice("ab"), r.choice(["=", "<", ">", "<>"]), r.randint(0, 2)))
        on_entries = {}
        if r.random() < 0.4:
            for earlier, later, condition in edges:
                if r.random() < 0.5 and later not in on_entries:
                    on_entries[later] = condition
        text = "FROM {t%s} %s" % (from_order[0][1:], from_order[0])
        for name in from_order[1:]:
            table = "{t%s} %s" % (name[1:], name)
            text += (" INNER JOIN %s ON %s" % (table, on_entries[name])) if name in on_entries else ", " + table
        terms = [c for _, later, c in edges if on_entries.get(later) != c] + filters
        r.shuffle(terms)
        where = " WHERE " + " AND ".join(terms) if terms else ""
        items = [r.choice(names) + "." + r.choice("ab") for _ in range(r.randint(1, 4))]
        select = "SELECT %s " % ", ".join(items)
        group_counts = []
        for group in groups:
            inside = [c for _, later, c in edges if later in group]
            inside += [f for f in filters if f.split(".")[0] in group]
            text_group = "SELECT COUNT(*) FROM " + ", ".join("{t%s} %s" % (a[1:], a) for a in group)
            if inside:
                text_group += " WHERE " + " AND ".join(inside)
            group_counts.append(text_group)
        return select + text + where, "I" * len(items), group_counts


def write_join_groups_file(seed, queries):
    g = GroupJoinGenerator(seed)
    db = sqlite3.connect(":memory:")
    out = ["# Generated by sql_reference.py --join-groups (seed %d): every expected result is sqlite's." % seed,
           "# Joins of 7 to 20 tables in disconnected groups (a cartesian product of the groups' joins); tables",
           "# g1..g8 have no index, k1..k8 the same rows and indexes on a and b; every join runs over the g tables,",
           "# the k tables and a mix, and once more with NOJOINOPTIMIZE.",
           "", "hash-threshold %d" % HASH_THRESHOLD, ""]

    def statement(text):
        db.execute(text)
        out.extend(["statement ok", text, ""])

    for number in range(1, GROUP_TABLES + 1):
        statement("CREATE TABLE g%d (a INTEGER, b INTEGER)" % number)
        statement("CREATE TABLE k%d (a INTEGER, b INTEGER)" % number)
        statement("CREATE INDEX k%d_a ON k%d (a)" % (number, number))
        statement("CREATE INDEX k%d_b ON k%d (b)" % (number, number))
        for _ in range(GROUP_ROWS[number - 1]):
            values = "VALUES (%d, %d)" % (g.r.randint(0, 1), g.r.randint(0, 2))
            for prefix in ("g", "k"):
                statement("INSERT INTO %s%d %s" % (prefix, number, values))

    def tables(aliases, mode):
        return {"t" + a: "%s%d" % (mode if mode != "mix" else g.r.choice("gk"), aliases[a]) for a in aliases}

    for _ in range(queries):
        empty_ok = g.r.random() < 0.1  # Most joins are kept only with rows; an empty one now and then.
        for attempt in range(500):
            ours, types, group_counts = g.query()
            aliases = {}
            for number in range(1, 21):
                aliases[str(number)] = g.r.randint(1, GROUP_TABLES)
            names = tables(aliases, "g")
            counts = [db.execute(c.format(**names)).fetchone()[0] for c in group_counts]
            # The product of the groups is the result; a group without rows empties it, yet the others are still
            # read, so their product stays within the bound too.
            total = 1
            for c in counts:
                total *= max(c, 1)
            if total <= GROUP_RESULT_BOUND and (min(counts) > 0 or empty_ok):
                break
        else:
            raise SystemExit("no join of groups within the bounds after 500 attempts")
        lines = result_lines(db.execute(ours.format(**names)).fetchall(), types, False)
        for mode, options in [("g", ""), ("k", ""), ("mix", ""), (g.r.choice(["g", "k", "mix"]), " NOJOINOPTIMIZE")]:
            names = tables(aliases, mode)
            check = result_lines(db.execute(ours.format(**names)).fetchall(), types, False)
            assert check == lines, "the table sets disagree in sqlite: " + ours.format(**names)
            out.extend(["query %s rowsort" % types, ours.format(**names) + options, "----"] + lines + [""])
    return "\n".join(out)


# ----------------------------------------------------------------------------------------------------------------
# Aggregates, merges and IN sub-queries over the tables p and x above (the same rows, x with indexes): every query
# runs over both (a merge over all p and then all x, a sub-query over either), expecting sqlite's rows.
#
# --aggregates N: COUNT(*), COUNT, SUM, MIN, MAX, AVG and STDDEV with and without GROUP BY, HAVING, aggregate
#   expressions, DISTINCT beside GROUP BY, ORDER BY a group column with TOP, and the same over two tables joined.
# --merges N: SELECT DISTINCT, and two or three queries merged by UNION, UNION ALL, INTERSECT and EXCEPT.
# --subqueries N: IN and NOT IN (SELECT ...) in WHERE, alone or with other conditions.
#
# What the dialect does differently and stays out: AVG over integers truncates here (sqlite's translation is
# SUM(x) / COUNT(x), which truncates the same way); HAVING names only aggregates that are columns of the select list
# and compares only ones that cannot be NULL (a comparison with NULL is two-valued here); GROUP BY names columns of
# the select list, which holds nothing else besides aggregates; merged columns have one type in every query (here
# each is converted to the first query's type), texts of the first query are columns at least eight long, and
# floats never come out as -0 (the row hash tells -0 from 0, sqlite does not); IN sub-queries compare NULL-free
# values only (5 NOT IN a list holding NULL is true here). INTERSECT ALL, EXCEPT ALL, LIST and RUNSUM have no
# counterpart in sqlite and are tested by hand-written tables instead.

AGG_GROUP_COLUMNS = ["s", "t", "n", "b", "d", "i", "s", "t", "n"]  # Few values each (i has many), NULLs in n, t.


class Stdev:
    """The dialect's STDDEV in sqlite: the sample standard deviation of the non-NULL values, 0 for one value."""

    def __init__(self):
        self.values = []

    def step(self, value):
        if value is not None:
            self.values.append(value)

    def finalize(self):
        if not self.values:
            return None
        if len(self.values) == 1:
            return 0.0
        return statistics.stdev(self.values)


class AggregateGenerator(Generator):
    """Writes queries as (ours, sqlite's, type letters, ordered) with {table} (one table) or {t1} and {t2} (two)."""

    def __init__(self, seed):
        Generator.__init__(self, seed)
        self.prefix = ""   # "a." or "b." while an expression of a joined query is written

    def col(self, name, alias=None):
        return same(("%s." % alias if alias else "") + name, KIND[name], name in NULLABLE)

    def numeric_argument(self, kind, alias=None):
        """An INT or FLOAT argument of SUM, AVG and STDDEV: a column (NULL-able ones too) or a small expression."""
        pick = self.r.randrange(6)
        names = [n for n, k, _, _ in COLUMNS if k == kind]
        if pick <= 2 or alias is not None and pick == 3:
            return self.col(self.r.choice(names), alias)
        if kind == INT:
            if pick == 3:
                return self.expr(INT, 1, nullable_ok=True)
            x, y = self.col(self.r.choice(names), alias), self.col(self.r.choice(["i", "k"]), alias)
            op = self.r.choice("+-*")
            return ("(%s %s %s)" % (x[0], op, y[0]), "(%s %s %s)" % (x[1], op, y[1]), INT, x[3])
        if pick == 3:
            x = self.expr(FLOAT, 1, nullable_ok=True)
            return x
        x = self.col(self.r.choice(["i", "n", "k"]), alias)
        if pick == 4:
            return ("(%s / 4)" % x[0], "(CAST(%s AS REAL) / 4)" % x[1], FLOAT, x[3])
        y = self.col("f", alias)
        return ("(%s + %s)" % (y[0], x[0]), "(%s + %s)" % (y[1], x[1]), FLOAT, x[3])

    def aggregate(self, alias=None):
        """One aggregate: (ours, sqlite's, kind, may be NULL in a non-empty group)."""
        pick = self.r.randrange(16)
        if pick <= 1:
            return ("COUNT(*)", "COUNT(*)", INT, False)
        if pick <= 3:
            x = self.col(self.r.choice([n for n, _, _, _ in COLUMNS]), alias)
            return ("COUNT(%s)" % x[0], "COUNT(%s)" % x[1], INT, False)
        if pick <= 8:  # MIN and MAX over every kind but booleans
            kind = self.r.choice([INT, INT, FLOAT, STR, STR, DATE])
            if kind == STR and self.chance(0.3):
                x = self.col(self.r.choice(["s", "t"]), alias)
                name = self.r.choice(["UPPER", "LOWER"])
                x = ("%s(%s)" % (name, x[0]), "%s(%s)" % (name, x[1]), STR, x[3])
            elif kind in (INT, FLOAT) and self.chance(0.3):
                x = self.numeric_argument(kind, alias)
            else:
                x = self.col(self.r.choice([n for n, k, _, _ in COLUMNS if k == kind]), alias)
            name = self.r.choice(["MIN", "MAX"])
            return ("%s(%s)" % (name, x[0]), "%s(%s)" % (name, x[1]), kind, x[3])
        kind = self.r.choice([INT, INT, FLOAT])
        x = self.numeric_argument(kind, alias)
        if pick <= 11:
            return ("SUM(%s)" % x[0], "SUM(%s)" % x[1], kind, x[3])
        if pick <= 14:
            if kind == INT:  # AVG over integers truncates here, as integer division does in sqlite.
                return ("AVG(%s)" % x[0], "(SUM(%s) / COUNT(%s))" % (x[1], x[1]), INT, x[3])
            return ("AVG(%s)" % x[0], "AVG(%s)" % x[1], FLOAT, x[3])
        return ("STDDEV(%s)" % x[0], "STDDEV(%s)" % x[1], FLOAT, x[3])

    def aggregate_item(self, alias=None):
        """A select-list aggregate: one function, or now and then an expression of two (never a column outside)."""
        first = self.aggregate(alias)
        if not self.chance(0.15) or first[2] not in (INT, FLOAT):
            return first, True
        if self.chance(0.5):
            factor = self.r.choice(["2", "3", "-1"])
            return ("(%s * %s)" % (first[0], factor), "(%s * %s)" % (first[1], factor), first[2], first[3]), False
        for _ in range(10):
            second = self.aggregate(alias)
            if second[2] == first[2]:
                op = self.r.choice("+-")
                return (("(%s %s %s)" % (first[0], op, second[0]), "(%s %s %s)" % (first[1], op, second[1]),
                         first[2], first[3] or second[3]), False)
        return first, True

    def having(self, candidates, groups):
        """A HAVING condition over the select list's own aggregates that are never NULL, and its group columns."""
        terms = []
        for _ in range(self.r.randint(1, 2)):
            if groups and self.chance(0.2):
                name, ref = self.r.choice(groups)
                kind = KIND[name]
                if name not in NULLABLE and kind in (INT, STR):
                    op = self.r.choice(["=", "<", ">", "<>"])
                    value = self.literal(kind)
                    terms.append(("%s %s %s" % (ref, op, value[0]), "%s %s %s" % (ref, op, value[1])))
                    continue
            if not candidates:
                break
            item = self.r.choice(candidates)
            op = self.r.choice(["=", "<", ">", "<=", ">=", "<>"])
            if item[0].startswith("COUNT"):
                value = same(str(self.r.randint(0, 4)), INT)
            elif item[2] == STR:
                value = self.literal(STR)
            elif item[2] == INT:
                value = same(str(self.r.randint(-30, 30)), INT)
            else:
                value = same(repr(self.r.randint(-40, 40) / 4), FLOAT)
            terms.append(("%s %s %s" % (item[0], op, value[0]), "%s %s %s" % (item[1], op, value[1])))
        if not terms:
            return None
        if len(terms) == 2:
            op = self.r.choice(["AND", "OR"])
            return ("(%s %s %s)" % (terms[0][0], op, terms[1][0]), "(%s %s %s)" % (terms[0][1], op, terms[1][1]))
        return terms[0]

    def join_from(self):
        """Two tables joined: (ours, sqlite's) of FROM and WHERE, aliases a and b; only b may be padded."""
        left, right = self.r.choice([("k", "k"), ("i", "i"), ("s", "s"), ("k", "i"), ("b", "b")])
        on = "a.%s = b.%s" % (left, right)
        style = self.r.choice(["comma", "join", "left"])
        if style == "comma":
            return "FROM {t1} a, {t2} b", [on], False
        word = "JOIN" if style == "join" else "LEFT JOIN"
        if style == "left" and self.chance(0.5):
            on += " AND b.i > %d" % self.r.randint(-40, 40)
        return "FROM {t1} a %s {t2} b ON %s" % (word, on), [], style == "left"

    def join_condition(self, padded):
        """A WHERE term over a (or b when no join pads it): a comparison of a NULL-free column with a constant."""
        alias = "b" if not padded and self.chance(0.4) else "a"
        name = self.r.choice(["i", "f", "k", "s"])
        op = self.r.choice(["=", "<", ">", "<=", ">=", "<>"])
        value = self.literal(KIND[name])
        return "%s.%s %s %s" % (alias, name, op, value[0]), "%s.%s %s %s" % (alias, name, op, value[1])

    def aggregate_query(self):
        joined = self.chance(0.2)
        grouped = self.chance(0.6)
        simple = not joined and not grouped and self.chance(0.3)
        if joined:
            from_text, where_terms, padded = self.join_from()
            where_terms = [(w, w) for w in where_terms]
            if self.chance(0.5):
                where_terms.append(self.join_condition(padded))
        else:
            from_text, padded = "FROM {table}", False
            where_terms = [self.predicate()] if self.chance(0.6) else []
        items, having_candidates, groups = [], [], []
        if simple:  # One MIN, MAX or COUNT(*): an index end or the record count may answer it.
            pick = self.r.randrange(3)
            if pick == 2:
                items.append(("COUNT(*)", "COUNT(*)", INT, False))
            else:
                name = self.r.choice([n for n, k, _, _ in COLUMNS if k != BOOL])
                func = ["MIN", "MAX"][pick]
                items.append(("%s(%s)" % (func, name), "%s(%s)" % (func, name), KIND[name], True))
        else:
            for _ in range(self.r.randint(1, 4)):
                item, single = self.aggregate_item("a" if joined and self.chance(0.5) else "b" if joined else None)
                items.append(item)
                # Dates are compared in WHERE only; a column of a LEFT JOIN's target may be NULL.
                if single and not item[3] and item[2] != DATE and not (padded and "b." in item[0]):
                    having_candidates.append(item)
        group_by = []
        if grouped:
            for _ in range(self.r.randint(1, 2)):
                name = self.r.choice(AGG_GROUP_COLUMNS)
                alias = "a" if joined else None
                ref = ("a.%s" % name) if joined else name
                if any(g[0] == name for g in groups):
                    continue
                if not joined and self.chance(0.1) and KIND[name] == STR:
                    # A grouped expression, named by its AS name.
                    label = "g%d" % len(groups)
                    func = self.r.choice(["UPPER", "LOWER"])
                    items.insert(self.r.randrange(len(items) + 1),
                                 ("%s(%s) AS %s" % (func, name, label), "%s(%s) AS %s" % (func, name, label), STR,
                                  name in NULLABLE))
                    groups.append((name + "*", label))
                    group_by.append(label)
                    continue
                position = self.r.randrange(len(items) + 1)
                items.insert(position, self.col(name, alias))
                groups.append((name, ref))
                group_by.append(ref)
        select = "SELECT "
        if grouped and self.chance(0.1):
            select += "DISTINCT "  # Dropped beside GROUP BY: the groups are distinct already.
        ours = select + ", ".join(x[0] for x in items) + " " + from_text
        lite = select + ", ".join(x[1] for x in items) + " " + from_text
        if where_terms:
            ours += " WHERE " + " AND ".join(w[0] for w in where_terms)
            lite += " WHERE " + " AND ".join(w[1] for w in where_terms)
        ordered = False
        if grouped:
            by = []
            for ref in group_by:
                if self.chance(0.3):  # By number: the column's position in the select list.
                    number = next(n for n, x in enumerate(items, 1)
                                  if x[0] == ref or x[0].endswith(" AS " + ref))
                    by.append(str(number))
                else:
                    by.append(ref)
            ours += " GROUP BY " + ", ".join(by)
            lite += " GROUP BY " + ", ".join(by)
            if self.chance(0.35):
                condition = self.having(having_candidates, [g for g in groups if not g[0].endswith("*")])
                if condition is not None:
                    ours += " HAVING " + condition[0]
                    lite += " HAVING " + condition[1]
            key = groups[0][0]
            if len(groups) == 1 and not key.endswith("*") and key not in NULLABLE and self.chance(0.3):
                # One NULL-free group column: its values are unique in the result, so the order is known.
                direction = " DESC" if self.chance(0.4) else ""
                ours += " ORDER BY %s%s" % (group_by[0], direction)
                lite += " ORDER BY %s%s" % (group_by[0], direction)
                ordered = True
                if self.chance(0.5):
                    top = self.r.randint(1, 5)
                    ours += " TOP %d" % top
                    lite += " LIMIT %d" % top
        types = "".join(LETTER[x[2]] for x in items)
        return ours, lite, types, ordered

    # --- merges ---

    def merge_column(self, kind, first):
        """A merged column of kind: the first query's are columns (texts at least eight long), later ones may be
        expressions and constants. No float comes out as -0."""
        if kind == INT:
            options = [self.col("i"), self.col("n"), self.col("k"), ("LENGTH(s)", "LENGTH(s)", INT, False),
                       ("(i + n)", "(i + n)", INT, True), ("ABS(i)", "ABS(i)", INT, False)]
            if not first:
                options.append(self.literal(INT))
            return self.r.choice(options)
        if kind == FLOAT:
            return self.r.choice([self.col("f"), self.col("f"), ("CAST(i AS FLOAT)", "CAST(i AS REAL)", FLOAT, False),
                                  ("(n / 2)", "(CAST(n AS REAL) / 2)", FLOAT, True),
                                  ("(f + 1.25)", "(f + 1.25)", FLOAT, False)])
        if kind == STR:
            options = [self.col("s"), self.col("t"), ("UPPER(s)", "UPPER(s)", STR, False),
                       ("LOWER(t)", "LOWER(t)", STR, True)]
            if not first:
                options += [self.literal(STR), ("COALESCE(t, 'ab')", "COALESCE(t, 'ab')", STR, False)]
            return self.r.choice(options)
        if kind == DATE:
            return self.col("d")
        return self.literal(BOOL) if not first and self.chance(0.3) else self.col("b")

    def merge_part(self, kinds, first):
        items = [self.merge_column(kind, first) for kind in kinds]
        head = "SELECT DISTINCT " if self.chance(0.1) else "SELECT "
        ours = head + ", ".join(x[0] for x in items) + " FROM {table}"
        lite = head + ", ".join(x[1] for x in items) + " FROM {table}"
        if self.chance(0.7):
            where = self.predicate()
            ours += " WHERE " + where[0]
            lite += " WHERE " + where[1]
        return ours, lite

    def merge_query(self):
        kinds = [self.r.choice([INT, INT, FLOAT, STR, STR, DATE, BOOL]) for _ in range(self.r.randint(1, 3))]
        types = "".join(LETTER[k] for k in kinds)
        if self.chance(0.3):  # SELECT DISTINCT alone
            items = []
            for kind in kinds:
                if kind in (INT, STR) and self.chance(0.4):
                    items.append(self.expr(kind, 1, nullable_ok=True))
                else:
                    items.append(self.merge_column(kind, True))
            ours = "SELECT DISTINCT " + ", ".join(x[0] for x in items) + " FROM {table}"
            lite = "SELECT DISTINCT " + ", ".join(x[1] for x in items) + " FROM {table}"
            if self.chance(0.7):
                where = self.predicate()
                ours += " WHERE " + where[0]
                lite += " WHERE " + where[1]
            return ours, lite, types, False
        ours, lite = self.merge_part(kinds, True)
        for _ in range(self.r.randint(1, 2)):
            word = self.r.choice(["UNION", "UNION", "UNION ALL", "INTERSECT", "EXCEPT"])
            part = self.merge_part(kinds, False)
            ours += " %s %s" % (word, part[0])
            lite += " %s %s" % (word, part[1])
        return ours, lite, types, False

    # --- IN sub-queries ---

    def in_pair(self):
        """(tested expression, sub-query column) of one kind, both NULL-free."""
        kind = self.r.choice([INT, INT, INT, STR, STR, DATE, FLOAT])
        if kind == INT:
            outer = self.r.choice([self.col("i"), self.col("k"), ("ABS(i)", "ABS(i)", INT, False),
                                   ("(i + 3)", "(i + 3)", INT, False), ("LENGTH(s)", "LENGTH(s)", INT, False)])
            inner = self.r.choice([self.col("i"), self.col("k"), ("(i - 3)", "(i - 3)", INT, False),
                                   ("ABS(i)", "ABS(i)", INT, False), ("LENGTH(s)", "LENGTH(s)", INT, False)])
        elif kind == STR:
            outer = self.r.choice([self.col("s"), ("UPPER(s)", "UPPER(s)", STR, False), self.literal(STR)])
            inner = self.r.choice([self.col("s"), self.col("s"), ("LOWER(s)", "LOWER(s)", STR, False)])
        elif kind == DATE:
            outer, inner = self.col("d"), self.col("d")
        else:
            outer = self.r.choice([self.col("f"), ("(f + 0.5)", "(f + 0.5)", FLOAT, False)])
            inner = self.col("f")
        return outer, inner

    def in_condition(self, depth=0):
        if depth < 1 and self.chance(0.3):
            op = self.r.choice(["AND", "OR"])
            x = self.in_condition(depth + 1)
            y = self.predicate(1) if self.chance(0.6) else self.in_condition(depth + 1)
            if self.chance(0.5):
                x, y = y, x
            return "(%s %s %s)" % (x[0], op, y[0]), "(%s %s %s)" % (x[1], op, y[1])
        if self.chance(0.1):
            x = self.in_condition(depth + 1)
            return "NOT (%s)" % x[0], "NOT (%s)" % x[1]
        outer, inner = self.in_pair()
        table = self.r.choice(["p", "x"])
        distinct = "DISTINCT " if self.chance(0.15) else ""
        ours = "SELECT %s%s FROM %s" % (distinct, inner[0], table)
        lite = "SELECT %s%s FROM %s" % (distinct, inner[1], table)
        if self.chance(0.8):
            where = self.predicate(1)
            ours += " WHERE " + where[0]
            lite += " WHERE " + where[1]
        word = "NOT IN" if self.chance(0.4) else "IN"
        return "%s %s (%s)" % (outer[0], word, ours), "%s %s (%s)" % (outer[1], word, lite)

    def subquery_query(self):
        items = [self.expr(self.r.choice([INT, INT, FLOAT, STR, STR, DATE, BOOL]), 0, nullable_ok=True)
                 for _ in range(self.r.randint(1, 3))]
        if not any(x[0] == "k" for x in items):
            items.insert(0, same("k", INT))
        condition = self.in_condition()
        ours = "SELECT %s FROM {table} WHERE %s" % (", ".join(x[0] for x in items), condition[0])
        lite = "SELECT %s FROM {table} WHERE %s" % (", ".join(x[1] for x in items), condition[1])
        ordered = False
        if self.chance(0.3):
            direction = " DESC" if self.chance(0.4) else ""
            ours += " ORDER BY k" + direction
            lite += " ORDER BY k" + direction
            ordered = True
            if self.chance(0.5):
                top = self.r.randint(1, 8)
                ours += " TOP %d" % top
                lite += " LIMIT %d" % top
        return ours, lite, "".join(LETTER[x[2]] for x in items), ordered


AGGREGATE_MODES = {
    "aggregates": ("aggregate_query", "COUNT, SUM, MIN, MAX, AVG and STDDEV with and without GROUP BY and HAVING, "
                                      "also over two tables joined"),
    "merges": ("merge_query", "SELECT DISTINCT and queries merged by UNION, UNION ALL, INTERSECT and EXCEPT"),
    "subqueries": ("subquery_query", "IN and NOT IN (SELECT ...) over NULL-free values"),
}


def write_aggregate_file(mode, seed, queries, rows):
    method, what = AGGREGATE_MODES[mode]
    g = AggregateGenerator(seed)
    db = sqlite3.connect(":memory:")
    db.execute("PRAGMA case_sensitive_like=ON")
    db.create_aggregate("STDDEV", 1, Stdev)
    out = ["# Generated by sql_reference.py --%s (seed %d): every expected result is sqlite's." % (mode, seed),
           "# %s." % what,
           "# p has no index, x a primary key and an index on every compared column, with the same rows;",
           "# every query runs over both (a two-table query over p and x mixed).",
           "", "hash-threshold %d" % HASH_THRESHOLD, ""]

    def statement(ours, lite):
        db.execute(lite)
        out.extend(["statement ok", ours, ""])

    def insert_row():
        ours, lite = g.insert("{table}")
        for table in ("p", "x"):
            statement(ours.format(table=table), lite.format(table=table))

    def delete_row():
        keys = [row[0] for row in db.execute("SELECT k FROM p ORDER BY k")]
        if len(keys) > rows // 2:
            text = "DELETE FROM {table} WHERE k = %d" % g.r.choice(keys)
            for table in ("p", "x"):
                statement(text.format(table=table), text.format(table=table))

    for text in create_statements():
        statement(text, text)
    for _ in range(rows):
        insert_row()
    for n in range(queries):
        if n and n % 50 == 0:
            for _ in range(3):
                insert_row()
        if n and n % 70 == 0:
            delete_row()
        ours, lite, types, ordered = getattr(g, method)()
        if mode == "aggregates" and "{t1}" in ours:
            pairs = [("p", "x"), ("x", "p"), (g.r.choice("px"), g.r.choice("px"))]
            variants = [{"t1": a, "t2": b} for a, b in pairs]
        else:
            variants = [{"table": "p"}, {"table": "x"}]
        results = None
        for names in variants:
            sql = lite.format(**names)
            try:
                found = db.execute(sql).fetchall()
            except sqlite3.Error as e:
                raise SystemExit("sqlite rejects %s: %s" % (sql, e))
            lines = result_lines(found, types, ordered)
            assert results is None or lines == results, "the tables disagree in sqlite: " + sql
            results = lines
            out.extend(["query %s %s" % (types, "nosort" if ordered else "rowsort"), ours.format(**names),
                        "----"] + lines + [""])
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--queries", type=int, default=1000)
    parser.add_argument("--rows", type=int, default=40)
    parser.add_argument("--changes", type=int, help="write the data-change file with this many steps")
    parser.add_argument("--joins", type=int, help="write the join file with this many joins")
    parser.add_argument("--join-groups", "--join_groups", type=int, dest="join_groups",
                        help="write the file of joins in disconnected groups with this many joins")
    for mode in AGGREGATE_MODES:
        parser.add_argument("--" + mode, type=int, help="write the %s file with this many queries" % mode)
    parser.add_argument("--output", required=True)
    options = parser.parse_args()
    if options.changes is not None:
        text = write_changes_file(options.seed, options.changes, options.rows)
    elif options.joins is not None:
        text = write_joins_file(options.seed, options.joins)
    elif options.join_groups is not None:
        text = write_join_groups_file(options.seed, options.join_groups)
    elif any(getattr(options, mode) is not None for mode in AGGREGATE_MODES):
        mode = next(mode for mode in AGGREGATE_MODES if getattr(options, mode) is not None)
        text = write_aggregate_file(mode, options.seed, getattr(options, mode), options.rows)
    else:
        text = write_file(options.seed, options.queries, options.rows)
    with open(options.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
