# An independent reader and writer of the database server's configuration file, written from its description: the
# 8-byte version, then the body deflated with zlib at level 9 and enciphered (Blowfish-CBC keyed with the MD5 digest
# of the password, whole 8-byte blocks only) through db/engine/codec/tests/blowfish_cbc_reference.py.
#
# Usage: config_file_reference.py <blowfish_cbc_reference.py> <command> ...
#   read <file> <password>            prints the file's content as dump lines (below), sorted
#   write <file> <password> <version> writes a sample configuration in the layout of that version (an integer,
#                                     version x 10,000) and prints the dump lines a reader must find in it, sorted
#   settings <file> <password> <timeout> <max connections>
#                                     writes a configuration of the current layout (4.51) that holds nothing but
#                                     these two settings (the others at a new configuration's defaults: logins not
#                                     denied, every address authorized ("*"), none blocked, no users, databases,
#                                     procedures or events) and
#                                     prints its dump lines, sorted; for servers that tests start with short limits
#
# Dump lines, one per item ("|" between fields; doubles as the int64 of their bits):
#   version <v>
#   authorized <pattern> / blocked <pattern>
#   settings <deny>|<max connections>|<timeout>|<dead interval>|<dead expires>|<max dead>|<temporary directory>
#   user <name>|<full name>|<password>|<description>|<administrator>|<max connections>
#   database <name>|<description>|<path as stored>
#   dbright <database>|<pattern>|<rights>
#   procedure <name>|<description>
#   procright <procedure>|<pattern>|<rights>
#   event <name>|<description>|<run type>|<start date>|<end date>|<start time>|<end time>|<interval>|<days>|
#         <day of month>|<day of week>|<months>|<last run>
# When the cipher reference cannot run, the only line is "SKIP <reason>".
import struct
import subprocess
import sys
import zlib

CIPHER = sys.argv[1]


class Skip(Exception):
    pass


def cipher(password, data, decipher):
    whole = len(data) // 8 * 8
    if whole == 0:
        return data
    args = [sys.executable, "-I", CIPHER] + (["decipher"] if decipher else [])
    line = password.encode("utf-8").hex() + " " + data[:whole].hex() + "\n"
    result = subprocess.run(args, input=line.encode("ascii"), capture_output=True, check=True)
    out = result.stdout.decode("ascii").strip()
    if out.startswith("SKIP"):
        raise Skip(out[5:])
    return bytes.fromhex(out) + data[whole:]


def bits(value):
    return struct.unpack("<q", struct.pack("<d", value))[0]


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("read past the end of the body")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def int(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]

    def string(self):
        return self.take(self.int("i")).decode("utf-8")

    def flags(self, n):
        return "".join("1" if b else "0" for b in self.take(n))


class Writer:
    def __init__(self):
        self.parts = []

    def int(self, fmt, value):
        self.parts.append(struct.pack("<" + fmt, value))

    def string(self, text):
        data = text.encode("utf-8")
        self.int("i", len(data))
        self.parts.append(data)

    def flags(self, text):
        self.parts.append(bytes(int(c) for c in text))

    def bytes(self):
        return b"".join(self.parts)


def read_file(path, password):
    with open(path, "rb") as f:
        data = f.read()
    version = struct.unpack("<q", data[:8])[0]
    body = zlib.decompress(cipher(password, data[8:], True))
    r = Reader(body)
    lines = ["version %d" % version]
    for kind in ("authorized", "blocked"):
        for _ in range(r.int("i")):
            lines.append(kind + " " + r.string())
    deny = r.int("B")
    words = [r.int("H") for _ in range(5)]
    lines.append("settings " + "|".join(str(v) for v in [deny] + words + [r.string()]))
    for _ in range(r.int("i")):
        name, full, pw, desc = r.string(), r.string(), r.string(), r.string()
        admin = r.int("B")
        maxc = r.int("H") if version >= 40900 else 100
        lines.append("user %s|%s|%s|%s|%d|%d" % (name, full, pw, desc, admin, maxc))
    for _ in range(r.int("i")):
        name = r.string()
        desc = r.string() if version >= 42200 else ""
        lines.append("database %s|%s|%s" % (name, desc, r.string()))
        for _ in range(r.int("i")):
            lines.append("dbright %s|%s|%d" % (name, r.string(), r.int("I")))
    if version >= 40500:
        for _ in range(r.int("i")):
            name = r.string()
            desc = r.string() if version >= 42300 else ""
            lines.append("procedure %s|%s" % (name, desc))
            for _ in range(r.int("i")):
                lines.append("procright %s|%s|%d" % (name, r.string(), r.int("I")))
    for _ in range(r.int("i")):
        name, desc = r.string(), r.string()
        run_type = r.int("B")
        times = [bits(r.int("d")) for _ in range(4)]
        interval = r.int("I")
        days = r.flags(7)
        high = interval >> 16
        if high != int(days[0]) | (int(days[1]) << 8):
            sys.exit("event %s: the interval's high half %#x is not the Sunday and Monday flags" % (name, high))
        dom, dow = r.int("B"), r.int("B")
        months = r.flags(12)
        last = bits(r.int("d"))
        fields = [name, desc, run_type] + times + [interval & 0xFFFF, days, dom, dow, months, last]
        lines.append("event " + "|".join(str(v) for v in fields))
    return lines


