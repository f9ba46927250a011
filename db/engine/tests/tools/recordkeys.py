# The keys a table's indexes must hold, computed from the records of its data file alone (struct only, on
# tablefiles.py; nothing here comes from the engine's own code). Tests compare them with the entries the index walker
# (idxwalk.py) finds in the trees.
#
#   import sys; sys.path.insert(0, tools_folder); import recordkeys
#   expected = recordkeys.table_keys("orders.dat", "orders.idx")   # {"<pos>": [[key hex, record number], ...]}
#
# Records: record N (from 1) starts at 512 + 768 x FieldCount + (N - 1) x RecordLength; byte 0 is its status (0 live,
# 1 deleted), bytes 5 .. 8 its RecordID, bytes 9 .. 24 its hash, and each stored field has a null-indicator byte at
# its Offset followed by DataSize value bytes.
#
# Key of an ordinary index (positions 0 .. 30), field by field in key order: the null indicator (1 value, 0 null;
# RecordID and RecordHash always 1), then the value's order-preserving bytes, taken from the record's bytes whether
# or not the field is null:
#   date, integer, time           4 bytes big-endian, top bit of the first byte inverted
#   small integer                 2 bytes likewise
#   boolean, word                 2 bytes big-endian as they are
#   float, timestamp              8 bytes: not below zero (and -0) the IEEE bits big-endian with the top bit set;
#                                 below zero or NaN every bit inverted
#   large integer                 8 bytes big-endian, top bit inverted
#   BCD                           the value in 1/10,000 as a large integer (at most 4 places)
#   string                        the text up to and including its terminator, zero to DataSize (upper-cased per
#                                 character for a case-insensitive index, a character whose upper case has another
#                                 length staying as it is)
#   bytes, variable bytes         DataSize bytes as they are
#   RecordID / RecordHash         4 bytes as an integer key / the 16 hash bytes
# An index that is not unique ends its keys with the RecordID as an integer key. The full-text slot (31) is not
# computed here.
import struct

import tablefiles

DATE, BOOLEAN, SMALLINT, INTEGER, FLOAT, TIME, TIMESTAMP, WORD, LARGEINT = 2, 4, 5, 6, 7, 10, 11, 12, 18
TEXT_INDEX = 31


class Unsupported(Exception):
    pass


def integer_key(value):
    return struct.pack(">I", (value & 0xFFFFFFFF) ^ 0x80000000)


def float_key(value):
    if value != value or value < 0:
        return bytes(b ^ 0xFF for b in struct.pack(">d", value))
    bits = struct.unpack(">Q", struct.pack(">d", abs(value)))[0]
    return struct.pack(">Q", bits | (1 << 63))


def large_key(value):
    return struct.pack(">Q", (value & 0xFFFFFFFFFFFFFFFF) ^ (1 << 63))


def bcd_units(value):
    """A 34-byte BCD value (precision, sign and places, two digits per byte) in 1/10,000."""
    precision, sign_places = value[0], value[1]
    places = sign_places & 0x3F
    if places > 4 or precision > 64:
        raise Unsupported("a BCD of %d places and %d digits" % (places, precision))
    digits = 0
    for i in range(precision):
        byte = value[2 + i // 2]
        digits = digits * 10 + ((byte >> 4) if i % 2 == 0 else (byte & 0x0F))
    units = digits * 10 ** (4 - places)
    return -units if sign_places & 0x80 else units


def upper_simple(text):
    out = []
    for c in text:
        u = c.upper()
        out.append(u if len(u) == 1 and len(u.encode("utf-8")) == len(c.encode("utf-8")) else c)
    return "".join(out)


def string_key(value, case_insensitive):
    end = value.find(b"\0")
    text = value if end < 0 else value[:end]
    if case_insensitive and text:
        upper = upper_simple(text.decode("utf-8", "surrogateescape")).encode("utf-8", "surrogateescape")
        if len(upper) == len(text):
            text = upper
    copied = text if end < 0 else text + b"\0"
    return copied + bytes(len(value) - len(copied))


def value_key(field, value, case_insensitive):
    kind = field["DataType"]
    if kind in (DATE, INTEGER, TIME):
        return integer_key(struct.unpack_from("<i", value)[0])
    if kind == SMALLINT:
        return struct.pack(">H", (struct.unpack_from("<h", value)[0] & 0xFFFF) ^ 0x8000)
    if kind in (BOOLEAN, WORD):
        return struct.pack(">H", struct.unpack_from("<H", value)[0])
    if kind in (FLOAT, TIMESTAMP):
        return float_key(struct.unpack_from("<d", value)[0])
    if kind == LARGEINT:
        return large_key(struct.unpack_from("<q", value)[0])
    if kind == tablefiles.BCD:
        return large_key(bcd_units(value))
    if kind == tablefiles.STRING:
        if field["SubType"] == tablefiles.WIDE_CHAR:
            raise Unsupported("wide-character key fields")
        return string_key(value, case_insensitive)
    if kind in (tablefiles.BYTES, tablefiles.VARBYTES):
        return bytes(value)
    raise Unsupported("key fields of data type %d" % kind)


def record_key(record, fields_by_number, index):
    key = bytearray()
    for number in tablefiles.key_fields(index):
        if number == tablefiles.RECORD_ID:
            key += b"\1" + integer_key(struct.unpack_from("<i", record, 5)[0])
        elif number == tablefiles.RECORD_HASH:
            key += b"\1" + record[9:25]
        else:
            field = fields_by_number[number]
            offset = field["Offset"]
            value = record[offset + 1:offset + 1 + tablefiles.data_size(field)]
            key += (b"\1" if record[offset] != 0 else b"\0") + value_key(field, value, index["KeyCaseInsensitive"])
    if not index["KeyUnique"]:
        key += integer_key(struct.unpack_from("<i", record, 5)[0])
    return bytes(key)


def all_records(data_path):
    """(record number, record bytes) of every record slot of the data file, live or deleted, in physical order."""
    data = tablefiles.read_data_file(data_path)
    header = data["header"]
    with open(data_path, "rb") as f:
        content = f.read()
    length = header["RecordLength"]
    start = tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * header["FieldCount"]
    for number in range(1, header["NextEndingRecord"]):
        at = start + (number - 1) * length
        record = content[at:at + length]
        if len(record) < length:
            raise ValueError("record %d lies beyond the end of the file" % number)
        yield number, record


def live_records(data_path):
    """(record number, record bytes) of every live record of the data file, in physical order."""
    for number, record in all_records(data_path):
        if record[0] == 0:
            yield number, record


def table_keys(data_path, index_path):
    """{"<pos>": [[key hex, record number], ...]} for every ordinary index, in physical order of the records."""
    data = tablefiles.read_data_file(data_path)
    if data["header"]["Encrypted"]:
        raise Unsupported("encrypted tables")
    index_file = tablefiles.read_index_file(index_path)
    fields_by_number = {f["FieldNum"]: f for f in data["fields"]}
    positions = [p for p in range(0, index_file["header"]["IndexCount"] + 1)
                 if index_file["indexes"][p]["KeySize"] != 0]
    result = {str(p): [] for p in positions}
    for number, record in live_records(data_path):
        for p in positions:
            result[str(p)].append([record_key(record, fields_by_number, index_file["indexes"][p]).hex(), number])
    return result
