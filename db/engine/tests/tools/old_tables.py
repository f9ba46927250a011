# Writes tables in the engine's older file formats (versions 0 to 5: "1.00", "1.02", "1.04", "1.08", "2.00", "3.00")
# for the tests of the table upgrade, together with a model of what the upgraded table must hold. Built from the old
# layouts alone with struct; nothing here comes from the engine's own code.
#
#   python3 old_tables.py --dir DIR --table NAME --version V [--case CASE] [--damage DAMAGE]
#                         [--header-seed UP,DOWN --data-seed UP,DOWN [--password TEXT]] [--print-model]
#                         [--no-index]
#
# writes DIR/NAME.dat, DIR/NAME.idx (not with --no-index), DIR/NAME.blb (only when the table has BLOB fields) and
# DIR/NAME.json, and prints "ok"; with --print-model then every list of the model as a line "== <name>" followed by
# its lines. With both seeds the table is an encrypted old table: the header's password and description characters are
# scrambled under the header seed, the field definition area, every record, the index header area, every index page,
# the BLOB header and every BLOB block (its first 18 bytes and the rest as two runs) under the data seed. A seed is
# two bytes (decimal or 0x..), the up and the down seed of the engine's byte scrambler: byte i of a run is XORed with
# (up + i) mod 256 and with (down - i) mod 256.
#
# Old data file: a 127-byte header, FieldCount definitions of 265 bytes (v0-2) or 768 bytes (v3-5), then the
# records, each RecordLength bytes: status, record number (or next free record), RecordID, then each field at its
# old offset as a null-indicator byte and the value in the current encoding, except that an auto-increment value
# stands at the offset itself without a null byte, a BCD value (v0-4) is an 8-byte integer whose last decimal digit
# is the number of decimal places of the others, and a BLOB value is the byte offset of its first block in the BLOB
# file (v0-3), that offset and a signature (v4), or a block number and a signature (v5).
# Old index file: a header area of 2,560 (v0-2) or 4,096 bytes (v3-5) with the index definitions (76 or 120 bytes),
# pages of 4,096 bytes at p x 4,096; version 5 keeps the full-text parameters in a chain of such pages.
# Old BLOB file: a 512-byte header (free chain head at 9, next ending block at 13) and blocks of the old block size;
# each block starts with its previous and next block (byte offsets in v0-4, block numbers in v5), then the length
# (2 bytes), the signature and the total length (4 bytes each).
#
# Cases:
#   full      every data type, two BLOB fields with values over several blocks, deleted slots, a NULL
#             auto-increment value, a field named "recordhash", texts in Windows-1252, defaults and limits in the
#             German locale's forms (v0-4; neutral forms in v5), three secondary indexes, the automatic primary
#             index flag (v4 and v5), a free BLOB block, and for v5 a full-text index with a parameter chain of two
#             pages in reverse page order.
#   twoblobs  the smallest table with two BLOB fields: three slots, each with both values.
#   noblobs   a table without BLOB fields (so without BLOB file), with a deleted slot and a field named "RecordID".
#
# Damages (files that an upgrade must refuse before writing anything):
#   records-beyond  the header counts more records than the file holds
#   fields-beyond   the header counts more field definitions than the file holds
#   many-fields     a field count of 1,025
#   field-offset    a field whose offset + 1 + size passes the old record length
#   index-count     31 secondary indexes
#   blob-beyond     a BLOB reference behind the end of the BLOB file
#   param-loop      (v5) the parameter chain's last page links back to its first
#   param-beyond    (v5) the parameter chain links to a page behind the end of the file
#   bcd-overflow    a BCD value beyond the range of a currency value
#   float-text      (v0-4) a float default that is no number in the table locale's form
#
# The model (NAME.json) holds the upgraded table as the tests render it, line by line (see render_* below):
#   "header": lines of the data header values; "header_view": the header that GetDataHeader gives for the old
#   table before the upgrade, with the password it reads; "fields": one line per field definition; "indexes": one line per
#   index definition (positions 0 .. IndexCount and 31); "slots": one line per record slot with its header bytes
#   and one line per field value; "log": the log lines of the upgrade with dates as "<date>";
#   "stop_words": the stop words of the full-text parameters (v5), sorted; "blob_signatures": per slot the BLOB
#   signatures the records must carry; plus "version", "encrypted", "password", "locale_id".
import argparse
import datetime
import decimal
import hashlib
import json
import os
import struct
import sys

CURRENT = "4.00"
OLD_HEADER_SIZE = 127
PAGE = 4096
NEW_RECORD_HEADER = 25

# Data type and sub-type codes.
STRING, DATE, BLOB, BOOLEAN, SMALLINT, INTEGER, FLOAT, BCD, BYTES, TIME, TIMESTAMP, WORD = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
VARBYTES, LARGEINT = 15, 18
SUB_MONEY, SUB_MEMO, SUB_GRAPHIC, SUB_AUTOINC, SUB_FIXED, SUB_WIDE, SUB_GUID = 21, 22, 26, 29, 31, 32, 50

GERMAN = 0x0407


def data_size(dtype, sub, length):
    """Bytes of a value in the current record layout."""
    if dtype == STRING:
        return 2 * length + 1 if sub == SUB_WIDE else length + 1
    if dtype in (DATE, INTEGER, TIME):
        return 4
    if dtype in (BLOB, FLOAT, TIMESTAMP, LARGEINT):
        return 8
    if dtype in (BOOLEAN, SMALLINT, WORD):
        return 2
    if dtype == BCD:
        return 34
    return length


def key_size(dtype, sub, length):
    return 8 if dtype == BCD else data_size(dtype, sub, length)


