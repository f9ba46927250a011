# An independent reader of a table's files, built from the file layouts alone with Python's struct: the data file's
# header and field definitions, the index file's header, index definitions and pages, and the full-text parameter
# chain. Nothing here comes from the engine's own code. Tests import it (put this folder on sys.path first):
#
#   import sys; sys.path.insert(0, tools_folder); import tablefiles
#   data = tablefiles.read_data_file("orders.dat")
#   index = tablefiles.read_index_file("orders.idx")
#   params = tablefiles.read_text_params(index)
#
# Every layout is a table of (name, struct code, offset), little-endian; a code "t<n>" is a text of at most n bytes:
# a length byte and n bytes of room.
import struct

TABLE_HEADER_SIZE = 512
DEFINITION_SIZE = 768
INDEX_POSITIONS = 32
INDEX_AREA_SIZE = TABLE_HEADER_SIZE + INDEX_POSITIONS * DEFINITION_SIZE  # 25,088: where page 1 starts.
PAGE_HEADER_SIZE = 13
RECORD_HEADER_SIZE = 25
RECORD_ID = 65535
RECORD_HASH = 65534

PREFIX = [
    ("UpdateStamp", "i", 0),
    ("VersionNum", "B", 8),
    ("FileSignature", "16s", 9),
]

DATA_HEADER = PREFIX + [
    ("NextFreeRecord", "i", 25),
    ("NextEndingRecord", "i", 29),
    ("LastRecordID", "i", 33),
    ("LastAutoIncID", "i", 37),
    ("RecordCount", "i", 41),
    ("RecordLength", "H", 45),
    ("FieldCount", "H", 47),
    ("BlobFieldCount", "H", 49),
    ("BlobBlockSize", "i", 51),
    ("LastBlobSignature", "i", 55),
    ("IndexPageSize", "i", 59),
    ("LastUpdated", "d", 63),
    ("Description", "t100", 71),
    ("Encrypted", "?", 172),
    ("Digest", "16s", 173),
    ("LocaleID", "i", 189),
    ("UserMajorVersion", "H", 193),
    ("UserMinorVersion", "H", 195),
    ("IsDirty", "?", 197),
]

FIELD_DEFINITION = [
    ("FieldNum", "H", 0),
    ("FieldName", "t60", 2),
    ("Description", "t100", 63),
    ("DataType", "B", 164),
    ("SubType", "B", 165),
    ("Length", "H", 166),
    ("Decimals", "B", 168),
    ("DataSize", "H", 169),
    ("DataDecimals", "B", 171),
    ("Offset", "H", 172),
    ("Required", "?", 174),
    ("CharCase", "B", 175),
    ("Minimum", "t100", 176),
    ("Maximum", "t100", 277),
    ("Default", "t100", 378),
    ("Compression", "B", 479),
    ("ExpressionField", "?", 480),
    ("ExpressionTokens", "I", 481),
    ("Hidden", "?", 485),
]

INDEX_HEADER = PREFIX + [
    ("NextFreePage", "i", 25),
    ("NextEndingPage", "i", 29),
    ("IndexCount", "B", 33),
    ("RootPages", "32i", 34),
    ("DataRootPages", "32i", 162),
    ("IsDirty", "?", 290),
]

INDEX_DEFINITION = [
    ("IndexName", "t60", 0),
    ("KeySize", "H", 61),
    ("KeyForeign", "?", 63),
    ("KeyForeignRule", "B", 64),
    ("KeyForeignTable", "t60", 65),
    ("KeyDescending", "?", 126),
    ("KeyCaseInsensitive", "?", 127),
    ("KeyUnique", "?", 128),
    ("KeyCompressionType", "B", 129),
    ("KeyFieldCount", "B", 130),
    ("KeyDescendingFields", "128?", 131),
    ("KeyFields", "128H", 259),
    ("NoKeyStatistics", "?", 515),
]

PAGE_HEADER = [
    ("PageType", "B", 0),
    ("NumberOfKeys", "H", 1),
    ("LeftNumber", "i", 3),
    ("RightNumber", "i", 7),
    ("CompressedSize", "H", 11),
]

TEXT_DATA_PAGE = 4

# Data types: bytes of a value in a record and in a key (string, bytes and varbytes: from the length).
STRING, BLOB, BCD, BYTES, VARBYTES = 1, 3, 8, 9, 15
WIDE_CHAR = 32
FIXED_SIZES = {2: 4, 3: 8, 4: 2, 5: 2, 6: 4, 7: 8, 8: 34, 10: 4, 11: 8, 12: 2, 18: 8}


def unpack(layout, data, base=0):
    values = {}
    for name, code, offset in layout:
        at = base + offset
        if code.startswith("t"):
            width = int(code[1:])
            length = data[at]
            values[name] = data[at + 1:at + 1 + min(length, width)].decode("utf-8", "replace")
        else:
            items = struct.unpack_from("<" + code, data, at)
            values[name] = items[0] if len(items) == 1 and not code[0].isdigit() else list(items)
    return values


