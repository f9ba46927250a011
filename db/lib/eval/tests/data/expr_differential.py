# Generates expressions of the engine's expression language on the subset where it agrees with SQLite, translates
# each into SQLite's dialect, and prints what SQLite computes for it over one row.
#
# Output (UTF-8 lines, tab-separated):
#   ROW <tab> name=type:value ...            the row's columns as the engine reads them ("name=type" is NULL)
#   <expression> <tab> <family> <tab> <null flag 0/1> <tab> <value>
# family: int, float, text or bool; value: an integer in decimal, a float as Python's repr, the text, TRUE/FALSE;
# empty when null.
#
# The subset: integer + - * whose every intermediate fits 32 bits; float + - * (compared within one ulp);
# comparisons never of a Boolean with an integer, "=" and "<>" written IS and IS NOT in SQLite (the engine's
# NULL = NULL is true, a comparison never NULL), ordering comparisons of non-null operands; AND, OR, NOT on
# Boolean operands, fully parenthesised; IN and BETWEEN within one type family; ABS; MOD as %; LENGTH, UPPER and
# LOWER on ASCII; LIKE with one ASCII escape under case-sensitive LIKE; REPLACE with its arguments permuted (the
# engine takes search, replacement, text); TRIM, LTRIM and RTRIM of one character; ROUND with 0 places; CASE,
# COALESCE and NULLIF with branches of one type, none of them a text that a REPLACE made longer than the text it
# searched in (the engine sizes a REPLACE as that text and cuts the alternative to it). Never generated: ''
# literals, empty text results anywhere in an expression, NULLIF of equal arguments, CASE without ELSE, MOD by 0,
# division.
#
# Usage: expr_differential.py [count [seed]]
import random
import sqlite3
import sys

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else 20261212
INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1
MAX_DEPTH = 3

# The row: engine argument, SQLite column type, Python value.
ROW = [
    ("i1", "Integer", 37), ("i2", "Integer", -12), ("i3", "Integer", 1000),
    ("f1", "Float", 2.5), ("f2", "Float", -0.125), ("f3", "Float", 1234.0625),
    ("s1", "String", "Hello World"), ("s2", "String", "ab%_!b"), ("s3", "String", " padded "),
    ("b1", "Boolean", True), ("b2", "Boolean", False),
    ("nI", "Integer", None), ("nF", "Float", None), ("nS", "String", None),
]
SQL_TYPES = {"Integer": "INTEGER", "Float": "REAL", "String": "TEXT", "Boolean": "INTEGER"}
COLUMNS = {"int": ["i1", "i2", "i3"], "float": ["f1", "f2", "f3"], "text": ["s1", "s2", "s3"], "bool": ["b1", "b2"]}
NULL_COLUMNS = {"int": "nI", "float": "nF", "text": "nS"}
TEXT_ALPHABET = "abcABXyz %_!"
LIKE_ALPHABET = "ab%_!"


class Rejected(Exception):
    """The expression leaves the subset (overflow, empty text, equal NULLIF arguments ...)."""


class Node:
    def __init__(self, eng, sql, family, value, grown=False):
        self.eng, self.sql, self.family, self.value = eng, sql, family, value
        # A text that a REPLACE made longer than the text it searched in (the engine sizes a REPLACE like that
        # text; CASE, COALESCE and NULLIF cut their results to the sizes so computed).
        self.grown = grown


db = sqlite3.connect(":memory:")
db.execute("PRAGMA case_sensitive_like=ON")
db.execute("CREATE TABLE t(" + ", ".join(f"{n} {SQL_TYPES[t]}" for n, t, _ in ROW) + ")")
db.execute("INSERT INTO t VALUES (" + ", ".join("?" for _ in ROW) + ")",
           [int(v) if isinstance(v, bool) else v for _, _, v in ROW])


def evaluate(sql):
    try:
        return db.execute(f"SELECT {sql} FROM t").fetchone()[0]
    except (sqlite3.Error, OverflowError) as e:
        raise Rejected(str(e))


