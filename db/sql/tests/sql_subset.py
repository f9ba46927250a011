#!/usr/bin/env python3
"""Statements of the SQL dialect's agreed subset, each with its translation into sqlite's dialect.

The subset, and every exclusion with its reason, are written down in sql_subset.md beside this file; a later
extension of the subset changes both.

Usage:
  sql_subset.py [--seed N] [--count N] [--examples] [--check-sqlite] [--output FILE]

Prints the schema's statements, then --count generated statements (or, with --examples, the fixed statements that
show each translation rule), one per line, tab-separated:
  <kind> <TAB> <statement in our dialect> <TAB> <its translation for sqlite> [<TAB> <sqlite's verdict>]
kind is the statement kind as the engine names it (CREATE TABLE, CREATE INDEX, SELECT, INSERT, UPDATE, DELETE).
No statement holds a tab or a line break. The same seed and count give the same lines.

With --check-sqlite every translation is prepared by sqlite3 (as EXPLAIN: compiled, never run) in an in-memory
database that holds the translated schema, with PRAGMA case_sensitive_like=ON; the fourth column is "ok" or
"error: <sqlite's message>". --output writes the lines to FILE instead of standard output.

The generator builds a small tree per statement; two writers print it: write_ours in our dialect, translate in
sqlite's.
"""

import argparse
import random
import sqlite3
import sys

# ----------------------------------------------------------------------------------------------------------------
# The schema

INT, STR, FLOAT = "int", "str", "float"


class Column:
    def __init__(self, name, kind, nullable, sql_type):
        self.name, self.kind, self.nullable, self.sql_type = name, kind, nullable, sql_type


class Table:
    def __init__(self, name, columns, key=None):
        self.name, self.columns, self.key = name, columns, key

    def column(self, name):
        return next(c for c in self.columns if c.name == name)


TABLES = [
    Table("t1", [Column("a", INT, True, "INTEGER"), Column("b", INT, True, "INTEGER"),
                 Column("c", STR, True, "VARCHAR(20)"), Column("d", FLOAT, True, "FLOAT")]),
    Table("t2", [Column("k", INT, False, "INTEGER"), Column("v", STR, True, "VARCHAR(10)"),
                 Column("n", INT, False, "INTEGER")], key="k"),
    Table("t3", [Column("k", INT, False, "INTEGER"), Column("s", STR, False, "VARCHAR(30)"),
                 Column("m", INT, True, "SMALLINT")], key="k"),
]

INDEXES = ["CREATE INDEX t1_ab ON t1 (a, b DESC)", "CREATE INDEX t3_s ON t3 (s)"]


def schema_statements():
    """The schema as (kind, ours, sqlite); both dialects read these the same way."""
    statements = []
    for table in TABLES:
        parts = ["%s %s%s" % (c.name, c.sql_type, "" if c.nullable else " NOT NULL") for c in table.columns]
        if table.key:
            parts.append("PRIMARY KEY (%s)" % table.key)
        text = "CREATE TABLE %s (%s)" % (table.name, ", ".join(parts))
        statements.append(("CREATE TABLE", text, text))
    statements += [("CREATE INDEX", text, text) for text in INDEXES]
    return statements


# ----------------------------------------------------------------------------------------------------------------
# The tree. Every expression knows its value kind and whether it can be NULL.

class Node:
    def __init__(self, op, *args, kind=None, nullable=False):
        self.op, self.args, self.kind, self.nullable = op, args, kind, nullable


def col(qualifier, column, bracketed=False):
    return Node("col", qualifier, column.name, bracketed, kind=column.kind, nullable=column.nullable)


def lit(value):
    if isinstance(value, str):
        assert value and "'" not in value, "the subset has no empty or quoted texts"
        return Node("lit", value, kind=STR)
    return Node("lit", value, kind=FLOAT if isinstance(value, float) else INT)


def fn(name, *args, kind, nullable):
    return Node("fn", name, *args, kind=kind, nullable=nullable)


# ----------------------------------------------------------------------------------------------------------------
# The writers: our dialect and the translation into sqlite's. They differ only where the rules of sql_subset.md say.

def write_ours(node):
    return _write(node, ours=True)


def translate(node):
    return _write(node, ours=False)


