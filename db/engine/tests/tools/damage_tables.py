# Damages a closed table's files in place, one named function per damage, for the tests of table verification and
# repair. Built from the file layouts alone (struct and hashlib) on tablefiles.py, recordkeys.py, blobwalk.py and
# blobchains.py; nothing here comes from the engine's own code.
#
#   import sys; sys.path.insert(0, tools_folder); import damage_tables
#   damage_tables.duplicate_record_id("/tmp/db/stock", slot=7, like=3)
#
# or from the command line, printing "ok":
#
#   python3 damage_tables.py TOOLS_FOLDER TABLE DAMAGE [ARGUMENTS...]
#
# TABLE is the table's path without extension (TABLE.dat, TABLE.idx, TABLE.blb). Slots are physical record numbers
# from 1; fields are field numbers (FieldNum). Each damage is exact: it first checks that the files are as it expects
# (the slot exists and is live, the field has the named type, the page has the named kind, the record's stored hash is
# the one computed here) and raises ValueError otherwise, then changes only the bytes it names:
#
#   duplicate-id SLOT LIKE          RecordID of SLOT := RecordID of LIKE (the hash does not cover the record header)
#   behind-checksum SLOT FIELD      every value byte of FIELD (not a BLOB field) in SLOT inverted, the hash kept
#   blob-loop SLOT FIELD            a new chain for BLOB FIELD of SLOT whose second block leads back to its first
#                                   (blobchains.py's "loop": TotalLength four blocks' worth, two blocks in the loop)
#   blob-beyond SLOT FIELD          the reference of BLOB FIELD in SLOT := the BLOB file's NextEndingBlock + 1000
#   unique-duplicate SLOT LIKE POS  the key fields of the unique index at POS in SLOT := those of LIKE (null
#                                   indicators and values), SLOT's hash recomputed; the index is not touched
#   last-autoinc VALUE              the data header's LastAutoIncID := VALUE
#   record-count VALUE              the data header's RecordCount := VALUE
#   index-page POS                  the root page of index POS (a leaf without key compression): every entry's key
#                                   bytes inverted, record numbers and page header kept
#   text-params                     the stop-word count at the start of the full-text parameter chain := 2^31 - 1
#   next-ending-record VALUE        the data header's NextEndingRecord := VALUE (a signed 32-bit number)
#   definition-swap FIELD FIELD     the 768-byte definitions of the two fields trade places
#   field-offset FIELD VALUE        the Offset of FIELD's definition := VALUE (16 bits)
#   block-swap SIZE A B             the data file's blocks A and B of SIZE bytes (block n at n x SIZE) trade places;
#                                   block A must lie inside the field definitions, block B after them, both whole
#
# The record hash: MD5 of the record after its 25-byte header up to RecordLength; when the table has BLOB fields,
# computed over a copy that holds only the slots (null indicator and value) of the fields that are neither BLOB nor
# hidden, every other byte zero.
import hashlib
import os
import struct
import sys

if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
import blobchains  # noqa: E402
import blobwalk  # noqa: E402
import recordkeys  # noqa: E402
import tablefiles  # noqa: E402

RECORD_ID_AT = 5
RECORD_HASH_AT = 9
LAST_AUTO_INC_ID_AT = 37
RECORD_COUNT_AT = 41
NEXT_ENDING_RECORD_AT = 29
FIELD_OFFSET_AT = 172
NEXT_ENDING_BLOCK_AT = 29
ROOT_LEAF = 3
INT32_MAX = 2 ** 31 - 1


def _paths(table):
    return table + ".dat", table + ".idx", table + ".blb"


def _require(condition, what):
    if not condition:
        raise ValueError(what)


def _patch(path, offset, data):
    """Writes data at offset of the file; the file must hold those bytes already."""
    _require(0 <= offset and offset + len(data) <= os.path.getsize(path),
             "%s: %d bytes at %d lie beyond the file" % (path, len(data), offset))
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def record_offset(data, slot):
    header = data["header"]
    return (tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * header["FieldCount"] +
            (slot - 1) * header["RecordLength"])


def read_record(data_path, slot):
    """(data file, record bytes) of a live slot."""
    data = tablefiles.read_data_file(data_path)
    _require(1 <= slot < data["header"]["NextEndingRecord"], "slot %d is not in the file" % slot)
    record = dict(recordkeys.all_records(data_path))[slot]
    _require(record[0] == 0, "slot %d holds a deleted record" % slot)
    return data, record


def field(data, number):
    found = [f for f in data["fields"] if f["FieldNum"] == number]
    _require(len(found) == 1, "no field %d" % number)
    return found[0]