def make(eng, sql, family, grown=False):
    """A node whose value SQLite computes; rejects what leaves the subset."""
    value = evaluate(sql)
    if family == "int" and value is not None:
        if not isinstance(value, int) or not INT32_MIN <= value <= INT32_MAX:
            raise Rejected("integer out of 32 bits")
    if family == "float" and value is not None:
        if not isinstance(value, float) or abs(value) > 1e15:
            raise Rejected("float out of range")
    if family == "text" and value == "":
        raise Rejected("empty text")
    return Node(eng, sql, family, value, grown)


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def literal(rng, family):
    if family == "int":
        v = rng.choice([rng.randint(-20, 20), rng.randint(-1000, 1000), rng.randint(-50000, 50000)])
        text = str(v) if v >= 0 else f"(-{-v})"
        return make(text, text, "int")
    if family == "float":
        v = rng.randint(-100000, 100000) / rng.choice([4, 8, 100])
        digits = f"{abs(v):.3f}".rstrip("0")
        digits = digits + "0" if digits.endswith(".") else digits
        text = digits if v >= 0 else f"(-{digits})"
        return make(text, text, "float")
    if family == "text":
        s = "".join(rng.choice(TEXT_ALPHABET) for _ in range(rng.randint(1, 6)))
        return make(quote(s), quote(s), "text")
    v = rng.choice(["TRUE", "FALSE"])
    return make(v, "1" if v == "TRUE" else "0", "bool")


def leaf(rng, family, nullable):
    r = rng.random()
    if nullable and family in NULL_COLUMNS and r < 0.1:
        name = NULL_COLUMNS[family]
        return make(name, name, family)
    if r < 0.5:
        name = rng.choice(COLUMNS[family])
        return make(name, name, family)
    return literal(rng, family)


def non_null(node):
    if node.value is None:
        raise Rejected("null operand")
    return node


def gen(rng, family, depth, nullable=False):
    if depth >= MAX_DEPTH or rng.random() < 0.25:
        return leaf(rng, family, nullable)
    return {"int": gen_int, "float": gen_float, "text": gen_text, "bool": gen_bool}[family](rng, depth + 1, nullable)


def no_grown(*nodes):
    if any(n.grown for n in nodes):
        raise Rejected("a grown text as an alternative")


def gen_choice(rng, family, depth, nullable):
    """CASE, COALESCE and NULLIF with branches of the family."""
    kind = rng.choice(["case", "simplecase", "coalesce", "nullif"])
    if kind == "case":
        c = gen(rng, "bool", depth)
        a, b = gen(rng, family, depth, nullable), gen(rng, family, depth, nullable)
        no_grown(a, b)
        return make(f"CASE WHEN {c.eng} THEN {a.eng} ELSE {b.eng} END",
                    f"CASE WHEN {c.sql} THEN {a.sql} ELSE {b.sql} END", family)
    if kind == "simplecase":
        key_family = rng.choice(["int", "text"])
        k = non_null(gen(rng, key_family, depth))
        w1, w2 = non_null(leaf(rng, key_family, False)), non_null(leaf(rng, key_family, False))
        r1, r2, r3 = (gen(rng, family, depth, nullable) for _ in range(3))
        no_grown(r1, r2, r3)
        return make(f"CASE {k.eng} WHEN {w1.eng} THEN {r1.eng} WHEN {w2.eng} THEN {r2.eng} ELSE {r3.eng} END",
                    f"CASE {k.sql} WHEN {w1.sql} THEN {r1.sql} WHEN {w2.sql} THEN {r2.sql} ELSE {r3.sql} END", family)
    if kind == "coalesce":
        first = make("NULL", "NULL", family) if rng.random() < 0.3 else gen(rng, family, depth, True)
        rest = [gen(rng, family, depth, nullable) for _ in range(rng.randint(1, 2))]
        args = [first] + rest
        no_grown(*args)
        return make("COALESCE(" + ", ".join(a.eng for a in args) + ")",
                    "COALESCE(" + ", ".join(a.sql for a in args) + ")", family)
    a, b = non_null(gen(rng, family, depth)), non_null(gen(rng, family, depth))
    if a.value == b.value:
        raise Rejected("NULLIF of equal arguments")
    no_grown(a, b)
    return make(f"NULLIF({a.eng}, {b.eng})", f"NULLIF({a.sql}, {b.sql})", family)