def _write(n, ours):
    w = lambda x: _write(x, ours)
    op, a = n.op, n.args
    if op == "col":
        qualifier, name, bracketed = a
        name = ("[%s]" % name if ours else '"%s"' % name) if bracketed else name
        return "%s.%s" % (qualifier, name) if qualifier else name
    if op == "lit":
        return "'%s'" % a[0] if isinstance(a[0], str) else repr(a[0])
    if op == "arith":
        return "(%s %s %s)" % (w(a[1]), a[0], w(a[2]))
    if op == "div":  # 7/2 is 3.5 here; sqlite divides integers as integers.
        return "(%s / %s)" % (w(a[0]), w(a[1])) if ours else "(CAST(%s AS REAL) / %s)" % (w(a[0]), w(a[1]))
    if op == "neg":
        return "(-%s)" % w(a[0])
    if op == "cast_float":
        return "CAST(%s AS %s)" % (w(a[0]), "FLOAT" if ours else "REAL")
    if op == "fn":
        return "%s(%s)" % (a[0], ", ".join(w(x) for x in a[1:]))
    if op == "concat":
        return "(%s || %s)" % (w(a[0]), w(a[1]))
    if op == "if":  # IF(c, x, y) is written as a CASE in sqlite.
        if ours:
            return "IF(%s, %s, %s)" % (w(a[0]), w(a[1]), w(a[2]))
        return "CASE WHEN %s THEN %s ELSE %s END" % (w(a[0]), w(a[1]), w(a[2]))
    if op == "case":
        return "CASE WHEN %s THEN %s ELSE %s END" % (w(a[0]), w(a[1]), w(a[2]))
    if op == "agg":
        name, arg = a
        if arg is None:
            return "COUNT(*)"
        if name == "AVG" and arg.kind == INT and not ours:  # AVG over integers truncates here.
            return "(SUM(%s) / COUNT(%s))" % (w(arg), w(arg))
        return "%s(%s)" % (name, w(arg))
    if op == "cmp":
        return "%s %s %s" % (w(a[1]), a[0], w(a[2]))
    if op in ("and", "or"):
        return "(%s %s %s)" % (w(a[0]), op.upper(), w(a[1]))
    if op == "not":
        return "NOT (%s)" % w(a[0])
    if op == "isnull":
        return "%s IS %sNULL" % (w(a[0]), "NOT " if a[1] else "")
    if op == "between":
        return "%s BETWEEN %s AND %s" % (w(a[0]), w(a[1]), w(a[2]))
    if op == "inlist":
        return "%s IN (%s)" % (w(a[0]), ", ".join(w(x) for x in a[1]))
    if op == "like":
        return "%s LIKE %s" % (w(a[0]), w(a[1]))
    if op == "insub":
        return "%s %sIN (%s)" % (w(a[0]), "NOT " if a[2] else "", w(a[1]))
    if op == "select":
        return _write_select(n, ours)
    if op == "merge":
        parts = [w(a[0])]
        for merge_op, query in a[1]:
            parts.append(merge_op)
            parts.append(w(query))
        text = " ".join(parts)
        return text + (" ORDER BY 1" if a[2] else "")
    if op == "insert":
        table, columns, source, commit = a
        head = "INSERT INTO %s (%s) " % (table, ", ".join(columns))
        if source.op == "values":
            return head + "VALUES (%s)" % ", ".join(w(x) for x in source.args) + _commit(commit, ours)
        return head + w(source) + _commit(commit, ours)
    if op == "update":
        table, assignments, where, commit = a
        text = "UPDATE %s SET %s" % (table, ", ".join("%s = %s" % (c, w(x)) for c, x in assignments))
        return text + (" WHERE " + w(where) if where else "") + _commit(commit, ours)
    if op == "delete":
        table, where, commit = a
        return "DELETE FROM %s" % table + (" WHERE " + w(where) if where else "") + _commit(commit, ours)
    raise ValueError(op)


def _commit(commit, ours):
    """Our COMMIT clause of a data change; sqlite has none (it changes when rows are committed, never which)."""
    return " COMMIT " + commit if commit and ours else ""


