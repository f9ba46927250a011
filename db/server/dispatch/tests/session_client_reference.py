# An independent client of the database server's main port, written from the message format alone (struct and
# zlib; the credentials block enciphered through the Blowfish reference script, which needs openssl).
#   session_client_reference.py <port> <traffic password> <blowfish script> <server name> <server description>
#       <user> <password> <new password> <database> <rights> <procedure names, comma-separated>
#       <database names, comma-separated>
# Connects to 127.0.0.1:<port> unencrypted, sends the handshake and the session requests, and checks every reply
# field by field. Prints one line "<request> ok" per checked reply, "SKIP <reason>" as its last line when the
# credentials block cannot be enciphered (no openssl or no Blowfish in it), and exits non-zero naming the first field that differs.
import datetime
import hashlib
import socket
import struct
import subprocess
import sys
import time
import zlib

HEADER = struct.Struct("<16siBHi")  # signature, total, compression byte, code, parameter size: 27 bytes
SIGNATURE = hashlib.md5(b"VWRMDL_CPS").digest()
CLIENT_VERSION = 45100
INVALID_REQUEST = 11308
(port, traffic_password, blowfish_script, server_name, server_description, user, password, new_password,
 database, rights, procedures, databases) = sys.argv[1:13]
PROCEDURES = [p for p in procedures.split(",") if p]
DATABASES = [d for d in databases.split(",") if d]


class Mismatch(Exception):
    pass


def expect(what, got, wanted):
    if got != wanted:
        raise Mismatch("%s: got %r, expected %r" % (what, got, wanted))


def item(data):
    return struct.pack("<i", len(data)) + data


def string_item(text):
    return item(text.encode("utf-8"))


def message(code, params, compression=0):
    """A request: header, the parameter area (deflated at the level the byte names), zero padding to 8."""
    level = compression if compression < 10 else compression % 10
    body = zlib.compress(params, level) if level else params
    total = (HEADER.size + len(body) + 7) // 8 * 8
    data = HEADER.pack(SIGNATURE, total, compression, code, len(body)) + body
    return data + bytes(total - len(data))