def gen_int(rng, depth, nullable):
    kind = rng.choice(["arith", "arith", "arith", "abs", "mod", "length", "choice"])
    if kind == "arith":
        op = rng.choice(["+", "-", "*"])
        a, b = gen(rng, "int", depth, nullable), gen(rng, "int", depth, nullable)
        return make(f"({a.eng} {op} {b.eng})", f"({a.sql} {op} {b.sql})", "int")
    if kind == "abs":
        a = non_null(gen(rng, "int", depth))
        return make(f"ABS({a.eng})", f"abs({a.sql})", "int")
    if kind == "mod":
        a, b = non_null(gen(rng, "int", depth)), non_null(gen(rng, "int", depth))
        if b.value == 0:
            raise Rejected("MOD by 0")
        return make(f"({a.eng} MOD {b.eng})", f"({a.sql} % {b.sql})", "int")
    if kind == "length":
        a = non_null(gen(rng, "text", depth))
        return make(f"LENGTH({a.eng})", f"length({a.sql})", "int")
    return gen_choice(rng, "int", depth, nullable)


def gen_float(rng, depth, nullable):
    kind = rng.choice(["arith", "arith", "abs", "round", "choice"])
    if kind == "arith":
        op = rng.choice(["+", "-", "*"])
        a = gen(rng, "float", depth, nullable)
        b = gen(rng, rng.choice(["float", "int"]), depth, nullable)
        if rng.random() < 0.5:
            a, b = b, a
        return make(f"({a.eng} {op} {b.eng})", f"({a.sql} {op} {b.sql})", "float")
    if kind == "abs":
        a = non_null(gen(rng, "float", depth))
        return make(f"ABS({a.eng})", f"abs({a.sql})", "float")
    if kind == "round":
        a = non_null(gen(rng, "float", depth))
        return make(f"ROUND({a.eng}, 0)", f"round({a.sql}, 0)", "float")
    return gen_choice(rng, "float", depth, nullable)


def one_char(rng):
    return rng.choice("abAB !x")


def gen_text(rng, depth, nullable):
    kind = rng.choice(["case", "replace", "trim", "blanktrim", "choice"])
    if kind == "case":
        a = non_null(gen(rng, "text", depth))
        f = rng.choice(["UPPER", "LOWER"])
        return make(f"{f}({a.eng})", f"{f.lower()}({a.sql})", "text", a.grown)
    if kind == "replace":
        search = non_null(gen(rng, "text", depth))
        replacement = non_null(gen(rng, "text", depth))
        text = non_null(gen(rng, "text", depth))
        node = make(f"REPLACE({search.eng}, {replacement.eng}, {text.eng})",
                    f"replace({text.sql}, {search.sql}, {replacement.sql})", "text")
        node.grown = text.grown or search.grown or replacement.grown or len(node.value) > len(text.value)
        return node
    if kind == "trim":
        a = non_null(gen(rng, "text", depth))
        c = quote(one_char(rng))
        where, fn = rng.choice([("BOTH", "trim"), ("LEADING", "ltrim"), ("TRAILING", "rtrim")])
        return make(f"TRIM({where} {c} FROM {a.eng})", f"{fn}({a.sql}, {c})", "text", a.grown)
    if kind == "blanktrim":
        a = non_null(gen(rng, "text", depth))
        fn = rng.choice(["LTRIM", "RTRIM"])
        return make(f"{fn}({a.eng})", f"{fn.lower()}({a.sql})", "text", a.grown)
    return gen_choice(rng, "text", depth, nullable)


