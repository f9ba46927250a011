# Writes the golden table files under db/engine/tables/tests/fixtures from the file layouts alone: every byte
# here comes from Python's struct and hashlib and, for the encrypted table, the openssl command line tool
# (Blowfish-CBC, no padding, zero initial chaining value, keyed with the MD5 digest of the password, one chain per
# cipher unit). Nothing is taken from the engine's own code.
#
#   python3 make_table_fixtures.py <output folder>
#
# Files:
#   empty.dat, empty.blb, empty.idx       the table below without records: 512 + 4 x 768 bytes, a bare
#                                         512-byte BLOB header, and an index file of 512 + 32 x 768 bytes holding
#                                         the automatic primary index (RecordID) and the empty full-text slot
#   orders.dat, orders.blb, orders.idx    three records, record 2 deleted (the free chain's head), record 1's memo
#                                         as a chain of two 64-byte blocks; the index file holds a primary index on
#                                         ID and seven secondary indexes (every key compression, unique and not)
#                                         over the two live records, each a B+-tree of 1,024-byte pages, two of
#                                         them with an upper level, and one released page in the free chain
#   orders_secret.dat, .blb, .idx         the same table encrypted with the password "secret"
#
# Prints one line per file written. When openssl or its legacy provider (which holds Blowfish) is missing, the
# encrypted files are not written and the last line is "SKIP <reason>".
import hashlib
import os
import shutil
import struct
import subprocess
import sys

SIGNATURE = hashlib.md5(b"VWRMDL_CPS").digest()
PASSWORD = b"secret"
# The clock of every header write: 2026-12-12 18:00 local time as days since 1899-12-30, stored minus 693,594.
LAST_UPDATED = 46368.75 - 693594.0
BLOB_BLOCK_SIZE = 64
INDEX_PAGE_SIZE = 1024
RECORD_LENGTH = 56  # 25 + 5 + 12 + 3 + 9 = 54, rounded up to a multiple of 8.

# Field definitions: number, name, description, data type, sub-type, length, data size, offset, required.
# Types: 1 string, 3 BLOB, 4 boolean, 6 integer; sub-type 22 memo.
FIELDS = [
    (1, "ID", "", 6, 0, 0, 4, 25, True),
    (2, "Name", "Kundenname", 1, 0, 10, 11, 30, False),
    (3, "Paid", "", 4, 0, 0, 2, 42, False),
    (4, "Notes", "Notizen zur Bestellung", 3, 22, 0, 8, 45, False),
]

MEMO = b"Bitte vor der Haustuer abstellen, nicht beim Nachbarn. Danke!"  # 61 bytes: 46 + 15.


def text(value, width):
    data = value.encode("utf-8")
    assert len(data) <= width
    return struct.pack("<B", len(data)) + data + bytes(width - len(data))


def prefix(update_stamp):
    return struct.pack("<iiB16s", update_stamp, 0, 6, SIGNATURE)


def data_header(update_stamp, next_free, next_ending, last_record_id, record_count, last_blob_signature,
                encrypted, digest):
    buf = bytearray(512)
    buf[0:25] = prefix(update_stamp)
    struct.pack_into("<iiiiiHHHiii", buf, 25, next_free, next_ending, last_record_id, 0, record_count,
                     RECORD_LENGTH, len(FIELDS), 1, BLOB_BLOCK_SIZE, last_blob_signature, INDEX_PAGE_SIZE)
    struct.pack_into("<d", buf, 63, LAST_UPDATED)
    buf[71:172] = text("Bestellungen", 100)
    struct.pack_into("<?16siHH?", buf, 172, encrypted, digest, 0, 3, 14, True)
    return bytes(buf)


def field_definition(num, name, description, data_type, sub_type, length, data_size, offset, required):
    buf = bytearray(768)
    struct.pack_into("<H", buf, 0, num)
    buf[2:63] = text(name, 60)
    buf[63:164] = text(description, 100)
    struct.pack_into("<BBHBHBH?B", buf, 164, data_type, sub_type, length, 0, data_size, 0, offset, required, 0)
    # Minimum, Maximum and Default (176, 277, 378) stay empty; Compression (479) and Hidden (485) zero.
    return bytes(buf)


