# An independent reader of table streams for the tests: unpacks a stream with Python's struct module, checks its
# signature against hashlib's MD5 of the signature text, and prints one line per part so that a test can compare
# the lines with what it wrote into the table.
#
#   python3 table_stream_reader.py <stream file> <mode 0|1|2> [<signature text>]
#
# Output:
#   version <v>
#   field <name> type=<t> size=<s> dec=<d>
#   record no=<n> id=<i> status=<s> hash=<32 hex digits>   (modes 1 and 2 only)
#     <name>=<value>                                        (one line per field; NULL for a null value)
#   end <bytes read>
# Values: strings up to their terminator in quotes, integers and booleans in decimal, floats with repr, dates as
# day numbers, BLOBs as their bytes in quotes (UTF-8, escapes for the rest), other types in hex.
# A malformed stream ends the script with exit status 1 and the reason on standard error.
import hashlib
import struct
import sys


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, count, what):
        if count < 0 or self.pos + count > len(self.data):
            fail("stream ends inside " + what + " at " + str(self.pos))
        part = self.data[self.pos:self.pos + count]
        self.pos += count
        return part

    def unpack(self, fmt, what):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt), what))[0]


def show_value(data_type, raw):
    if data_type == 1:
        return repr(raw.split(b"\0", 1)[0].decode("utf-8"))
    if data_type in (2, 6):
        return str(struct.unpack("<i", raw[:4])[0])
    if data_type == 5:
        return str(struct.unpack("<h", raw[:2])[0])
    if data_type in (4, 12):
        return str(struct.unpack("<H", raw[:2])[0])
    if data_type == 18:
        return str(struct.unpack("<q", raw[:8])[0])
    if data_type in (7, 11):
        return repr(struct.unpack("<d", raw[:8])[0])
    return raw.hex()


def main():
    path, mode = sys.argv[1], int(sys.argv[2])
    signature_text = sys.argv[3] if len(sys.argv) > 3 else "VWRMDL_CPS"
    with open(path, "rb") as f:
        r = Reader(f.read())
    if r.take(16, "the signature") != hashlib.md5(signature_text.encode("utf-8")).digest():
        fail("signature is not the MD5 digest of " + signature_text)
    version = r.unpack("<q", "the version")
    print("version", version)
    count = r.unpack("<H", "the field count")
    if count > 1024:
        fail("too many fields")
    fields = []
    for _ in range(count):
        data_type = r.unpack("<B", "a descriptor")
        size = r.unpack("<B" if version < 40200 else "<H", "a descriptor")
        decimals = r.unpack("<B", "a descriptor")
        name = r.take(r.unpack("<B", "a descriptor"), "a field name").decode("utf-8")
        fields.append((name, data_type, size))
        print("field %s type=%d size=%d dec=%d" % (name, data_type, size, decimals))
    while r.pos < len(r.data):
        if mode != 0:
            number = r.unpack("<i", "a record header")
            record_id = r.unpack("<i", "a record header")
            digest = r.take(16, "a record header").hex().upper() if version >= 41800 else "-"
            status = r.unpack("<B", "a record header")
            print("record no=%d id=%d status=%d hash=%s" % (number, record_id, status, digest))
        else:
            print("record")
        for name, data_type, size in fields:
            flag = r.unpack("<B", "a null flag")
            if flag == 0:
                print("  %s=NULL" % name)
            elif data_type == 3:
                length = r.unpack("<I", "a BLOB length")
                print("  %s=%r" % (name, r.take(length, "a BLOB value").decode("utf-8", "backslashreplace")))
            else:
                print("  %s=%s" % (name, show_value(data_type, r.take(size, "a value"))))
    print("end", r.pos)


main()
