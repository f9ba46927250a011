# Golden images of field and index definitions, built from a table of values with Python's struct module alone.
# Prints one line per row: "<row name> <768 bytes in lowercase hex>".
import struct

SIZE = 768


def text(buf, at, width, value):
    data = value.encode("utf-8")
    assert len(data) <= width
    struct.pack_into("<B%ds" % len(data), buf, at, len(data), data)


FIELD_TEXTS = [("FieldName", 2, 60), ("Description", 63, 100), ("Minimum", 176, 100), ("Maximum", 277, 100),
               ("Default", 378, 100)]
FIELD_NUMBERS = [("FieldNum", 0, "<H"), ("DataType", 164, "<B"), ("SubType", 165, "<B"), ("Length", 166, "<H"),
                 ("Decimals", 168, "<B"), ("DataSize", 169, "<H"), ("DataDecimals", 171, "<B"), ("Offset", 172, "<H"),
                 ("Required", 174, "<?"), ("CharCase", 175, "<B"), ("Compression", 479, "<B"), ("Hidden", 485, "<?")]
# Present only in the whole form (a definition copy passed between layers).
WHOLE_TEXTS = [("FieldOrigin", 486, 100), ("FieldDatabaseOrigin", 591, 100)]
WHOLE_NUMBERS = [("ExpressionField", 480, "<?"), ("OriginFieldNum", 587, "<H"), ("FieldPos", 589, "<H")]


def field(values, whole=False):
    buf = bytearray(SIZE)
    texts = FIELD_TEXTS + (WHOLE_TEXTS if whole else [])
    numbers = FIELD_NUMBERS + (WHOLE_NUMBERS if whole else [])
    for name, at, width in texts:
        text(buf, at, width, values.get(name, ""))
    for name, at, fmt in numbers:
        struct.pack_into(fmt, buf, at, values.get(name, 0))
    return bytes(buf)


def index(values):
    buf = bytearray(SIZE)
    text(buf, 0, 60, values.get("IndexName", ""))
    struct.pack_into("<H?B", buf, 61, values.get("KeySize", 0), values.get("KeyForeign", False),
                     values.get("KeyForeignRule", 0))
    text(buf, 65, 60, values.get("KeyForeignTable", ""))
    struct.pack_into("<???BB", buf, 126, values.get("KeyDescending", False), values.get("KeyCaseInsensitive", False),
                     values.get("KeyUnique", False), values.get("KeyCompressionType", 0),
                     values.get("KeyFieldCount", 0))
    flags = values.get("KeyDescendingFields", []) + [False] * 128
    struct.pack_into("<128?", buf, 131, *flags[:128])
    fields = values.get("KeyFields", []) + [0] * 128
    struct.pack_into("<128H", buf, 259, *fields[:128])
    struct.pack_into("<?", buf, 515, values.get("NoKeyStatistics", False))
    return bytes(buf)


ORIGIN = dict(FieldNum=2, FieldName="Name", DataType=1, Length=10, DataSize=11, Offset=30, ExpressionField=True,
              FieldOrigin="Kunden.Name", OriginFieldNum=2, FieldPos=7, FieldDatabaseOrigin="/srv/shop")

ROWS = [
    ("field integer", field(dict(FieldNum=1, FieldName="CustomerID", Description="Kundennummer", DataType=6,
                                 DataSize=4, Offset=25, Required=True, Minimum="1", Maximum="999999",
                                 Default="100"))),
    ("field varchar10", field(dict(FieldNum=2, FieldName="Name", DataType=1, Length=10, DataSize=11, Offset=30,
                                   CharCase=2, Minimum="A", Maximum="zz", Default="Müller"))),
    ("field widechar20", field(dict(FieldNum=3, FieldName="Titel_" + "x" * 54, Description="d" * 100, DataType=1,
                                    SubType=32, Length=20, DataSize=41, Offset=42))),
    ("field decimal2", field(dict(FieldNum=4, FieldName="Preis", DataType=8, Decimals=2, DataSize=34,
                                  DataDecimals=2, Offset=84, Minimum="0", Maximum="99999.99", Default="0.5"))),
    ("field memo6", field(dict(FieldNum=5, FieldName="Notiz", Description="Größe in mm", DataType=3, SubType=22,
                               DataSize=8, Offset=119, Compression=6, Hidden=True))),
    ("field autoinc", field(dict(FieldNum=6, FieldName="Lfd", DataType=6, SubType=29, DataSize=4, Offset=128,
                                 Required=True, Minimum="1"))),
    ("field origin stored", field(ORIGIN)),
    ("field origin whole", field(ORIGIN, whole=True)),
    ("index primary automatic", index(dict(KeySize=5, KeyUnique=True, KeyFieldCount=1, KeyFields=[65535]))),
    ("index secondary", index(dict(IndexName="ByNamePrice", KeySize=25, KeyDescending=True,
                                   KeyCaseInsensitive=True, KeyCompressionType=3, KeyFieldCount=2,
                                   KeyDescendingFields=[True, False], KeyFields=[2, 4]))),
    ("index foreign", index(dict(IndexName="ByCustomer", KeySize=9, KeyForeign=True, KeyForeignRule=2,
                                 KeyForeignTable="Kunden", KeyFieldCount=1, KeyFields=[1], NoKeyStatistics=True))),
    ("index text empty", index(dict(IndexName="Sys Text", KeySize=68, KeyCompressionType=3, NoKeyStatistics=True))),
]

for name, image in ROWS:
    assert len(image) == SIZE
    print(name, image.hex())