def scramble(data, seed):
    """The engine's byte scrambler over one run (its own inverse)."""
    up, down = seed
    return bytes(b ^ ((down - i) & 0xFF) ^ ((up + i) & 0xFF) for i, b in enumerate(data))


def text_field(raw, width):
    """A length byte and `width` bytes of room."""
    if len(raw) > width:
        raise ValueError("text %r longer than %d" % (raw, width))
    return bytes([len(raw)]) + raw + bytes(width - len(raw))


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


# ---------------------------------------------------------------------------------------------------------------
# Values

EPOCH_DAY = 693594  # 1899-12-30 as a day number counted from 0001-01-01 = 1.


def day_number(text):
    return datetime.date.fromisoformat(text).toordinal()


def millis(text):
    t = datetime.time.fromisoformat(text)
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond // 1000


def stamp(text):
    d, t = text.split(" ")
    return float(day_number(d) * 86400000 + millis(t))


def bcd_bytes(value, places):
    """The 34-byte BCD record: precision 32, sign and places, 32 digits (integer digits before the places)."""
    q = decimal.Decimal(value).quantize(decimal.Decimal(1).scaleb(-places))
    sign, digits, _ = q.as_tuple()
    text = "".join(map(str, digits)).rjust(32, "0")
    if len(text) > 32:
        raise ValueError("BCD value too long")
    out = bytearray(34)
    out[0] = 32
    out[1] = places | (0x80 if sign else 0)
    for i in range(16):
        out[2 + i] = (int(text[2 * i]) << 4) | int(text[2 * i + 1])
    return bytes(out)


def scaled_integer(value):
    """The old BCD form: the digits of the value followed by one digit giving its number of decimal places."""
    d = decimal.Decimal(value)
    places = max(0, -d.as_tuple().exponent)
    if places > 9:
        raise ValueError("too many places")
    unscaled = int(d.scaleb(places))
    return unscaled * 10 + (places if unscaled >= 0 else -places)


class F:
    """One old field: its old definition texts (Windows-1252 bytes) and what the upgrade makes of them."""

    def __init__(self, name, dtype, sub=0, length=0, decimals=0, required=False, char_case=0, description=b"",
                 minimum=b"", maximum=b"", default=b"", new_minimum=None, new_maximum=None, new_default=None,
                 new_name=None, new_sub=None):
        self.name = name
        self.dtype, self.sub, self.length, self.decimals = dtype, sub, length, decimals
        self.required, self.char_case, self.description = required, char_case, description
        self.minimum, self.maximum, self.default = minimum, maximum, default
        self.new_minimum = minimum.decode("cp1252") if new_minimum is None else new_minimum
        self.new_maximum = maximum.decode("cp1252") if new_maximum is None else new_maximum
        self.new_default = default.decode("cp1252") if new_default is None else new_default
        self.new_name = name.decode("cp1252") if new_name is None else new_name
        self.new_sub = sub if new_sub is None else new_sub

    @property
    def autoinc(self):
        return self.dtype == INTEGER and self.sub == SUB_AUTOINC

    def old_value_size(self, version):
        """Bytes the field takes in the old record, the null byte included."""
        if self.autoinc:
            return 4
        if self.dtype == BCD and version <= 4:
            return 9
        if self.dtype == BLOB and version <= 3:
            return 5
        return 1 + data_size(self.dtype, self.sub, self.length)


def encode_plain(field, value):
    """The value bytes (DataSize) of a non-BLOB, non-BCD value in the current encoding."""
    size = data_size(field.dtype, field.sub, field.length)
    t = field.dtype
    if t == STRING:
        raw = value.encode("utf-16-le") if field.sub == SUB_WIDE else value.encode("utf-8")
        return raw + bytes(size - len(raw))
    if t == DATE:
        return struct.pack("<i", day_number(value))
    if t == TIME:
        return struct.pack("<i", millis(value))
    if t == TIMESTAMP:
        return struct.pack("<d", stamp(value))
    if t in (BOOLEAN, WORD):
        return struct.pack("<H", int(value))
    if t == SMALLINT:
        return struct.pack("<h", value)
    if t == INTEGER:
        return struct.pack("<i", value)
    if t == FLOAT:
        return struct.pack("<d", value)
    if t == LARGEINT:
        return struct.pack("<q", value)
    if t in (BYTES, VARBYTES):
        return bytes(value) + bytes(size - len(value))
    raise ValueError("type %d" % t)


# ---------------------------------------------------------------------------------------------------------------
# Cases


