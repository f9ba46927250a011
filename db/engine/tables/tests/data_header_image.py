# The data file header built from a table of values with Python's struct module alone. Prints 512 bytes as hex.
import struct
import sys

values = dict(arg.split("=", 1) for arg in sys.argv[1:])
buf = bytearray(512)
struct.pack_into("<iiB", buf, 0, int(values["UpdateStamp"]), 0, 6)
buf[9:25] = bytes.fromhex(values["FileSignature"])
struct.pack_into("<iiiiiHHHiii", buf, 25, int(values["NextFreeRecord"]), int(values["NextEndingRecord"]),
                 int(values["LastRecordID"]), int(values["LastAutoIncID"]), int(values["RecordCount"]),
                 int(values["RecordLength"]), int(values["FieldCount"]), int(values["BlobFieldCount"]),
                 int(values["BlobBlockSize"]), int(values["LastBlobSignature"]), int(values["IndexPageSize"]))
struct.pack_into("<d", buf, 63, float(values["LastUpdated"]))
description = values["Description"].encode("utf-8")
struct.pack_into("<B%ds" % len(description), buf, 71, len(description), description)
struct.pack_into("<?", buf, 172, values["Encrypted"] == "1")
buf[173:189] = bytes.fromhex(values["Digest"])
struct.pack_into("<iHH?", buf, 189, int(values["LocaleID"]), int(values["UserMajorVersion"]),
                 int(values["UserMinorVersion"]), values["IsDirty"] == "1")
print(buf.hex())