def _write_select(n, ours):
    w = lambda x: _write(x, ours)
    s = n.args[0]
    text = "SELECT " + ("DISTINCT " if s["distinct"] else "")
    if s["items"] is None:
        text += "*"
    else:
        text += ", ".join(w(e) + (" AS %s" % alias if alias else "") for e, alias in s["items"])
    sources = []
    for table, alias, join in s["from"]:
        name = table + (" " + alias if alias else "")
        if join is None:
            sources.append((", " if sources else "") + name)
        else:
            join_word, on = join
            if not ours and join_word == "LEFT OUTER JOIN":
                join_word = "LEFT JOIN"
            sources.append(" %s %s ON %s" % (join_word, name, w(on)))
    text += " FROM " + "".join(sources)
    if s["where"] is not None:
        text += " WHERE " + w(s["where"])
    if s["group"]:
        text += " GROUP BY " + ", ".join(w(e) for e in s["group"])
    if s["having"] is not None:
        text += " HAVING " + w(s["having"])
    if s["order"]:
        text += " ORDER BY " + ", ".join((str(e) if isinstance(e, int) else w(e)) + (" DESC" if desc else "")
                                         for e, desc in s["order"])
    if s["top"] is not None:  # TOP n only follows an ORDER BY on a unique key.
        text += (" TOP %d" if ours else " LIMIT %d") % s["top"]
    return text


# ----------------------------------------------------------------------------------------------------------------
# The generator