class Connection:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.level = 0  # The level this client asks for in its requests.

    def read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise Mismatch("the server closed the connection after %d of %d bytes" % (len(data), size))
            data += chunk
        return data

    def send(self, code, params=b"", compression=0):
        self.sock.sendall(message(code, params, compression))

    def reply(self, name, result, body_level=None):
        """Reads one reply and checks its header; returns its inflated parameter area."""
        prefix = self.read(20)
        expect(name + " signature", prefix[:16], SIGNATURE)
        total = struct.unpack_from("<i", prefix, 16)[0]
        expect(name + " total is a multiple of 8", total % 8, 0)
        data = prefix + self.read(total - 20)
        _, _, byte, code, size = HEADER.unpack_from(data)
        expect(name + " result code", code, result)
        expect(name + " total", total, (HEADER.size + size + 7) // 8 * 8)
        applied = byte if byte < 10 else byte % 10
        asked = byte if byte < 10 else byte // 10
        expect(name + " level the reply names as the client's", asked, self.level)
        if body_level is not None:
            expect(name + " level of the body", applied, body_level)
        body = data[HEADER.size:HEADER.size + size]
        if applied:
            inflater = zlib.decompressobj()
            plain = inflater.decompress(body)
            expect(name + " body is one zlib stream", (inflater.eof, inflater.unused_data), (True, b""))
            expect(name + " body as zlib deflates it at the client's level", body,
                   zlib.compress(plain, self.level))
            body = plain
        return Reader(name, body)

    def expect_closed(self, name):
        self.sock.settimeout(60)
        expect(name + ": the server closes the connection", self.sock.recv(1), b"")

    def close(self):
        self.sock.close()


class Reader:
    def __init__(self, name, body):
        self.name, self.body, self.at = name, body, 0

    def raw(self, what, size=None):
        if self.at + 4 > len(self.body):
            raise Mismatch("%s: no %s" % (self.name, what))
        length = struct.unpack_from("<i", self.body, self.at)[0]
        if size is not None:
            expect("%s %s length" % (self.name, what), length, size)
        start = self.at + 4
        self.at = start + length
        if self.at > len(self.body):
            raise Mismatch("%s: %s runs past the reply" % (self.name, what))
        return self.body[start:self.at]

    def int32(self, what):
        return struct.unpack("<i", self.raw(what, 4))[0]

    def int64(self, what):
        return struct.unpack("<q", self.raw(what, 8))[0]

    def double(self, what):
        return struct.unpack("<d", self.raw(what, 8))[0]

    def text(self, what):
        return self.raw(what).decode("utf-8")

    def end(self):
        expect(self.name + " bytes after the last value", len(self.body) - self.at, 0)


def check_error_details(reader, user="", database="", message=None):
    """The eight detail strings and, for a 4.51 client, line and column. message False: the message detail is
    empty (an invalid request); None: not checked (an engine error's own context text)."""
    details = [reader.text("detail %d" % i) for i in range(8)]
    expect(reader.name + " user name detail", details[0], user)
    expect(reader.name + " database name detail", details[1], database)
    expect(reader.name + " table, field and index details", details[2:5], ["", "", ""])
    if message is not None:
        expect(reader.name + " message detail given", bool(details[5]), message)
    expect(reader.name + " procedure and event details", details[6:8], ["", ""])
    expect(reader.name + " line", reader.int32("line"), 0)
    expect(reader.name + " column", reader.int32("column"), 0)
    reader.end()


def empty(reader):
    reader.end()


def credentials_block(name, secret):
    """Length byte and user, length byte and password, zeros to a multiple of 8, enciphered with the traffic key."""
    plain = bytes([len(name)]) + name.encode() + bytes([len(secret)]) + secret.encode()
    plain += bytes(-len(plain) % 8)
    run = subprocess.run([sys.executable, blowfish_script], input=traffic_password.encode().hex() + " " + plain.hex(),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise Mismatch("the Blowfish reference failed: " + run.stderr)
    line = run.stdout.strip()
    if line.startswith("SKIP "):
        print(line)
        sys.exit(0)
    return bytes.fromhex(line)


def login(connection, name, secret, result):
    block = credentials_block(name, secret)
    connection.send(20, item(struct.pack("<i", len(block))) + item(block))
    empty(connection.reply("REQUEST_LOGIN " + name, result))


def connect(connection):
    connection.send(0, struct.pack("<i", 8) + struct.pack("<q", CLIENT_VERSION) + item(b"\x00") +
                    string_item("PYHOST 4242") + item(struct.pack("<I", 99)))
    reply = connection.reply("REQUEST_CONNECTPARAMS", 0, body_level=0)
    session = reply.int32("session")
    if session <= 0:
        raise Mismatch("REQUEST_CONNECTPARAMS session: %d" % session)
    expect("REQUEST_CONNECTPARAMS server version", reply.int64("server version"), 45100)
    expect("REQUEST_CONNECTPARAMS build", reply.int32("build"), 1)
    expect("REQUEST_CONNECTPARAMS edition", reply.text("edition"), "ZUVADERAVUDARUD")
    unique_id = reply.text("unique id")
    expect("REQUEST_CONNECTPARAMS unique id form", (len(unique_id), unique_id[0], unique_id[-1],
                                                     [unique_id[i] for i in (9, 14, 19, 24)]),
           (38, "{", "}", ["-", "-", "-", "-"]))
    reply.end()
    print("REQUEST_CONNECTPARAMS ok")


def local_days(seconds):
    """The local date-time of a moment as days since 1899-12-30."""
    return (datetime.datetime.fromtimestamp(seconds) - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def utc_days(seconds):
    """The UTC date-time of a moment as days since 1899-12-30 (1970-01-01 is day 25,569)."""
    return seconds / 86400 + 25569


def main():
    first = Connection()
    # Before connect: no session, every code but 0, 1, 10 and 30 is invalid; the client's version is unknown, so
    # the details end without line and column. A ping gets nothing: the next reply answers the next request.
    first.send(1)
    first.send(1090)
    reader = first.reply("REQUEST_GETSERVERNAME before connect", INVALID_REQUEST)
    expect("REQUEST_GETSERVERNAME before connect details", [reader.text("detail") for _ in range(8)], [""] * 8)
    reader.end()
    print("REQUEST_GETSERVERNAME before connect ok")
    connect(first)
    first.send(1090)
    check_error_details(first.reply("REQUEST_GETSERVERNAME before login", INVALID_REQUEST), message=False)
    print("REQUEST_GETSERVERNAME before login ok")
    login(first, user, password + "x", 11287)
    print("REQUEST_LOGIN refused ok")
    login(first, user, password, 0)
    print("REQUEST_LOGIN ok")

    first.send(40, item(b"\x01") + item(b"\x00") + item(bytes([15])) + item(struct.pack("<H", 300)) + item(b"\x01") +
               item(struct.pack("<H", 20)))
    empty(first.reply("REQUEST_SESSIONPARAMS", 0))
    print("REQUEST_SESSIONPARAMS ok")
    for code, name, params in ((80, "REQUEST_ADDPASSWORD", string_item("tischpasswort")),
                               (90, "REQUEST_DELPASSWORD", string_item("tischpasswort")),
                               (100, "REQUEST_DELALLPASSWORDS", b"")):
        first.send(code, params)
        empty(first.reply(name, 0))
        print(name + " ok")

    # Compression: a request whose byte is 61 (a level-1 body, level 6 asked for) makes this client's level 6; a
    # reply of at most 16 bytes then goes plain with byte 60, one of at most 1,024 bytes carries level 1 (deflated at
    # the client's level), a longer one level 6.
    first.level = 6
    first.send(1090, b"", compression=61)
    reader = first.reply("REQUEST_GETSERVERNAME", 0, body_level=0 if 4 + len(server_name) <= 16 else 1)
    expect("REQUEST_GETSERVERNAME name", reader.text("name"), server_name)
    reader.end()
    print("REQUEST_GETSERVERNAME ok")
    first.send(1100, b"", compression=60)
    reader = first.reply("REQUEST_GETSERVERDESC", 0, body_level=0 if 4 + len(server_description) <= 16 else 1)
    expect("REQUEST_GETSERVERDESC description", reader.text("description"), server_description)
    reader.end()
    print("REQUEST_GETSERVERDESC ok")

    for code, name in ((900, "REQUEST_GETDBNAMES"), (901, "REQUEST_GETPROCNAMES")):
        names = DATABASES if code == 900 else PROCEDURES
        size = 4 + sum(4 + len(n) for n in names)
        first.send(code, b"", compression=60)
        reader = first.reply(name, 0, body_level=0 if size <= 16 else 1 if size <= 1024 else 6)
        expect(name + " count", reader.int32("count"), len(names))
        expect(name + " names", [reader.text("name") for _ in names], names)
        reader.end()
        print(name + " ok")
    first.level = 0

    before = time.time()
    first.send(1240)
    local_value = first.reply("REQUEST_GETDATETIME", 0)
    first.send(1250)
    utc_value = first.reply("REQUEST_GETUTCDATETIME", 0)
    after = time.time()
    for reader, convert in ((local_value, local_days), (utc_value, utc_days)):
        value = reader.double("date-time")
        reader.end()
        # A minute of slack on either side: the clocks are the same, the conversions round.
        if not convert(before) - 1 / 1440 <= value <= convert(after) + 1 / 1440:
            raise Mismatch("%s: %r lies outside [%r, %r]" % (reader.name, value, convert(before), convert(after)))
        print(reader.name + " ok")

    first.send(990, string_item(database) + string_item(user))
    reader = first.reply("REQUEST_GETDBUSER", 0)
    expect("REQUEST_GETDBUSER rights", reader.int32("rights"), int(rights))
    reader.end()
    print("REQUEST_GETDBUSER ok")
    first.send(990, string_item(database) + string_item("Bob"))
    check_error_details(first.reply("REQUEST_GETDBUSER for another user", 11297), user="Bob")
    print("REQUEST_GETDBUSER for another user ok")
    first.send(990, string_item("Nirgendwo") + string_item(user))
    check_error_details(first.reply("REQUEST_GETDBUSER of an unknown database", 11294), database="Nirgendwo")
    print("REQUEST_GETDBUSER of an unknown database ok")

    first.send(41, string_item(""))
    check_error_details(first.reply("REQUEST_DELALLMEMTABLES without a computer name", INVALID_REQUEST),
                        message=False)
    print("REQUEST_DELALLMEMTABLES without a computer name ok")
    first.send(41, string_item("PYHOST"))
    empty(first.reply("REQUEST_DELALLMEMTABLES", 0))
    print("REQUEST_DELALLMEMTABLES ok")

    first.send(840, string_item("Bob") + string_item("neu"))
    check_error_details(first.reply("REQUEST_MODIFYUSERPASSWORD for another user", 11291), user="Bob")
    print("REQUEST_MODIFYUSERPASSWORD for another user ok")
    first.send(840, string_item(user) + string_item(new_password))
    empty(first.reply("REQUEST_MODIFYUSERPASSWORD", 0))
    print("REQUEST_MODIFYUSERPASSWORD ok")

    first.send(1)  # A ping after login: nothing comes back, and the logout closes the connection.
    first.send(30)
    first.expect_closed("REQUEST_LOGOUT")
    first.close()
    print("REQUEST_LOGOUT ok")

    second = Connection()
    connect(second)
    login(second, user, password, 11287)
    login(second, user, new_password, 0)
    print("REQUEST_LOGIN with the new password ok")
    second.send(30)
    second.expect_closed("REQUEST_LOGOUT")
    second.close()


try:
    main()
except Mismatch as error:
    sys.exit(str(error))