def data_size(field):
    if field["DataType"] == STRING:
        return 2 * field["Length"] + 1 if field["SubType"] == WIDE_CHAR else field["Length"] + 1
    if field["DataType"] in (BYTES, VARBYTES):
        return field["Length"]
    return FIXED_SIZES[field["DataType"]]


def field_key_size(field):
    return 8 if field["DataType"] == BCD else data_size(field)


def key_fields(index):
    fields = index["KeyFields"]
    return fields[:fields.index(0)] if 0 in fields else fields


def key_size(fields, index):
    """The key size of an index from its key fields and the field definitions (by FieldNum)."""
    by_number = {f["FieldNum"]: f for f in fields}
    size = 0
    for number in key_fields(index):
        if number == RECORD_ID:
            size += 5
        elif number == RECORD_HASH:
            size += 17
        else:
            size += field_key_size(by_number[number]) + 1
    return size + (0 if index["KeyUnique"] else 4)


def record_length(fields):
    stored = RECORD_HEADER_SIZE + sum(data_size(f) + 1 for f in fields if not f["ExpressionField"])
    return (stored + 7) // 8 * 8


def read_data_file(path):
    with open(path, "rb") as f:
        data = f.read()
    header = unpack(DATA_HEADER, data)
    fields = [unpack(FIELD_DEFINITION, data, TABLE_HEADER_SIZE + i * DEFINITION_SIZE)
              for i in range(header["FieldCount"])]
    return {"header": header, "fields": fields, "size": len(data)}


def read_index_file(path):
    with open(path, "rb") as f:
        data = f.read()
    header = unpack(INDEX_HEADER, data)
    indexes = [unpack(INDEX_DEFINITION, data, TABLE_HEADER_SIZE + i * DEFINITION_SIZE)
               for i in range(INDEX_POSITIONS)]
    return {"header": header, "indexes": indexes, "size": len(data), "bytes": data}


def page_count(index_file, page_size):
    return max(0, (index_file["size"] - INDEX_AREA_SIZE) // page_size)


def read_page(index_file, page_size, number):
    """(page header, payload) of page `number` (from 1)."""
    if number < 1 or number > page_count(index_file, page_size):
        raise ValueError("page %d is not in the file" % number)
    start = INDEX_AREA_SIZE + (number - 1) * page_size
    data = index_file["bytes"]
    return unpack(PAGE_HEADER, data, start), data[start + PAGE_HEADER_SIZE:start + page_size]


class _ChainReader:
    """Reads int32s and byte runs from a chain of full-text data pages; neither is split across two pages."""

    def __init__(self, index_file, page_size, first):
        self.index_file, self.page_size = index_file, page_size
        self.pages = []  # (number, page header) of every page visited, in order.
        self._open(first)

    def _open(self, number):
        if len(self.pages) >= page_count(self.index_file, self.page_size):
            raise ValueError("the chain visits more pages than the file holds")
        header, self.payload = read_page(self.index_file, self.page_size, number)
        if header["PageType"] != TEXT_DATA_PAGE:
            raise ValueError("page %d is of type %d" % (number, header["PageType"]))
        self.pages.append((number, header))
        self.pos = 0

    def _room(self, size):
        if self.pos + size <= len(self.payload):
            return
        right = self.pages[-1][1]["RightNumber"]
        if right == 0:
            raise ValueError("the chain ends before an item of %d bytes" % size)
        self._open(right)

    def int32(self):
        self._room(4)
        value = struct.unpack_from("<i", self.payload, self.pos)[0]
        self.pos += 4
        return value

    def run(self, size):
        if size < 0 or size > len(self.payload):
            raise ValueError("a run of %d bytes" % size)
        self._room(size)
        value = self.payload[self.pos:self.pos + size]
        self.pos += size
        return value


def read_text_params(index_file, page_size):
    """The full-text parameters held by the chain that starts at the header's data root page 31, or None when the
    index has no chain: stop words (bytes), the space and include characters (sets of byte values) and the pages
    of the chain as (number, page header)."""
    first = index_file["header"]["DataRootPages"][31]
    if first == 0:
        return None
    reader = _ChainReader(index_file, page_size, first)
    count = reader.int32()
    if count < 0:
        raise ValueError("word count %d" % count)
    words = [reader.run(reader.int32()) for _ in range(count)]
    sets = []
    for _ in range(2):
        size = reader.int32()
        if size != 32:
            raise ValueError("a character set of %d bytes" % size)
        bits = reader.run(32)
        sets.append({c for c in range(256) if bits[c // 8] & (1 << (c % 8))})
    return {"words": words, "space": sets[0], "include": sets[1], "pages": reader.pages}