def full_case(version):
    converting = version <= 4  # Defaults and limits of v0-4 are in the table locale's forms.

    def texts(german, neutral):
        return (german if converting else neutral.encode("ascii")), neutral

    d_min, n_min = texts(b"-1000,25", "-1000.25")
    d_def, n_def = texts(b"12,5", "12.5")
    m_def, nm_def = texts(b"2,75", "2.75")
    a_max, na_max = texts(b"99999,99", "99999.99")
    a_def, na_def = texts(b"1,5", "1.5")
    b_def, nb_def = texts(b"date", "CURRENT_DATE")
    b_max, nb_max = texts(b"24.12.2024", "2024-12-24")
    c_def, nc_def = texts(b"time", "CURRENT_TIME")
    c_max, nc_max = texts(b"18:30", "18:30")
    c_min, nc_min = texts(b"08:05:30", "08:05:30")
    s_def, ns_def = texts(b"Now", "CURRENT_TIMESTAMP")
    s_min, ns_min = texts(b"01.02.2003 04:05", "2003-02-01 04:05")
    s_max, ns_max = texts(b"31.12.2099", "2099-12-31")
    fields = [
        F(b"ID", INTEGER, SUB_AUTOINC, description=b"laufende Nummer"),
        F(b"Name", STRING, 0, 20, required=True, char_case=2, description=b"Name des Kunden"),
        F(b"Code", STRING, SUB_FIXED, 5),
        F(b"Born", DATE, default=b_def, maximum=b_max, new_default=nb_def, new_maximum=nb_max),
        F(b"Flag", BOOLEAN),
        F(b"Gr\xf6\xdfe", SMALLINT, description=b"Gr\xf6\xdfe in cm", minimum=b"-5", maximum=b"500"),
        F(b"Count", INTEGER, minimum=b"0"),
        F(b"Price", FLOAT, minimum=d_min, default=d_def, new_minimum=n_min, new_default=n_def),
        F(b"Money", FLOAT, SUB_MONEY, default=m_def, new_default=nm_def),
        F(b"Amount", BCD, decimals=2, maximum=a_max, default=a_def, new_maximum=na_max, new_default=na_def),
        F(b"Memo", BLOB, SUB_MEMO, description=b"Notiz f\xfcr Stra\xdfe"),
        F(b"Raw", BLOB, 7, new_sub=0),
        F(b"Bytes", BYTES, 0, 6),
        F(b"Clock", TIME, default=c_def, maximum=c_max, minimum=c_min, new_default=nc_def, new_maximum=nc_max,
          new_minimum=nc_min),
        F(b"Stamp", TIMESTAMP, default=s_def, minimum=s_min, maximum=s_max, new_default=ns_def, new_minimum=ns_min,
          new_maximum=ns_max),
        F(b"Word", WORD),
        F(b"Var", VARBYTES, 0, 10),
        F(b"Big", LARGEINT),
        F(b"recordhash", STRING, 0, 8, new_name="_recordhash"),
        F(b"Wide", STRING, SUB_WIDE, 4),
        F(b"Guid", STRING, SUB_GUID, 38),
    ]
    memo200 = ("Zeile %02d; " * 25 % tuple(range(25)))[:200].encode("utf-8")
    raw300 = bytes((i * 7 + 3) & 0xFF for i in range(300))
    raw82 = bytes((255 - i) & 0xFF for i in range(82))
    greet = "Grüße aus Köln – viele Grüße".encode("utf-8")
    base = {
        "Code": "AB1", "Flag": 1, "Gr\xf6\xdfe": -3, "Count": 0, "Word": 65535, "Var": b"\x01\x02\x03",
        "Bytes": b"\x00\xff\x10\x20\x30\x40", "recordhash": "hash", "Wide": "Hi", "Big": -(2 ** 40) - 5,
        "Guid": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
    }

    def slot(**values):
        row = dict(base)
        for key, value in values.items():
            row[key.replace("Groesse", "Gr\xf6\xdfe")] = value
        return row

    rows = [
        # slot 1: every field set, a memo over three old blocks.
        (0, slot(ID=1, Name="Müller", Born="1970-05-17", Price=-0.25, Money=19.99, Amount="12345.67", Memo=memo200,
                 Raw=b"\x00\x01\x02\x03\x04", Clock="13:45:10.250", Stamp="2021-03-04 05:06:07", Count=10,
                 Big=2 ** 40 + 1)),
        # slot 2: deleted.
        (1, slot(ID=2, Name="gelöscht", Born="2000-01-01", Price=1.0, Money=0.5, Amount="99", Clock="00:00",
                 Stamp="2000-01-01 00:00:00", Count=20)),
        # slot 3: no memo (offset 0), a raw value that fills one old block exactly, a negative amount.
        (0, slot(ID=3, Name="Zoë", Born="1899-12-30", Price=3.5e10, Money=-7.25, Amount="-12.50", Raw=raw82,
                 Clock="23:59:59.999", Stamp="1899-12-30 12:00:00", Count=-30, Flag=0, Groesse=32767)),
        # slot 4: some NULLs.
        (0, slot(ID=4, Name="Öztürk", Born=None, Price=None, Money=1.0, Amount=None, Memo=greet, Clock=None,
                 Stamp="2099-12-31 23:59:59", Count=40, Code=None, Var=None)),
        # slot 5: deleted.
        (1, slot(ID=5, Name="weg", Born="2010-10-10", Price=2.0, Money=2.0, Amount="0.5", Clock="01:02",
                 Stamp="2010-10-10 10:10:10", Count=50)),
        # slot 6: the auto-increment value NULL, a one-byte memo and a raw value over four old blocks.
        (0, slot(ID=None, Name="Null-ID", Born="2024-02-29", Price=1e-3, Money=0.0, Amount="7", Memo=b"x",
                 Raw=raw300, Clock="12:00", Stamp="2024-02-29 00:00:00", Count=60)),
    ]
    indexes = [
        # (name, key field names, unique, descending, case-insensitive, compression for v3-5)
        ("", ["ID"], True, False, False, 0),
        ("ByName", ["Name"], False, False, True, 3),
        ("ByAmount", ["Amount"], False, True, False, 1),
        ("ByStampBorn", ["Stamp", "Born"], False, False, False, 2),
    ]
    return {
        "fields": fields, "rows": rows, "indexes": indexes, "auto_primary": version in (4, 5),
        "text_fields": ["Name", "Memo"] if version == 5 else [], "block_size": 100,
        "stop_words": ["stopwort%03d" % i for i in range(300)] if version == 5 else [],
        "description": b"Kunden und Artikel", "last_record_id": 9, "user_versions": (3, 14), "locale": GERMAN,
    }