WORDS = ["ab", "Ab", "abc", "x", "Kiel", "zz", "Mayer"]


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)
        # The COMMIT clauses of data changes draw from a stream of their own, so the statements stay those that
        # the seed gave before the clause joined the subset.
        self.commit_r = random.Random(seed + 1)

    def chance(self, p):
        return self.r.random() < p

    # --- expressions over the columns in scope: a list of (qualifier, Column) ---

    def int_lit(self):
        return lit(self.r.randint(-100, 100))

    def column_of(self, scope, kind, nullable_ok=True):
        choices = [(q, c) for q, c in scope if c.kind == kind and (nullable_ok or not c.nullable)]
        if not choices:
            return None
        q, c = self.r.choice(choices)
        return col(q, c, bracketed=self.chance(0.1))

    def expr(self, scope, kind, depth=0, nullable_ok=True):
        """An expression of kind (INT, STR or FLOAT); never NULL-able unless nullable_ok."""
        column = self.column_of(scope, kind, nullable_ok)
        if depth >= 2 or self.chance(0.5):
            if column is not None and self.chance(0.7):
                return column
            return self.leaf(kind)
        if kind == INT:
            pick = self.r.randrange(5)
            if pick == 0:
                op = self.r.choice("+-*")
                x, y = self.expr(scope, INT, depth + 1, nullable_ok), self.expr(scope, INT, depth + 1, nullable_ok)
                return Node("arith", op, x, y, kind=INT, nullable=x.nullable or y.nullable)
            if pick == 1:
                x = self.expr(scope, INT, depth + 1, nullable_ok)
                return fn("ABS", x, kind=INT, nullable=x.nullable)
            if pick == 2:
                x = self.expr(scope, INT, depth + 1)
                return fn("COALESCE", x, self.int_lit(), kind=INT, nullable=False)
            if pick == 3:
                x = self.expr(scope, STR, depth + 1, nullable_ok)
                return fn("LENGTH", x, kind=INT, nullable=x.nullable)
            cond = self.predicate(scope, depth + 1, allow_sub=False)
            x, y = self.expr(scope, INT, depth + 1, nullable_ok), self.expr(scope, INT, depth + 1, nullable_ok)
            return Node(self.r.choice(["if", "case"]), cond, x, y, kind=INT, nullable=x.nullable or y.nullable)
        if kind == STR:
            pick = self.r.randrange(3)
            if pick == 0:
                x = self.expr(scope, STR, depth + 1, nullable_ok)
                return fn(self.r.choice(["UPPER", "LOWER"]), x, kind=STR, nullable=x.nullable)
            if pick == 1:
                x, y = self.expr(scope, STR, depth + 1, nullable_ok), self.expr(scope, STR, depth + 1, nullable_ok)
                return Node("concat", x, y, kind=STR, nullable=x.nullable or y.nullable)
            x = self.expr(scope, STR, depth + 1)
            return fn("COALESCE", x, self.leaf(STR), kind=STR, nullable=False)
        pick = self.r.randrange(3)
        if pick == 0:
            x = self.expr(scope, INT, depth + 1, nullable_ok)
            y = lit(self.r.choice([1, 2, 3, 4, 7]))
            return Node("div", x, y, kind=FLOAT, nullable=x.nullable)
        if pick == 1:
            x = self.expr(scope, INT, depth + 1, nullable_ok)
            return Node("cast_float", x, kind=FLOAT, nullable=x.nullable)
        x, y = self.expr(scope, FLOAT, depth + 1, nullable_ok), self.expr(scope, FLOAT, depth + 1, nullable_ok)
        return Node("arith", self.r.choice("+-*"), x, y, kind=FLOAT, nullable=x.nullable or y.nullable)

    def leaf(self, kind):
        if kind == INT:
            return self.int_lit()
        if kind == STR:
            return lit(self.r.choice(WORDS))
        return lit(self.r.choice([0.5, 1.25, 2.0, -3.5]))

    # --- predicates ---

    def predicate(self, scope, depth=0, allow_sub=True):
        pick = self.r.randrange(10)
        if depth < 2 and pick <= 1:
            return Node(self.r.choice(["and", "or"]), self.predicate(scope, depth + 1, allow_sub),
                        self.predicate(scope, depth + 1, allow_sub))
        if depth < 2 and pick == 2:
            # NOT only over values that cannot be NULL (two-valued logic here).
            return Node("not", self.comparison(scope, depth + 1, nullable_ok=False))
        if pick == 3:
            x = self.column_of(scope, self.r.choice([INT, STR, FLOAT])) or self.expr(scope, INT, 1)
            return Node("isnull", x, self.chance(0.5))
        if pick == 4:
            x = self.expr(scope, INT, 1)
            lo = self.r.randint(-50, 50)
            return Node("between", x, lit(lo), lit(lo + self.r.randint(0, 50)))
        if pick == 5:
            return Node("inlist", self.expr(scope, INT, 1), [self.int_lit() for _ in range(self.r.randint(1, 4))])
        if pick == 6 and self.column_of(scope, STR) is not None:
            pattern = self.r.choice(["a%", "%b", "_b%", "K%l", "%", "x_"])
            return Node("like", self.column_of(scope, STR), lit(pattern))
        if pick == 7 and allow_sub and depth < 2:
            return self.in_subquery(scope)
        return self.comparison(scope, depth)

    def comparison(self, scope, depth, nullable_ok=True):
        kind = self.r.choice([INT, INT, STR, FLOAT])
        x = self.expr(scope, kind, depth + 1, nullable_ok)
        y = self.expr(scope, kind, depth + 1, nullable_ok) if self.chance(0.4) else self.leaf(kind)
        ops = ["=", "<", ">", "<=", ">="]
        if not x.nullable and not y.nullable:
            ops.append("<>")  # <> only over values that cannot be NULL.
        return Node("cmp", self.r.choice(ops), x, y)

    def in_subquery(self, scope):
        """x [NOT] IN (SELECT one column ...); NOT IN only over NULL-free columns on both sides."""
        negate = self.chance(0.4)
        inner_table = self.r.choice(TABLES)
        kinds = {c.kind for c in inner_table.columns if not negate or not c.nullable}
        candidates = [(q, c) for q, c in scope if c.kind in kinds and (not negate or not c.nullable)]
        if not candidates:
            return self.comparison(scope, 1)
        q, outer = self.r.choice(candidates)
        inner_columns = [c for c in inner_table.columns if c.kind == outer.kind and (not negate or not c.nullable)]
        inner = self.r.choice(inner_columns)
        inner_scope = [(None, c) for c in inner_table.columns]
        where = self.predicate(inner_scope, 1, allow_sub=False) if self.chance(0.6) else None
        query = Node("select", dict(distinct=False, items=[(col(None, inner), None)], where=where, group=[],
                                    having=None, order=[], top=None, **{"from": [(inner_table.name, None, None)]}))
        return Node("insub", col(q, outer), query, negate)

    # --- statements ---

    def source_tables(self, joins_ok=True):
        """[(table, alias, join)] with join None for the first table and comma joins, else (words, on)."""
        count = 1 if not joins_ok or self.chance(0.55) else self.r.randint(2, 3)
        chosen = [self.r.choice(TABLES) for _ in range(count)]
        aliases = ["x%d" % (i + 1) for i in range(count)]
        if count == 1:
            alias = self.r.choice([None, "x1"])
            return [(chosen[0].name, alias, None)], [(alias, c) for c in chosen[0].columns]
        sources, scope = [], []
        comma = self.chance(0.25)
        for i, (table, alias) in enumerate(zip(chosen, aliases)):
            table_scope = [(alias, c) for c in table.columns]
            if i == 0 or comma:
                sources.append((table.name, alias, None))
            else:
                words = self.r.choice(["JOIN", "INNER JOIN", "LEFT JOIN", "LEFT OUTER JOIN", "RIGHT JOIN"])
                on = self.join_condition(scope, table_scope)
                sources.append((table.name, alias, (words, on)))
            scope += table_scope
        return sources, scope

    def join_condition(self, left_scope, right_scope):
        kind = self.r.choice([INT, INT, STR])
        left = self.column_of(left_scope, kind) or self.column_of(left_scope, INT)
        right = self.column_of(right_scope, left.kind)
        on = Node("cmp", "=", left, right)
        if self.chance(0.3):
            on = Node("and", on, self.comparison(left_scope + right_scope, 1))
        return on

    def select(self, allow_top=True, single_kind=None):
        sources, scope = self.source_tables(joins_ok=single_kind is None)
        s = dict(distinct=False, items=None, where=None, group=[], having=None, order=[], top=None)
        s["from"] = sources
        if self.chance(0.6):
            s["where"] = self.predicate(scope)
        if single_kind is not None:
            s["items"] = [(self.expr(scope, single_kind), None)]
            return Node("select", s)
        if len(sources) == 1 and self.chance(0.15):
            pass  # SELECT *
        elif self.chance(0.25):
            group = [col(q, c) for q, c in self.r.sample(scope, self.r.randint(1, min(2, len(scope))))]
            s["group"] = group
            aggregates = []
            for _ in range(self.r.randint(1, 3)):
                aggregates.append(self.aggregate(scope))
            s["items"] = [(g, None) for g in group] + [(x, "g%d" % i) for i, x in enumerate(aggregates)]
            if self.chance(0.4):
                s["having"] = Node("cmp", self.r.choice([">", "<", ">="]), self.aggregate(scope), self.int_lit())
        else:
            s["distinct"] = self.chance(0.15)
            s["items"] = [(self.expr(scope, self.r.choice([INT, INT, STR, FLOAT])),
                           "r%d" % i if self.chance(0.3) else None) for i in range(self.r.randint(1, 4))]
        if s["items"] is not None and self.chance(0.4):
            s["order"] = [(self.r.randint(1, len(s["items"])), self.chance(0.3))]
        keyed = [(q, c) for q, c in scope if len(sources) == 1 and TABLES_BY_NAME[sources[0][0]].key == c.name]
        if allow_top and keyed and not s["group"] and not s["distinct"] and self.chance(0.3):
            q, c = keyed[0]
            s["order"] = [(col(q, c), self.chance(0.5))]
            s["top"] = self.r.randint(1, 10)
        return Node("select", s)

    def aggregate(self, scope):
        name = self.r.choice(["COUNT", "SUM", "MIN", "MAX", "AVG", "COUNT*"])
        if name == "COUNT*":
            return Node("agg", "COUNT", None, kind=INT)
        kind = INT if name in ("SUM", "AVG") else self.r.choice([INT, STR])
        arg = self.column_of(scope, kind) or self.column_of(scope, INT)
        return Node("agg", name, arg, kind=INT if name == "COUNT" else arg.kind, nullable=name != "COUNT")

    def merged_select(self):
        kind = self.r.choice([INT, STR])
        first = self.select(single_kind=kind)
        rest = [(self.r.choice(["UNION", "UNION ALL", "INTERSECT", "EXCEPT"]), self.select(single_kind=kind))
                for _ in range(self.r.randint(1, 2))]
        return Node("merge", first, rest, self.chance(0.5))

    def value_for(self, column):
        if column.kind == INT:
            return self.int_lit()
        if column.kind == FLOAT:
            return self.leaf(FLOAT)
        return lit(self.r.choice(WORDS))

    def assigned_value(self, scope, target, itself):
        """A value for column target; a text is a constant, or the column itself (itself, when given) as it is or
        case-mapped, so that it never grows longer than the column."""
        if target.kind != STR:
            return self.expr(scope, target.kind, 1, nullable_ok=target.nullable)
        if itself is None or self.chance(0.4):
            return lit(self.r.choice(WORDS))
        x = col(None, itself)
        return x if self.chance(0.5) else fn(self.r.choice(["UPPER", "LOWER"]), x, kind=STR, nullable=x.nullable)

    def insert(self):
        table = self.r.choice(TABLES)
        columns = [c for c in table.columns if not c.nullable or self.chance(0.6)]
        if not columns:
            columns = [table.columns[0]]
        if self.chance(0.7):
            source = Node("values", *[self.value_for(c) for c in columns])
        else:
            other = self.r.choice(TABLES)
            other_scope = [(None, c) for c in other.columns]
            items = [(self.assigned_value(other_scope, c, None), None) for c in columns]
            where = self.predicate(other_scope, 1, allow_sub=False) if self.chance(0.5) else None
            source = Node("select", dict(distinct=False, items=items, where=where, group=[], having=None,
                                         order=[], top=None, **{"from": [(other.name, None, None)]}))
        return Node("insert", table.name, [c.name for c in columns], source, self.commit())

    def update(self):
        table = self.r.choice(TABLES)
        scope = [(None, c) for c in table.columns]
        targets = self.r.sample(table.columns, self.r.randint(1, 2))
        assignments = [(c.name, self.assigned_value(scope, c, c)) for c in targets]
        return Node("update", table.name, assignments, self.predicate(scope) if self.chance(0.8) else None,
                    self.commit())

    def delete(self):
        table = self.r.choice(TABLES)
        scope = [(None, c) for c in table.columns]
        return Node("delete", table.name, self.predicate(scope) if self.chance(0.9) else None, self.commit())

    def commit(self):
        """Our COMMIT clause of a data change (sqlite has none), or None."""
        pick = self.commit_r.random()
        if pick < 0.7:
            return None
        interval = "INTERVAL %d" % self.commit_r.randint(0, 100)
        return interval if pick < 0.85 else "FLUSH" if pick < 0.9 else interval + " FLUSH"

    def statement(self):
        pick = self.r.random()
        if pick < 0.45:
            return "SELECT", self.select()
        if pick < 0.55:
            return "SELECT", self.merged_select()
        if pick < 0.7:
            return "INSERT", self.insert()
        if pick < 0.85:
            return "UPDATE", self.update()
        return "DELETE", self.delete()