def record_hash(data, record):
    """The record's hash as the table stores it (see the head of this file)."""
    length = data["header"]["RecordLength"]
    if data["header"]["BlobFieldCount"] == 0:
        return hashlib.md5(bytes(record[tablefiles.RECORD_HEADER_SIZE:length])).digest()
    copy = bytearray(length)
    for f in data["fields"]:
        if f["DataType"] == tablefiles.BLOB or f["Hidden"] or f["ExpressionField"]:
            continue
        start, end = f["Offset"], f["Offset"] + tablefiles.data_size(f) + 1
        copy[start:end] = record[start:end]
    return hashlib.md5(bytes(copy[tablefiles.RECORD_HEADER_SIZE:])).digest()


def _check_hash(data, record, slot):
    stored = bytes(record[RECORD_HASH_AT:RECORD_HASH_AT + 16])
    computed = record_hash(data, record)
    _require(stored == computed, "slot %d stores hash %s, its record hashes to %s" % (slot, stored.hex(),
                                                                                       computed.hex()))


def duplicate_record_id(table, slot, like):
    data_path = _paths(table)[0]
    data, _ = read_record(data_path, slot)
    _, model = read_record(data_path, like)
    _require(slot != like, "a slot cannot take its own RecordID")
    _patch(data_path, record_offset(data, slot) + RECORD_ID_AT, model[RECORD_ID_AT:RECORD_ID_AT + 4])


def change_behind_checksum(table, slot, field_num):
    data_path = _paths(table)[0]
    data, record = read_record(data_path, slot)
    _check_hash(data, record, slot)
    f = field(data, field_num)
    _require(f["DataType"] != tablefiles.BLOB, "field %d is a BLOB field, which the hash does not cover" % field_num)
    start = f["Offset"] + 1
    value = record[start:start + tablefiles.data_size(f)]
    _patch(data_path, record_offset(data, slot) + start, bytes(b ^ 0xFF for b in value))


def _blob_field(data, field_num):
    f = field(data, field_num)
    _require(f["DataType"] == tablefiles.BLOB and not f["ExpressionField"], "field %d is no BLOB field" % field_num)
    return f


def loop_blob_chain(table, slot, field_num):
    data_path, _, blob_path = _paths(table)
    data, _ = read_record(data_path, slot)
    _blob_field(data, field_num)
    blobchains.write_value(data_path, blob_path, slot, field_num, b"a chain that loops into itself", damage="loop")


def blob_offset_beyond_file(table, slot, field_num):
    data_path, _, blob_path = _paths(table)
    data, record = read_record(data_path, slot)
    f = _blob_field(data, field_num)
    _, reference, _ = blobwalk.field_reference(record, f)
    _require(reference > 0, "field %d of slot %d holds no BLOB" % (field_num, slot))
    with open(blob_path, "rb") as blob:
        header = tablefiles.unpack(blobwalk.BLOB_HEADER, blob.read(tablefiles.TABLE_HEADER_SIZE))
    _patch(data_path, record_offset(data, slot) + f["Offset"] + 1,
           struct.pack("<i", header["NextEndingBlock"] + 1000))


def duplicate_unique_value(table, slot, like, index_pos):
    data_path, index_path, _ = _paths(table)
    data, record = read_record(data_path, slot)
    _, model = read_record(data_path, like)
    _check_hash(data, record, slot)
    index = tablefiles.read_index_file(index_path)["indexes"][index_pos]
    _require(index["KeySize"] != 0 and index["KeyUnique"], "index %d is not a unique index" % index_pos)
    changed = bytearray(record)
    for number in tablefiles.key_fields(index):
        _require(number not in (tablefiles.RECORD_ID, tablefiles.RECORD_HASH),
                 "index %d holds the record header in its key" % index_pos)
        f = field(data, number)
        start, end = f["Offset"], f["Offset"] + tablefiles.data_size(f) + 1
        changed[start:end] = model[start:end]
    changed[RECORD_HASH_AT:RECORD_HASH_AT + 16] = record_hash(data, changed)
    _patch(data_path, record_offset(data, slot), bytes(changed))


def set_last_autoinc_id(table, value):
    _patch(_paths(table)[0], LAST_AUTO_INC_ID_AT, struct.pack("<i", value))


def set_record_count(table, value):
    _patch(_paths(table)[0], RECORD_COUNT_AT, struct.pack("<i", value))