def record(status, link, record_id, fields):
    buf = bytearray(RECORD_LENGTH)
    struct.pack_into("<Bii16s", buf, 0, status, link, record_id, hashlib.md5(b"orders %d" % record_id).digest())
    integer, name, paid, memo_block = fields
    if integer is not None:
        struct.pack_into("<Bi", buf, 25, 1, integer)
    if name is not None:
        struct.pack_into("<B11s", buf, 30, 1, name.encode("utf-8"))
    if paid is not None:
        struct.pack_into("<BH", buf, 42, 1, paid)
    if memo_block is not None:
        struct.pack_into("<Bii", buf, 45, 1, *memo_block)
    return bytes(buf)


def blob_header(update_stamp, next_free, next_ending):
    buf = bytearray(512)
    buf[0:25] = prefix(update_stamp)
    struct.pack_into("<ii?", buf, 25, next_free, next_ending, True)
    return bytes(buf)


def blob_block(prev_number, next_number, signature, total_length, data):
    assert len(data) <= BLOB_BLOCK_SIZE - 18
    head = struct.pack("<iiHii", prev_number, next_number, len(data), signature, total_length)
    return head + data + bytes(BLOB_BLOCK_SIZE - 18 - len(data))


def index_header(update_stamp, next_free=0, next_ending=1, index_count=0, root_pages=()):
    roots = list(root_pages) + [0] * (32 - len(root_pages))
    buf = bytearray(512)
    buf[0:25] = prefix(update_stamp)
    # NextFreePage, NextEndingPage, IndexCount, RootPages[32], DataRootPages[32] (all 0 here), IsDirty.
    struct.pack_into("<iiB32i32i?", buf, 25, next_free, next_ending, index_count, *roots, *([0] * 32), True)
    return bytes(buf)


def index_definition(name, key_size, unique, compression, key_fields, no_key_statistics):
    buf = bytearray(768)
    buf[0:61] = text(name, 60)
    # KeySize, KeyForeign, KeyForeignRule, KeyForeignTable (empty), KeyDescending, KeyCaseInsensitive, KeyUnique,
    # KeyCompressionType, KeyFieldCount.
    struct.pack_into("<H?B61s???BB", buf, 61, key_size, False, 0, text("", 60), False, False, unique, compression,
                     len(key_fields))
    # KeyDescendingFields (131) stay false.
    struct.pack_into("<%dH" % len(key_fields), buf, 259, *key_fields)
    struct.pack_into("<?", buf, 515, no_key_statistics)
    return bytes(buf)


def index_definitions(indexes=None):
    slots = [bytes(768)] * 32
    if indexes is None:
        slots[0] = index_definition("", 5, True, 0, [65535], False)  # The automatic primary index on RecordID.
    else:
        for pos, (name, key_fields, unique, compression, no_key_statistics) in enumerate(indexes):
            slots[pos] = index_definition(name, key_size(key_fields, unique), unique, compression, key_fields,
                                          no_key_statistics)
    slots[31] = index_definition("Sys Text", 68, False, 3, [], True)  # The empty full-text slot.
    return b"".join(slots)


# --- Index keys and pages ---
#
# A key holds, per key field, a null-indicator byte (1 = has a value) and the field's order-preserving bytes, and
# for a non-unique index the RecordID as a 4-byte suffix. INTEGER: big-endian with the sign bit flipped; BOOLEAN:
# the 16-bit value big-endian; VARCHAR: the text and its terminating zero, zero-padded to the field's data size. A
# null field's bytes are the encoding of the zero the record stores.

# The indexes of the orders table by position: name, key fields, unique, key compression, no key statistics.
ORDER_INDEXES = [
    ("", [1], True, 0, False),  # The declared primary key: ID.
    ("ByName", [2], True, 1, False),
    ("ByPaid", [3], False, 2, False),
    ("ByNamePaid", [2, 3], False, 3, False),
    ("ByPaidName", [3, 2], True, 2, True),
    ("ByIDName", [1, 2], True, 3, False),
    ("ByNameAll", [2], False, 0, False),
    ("ByIDAll", [1], False, 1, False),
]
# Positions whose tree has an upper level: a root upper page over leaves of one key each.
TWO_LEVEL_INDEXES = (0, 4)
PAGE_PAYLOAD = INDEX_PAGE_SIZE - 13


def field_data_size(number):
    return next(field[6] for field in FIELDS if field[0] == number)