def twoblobs_case(version):
    fields = [F(b"Nr", INTEGER), F(b"Text", BLOB, SUB_MEMO), F(b"Bild", BLOB, SUB_GRAPHIC)]
    rows = [(0, {"Nr": n, "Text": ("Text %d" % n).encode(), "Bild": bytes([n]) * (30 * n)}) for n in (1, 2, 3)]
    return {
        "fields": fields, "rows": rows, "indexes": [("", ["Nr"], True, False, False, 0)], "auto_primary": False,
        "text_fields": [], "block_size": 64, "stop_words": [], "description": b"", "last_record_id": 3,
        "user_versions": (0, 0), "locale": 0,
    }


def noblobs_case(version):
    fields = [F(b"Nr", INTEGER), F(b"Wert", FLOAT, default=b"0,5" if version <= 4 else b"0.5", new_default="0.5"),
              F(b"RecordID", STRING, 0, 4, new_name="_RecordID")]
    rows = [(0, {"Nr": 1, "Wert": 1.5, "RecordID": "a"}), (1, {"Nr": 2, "Wert": 2.5}),
            (0, {"Nr": 3, "Wert": None, "RecordID": "c"})]
    return {
        "fields": fields, "rows": rows, "indexes": [("", ["Nr"], True, False, False, 0)], "auto_primary": False,
        "text_fields": [], "block_size": 250, "stop_words": [], "description": b"ohne BLOBs", "last_record_id": 3,
        "user_versions": (1, 0), "locale": GERMAN,
    }


CASES = {"full": full_case, "twoblobs": twoblobs_case, "noblobs": noblobs_case}


# ---------------------------------------------------------------------------------------------------------------
# Writing


