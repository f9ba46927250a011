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
#   orders.dat, orders.blb                three records, record 2 deleted (the free chain's head), record 1's memo
#                                         as a chain of two 64-byte blocks
#   orders_secret.dat, orders_secret.blb  the same table encrypted with the password "secret"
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


def index_header(update_stamp):
    buf = bytearray(512)
    buf[0:25] = prefix(update_stamp)
    # NextFreePage, NextEndingPage, IndexCount, RootPages[32], DataRootPages[32], IsDirty.
    struct.pack_into("<iiB32i32i?", buf, 25, 0, 1, 0, *([0] * 64), True)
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


def index_definitions():
    slots = [bytes(768)] * 32
    slots[0] = index_definition("", 5, True, 0, [65535], False)  # The automatic primary index on RecordID.
    slots[31] = index_definition("Sys Text", 68, False, 3, [], True)  # The empty full-text slot.
    return b"".join(slots)


def definitions():
    return b"".join(field_definition(*field) for field in FIELDS)


def plain_tables():
    capacity = BLOB_BLOCK_SIZE - 18
    records = [
        record(0, 1, 1, (1001, "Anna", 1, (1, 1))),
        record(1, 0, 2, (1002, "Bernd", 0, None)),  # Deleted: the chain's end.
        record(0, 3, 3, (1003, "Clara", None, None)),
    ]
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
    for name, (header, fields, records, blob_head, blocks) in tables.items():
        write(folder, name + ".dat", [header, fields] + records)
        write(folder, name + ".blb", [blob_head] + blocks)
        if name == "empty":
            write(folder, "empty.idx", [index_header(1), index_definitions()])
    problem = openssl_problem()
    if problem is not None:
        print("SKIP " + problem)
        return
    _, fields, records, blob_head, blocks = tables["orders"]
    digest = encipher(hashlib.md5(PASSWORD).digest())
    header = data_header(2, 2, 4, 3, 2, 1, True, digest)
    write(folder, "orders_secret.dat", [header, encipher(fields)] + [encipher(r) for r in records])
    write(folder, "orders_secret.blb", [encipher(blob_head)] + [encipher(b) for b in blocks])


main()