def key_size(key_fields, unique):
    return sum(field_data_size(number) + 1 for number in key_fields) + (0 if unique else 4)


def integer_key(value):
    return struct.pack(">I", (value & 0xFFFFFFFF) ^ 0x80000000)


def field_key(number, value):
    stored = 0 if value is None else value
    if number == 1:
        data = integer_key(stored)
    elif number == 2:
        data = (value or "").encode("utf-8") + b"\0"
        data = data[:field_data_size(2)].ljust(field_data_size(2), b"\0")
    elif number == 3:
        data = struct.pack(">H", stored)
    else:
        raise ValueError("no key for field %d" % number)
    return bytes([0 if value is None else 1]) + data


def index_key(index, row):
    _, key_fields, unique, _, _ = index
    values = {1: row["ID"], 2: row["Name"], 3: row["Paid"]}
    key = b"".join(field_key(number, values[number]) for number in key_fields)
    return key if unique else key + integer_key(row["RecordID"])


def shared_bytes(previous, key):
    d = 0
    while previous is not None and d < min(len(key), 254) and previous[d] == key[d]:
        d += 1
    return d


def trailing_zeros(data, limit):
    return min(len(data) - len(data.rstrip(b"\0")), limit, 254)


def leaf_payload(entries, size, unique, compression):
    """The entries (key, record number) of a leaf as the page's payload, one disk form per compression."""
    out = b""
    previous = None
    for key, number in entries:
        record_number = struct.pack("<i", number)
        if compression == 0:
            out += key + record_number
        elif compression == 1:
            d = shared_bytes(previous, key)
            out += bytes([d]) + key[d:] + record_number
        elif compression == 2:
            if unique:
                t = trailing_zeros(key, size)
                out += bytes([t]) + key[:size - t] + record_number
            else:
                t = trailing_zeros(key[:size - 4], size - 4)
                out += bytes([t]) + key[:size - t - 4] + key[size - 4:] + record_number
        else:
            d = shared_bytes(previous, key)
            if unique:
                t = trailing_zeros(key[d:], size - d)
                out += bytes([d, t]) + key[d:size - t] + record_number
            elif size - d < 5:
                out += bytes([d, 0]) + key[d:] + record_number
            else:
                t = trailing_zeros(key[d:size - 4], size - d - 4)
                out += bytes([d, t]) + key[d:size - t - 4] + key[size - 4:] + record_number
        previous = key
    return out


def upper_payload(entries, no_key_statistics):
    """The entries (first key of the child's subtree, child page, keys below it) of an upper page."""
    out = b""
    for key, child, lower_count in entries:
        out += key + struct.pack("<i", child) + (b"" if no_key_statistics else struct.pack("<i", lower_count))
    return out


def page(page_type, count, left, right, compressed_size, payload):
    assert len(payload) <= PAGE_PAYLOAD
    return struct.pack("<BHiiH", page_type, count, left, right, compressed_size) + payload.ljust(PAGE_PAYLOAD, b"\0")


def index_tree(index, rows, first_page, two_levels):
    """The pages of one index from first_page on: a root leaf (type 3), or a root upper page (type 0) followed by
    leaves (type 2) of one key each, chained left to right."""
    _, _, unique, compression, no_key_statistics = index
    entries = sorted((index_key(index, row), row["Number"]) for row in rows)
    size = len(entries[0][0])
    compressed = lambda payload: len(payload) if compression != 0 else 0
    if not two_levels:
        payload = leaf_payload(entries, size, unique, compression)
        return [page(3, len(entries), 0, 0, compressed(payload), payload)]
    leaves = [first_page + 1 + i for i in range(len(entries))]
    pages = [page(0, len(entries), 0, 0, 0,
                  upper_payload([(key, leaf, 1) for (key, _), leaf in zip(entries, leaves)], no_key_statistics))]
    for i, entry in enumerate(entries):
        payload = leaf_payload([entry], size, unique, compression)
        left = leaves[i - 1] if i > 0 else 0
        right = leaves[i + 1] if i + 1 < len(leaves) else 0
        pages.append(page(2, 1, left, right, compressed(payload), payload))
    return pages