class Table:
    def __init__(self, case, version, seeds, password, with_index=True):
        self.case, self.version = case, version
        self.with_index = with_index
        self.header_seed, self.data_seed = seeds if seeds else (None, None)
        self.encrypted = seeds is not None
        self.password = password
        self.fields = case["fields"]
        self.by_name = {f.name.decode("cp1252"): f for f in self.fields}
        self.blob_fields = [f for f in self.fields if f.dtype == BLOB]
        self.old_block = case["block_size"]
        self.layout_old_record()
        self.layout_new_record()

    def data_run(self, data):
        return scramble(data, self.data_seed) if self.encrypted else bytes(data)

    # Old record: fields from byte 9 on, with two spare bytes behind every third field, the length a multiple of 4.
    def layout_old_record(self):
        at = 9
        self.old_offsets = {}
        for i, f in enumerate(self.fields):
            self.old_offsets[f.name] = at
            at += f.old_value_size(self.version)
            if i % 3 == 2:
                at += 2
        self.old_record_length = (at + 3) // 4 * 4 + 4

    def layout_new_record(self):
        at = NEW_RECORD_HEADER
        self.new_offsets = {}
        for f in self.fields:
            self.new_offsets[f.name] = at
            at += data_size(f.dtype, f.new_sub, f.length) + 1
        self.new_record_length = (at + 7) // 8 * 8

    # BLOB chains: every value gets its blocks in the order the slots and fields come, except that the blocks of
    # each chain are laid out backwards in a region (so previous and next both point somewhere else), and one free
    # block lies behind them.
    def plan_blobs(self):
        capacity = self.old_block - 18
        self.chains = {}  # (slot, field name) -> [block numbers]
        next_block = 1
        for n, (status, row) in enumerate(self.case["rows"], start=1):
            for f in self.blob_fields:
                value = row.get(f.name.decode("cp1252"))
                if value is None or status != 0:
                    continue
                count = max(1, -(-len(value) // capacity))
                blocks = list(range(next_block, next_block + count))[::-1]
                self.chains[(n, f.name)] = blocks
                next_block += count
        self.free_block = next_block if self.blob_fields else 0
        self.block_count = next_block if self.blob_fields else 0  # Blocks in the file (the free one included).

    def block_ref(self, number):
        """How an old reference names a block: its byte offset (v0-4) or its number (v5); 0 stays 0."""
        if number == 0:
            return 0
        return 512 + (number - 1) * self.old_block if self.version <= 4 else number

    def signature(self, n, k):
        """The BLOB signature the record carries for its k-th BLOB field: v0-3 get (n - 1) x count + k from the
        upgrade; v4-5 store one of their own (100 + that)."""
        base = (n - 1) * len(self.blob_fields) + k
        return base if self.version <= 3 else 100 + base

    def write(self, folder, table, damage):
        self.plan_blobs()
        self.damage = damage
        data = self.data_file()
        index = self.index_file() if self.with_index else None
        blob = self.blob_file() if self.blob_fields else None
        paths = {".dat": data, ".idx": index, ".blb": blob}
        for ext, content in paths.items():
            if content is not None:
                with open(os.path.join(folder, table + ext), "wb") as out:
                    out.write(content)
        model = self.model(table)
        with open(os.path.join(folder, table + ".json"), "w", encoding="utf-8") as out:
            json.dump(model, out, indent=1, ensure_ascii=False)
        return model

    # --- data file -------------------------------------------------------------------------------------------
    def data_file(self):
        v = self.version
        rows = self.case["rows"]
        header = bytearray(OLD_HEADER_SIZE)
        deleted = [n for n, (status, _) in enumerate(rows, start=1) if status == 1]
        next_ending = len(rows) + 1
        if self.damage == "records-beyond":
            next_ending += 2
        field_count = len(self.fields)
        if self.damage == "fields-beyond":
            field_count = 200
        if self.damage == "many-fields":
            field_count = 1025
        put(header, 0, struct.pack("<i", 77))
        put(header, 4, struct.pack("<i", self.old_block))
        header[8] = v
        put(header, 9, struct.pack("<i", deleted[-1] if deleted else 0))
        put(header, 13, struct.pack("<i", next_ending))
        put(header, 17, struct.pack("<i", self.case["last_record_id"]))
        put(header, 21, struct.pack("<H", self.old_record_length))
        put(header, 23, struct.pack("<H", field_count))
        put(header, 25, struct.pack("<H", len(self.blob_fields)))
        put(header, 27, struct.pack("<d", 45000.5))
        description = text_field(self.case["description"], 50)
        password = text_field(self.password.encode("cp1252") if self.encrypted else b"", 15)
        if self.encrypted:
            description = description[:1] + scramble(description[1:1 + description[0]], self.header_seed) + description[1 + description[0]:]
            password = password[:1] + scramble(password[1:1 + password[0]], self.header_seed) + password[1 + password[0]:]
        put(header, 35, description)
        header[86] = 1 if self.encrypted else 0
        put(header, 87, password)
        put(header, 103, struct.pack("<H", self.case["locale"] & 0xFFFF))
        put(header, 105, struct.pack("<H", self.case["locale"] >> 16))
        put(header, 107, struct.pack("<HH", *self.case["user_versions"]))
        header[111] = 0xA5  # Not read.
        put(header, 112, struct.pack("<i", self.last_blob_signature_old()))
        put(header, 116, b"\x5a" * 11)  # Not read.
        definitions = b"".join(self.old_definition(f) for f in self.fields)
        if self.encrypted:
            definitions = self.data_run(definitions)
        records = b"".join(self.data_run(self.old_record(n, status, row))
                           for n, (status, row) in enumerate(rows, start=1))
        return bytes(header) + definitions + records

    def last_blob_signature_old(self):
        if self.version <= 3 or not self.blob_fields:
            return 0
        return self.signature(len(self.case["rows"]), len(self.blob_fields)) + 3

    def old_definition(self, f):
        v = self.version
        size = 265 if v <= 2 else 768
        d = bytearray(size)
        put(d, 0, struct.pack("<H", self.fields.index(f) + 1))
        put(d, 2, text_field(f.name, 30))
        put(d, 33, text_field(f.description, 50))
        default = f.default
        if self.damage == "float-text" and f.name == b"Price":
            default = b"zw\xf6lf"
        d[84], d[85], d[86], d[87] = f.dtype, f.sub, f.length, f.decimals
        offset = self.old_offsets[f.name]
        if self.damage == "field-offset" and f.name == b"Guid":
            offset = self.old_record_length - data_size(f.dtype, f.sub, f.length)
        if v <= 2:
            put(d, 88, struct.pack("<H", offset))
            d[90] = 1 if f.required else 0
            d[91] = 0xEE  # Not read.
            put(d, 92, text_field(f.minimum, 50))
            put(d, 143, text_field(f.maximum, 50))
            put(d, 194, text_field(default, 50))
            put(d, 245, b"\x77" * 20)  # Not read.
        else:
            d[88] = 0xEE  # Not read.
            d[89] = f.decimals
            put(d, 90, struct.pack("<H", offset))
            d[92] = 1 if f.required else 0
            d[93] = f.char_case if v >= 4 else 3  # Read for v4-5 only: a v3 table's byte must not count.
            put(d, 94, text_field(f.minimum, 50))
            put(d, 145, text_field(f.maximum, 50))
            put(d, 196, text_field(default, 50))
            put(d, 247, b"\x77" * 521)  # Not read.
        return bytes(d)

    def old_record(self, n, status, row):
        v = self.version
        rec = bytearray(self.old_record_length)
        rec[0] = status
        deleted = [m for m, (s, _) in enumerate(self.case["rows"], start=1) if s == 1]
        if status == 1:
            earlier = [m for m in deleted if m < n]
            put(rec, 1, struct.pack("<i", earlier[-1] if earlier else 0))
        else:
            put(rec, 1, struct.pack("<i", n))
        put(rec, 5, struct.pack("<i", n))
        for f in self.fields:
            at = self.old_offsets[f.name]
            value = row.get(f.name.decode("cp1252"))
            if f.autoinc:
                put(rec, at, struct.pack("<i", value or 0))
                continue
            if value is None:
                continue  # Null byte 0 and the value bytes zero.
            rec[at] = 1
            if f.dtype == BCD:
                if v <= 4:
                    scaled = scaled_integer(value)
                    if self.damage == "bcd-overflow" and n == 1:
                        scaled = 9223372036854775800
                    put(rec, at + 1, struct.pack("<q", scaled))
                else:
                    put(rec, at + 1, bcd_bytes(value, f.decimals))
            elif f.dtype == BLOB:
                k = self.blob_fields.index(f) + 1
                first = self.chains.get((n, f.name), [0])[0]
                ref = self.block_ref(first)
                if self.damage == "blob-beyond" and n == 1 and k == 1:
                    ref = self.block_ref(self.block_count + 40)
                if v <= 3:
                    put(rec, at + 1, struct.pack("<i", ref))
                else:
                    put(rec, at + 1, struct.pack("<ii", ref, self.signature(n, k)))
            else:
                put(rec, at + 1, encode_plain(f, value))
        return bytes(rec)

    # --- index file ------------------------------------------------------------------------------------------
    def index_file(self):
        v = self.version
        area = 2560 if v <= 2 else 4096
        header = bytearray(area)
        put(header, 0, struct.pack("<i", 55))
        secondary = len(self.case["indexes"]) - 1
        header[13] = 31 if self.damage == "index-count" else secondary
        width = 76 if v <= 2 else 120
        for pos, shape in enumerate(self.case["indexes"]):
            definition = self.old_index(pos, shape)
            put(header, 14 + pos * width, definition)
        pages = {}
        # Page 1: a leaf of the old primary index, which the upgrade does not read.
        pages[1] = bytes([3]) + b"\x13" * (PAGE - 1)
        chain = []
        if v >= 3 and self.case["auto_primary"]:
            header[3978] = 1
        if v == 5 and self.case["text_fields"]:
            numbers = [self.fields.index(self.by_name[name]) + 1 for name in self.case["text_fields"]]
            header[3891] = len(numbers)
            put(header, 3908, struct.pack("<16H", *(numbers + [0] * (16 - len(numbers)))))
            chain = [2, 5]  # Chain order; pages 3 and 4 hold something else.
            put(header, 3950, struct.pack("<i", chain[0]))
            for p, payload in zip(chain, self.param_payloads()):
                pages[p] = payload
            last = chain[-1]
            if self.damage == "param-loop":
                pages[last] = self.relink(pages[last], chain[0])
            if self.damage == "param-beyond":
                pages[last] = self.relink(pages[last], 99)
            for p in (3, 4):
                pages[p] = bytes([2]) + b"\x31" * (PAGE - 1)
            pages[chain[0]] = self.relink(pages[chain[0]], chain[1])
        count = max(pages)
        out = bytearray(self.data_run(header) if self.encrypted else header)
        out += bytes(PAGE - area)
        for p in range(1, count + 1):
            out += self.data_run(pages.get(p, bytes(PAGE)))
        return bytes(out)

    @staticmethod
    def relink(page, right):
        page = bytearray(page)
        put(page, 7, struct.pack("<i", right))
        return bytes(page)

    def old_index(self, pos, shape):
        name, keys, unique, descending, insensitive, compression = shape
        v = self.version
        numbers = [self.fields.index(self.by_name[k]) + 1 for k in keys]
        size = sum(1 + key_size(self.by_name[k].dtype, self.by_name[k].sub, self.by_name[k].length) for k in keys)
        if not unique:
            size += 4
        if pos == 0 and self.case["auto_primary"] and v >= 3:
            # The flag makes position 0 the automatic index; what the old slot holds does not count.
            name, numbers, size, unique = "Alt", [2], 99, False
        fields = struct.pack("<16H", *(numbers + [0] * (16 - len(numbers))))
        if v <= 2:
            d = bytearray(76)
            put(d, 0, text_field(name.encode("cp1252"), 30))
            d[31] = size
            d[32], d[33], d[34], d[35] = descending, insensitive, unique, len(numbers)
            put(d, 36, fields)
            put(d, 68, b"\x66" * 8)
        else:
            d = bytearray(120)
            put(d, 0, text_field(name.encode("cp1252"), 30))
            put(d, 31, struct.pack("<H", size))
            d[33], d[34], d[35], d[36], d[37] = descending, insensitive, unique, compression, len(numbers)
            put(d, 38, b"\x66" * 16)
            put(d, 54, fields)
            put(d, 86, b"\x66" * 34)
        return bytes(d)

    def param_payloads(self):
        """The full-text parameters written into pages of type 4: no int32 and no byte run split across pages."""
        payload_size = PAGE - 13
        pages = [bytearray()]

        def emit(data):
            if len(pages[-1]) + len(data) > payload_size:
                pages.append(bytearray())
            pages[-1] += data

        words = self.case["stop_words"]
        emit(struct.pack("<i", len(words)))
        for w in words:
            emit(struct.pack("<i", len(w)))
            emit(w.encode("ascii"))
        for chars in (self.space_chars(), self.include_chars()):
            emit(struct.pack("<i", 32))
            bits = bytearray(32)
            for c in chars:
                bits[c // 8] |= 1 << (c % 8)
            emit(bytes(bits))
        if len(pages) != 2:
            raise ValueError("the parameters take %d pages" % len(pages))
        out = []
        for body in pages:
            header = bytearray(13)
            header[0] = 4
            out.append(bytes(header) + bytes(body) + bytes(payload_size - len(body)))
        return out

    @staticmethod
    def space_chars():
        return sorted(set(b" \t\r\n.,;:!?-"))

    @staticmethod
    def include_chars():
        return sorted(set(range(ord("0"), ord("9") + 1)) | set(range(ord("A"), ord("Z") + 1)) |
                      set(range(ord("a"), ord("z") + 1)) | {0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC})

    # --- BLOB file -------------------------------------------------------------------------------------------
    def blob_file(self):
        size = self.old_block
        capacity = size - 18
        blocks = {}
        for (n, name), numbers in self.chains.items():
            f = self.by_name[name.decode("cp1252")]
            value = self.case["rows"][n - 1][1][f.name.decode("cp1252")]
            k = self.blob_fields.index(f) + 1
            for i, number in enumerate(numbers):
                part = value[i * capacity:(i + 1) * capacity]
                prev = numbers[i - 1] if i > 0 else 0
                nxt = numbers[i + 1] if i + 1 < len(numbers) else 0
                first = i == 0
                # v0-3 first blocks carry a stale signature the upgrade's repair replaces.
                sig = (self.signature(n, k) if self.version >= 4 else 4242) if first else 0
                head = struct.pack("<iiHii", self.block_ref(prev), self.block_ref(nxt), len(part), sig,
                                   len(value) if first else 0)
                blocks[number] = head + part + bytes(capacity - len(part))
        free = self.free_block
        blocks[free] = struct.pack("<iiHii", 0, 0, 0, 0, 0) + b"\x44" * capacity
        header = bytearray(512)
        put(header, 0, struct.pack("<i", 33))
        put(header, 9, struct.pack("<i", self.block_ref(free)))
        put(header, 13, struct.pack("<i", self.block_ref(self.block_count + 1)))
        out = bytearray(self.data_run(header))
        for number in range(1, self.block_count + 1):
            block = blocks[number]
            out += self.data_run(block[:18]) + self.data_run(block[18:])
        return bytes(out)

    # --- model -----------------------------------------------------------------------------------------------
    def model(self, table):
        rows = self.case["rows"]
        v = self.version
        live = [n for n, (s, _) in enumerate(rows, start=1) if s == 0]
        new_block = (self.old_block + 7) // 8 * 8
        if v <= 3:
            last_sig = len(self.blob_fields) * len(rows)
        else:
            last_sig = self.last_blob_signature_old()
        last_id = self.case["last_record_id"]
        header = [
            "version 6",
            "record length %d" % self.new_record_length,
            "field count %d" % len(self.fields),
            "blob field count %d" % len(self.blob_fields),
            "blob block size %d" % new_block,
            "last record id %d" % last_id,
            "last autoinc id %d" % last_id,
            "last blob signature %d" % last_sig,
            "record count %d" % len(live),
            "index page size 4096",
            "description %s" % self.case["description"].decode("cp1252"),
            "encrypted %d" % (1 if self.encrypted else 0),
            "locale %d" % self.case["locale"],
            "user version %d.%d" % self.case["user_versions"],
        ]
        fields = [self.render_field(i + 1, f) for i, f in enumerate(self.fields)]
        indexes = self.render_indexes()
        slots = []
        signatures = {}
        for n, (status, row) in enumerate(rows, start=1):
            slots.extend(self.render_slot(n, status, row))
            if self.blob_fields:
                signatures[str(n)] = [self.signature(n, k) for k in range(1, len(self.blob_fields) + 1)]
        log = self.expected_log(table, live)
        deleted = [n for n, (s, _) in enumerate(rows, start=1) if s == 1]
        header_view = [
            "version %d" % v,
            "next free record %d" % (deleted[-1] if deleted else 0),
            "next ending record %d" % (len(rows) + 1),
            "last record id %d" % last_id,
            "last autoinc id %d" % last_id,
            "record count 0",
            "record length %d" % self.old_record_length,
            "field count %d" % len(self.fields),
            "blob field count %d" % len(self.blob_fields),
            "blob block size %d" % self.old_block,
            "last blob signature %d" % self.last_blob_signature_old(),
            "index page size 4096",
            "description %s" % self.case["description"].decode("cp1252"),
            "encrypted %d" % (1 if self.encrypted else 0),
            "locale %d" % self.case["locale"],
            "user version %d.%d" % self.case["user_versions"],
            "password '%s'" % (self.password if self.encrypted else ""),
        ]
        return {
            "header_view": header_view,
            "version": v, "encrypted": self.encrypted, "password": self.password, "locale_id": self.case["locale"],
            "header": header, "fields": fields, "indexes": indexes, "slots": slots, "log": log,
            "stop_words": sorted(self.case["stop_words"]), "blob_signatures": signatures,
            "old_block_size": self.old_block, "blocks": self.block_count,
        }

    def render_field(self, num, f):
        v = self.version
        size = data_size(f.dtype, f.new_sub, f.length)
        return ("field %d %s type %d/%d length %d decimals %d size %d offset %d required %d case %d "
                "min '%s' max '%s' default '%s' description '%s'" % (
                    num, f.new_name, f.dtype, f.new_sub, f.length, f.decimals, size, self.new_offsets[f.name],
                    1 if f.required else 0, f.char_case if v >= 4 else 0, f.new_minimum, f.new_maximum,
                    f.new_default, f.description.decode("cp1252")))

    def render_indexes(self):
        v = self.version
        if not self.with_index:
            # Without an old index file the table has the automatic primary index and an empty full-text slot.
            return [render_index(0, "", 5, False, False, True, 0, [65535], False),
                    render_index(31, "Sys Text", 68, False, False, False, 3, [], True)]
        lines = []
        for pos, (name, keys, unique, descending, insensitive, compression) in enumerate(self.case["indexes"]):
            numbers = [self.fields.index(self.by_name[k]) + 1 for k in keys]
            size = sum(1 + key_size(self.by_name[k].dtype, self.by_name[k].sub, self.by_name[k].length) for k in keys)
            if not unique:
                size += 4
            if v <= 2:
                compression = 0
            if pos == 0 and self.case["auto_primary"] and v >= 3:
                name, numbers, size, unique, descending, insensitive, compression = "", [65535], 5, True, False, False, 0
            lines.append(render_index(pos, name, size, descending, insensitive, unique, compression, numbers,
                                      False))
        # Position 31: "Sys Text"; the closing repair also gives v0-2 tables this definition (without key fields).
        numbers = [self.fields.index(self.by_name[k]) + 1 for k in self.case["text_fields"]]
        lines.append(render_index(31, "Sys Text", 68, False, False, False, 3, numbers, True))
        return lines

    def render_slot(self, n, status, row):
        rec = self.new_record(n, status, row)
        lines = ["slot %d status %d link %d id %d hash %s" % (
            n, status, struct.unpack_from("<i", rec, 1)[0], struct.unpack_from("<i", rec, 5)[0],
            rec[9:25].hex())]
        for f in self.fields:
            at = self.new_offsets[f.name]
            name = f.new_name
            value = row.get(f.name.decode("cp1252"))
            if f.dtype == BLOB:
                # Every slot: the signature and whether the reference names a block ("+") or none ("0"); live slots
                # also the value as the cursor reads it.
                k = self.blob_fields.index(f) + 1
                if self.version <= 3:
                    sig = self.signature(n, k)
                else:
                    sig = self.signature(n, k) if value is not None else 0
                lines.append("slot %d %s sig %d ref %s" % (n, name, sig, "0" if value is None else "+"))
                if status == 0:
                    text = "null" if value is None else "blob %s" % bytes(value).hex()
                    lines.append("slot %d %s %s" % (n, name, text))
                continue
            if f.dtype == BCD:
                if value is None:
                    lines.append("slot %d %s null" % (n, name))
                else:
                    q = decimal.Decimal(value).quantize(decimal.Decimal(1).scaleb(-f.decimals))
                    lines.append("slot %d %s bcd %d %s" % (n, name, f.decimals, q))
                continue
            size = data_size(f.dtype, f.new_sub, f.length)
            if rec[at] == 0:
                lines.append("slot %d %s null" % (n, name))
            else:
                lines.append("slot %d %s %s" % (n, name, rec[at + 1:at + 1 + size].hex()))
        return lines

    def new_record(self, n, status, row):
        """The upgraded record with its hash; BLOB references are left out (they are the engine's choice)."""
        rec = bytearray(self.new_record_length)
        rec[0] = status
        deleted = [m for m, (s, _) in enumerate(self.case["rows"], start=1) if s == 1]
        if status == 1:
            earlier = [m for m in deleted if m < n]
            put(rec, 1, struct.pack("<i", earlier[-1] if earlier else 0))
        else:
            put(rec, 1, struct.pack("<i", n))
        put(rec, 5, struct.pack("<i", n))
        for f in self.fields:
            at = self.new_offsets[f.name]
            value = row.get(f.name.decode("cp1252"))
            if f.autoinc:
                rec[at] = 1
                put(rec, at + 1, struct.pack("<i", value or 0))
            elif value is None or f.dtype == BLOB:
                continue
            elif f.dtype == BCD:
                rec[at] = 1
                put(rec, at + 1, bcd_bytes(value, f.decimals))
            else:
                rec[at] = 1
                put(rec, at + 1, encode_plain(f, value))
        # The record hash: MD5 over the bytes behind the header; with BLOB fields over a copy that keeps only the
        # slots of the other fields (BLOB slots zero).
        put(rec, 9, hashlib.md5(bytes(rec[NEW_RECORD_HEADER:])).digest())
        return bytes(rec)

    def expected_log(self, table, live):
        v = self.version
        lines = ["Upgrade of table %s to version %s started at <date>" % (table, CURRENT)]
        for f in self.fields:
            old = f.name.decode("cp1252")
            if old.lower() in ("recordid", "recordhash"):
                lines.append("Field name '%s' is a reserved field name and has been changed to '_%s'" % (old, old))
        lines.append("Field definitions of %s upgraded to latest table version %s" % (table, CURRENT))
        lines.append("%d records of %s upgraded to latest table version %s" % (len(self.case["rows"]), table,
                                                                               CURRENT))
        if self.with_index:
            lines.append("Index definitions of %s upgraded to latest table version %s" % (table, CURRENT))
        if self.blob_fields:
            lines.append("BLOB header of %s upgraded to latest table version %s" % (table, CURRENT))
            lines.append("%d BLOB blocks of %s upgraded to latest table version %s" % (self.block_count, table,
                                                                                       CURRENT))
        lines.append("Repair of table %s started at <date>" % table)
        if not self.with_index:
            pass  # The repair's open made the index file with the primary index over the live records.
        elif v <= 2:
            lines.append("Invalid index definition for index , error fixed")
        if live and self.with_index:
            lines.append("Indexes do not match record data and are invalid, starting to fix indexes")
            lines.append("Invalid indexes fixed")
            lines.append("Invalid total record count of 0, error fixed")
        lines.append("Repair of table %s completed at <date>" % table)
        lines.append("Upgrade of table %s to version %s completed at <date>" % (table, CURRENT))
        return lines


def render_index(pos, name, size, descending, insensitive, unique, compression, numbers, no_statistics):
    """Every KeyDescendingFields entry equals KeyDescending: "descfields" shows 1 or 0 for all 128 of them."""
    return "index %d '%s' size %d desc %d ci %d unique %d compression %d count %d fields %s descfields %d nostats %d" % (
        pos, name, size, descending, insensitive, unique, compression, len(numbers),
        ",".join(map(str, numbers)) or "-", 1 if descending else 0, 1 if no_statistics else 0)


def seed(text):
    parts = [int(p, 0) for p in text.split(",")]
    if len(parts) != 2 or not all(0 <= p <= 255 for p in parts):
        raise argparse.ArgumentTypeError("a seed is two bytes: UP,DOWN")
    return tuple(parts)


def main(argv):
    parser = argparse.ArgumentParser(description="writes a table in an older file format")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--version", type=int, required=True, choices=range(0, 6))
    parser.add_argument("--case", default="full", choices=sorted(CASES))
    parser.add_argument("--damage", default="")
    parser.add_argument("--header-seed", type=seed)
    parser.add_argument("--data-seed", type=seed)
    parser.add_argument("--password", default="secret")
    parser.add_argument("--print-model", action="store_true")
    parser.add_argument("--no-index", action="store_true", help="write no index file")
    args = parser.parse_args(argv)
    if (args.header_seed is None) != (args.data_seed is None):
        parser.error("give both seeds or none")
    seeds = (args.header_seed, args.data_seed) if args.header_seed else None
    table = Table(CASES[args.case](args.version), args.version, seeds, args.password, not args.no_index)
    model = table.write(args.dir, args.table, args.damage)
    print("ok")
    if args.print_model:
        for name, lines in model.items():
            if isinstance(lines, list):
                print("== " + name)
                for line in lines:
                    print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