def damage_index_page(table, index_pos):
    data_path, index_path, _ = _paths(table)
    page_size = tablefiles.read_data_file(data_path)["header"]["IndexPageSize"]
    index_file = tablefiles.read_index_file(index_path)
    index = index_file["indexes"][index_pos]
    root = index_file["header"]["RootPages"][index_pos]
    _require(index["KeySize"] != 0 and root != 0, "index %d has no tree" % index_pos)
    _require(index["KeyCompressionType"] == 0, "index %d compresses its keys" % index_pos)
    page_header, payload = tablefiles.read_page(index_file, page_size, root)
    _require(page_header["PageType"] == ROOT_LEAF, "the root of index %d is no leaf" % index_pos)
    entry = index["KeySize"] + 4
    count = page_header["NumberOfKeys"]
    _require(0 < count and count * entry <= len(payload), "root page %d holds %d keys" % (root, count))
    damaged = bytearray(payload)
    for e in range(count):
        at = e * entry
        damaged[at:at + index["KeySize"]] = bytes(b ^ 0xFF for b in payload[at:at + index["KeySize"]])
    start = tablefiles.INDEX_AREA_SIZE + (root - 1) * page_size + tablefiles.PAGE_HEADER_SIZE
    _patch(index_path, start, bytes(damaged[:count * entry]))


def damage_text_params(table):
    data_path, index_path, _ = _paths(table)
    page_size = tablefiles.read_data_file(data_path)["header"]["IndexPageSize"]
    index_file = tablefiles.read_index_file(index_path)
    params = tablefiles.read_text_params(index_file, page_size)
    _require(params is not None, "the table holds no full-text parameters")
    first = params["pages"][0][0]
    start = tablefiles.INDEX_AREA_SIZE + (first - 1) * page_size + tablefiles.PAGE_HEADER_SIZE
    _patch(index_path, start, struct.pack("<i", INT32_MAX))


def set_next_ending_record(table, value):
    _patch(_paths(table)[0], NEXT_ENDING_RECORD_AT, struct.pack("<i", value))


def _definition_at(data, field_num):
    numbers = [f["FieldNum"] for f in data["fields"]]
    _require(field_num in numbers, "no field %d" % field_num)
    return tablefiles.TABLE_HEADER_SIZE + numbers.index(field_num) * tablefiles.DEFINITION_SIZE


def swap_definitions(table, field_a, field_b):
    data_path = _paths(table)[0]
    data = tablefiles.read_data_file(data_path)
    _require(field_a != field_b, "a definition cannot trade places with itself")
    at_a, at_b = _definition_at(data, field_a), _definition_at(data, field_b)
    with open(data_path, "rb") as f:
        content = f.read()
    size = tablefiles.DEFINITION_SIZE
    first, second = content[at_a:at_a + size], content[at_b:at_b + size]
    _patch(data_path, at_a, second)
    _patch(data_path, at_b, first)


def set_field_offset(table, field_num, value):
    data_path = _paths(table)[0]
    data = tablefiles.read_data_file(data_path)
    _patch(data_path, _definition_at(data, field_num) + FIELD_OFFSET_AT, struct.pack("<H", value))


def swap_blocks(table, size, block_a, block_b):
    data_path = _paths(table)[0]
    header = tablefiles.read_data_file(data_path)["header"]
    definitions_end = tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * header["FieldCount"]
    at_a, at_b = block_a * size, block_b * size
    _require(size > 0 and tablefiles.TABLE_HEADER_SIZE <= at_a and at_a + size <= definitions_end,
             "block %d does not lie inside the field definitions" % block_a)
    _require(definitions_end <= at_b and at_b + size <= os.path.getsize(data_path),
             "block %d does not lie whole behind the field definitions" % block_b)
    with open(data_path, "rb") as f:
        content = f.read()
    first, second = content[at_a:at_a + size], content[at_b:at_b + size]
    _patch(data_path, at_a, second)
    _patch(data_path, at_b, first)


# Command-line names: (function, number of integer arguments after the table).
DAMAGES = {
    "duplicate-id": (duplicate_record_id, 2),
    "behind-checksum": (change_behind_checksum, 2),
    "blob-loop": (loop_blob_chain, 2),
    "blob-beyond": (blob_offset_beyond_file, 2),
    "unique-duplicate": (duplicate_unique_value, 3),
    "last-autoinc": (set_last_autoinc_id, 1),
    "record-count": (set_record_count, 1),
    "index-page": (damage_index_page, 1),
    "text-params": (damage_text_params, 0),
    "next-ending-record": (set_next_ending_record, 1),
    "definition-swap": (swap_definitions, 2),
    "field-offset": (set_field_offset, 2),
    "block-swap": (swap_blocks, 3),
}


def main(argv):
    table, name, arguments = argv[2], argv[3], argv[4:]
    _require(name in DAMAGES, "unknown damage %r" % name)
    function, count = DAMAGES[name]
    _require(len(arguments) == count, "%s takes %d arguments" % (name, count))
    function(table, *[int(a) for a in arguments])
    print("ok")


if __name__ == "__main__":
    try:
        main(sys.argv)
    except ValueError as e:
        print("damage_tables: %s" % e, file=sys.stderr)
        sys.exit(1)