def like_pattern(rng, escape):
    parts = []
    for _ in range(rng.randint(1, 5)):
        if escape and rng.random() < 0.2:
            parts.append(escape + rng.choice("%_" + escape))
        else:
            parts.append(rng.choice("ab%_" if escape is None else "ab%_"))
    return "".join(parts)


def gen_bool(rng, depth, nullable):
    kind = rng.choice(["compare", "compare", "logic", "not", "in", "between", "like"])
    if kind == "compare":
        family = rng.choice(["int", "float", "text", "mixed"])
        op = rng.choice(["=", "<>", "<", ">", "<=", ">="])
        may_be_null = op in ("=", "<>")
        left_family, right_family = ("int", "float") if family == "mixed" else (family, family)
        a, b = gen(rng, left_family, depth, may_be_null), gen(rng, right_family, depth, may_be_null)
        if not may_be_null:
            non_null(a), non_null(b)
        sql_op = {"=": "IS", "<>": "IS NOT"}.get(op, op)
        return make(f"({a.eng} {op} {b.eng})", f"({a.sql} {sql_op} {b.sql})", "bool")
    if kind == "logic":
        op = rng.choice(["AND", "OR"])
        a, b = gen(rng, "bool", depth), gen(rng, "bool", depth)
        return make(f"({a.eng} {op} {b.eng})", f"({a.sql} {op} {b.sql})", "bool")
    if kind == "not":
        a = gen(rng, "bool", depth)
        return make(f"(NOT {a.eng})", f"(NOT {a.sql})", "bool")
    if kind in ("in", "between"):
        family = rng.choice(["int", "float", "text"])
        x = non_null(gen(rng, family, depth))
        args = [non_null(gen(rng, family, depth)) for _ in range(rng.randint(2, 4) if kind == "in" else 2)]
        neg = " NOT" if rng.random() < 0.3 else ""
        if kind == "in":
            return make(f"({x.eng}{neg} IN (" + ", ".join(a.eng for a in args) + "))",
                        f"({x.sql}{neg} IN (" + ", ".join(a.sql for a in args) + "))", "bool")
        return make(f"({x.eng}{neg} BETWEEN {args[0].eng} AND {args[1].eng})",
                    f"({x.sql}{neg} BETWEEN {args[0].sql} AND {args[1].sql})", "bool")
    escape = "!" if rng.random() < 0.5 else None
    x = non_null(leaf(rng, "text", False)) if rng.random() < 0.5 else \
        make(quote(s := "".join(rng.choice(LIKE_ALPHABET) for _ in range(rng.randint(1, 5)))), quote(s), "text")
    pattern = quote(like_pattern(rng, escape))
    neg = " NOT" if rng.random() < 0.3 else ""
    tail = f" ESCAPE '{escape}'" if escape else ""
    return make(f"({x.eng}{neg} LIKE {pattern}{tail})", f"({x.sql}{neg} LIKE {pattern}{tail})", "bool")


def value_text(node):
    if node.value is None:
        return ""
    if node.family == "bool":
        return "TRUE" if node.value else "FALSE"
    if node.family == "float":
        return repr(float(node.value))
    return str(node.value)


def main():
    rng = random.Random(SEED)
    out = ["ROW\t" + "\t".join(f"{n}={t}" if v is None else f"{n}={t}:{str(v).upper() if isinstance(v, bool) else v}"
                               for n, t, v in ROW)]
    made = 0
    seen = set()
    while made < COUNT:
        try:
            family = rng.choice(["int", "int", "float", "text", "bool", "bool"])
            node = {"int": gen_int, "float": gen_float, "text": gen_text, "bool": gen_bool}[family](rng, 1, True)
        except Rejected:
            continue
        if node.eng in seen:
            continue
        seen.add(node.eng)
        out.append(f"{node.eng}\t{node.family}\t{1 if node.value is None else 0}\t{value_text(node)}")
        made += 1
    sys.stdout.write("\n".join(out) + "\n")


main()