SAMPLE_USERS = [
    ("Anna", "Anna Schmidt", "s3cret", "Buchhaltung", 0, 7),
    ("Admin", "Server Administrator", "Ädmin-Pa55", "", 1, 100),
]
SAMPLE_DATABASES = [
    ("Sales", "Verkäufe", "C:\\daten\\sales", [("*", 1), ("a*", 2047)]),
    ("Empty", "", "", []),
]
SAMPLE_PROCEDURES = [("Report", "Monatsbericht", [("Anna", 1)])]
# name, description, run type, start date, end date, start time, end time, interval, days, dom, dow, months, last
SAMPLE_EVENTS = [
    ("Nightly", "Sicherung", 2, 45000.0, 46000.0, 0.0833333333333333, 0.1041666666666666, 3, "1100001", 0, 0,
     "000000000000", 45100.0840277777),
    ("Monthly", "", 4, 0.0, 99999.0, 0.0, 0.999988425925926, 0, "0000000", 36, 6, "101010101010", 0.0),
]


def write_file(path, password, version):
    w = Writer()
    lines = ["version %d" % version]
    for kind, patterns in (("authorized", ["192.168.*", "127.0.0.1"]), ("blocked", ["192.168.1.13"])):
        w.int("i", len(patterns))
        for p in patterns:
            w.string(p)
            lines.append(kind + " " + p)
    settings = [1, 9, 120, 15, 3600, 8]
    w.int("B", settings[0])
    for v in settings[1:]:
        w.int("H", v)
    temp = "/var/tmp/server-temp"
    w.string(temp)
    lines.append("settings " + "|".join(str(v) for v in settings + [temp]))
    w.int("i", len(SAMPLE_USERS))
    for name, full, pw, desc, admin, maxc in SAMPLE_USERS:
        for s in (name, full, pw, desc):
            w.string(s)
        w.int("B", admin)
        if version >= 40900:
            w.int("H", maxc)
        else:
            maxc = 100
        lines.append("user %s|%s|%s|%s|%d|%d" % (name, full, pw, desc, admin, maxc))
    w.int("i", len(SAMPLE_DATABASES))
    for name, desc, stored, rights in SAMPLE_DATABASES:
        w.string(name)
        if version >= 42200:
            w.string(desc)
        else:
            desc = ""
        w.string(stored)
        lines.append("database %s|%s|%s" % (name, desc, stored))
        w.int("i", len(rights))
        for pattern, mask in rights:
            w.string(pattern)
            w.int("I", mask)
            lines.append("dbright %s|%s|%d" % (name, pattern, mask))
    if version >= 40500:
        w.int("i", len(SAMPLE_PROCEDURES))
        for name, desc, rights in SAMPLE_PROCEDURES:
            w.string(name)
            if version >= 42300:
                w.string(desc)
            else:
                desc = ""
            lines.append("procedure %s|%s" % (name, desc))
            w.int("i", len(rights))
            for pattern, mask in rights:
                w.string(pattern)
                w.int("I", mask)
                lines.append("procright %s|%s|%d" % (name, pattern, mask))
    w.int("i", len(SAMPLE_EVENTS))
    for (name, desc, run_type, sd, ed, st, et, interval, days, dom, dow, months, last) in SAMPLE_EVENTS:
        w.string(name)
        w.string(desc)
        w.int("B", run_type)
        for v in (sd, ed, st, et):
            w.int("d", v)
        w.int("I", interval | int(days[0]) << 16 | int(days[1]) << 24)
        w.flags(days)
        w.int("B", dom)
        w.int("B", dow)
        w.flags(months)
        w.int("d", last)
        fields = [name, desc, run_type, bits(sd), bits(ed), bits(st), bits(et), interval, days, dom, dow, months,
                  bits(last)]
        lines.append("event " + "|".join(str(v) for v in fields))
    data = struct.pack("<q", version) + cipher(password, zlib.compress(w.bytes(), 9), False)
    with open(path, "wb") as f:
        f.write(data)
    return lines


def write_settings(path, password, timeout, max_connections):
    version = 45100
    w = Writer()
    w.int("i", 1)  # authorized: every address, as a new configuration
    w.string("*")
    w.int("i", 0)  # blocked
    # deny, max connections, timeout, dead-session interval, expiry and count, temporary directory
    settings = [0, max_connections, timeout, 30, 43200, 64]
    w.int("B", settings[0])
    for v in settings[1:]:
        w.int("H", v)
    w.string("")
    for _ in range(4):  # users, databases, procedures, events
        w.int("i", 0)
    data = struct.pack("<q", version) + cipher(password, zlib.compress(w.bytes(), 9), False)
    with open(path, "wb") as f:
        f.write(data)
    return ["version %d" % version, "authorized *", "settings " + "|".join(str(v) for v in settings + [""])]


def main():
    command = sys.argv[2]
    try:
        if command == "read":
            lines = read_file(sys.argv[3], sys.argv[4])
        elif command == "settings":
            lines = write_settings(sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
        else:
            lines = write_file(sys.argv[3], sys.argv[4], int(sys.argv[5]))
    except Skip as skip:
        print("SKIP " + str(skip))
        return
    for line in sorted(lines):
        print(line)


main()