TABLES_BY_NAME = {t.name: t for t in TABLES}


def examples():
    """Fixed statements, one per translation rule (sql_subset.md), as (kind, tree)."""
    t1, t2 = TABLES_BY_NAME["t1"], TABLES_BY_NAME["t2"]
    a, b, c = (col(None, t1.column(n)) for n in "abc")
    k = col(None, t2.column("k"))

    def select(items, table, **more):
        s = dict(distinct=False, items=items, where=None, group=[], having=None, order=[], top=None)
        s["from"] = [(table, None, None)]
        s.update(more)
        return "SELECT", Node("select", s)

    return [
        select([(Node("div", a, lit(2), kind=FLOAT), None)], "t1"),
        select([(Node("agg", "AVG", a, kind=INT), None), (Node("agg", "AVG", col(None, t1.column("d"))), None)], "t1"),
        select([(k, None)], "t2", order=[(k, False)], top=3),
        select([(Node("if", Node("cmp", ">", a, lit(1)), b, lit(0), kind=INT), None)], "t1"),
        select([(col(None, t1.column("c"), bracketed=True), None)], "t1"),
        select([(Node("cast_float", a, kind=FLOAT), None)], "t1"),
        select([(a, None)], "t1", where=Node("like", c, lit("K%"))),
        ("SELECT", Node("select", dict(distinct=False, items=[(col("x", t1.column("a")), None)], where=None,
                                       group=[], having=None, order=[], top=None,
                                       **{"from": [("t1", "x", None),
                                                   ("t2", "y", ("LEFT OUTER JOIN",
                                                                Node("cmp", "=", col("x", t1.column("a")),
                                                                     col("y", t2.column("k")))))]}))),
    ]


# ----------------------------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--examples", action="store_true")
    parser.add_argument("--check-sqlite", action="store_true")
    parser.add_argument("--output")
    options = parser.parse_args()

    rows = schema_statements()
    if options.examples:
        trees = examples()
    else:
        generator = Generator(options.seed)
        trees = [generator.statement() for _ in range(options.count)]
    rows += [(kind, write_ours(tree), translate(tree)) for kind, tree in trees]

    connection = None
    if options.check_sqlite:
        connection = sqlite3.connect(":memory:")
        connection.execute("PRAGMA case_sensitive_like=ON")
    out = []
    for kind, ours, lite in rows:
        assert "\t" not in ours + lite and "\n" not in ours + lite
        line = "%s\t%s\t%s" % (kind, ours, lite)
        if connection is not None:
            try:
                if kind.startswith("CREATE"):
                    connection.execute(lite)
                else:
                    connection.execute("EXPLAIN " + lite).fetchall()
                line += "\tok"
            except sqlite3.Error as e:
                line += "\terror: %s" % e
        out.append(line)
    text = "\n".join(out) + "\n"
    if options.output:
        with open(options.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