def orders_index_file(update_stamp, rows):
    """Header, definitions and pages of the orders table's index file: the trees in position order, then one
    released leaf page (no keys, no links) as the free chain."""
    live = [row for row in rows if not row["Deleted"]]
    pages = []
    roots = []
    for pos, index in enumerate(ORDER_INDEXES):
        roots.append(len(pages) + 1)
        pages += index_tree(index, live, len(pages) + 1, pos in TWO_LEVEL_INDEXES)
    pages.append(page(2, 0, 0, 0, 0, b""))
    header = index_header(update_stamp, len(pages), len(pages) + 1, len(ORDER_INDEXES) - 1, roots)
    return header, index_definitions(ORDER_INDEXES), pages


def definitions():
    return b"".join(field_definition(*field) for field in FIELDS)


# The orders table's records: slot number, deleted, RecordID and the values of ID, Name, Paid and the memo's
# (first block, BLOB signature).
ORDER_ROWS = [
    {"Number": 1, "Deleted": False, "RecordID": 1, "ID": 1001, "Name": "Anna", "Paid": 1, "Notes": (1, 1)},
    {"Number": 2, "Deleted": True, "RecordID": 2, "ID": 1002, "Name": "Bernd", "Paid": 0, "Notes": None},
    {"Number": 3, "Deleted": False, "RecordID": 3, "ID": 1003, "Name": "Clara", "Paid": None, "Notes": None},
]


def plain_tables():
    capacity = BLOB_BLOCK_SIZE - 18
    # A live record stores its own number after the status; a deleted one the next free slot (here the chain's end).
    records = [record(1 if row["Deleted"] else 0, 0 if row["Deleted"] else row["Number"], row["RecordID"],
                      (row["ID"], row["Name"], row["Paid"], row["Notes"])) for row in ORDER_ROWS]
    blocks = [
        blob_block(0, 2, 1, len(MEMO), MEMO[:capacity]),
        blob_block(1, 0, 0, 0, MEMO[capacity:]),
    ]
    no_digest = bytes(16)
    return {
        "empty": (data_header(1, 0, 1, 0, 0, 0, False, no_digest), definitions(), [], blob_header(1, 0, 1), []),
        "orders": (data_header(2, 2, 4, 3, 2, 1, False, no_digest), definitions(), records,
                   blob_header(1, 0, 3), blocks),
    }


def write(folder, name, units):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(b"".join(units))
    print(name)


def openssl_encipher(key, unit):
    command = ["openssl", "enc", "-bf-cbc", "-nopad", "-iv", "0000000000000000", "-K", key.hex(),
               "-provider", "legacy", "-provider", "default"]
    return subprocess.run(command, input=unit, capture_output=True, check=False)


def openssl_problem():
    if shutil.which("openssl") is None:
        return "openssl is not installed"
    probe = openssl_encipher(bytes(16), bytes(8))
    if probe.returncode != 0:
        lines = probe.stderr.decode("utf-8", "replace").strip().splitlines()
        return "openssl cannot run Blowfish-CBC (legacy provider): " + (lines[0] if lines else "no message")
    return None


def encipher(unit):
    assert len(unit) % 8 == 0
    result = openssl_encipher(hashlib.md5(PASSWORD).digest(), unit)
    if result.returncode != 0 or len(result.stdout) != len(unit):
        sys.exit("openssl failed: " + result.stderr.decode("utf-8", "replace"))
    return result.stdout


def main():
    folder = sys.argv[1]
    tables = plain_tables()
    index_head, index_area, index_pages = orders_index_file(2, ORDER_ROWS)
    for name, (header, fields, records, blob_head, blocks) in tables.items():
        write(folder, name + ".dat", [header, fields] + records)
        write(folder, name + ".blb", [blob_head] + blocks)
        if name == "empty":
            write(folder, "empty.idx", [index_header(1), index_definitions()])
        else:
            write(folder, name + ".idx", [index_head, index_area] + index_pages)
    problem = openssl_problem()
    if problem is not None:
        print("SKIP " + problem)
        return
    _, fields, records, blob_head, blocks = tables["orders"]
    digest = encipher(hashlib.md5(PASSWORD).digest())
    header = data_header(2, 2, 4, 3, 2, 1, True, digest)
    write(folder, "orders_secret.dat", [header, encipher(fields)] + [encipher(r) for r in records])
    write(folder, "orders_secret.blb", [encipher(blob_head)] + [encipher(b) for b in blocks])
    index_units = [index_head, index_area] + index_pages
    write(folder, "orders_secret.idx", [encipher(unit) for unit in index_units])


main()
