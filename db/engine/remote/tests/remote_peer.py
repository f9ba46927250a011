# A database server of the client/server message format, written from the format alone (struct and zlib; the
# credentials block deciphered through the Blowfish reference script, which needs openssl), for the tests of the
# remote client. It keeps no database: it plays a scenario, checking each request the client sends field by field
# and answering it with canned values, or dropping the connection, or answering faultily, where the scenario says.
#
#   remote_peer.py <scenario> <folder> [<name>=<value> ...]
#
# It listens on a free port of 127.0.0.1 and writes that port to <folder>/port (whole, through a rename). Values:
#   identity   the computer name followed by the process number, as connect and reconnect must send it
#   thread     the client thread's identifier (decimal) in connect and reconnect
#   blowfish   the path of the Blowfish reference script; without it a credentials block is checked by its size only
#   user, password   the credentials a login must carry (default "Admin" and "")
#   key        the traffic password that keys the credentials block (default "quorindaplx")
#   version    the engine version the peer plays (currency integer, default 45100), build (default 7)
# Output: one line "<step> ok" per checked request or finished step, then "done"; a step the test must wait for
# is also signalled by an empty file <folder>/<step name>. A check that fails prints the field, what came and what
# was expected on standard error and exits 1. "SKIP <reason>" lines name checks that could not run here (no openssl
# with Blowfish). Every wait ends when <folder>/stop appears or after two minutes, so a failing test never leaves
# the peer behind.
#
# Message layout (all little-endian): 27-byte header (16-byte signature, int32 total size, compression byte, uint16
# request or result code, int32 parameter size as sent), the parameter area (each parameter an int32 length and
# that many bytes), zero padding to a multiple of 8. Compression byte c: body level c below 10, else c % 10; the
# sender's own level is c below 10, else c // 10.
import hashlib
import os
import select
import socket
import struct
import subprocess
import sys
import time
import zlib

HEADER = struct.Struct("<16siBHi")
SIGNATURE = hashlib.md5(b"VWRMDL_CPS").digest()
CLIENT_VERSION = 45100
CALLBACK = 11284
CALLBACK_RESPONSE = 780
TIME_LIMIT = 120.0

scenario_name, folder = sys.argv[1], sys.argv[2]
VALUES = dict(arg.split("=", 1) for arg in sys.argv[3:])
IDENTITY = VALUES.get("identity", "")
THREAD = int(VALUES.get("thread", "0"))
USER = VALUES.get("user", "Admin")
PASSWORD = VALUES.get("password", "")
KEY = VALUES.get("key", "quorindaplx")
VERSION = int(VALUES.get("version", "45100"))
BUILD = int(VALUES.get("build", "7"))
DEADLINE = time.monotonic() + TIME_LIMIT
STOP_FILE = os.path.join(folder, "stop")
skipped = []


class Mismatch(Exception):
    pass


class Closed(Exception):
    """The client closed the connection."""


def expect(what, got, wanted):
    if got != wanted:
        raise Mismatch("%s: got %r, expected %r" % (what, got, wanted))


def report(step):
    print(step + " ok", flush=True)


def wait_for_test(name):
    """Waits until the test signals the step `name` (PeerRun::Signal: the file <folder>/<name> appears)."""
    while not os.path.exists(os.path.join(folder, name)):
        if os.path.exists(STOP_FILE):
            raise Mismatch("stopped by the test while waiting for its signal " + name)
        if time.monotonic() > DEADLINE:
            raise Mismatch("no signal " + name + " from the test within the time limit")
        time.sleep(0.01)
    report("signal " + name)


def signal(name):
    """Tells the test that a step is done: the file <folder>/<name> appears (PeerRun::WaitForSignal)."""
    with open(os.path.join(folder, name + ".new"), "w"):
        pass
    os.rename(os.path.join(folder, name + ".new"), os.path.join(folder, name))


def wait_readable(sock, what):
    """Waits until `sock` can be read (or accepted from); raises Mismatch when the test stopped or time ran out."""
    while True:
        if os.path.exists(STOP_FILE):
            raise Mismatch("stopped by the test while waiting for " + what)
        if time.monotonic() > DEADLINE:
            raise Mismatch("no " + what + " within the time limit")
        readable, _, _ = select.select([sock], [], [], 0.2)
        if readable:
            return


# Parameters of a reply, each one length-prefixed item.
def item(data):
    return struct.pack("<i", len(data)) + data


def u8(value):
    return item(struct.pack("<B", value))


def u16(value):
    return item(struct.pack("<H", value))


def i32(value):
    return item(struct.pack("<i", value))


def i64(value):
    return item(struct.pack("<q", value))


def f64(value):
    return item(struct.pack("<d", value))


def text(value):
    return item(value.encode("utf-8"))


def names(values):
    return i32(len(values)) + b"".join(text(v) for v in values)


def error_details(details=(), line=None, column=None):
    """The context of an error reply: eight texts, then line and column (servers from 4.09)."""
    details = list(details) + [""] * (8 - len(details))
    data = b"".join(text(d) for d in details)
    if line is not None:
        data += i32(line) + i32(column)
    return data


def message(code, params, byte=0):
    """A whole message: header, the parameter area (deflated at the body level the byte names), zero padding."""
    level = byte if byte < 10 else byte % 10
    body = zlib.compress(params, level) if level else params
    total = (HEADER.size + len(body) + 7) // 8 * 8
    data = HEADER.pack(SIGNATURE, total, byte, code, len(body)) + body
    return data + bytes(total - len(data))


def expected_byte(level, version, param_size):
    """The compression byte a client at session level `level` puts on a request of `param_size` plain bytes to a
    server of `version`: from 4.11 small bodies go plain (at most 16 bytes) or at level 1 (at most 1,024 bytes)."""
    if level == 0:
        return 0
    body = level
    if version >= 41100:
        if param_size <= 16:
            body = 0
        elif param_size <= 1024:
            body = 1
    return body if body == level else body + 10 * level


class Request:
    """One received request; its typed readers check each parameter in order."""

    def __init__(self, name, code, byte, body, total):
        self.name, self.code, self.byte, self.body, self.total = name, code, byte, body, total
        self.at = 0

    def raw(self, what, size=None, wanted=None):
        if self.at + 4 > len(self.body):
            raise Mismatch("%s: no parameter %s" % (self.name, what))
        length = struct.unpack_from("<i", self.body, self.at)[0]
        if size is not None:
            expect("%s %s length" % (self.name, what), length, size)
        if length < 0 or self.at + 4 + length > len(self.body):
            raise Mismatch("%s: %s runs past the request" % (self.name, what))
        data = self.body[self.at + 4:self.at + 4 + length]
        self.at += 4 + length
        if wanted is not None:
            expect("%s %s" % (self.name, what), data, wanted)
        return data

    def _value(self, what, fmt, wanted):
        value = struct.unpack("<" + fmt, self.raw(what, struct.calcsize(fmt)))[0]
        if wanted is not None:
            expect("%s %s" % (self.name, what), value, wanted)
        return value

    def u8(self, what, wanted=None):
        return self._value(what, "B", wanted)

    def u16(self, what, wanted=None):
        return self._value(what, "H", wanted)

    def i32(self, what, wanted=None):
        return self._value(what, "i", wanted)

    def u32(self, what, wanted=None):
        return self._value(what, "I", wanted)

    def i64(self, what, wanted=None):
        return self._value(what, "q", wanted)

    def f64(self, what, wanted=None):
        return self._value(what, "d", wanted)

    def text(self, what, wanted=None):
        value = self.raw(what).decode("utf-8")
        if wanted is not None:
            expect("%s %s" % (self.name, what), value, wanted)
        return value

    def names(self, what, wanted):
        self.i32(what + " count", len(wanted))
        for i, name in enumerate(wanted):
            self.text("%s %d" % (what, i), name)

    def end(self):
        expect(self.name + " bytes after the last parameter", len(self.body) - self.at, 0)
        report(self.name)


class Connection:
    def __init__(self, sock, peer):
        self.sock, self.peer = sock, peer
        self.level = 0  # The client's session compression level the requests must name.
        self.pings = 0  # Pings received between requests.

    def read(self, size, what):
        data = bytearray()
        while len(data) < size:
            wait_readable(self.sock, what)
            try:
                chunk = self.sock.recv(min(size - len(data), 1 << 20))
            except ConnectionError:
                chunk = b""
            if not chunk:
                raise Closed("the client closed the connection in %s after %d of %d bytes" % (what, len(data), size))
            data += chunk
        return bytes(data)

    def read_prefix(self, name):
        prefix = self.read(20, name)
        expect(name + " signature", prefix[:16], SIGNATURE)
        total = struct.unpack_from("<i", prefix, 16)[0]
        expect(name + " total is a multiple of 8 and holds a header", (total % 8, total >= 32), (0, True))
        return prefix, total

    def request(self, name, code, level=None, version=None):
        """Reads one request and checks its frame: signature, total, padding, code, compression byte."""
        while True:
            prefix, total = self.read_prefix(name)
            data = prefix + self.read(total - 20, name)
            _, _, byte, got_code, size = HEADER.unpack_from(data)
            if got_code != 1 or code == 1:
                break
            # A ping may come between any two requests; it is never answered.
            self.pings += 1
        expect(name + " request code", got_code, code)
        expect(name + " total", total, (HEADER.size + size + 7) // 8 * 8)
        expect(name + " padding is zero", data[HEADER.size + size:], bytes(total - HEADER.size - size))
        body = data[HEADER.size:HEADER.size + size]
        level = self.level if level is None else level
        body_level = byte if byte < 10 else byte % 10
        if body_level:
            inflater = zlib.decompressobj()
            plain = inflater.decompress(body)
            expect(name + " body is one zlib stream", (inflater.eof, inflater.unused_data), (True, b""))
            expect(name + " body as zlib deflates it", body, zlib.compress(plain, body_level))
            body = plain
        version = self.peer.version if version is None else version
        expect(name + " compression byte", byte, expected_byte(level, version, len(body)))
        return Request(name, got_code, byte, body, total)

    def reply(self, params=b"", result=0, byte=0):
        self.sock.sendall(message(result, params, byte))

    def callback(self, kind, params=b""):
        """Sends a server callback: result code 11284, the type first."""
        self.reply(u16(kind) + params, result=CALLBACK)

    def send_raw(self, data):
        self.sock.sendall(data)

    def reset(self):
        """Drops the connection at once (an RST: unread bytes are thrown away)."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        self.sock.close()

    def expect_closed(self, name):
        """Waits until the client closes the connection; anything it sends before is read and dropped."""
        while True:
            wait_readable(self.sock, name)
            try:
                chunk = self.sock.recv(1 << 16)
            except ConnectionError:
                chunk = b""
            if not chunk:
                report(name)
                self.sock.close()
                return


class Peer:
    def __init__(self, version=VERSION, build=BUILD, receive_buffer=None):
        self.version, self.build = version, build
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        port_file = os.path.join(folder, "port")
        with open(port_file + ".new", "w") as out:
            out.write(str(self.listener.getsockname()[1]))
        os.rename(port_file + ".new", port_file)
        self.remote_id = 7
        self.unique_id = "{peer-session-7}"

    def accept(self, what="a connection"):
        wait_readable(self.listener, what)
        sock, _ = self.listener.accept()
        return Connection(sock, self)

    def expect_no_connection(self, what):
        """The client must not connect again: waits until the test stops the peer and reports the step."""
        while not os.path.exists(STOP_FILE):
            readable, _, _ = select.select([self.listener], [], [], 0.2)
            if readable:
                raise Mismatch(what + ": the client connected")
            if time.monotonic() > DEADLINE:
                raise Mismatch(what + ": the test did not stop the peer")
        report(what)

    # The handshake and the login, as a server of `self.version` answers them.
    def connect(self, conn, encrypted=0):
        # The client does not know the server's version before the first connect: no adaptive levels yet.
        req = conn.request("REQUEST_CONNECTPARAMS", 0, version=0)
        req.i64("client version", CLIENT_VERSION)
        req.u8("encrypted", encrypted)
        req.text("computer name and process number", IDENTITY)
        req.u32("thread", THREAD)
        req.end()
        params = i32(self.remote_id) + i64(self.version)
        if self.version >= 42300:
            params += i32(self.build)
        params += text("Orvelle peer")
        if self.version >= 43800:
            params += text(self.unique_id)
        conn.reply(params)

    def reconnect(self, conn, encrypted=0):
        req = conn.request("REQUEST_RECONNECT", 10)
        req.i64("client version", CLIENT_VERSION)
        req.i32("session", self.remote_id)
        req.u8("encrypted", encrypted)
        req.text("computer name and process number", IDENTITY)
        req.u32("thread", THREAD)
        if self.version >= 43800:
            req.text("unique session identifier", self.unique_id)
        req.end()
        conn.reply()

    def login(self, conn, user=USER, password=PASSWORD, result=0, name="REQUEST_LOGIN"):
        req = conn.request(name, 20)
        size = (len(user.encode()) + len(password.encode()) + 2 + 7) // 8 * 8
        req.i32("credentials size", size)
        block = req.raw("credentials", size)
        plain = decipher(block)
        if plain is not None:
            wanted = bytes([len(user.encode())]) + user.encode() + bytes([len(password.encode())]) + password.encode()
            expect(name + " credentials", plain, wanted + bytes(size - len(wanted)))
        req.end()
        conn.reply(error_details() if result else b"", result=result)


def decipher(block):
    """The credentials block deciphered with the traffic key; None (and a SKIP line) when openssl cannot."""
    script = VALUES.get("blowfish")
    if not script:
        return None  # The test checks the credentials elsewhere: only their size is checked here.
    run = subprocess.run([sys.executable, script, "decipher"], input=KEY.encode().hex() + " " + block.hex(),
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise Mismatch("the Blowfish reference failed: " + run.stderr)
    out = run.stdout.strip()
    if out.startswith("SKIP"):
        skipped.append(out[5:] + ": credentials not deciphered")
        return None
    return bytes.fromhex(out)


# Scenarios. Each takes the peer and plays one conversation.

def scenario_codec(peer):
    """The frame codec's client end as the client: handshake, login, the compression levels, callbacks, an error."""
    conn = peer.accept()
    peer.connect(conn)
    peer.login(conn)
    conn.level = 6
    for size in (10, 500, 5000):
        req = conn.request("REQUEST_ADDPASSWORD of %d bytes" % size, 80)
        req.text("password", "p" * (size - 4))
        req.end()
        conn.reply(text("q" * size) if size == 5000 else b"", byte=6 if size == 5000 else 0)
    conn.level = 0
    req = conn.request("REQUEST_TABLEEXISTS", 450)
    req.i32("database", 3)
    req.text("table name", "Kunden")
    req.end()
    conn.callback(4, text("Kunden (data)") + u16(50))
    conn.callback(5, text("Tabelle Kunden geprueft"))
    conn.callback(0)
    answer = conn.request("REQUEST_CALLBACKRESPONSE to the password callback", CALLBACK_RESPONSE)
    answer.u8("password given", 1)
    answer.end()
    conn.reply(u8(1))
    req = conn.request("REQUEST_GETTABLENAMES", 50)
    req.i32("database", 3)
    req.end()
    conn.reply(error_details(["Admin", "Lager"], 0, 0), result=11294)
    conn.expect_closed("close")



# What the remote client's tests do, in the order they do it; the C++ tests hold the same values.
COMPUTER = VALUES.get("computer", "")
MEMORY_ID = 21       # The server's handle of the database "Memory".
SALES_ID = 22        # ... of "Sales".
TABLES = ["Kunden", "Artikel"]
BACKUP_NAME = "/srv/sicherung/tag1.bkp"


def open_session(peer):
    conn = peer.accept()
    peer.connect(conn)
    peer.login(conn)
    return conn


def logout(conn):
    """REQUEST_LOGOUT has no parameters and no reply; the client closes the connection after it."""
    conn.request("REQUEST_LOGOUT", 30).end()
    conn.expect_closed("disconnect")


def session_params(conn, flush, strict, retries, wait, protocol, progress):
    req = conn.request("REQUEST_SESSIONPARAMS", 40)
    req.u8("ForceBufferFlush", flush)
    req.u8("StrictChangeDetection", strict)
    req.u8("LockRetries", retries)
    req.u16("LockWait", wait)
    req.u8("LockProtocol", protocol)
    req.u16("Progress", progress)
    req.end()
    conn.reply()


def open_database(conn, name, handle, keep=None):
    req = conn.request("REQUEST_OPENDATADIR " + name, 60)
    req.text("database name", name)
    if keep is not None:
        req.u8("KeepSharedTablesOpen", keep)
    req.end()
    conn.reply(i32(handle) + u8(0))


def database_request(conn, name, code, handle):
    req = conn.request(name, code)
    req.i32("database", handle)
    return req


def field_definition(number, name, data_type, data_size, offset=0):
    """A 768-byte field definition: number, name (length byte and 60), description (101), type, sub-type,
    length, decimals, data size, data decimals, offset; the rest zero."""
    data = bytearray(768)
    struct.pack_into("<H", data, 0, number)
    data[2] = len(name)
    data[3:3 + len(name)] = name.encode()
    data[164] = data_type
    struct.pack_into("<H", data, 169, data_size)
    struct.pack_into("<H", data, 172, offset)
    return bytes(data)


def check_definition(req, what, number, name, data_type, data_size, offset):
    data = req.raw(what, 768)
    expect(what + " number", struct.unpack_from("<H", data, 0)[0], number)
    expect(what + " name", data[3:3 + data[2]].decode(), name)
    expect(what + " data type", data[164], data_type)
    expect(what + " data size", struct.unpack_from("<H", data, 169)[0], data_size)
    expect(what + " offset", struct.unpack_from("<H", data, 172)[0], offset)


def procedure_call(conn):
    """A procedure with one BLOB input of 3 bytes: name, count, one definition, the value (null flag, length 3,
    the reference written as 0), then the BLOB's bytes. The reply: an integer 42 and a BLOB of 4 bytes."""
    req = conn.request("REQUEST_PROCEDURE", 1251)
    req.text("procedure name", "Inventur")
    req.u16("input count", 1)
    check_definition(req, "input definition", 1, "Bild", 3, 8, 0)
    req.raw("input value", 9, b"\x01" + struct.pack("<Ii", 3, 0))
    req.raw("input BLOB", 3, b"\x01\x02\x03")
    req.end()
    conn.reply(u16(2) + item(field_definition(1, "Anzahl", 6, 4)) + item(field_definition(2, "Protokoll", 3, 8))
               + item(b"\x01" + struct.pack("<i", 42)) + item(b"\x01" + struct.pack("<Ii", 4, 0)) + item(b"fertig"[:4]))


def scenario_session(peer):
    """Handshake, login, settings, passwords, the databases' requests with their callbacks, a procedure, logout."""
    conn = open_session(peer)
    session_params(conn, 1, 1, 7, 250, 1, 20)
    session_params(conn, 1, 1, 7, 300, 1, 20)
    for code, name in ((80, "REQUEST_ADDPASSWORD"), (90, "REQUEST_DELPASSWORD")):
        req = conn.request(name, code)
        req.text("password", "tabellen-geheim")
        req.end()
        conn.reply()
    conn.request("REQUEST_DELALLPASSWORDS", 100).end()
    conn.reply()
    req = conn.request("REQUEST_DELALLMEMTABLES", 41)
    req.text("computer name", COMPUTER)
    req.end()
    conn.reply()
    open_database(conn, "Memory", MEMORY_ID, keep=1)
    database_request(conn, "REQUEST_GETTABLENAMES", 50, MEMORY_ID).end()
    conn.reply(names(TABLES))
    req = database_request(conn, "REQUEST_TABLEEXISTS", 450, MEMORY_ID)
    req.text("table name", "Kunden")
    req.end()
    conn.callback(4, text("Kunden (data)") + u16(40))
    conn.callback(5, text("Kunden geprueft"))
    conn.reply(u8(1))
    req = database_request(conn, "REQUEST_STARTTRANS with two tables", 110, MEMORY_ID)
    req.names("tables", TABLES)
    req.end()
    conn.reply()
    req = database_request(conn, "REQUEST_COMMITTRANS", 120, MEMORY_ID)
    req.u8("ReleaseLocks", 1)
    req.u8("ForceFlush", 0)
    req.end()
    conn.reply()
    req = database_request(conn, "REQUEST_STARTTRANS", 110, MEMORY_ID)
    req.names("tables", [])
    req.end()
    conn.reply()
    database_request(conn, "REQUEST_ROLLBACKTRANS", 130, MEMORY_ID).end()
    conn.reply()
    req = database_request(conn, "REQUEST_BACKUP", 131, MEMORY_ID)
    req.text("backup name", BACKUP_NAME)
    req.text("description", "Tagessicherung")
    req.u8("compression", 6)
    req.names("tables", TABLES)
    req.u8("SendProgress", 1)
    req.u8("SendLog", 1)
    req.end()
    conn.callback(4, text("Kunden") + u16(50))
    conn.callback(5, text("Sicherung von Kunden fertig"))
    conn.reply(u8(1))
    req = database_request(conn, "REQUEST_BACKUPINFO", 132, MEMORY_ID)
    req.text("backup name", BACKUP_NAME)
    req.end()
    conn.reply(u8(1) + text("Tagessicherung") + f64(46000.5) + names(TABLES))
    req = database_request(conn, "REQUEST_RESTORE", 133, MEMORY_ID)
    req.text("backup name", BACKUP_NAME)
    req.names("tables", TABLES[:1])
    req.u8("SendProgress", 1)
    req.u8("SendLog", 0)
    req.end()
    conn.callback(4, text("Kunden") + u16(100))
    conn.reply(u8(1))
    database_request(conn, "REQUEST_CLOSEDATADIR", 70, MEMORY_ID).end()
    conn.reply(error_details(["Admin", "Memory"], 0, 0), result=11294)
    procedure_call(conn)
    logout(conn)


# The administration table: (request name, code, parameters as (kind, what, value), reply).
EVENT = [("text", "description", "Nachtlauf"), ("u8", "run type", 2), ("f64", "start date", 46000.0),
         ("f64", "end date", 46365.0), ("f64", "start time", 0.125), ("f64", "end time", 0.25),
         ("u16", "interval", 60), ("raw", "days", bytes([1, 0, 1, 0, 1, 0, 1])), ("u8", "day of month", 15),
         ("u8", "day of week", 2), ("raw", "months", bytes([1] * 6 + [0] * 6))]
CONFIG = [("u8", "deny logins", 0), ("u16", "maximum connections", 64), ("u16", "connect time-out", 300),
          ("u16", "dead-session interval", 30), ("u16", "dead-session expiry", 600),
          ("u16", "maximum dead sessions", 16), ("text", "temporary directory", "/tmp/server"),
          ("names", "authorised addresses", ["127.0.0.1", "10.0.*"]), ("names", "blocked addresses", ["192.168.1.66"])]


def packed(fields):
    data = b""
    for kind, _, value in fields:
        data += {"text": text, "u8": u8, "u16": u16, "i32": i32, "f64": f64, "raw": item, "names": names}[kind](value)
    return data


def log_record():
    """One 416-byte server log record."""
    def short(value, size):
        return bytes([len(value)]) + value.encode() + bytes(size - 1 - len(value))
    return (struct.pack("<dBB", 46000.5, 1, 6) + short("Login of Anna", 256) + struct.pack("<qq", 45100, 45100)
            + short("127.0.0.1", 61) + b"\x00" + short("Anna", 31) + struct.pack("<H", 20)
            + short("REQUEST_LOGIN", 31) + struct.pack("<II", 4711, 3))


USER_ANNA = text("anna-1") + text("Buchhaltung") + u8(0)
BERT = [("text", "user name", "Bert"), ("text", "password", "bert-1"), ("text", "description", "Lager"),
        ("u8", "administrator", 1)]
ADMIN = [
    ("REQUEST_GETUSERNAMES", 850, [], names(["Admin", "Anna"])),
    ("REQUEST_GETUSER", 890, [("text", "user name", "Anna")], USER_ANNA + u16(5)),
    ("REQUEST_ADDUSER", 860, BERT + [("u16", "maximum connections", 3)], b""),
    ("REQUEST_MODIFYUSER", 870, BERT + [("u16", "maximum connections", 3)], b""),
    ("own password", 840, [("text", "user name", "Anna"), ("text", "password", "anna-2")], b""),
    ("REQUEST_DELETEUSER", 880, [("text", "user name", "Bert")], b""),
    ("REQUEST_GETDBNAMES", 900, [], names(["Lager", "Sales"])),
    ("REQUEST_GETDB", 940, [("text", "database name", "Sales")], text("Umsatz") + text("/srv/sales")),
    ("REQUEST_ADDDB", 910, [("text", "database name", "Lager"), ("text", "description", "Lagerbestand"),
                            ("text", "server path", "/srv/lager")], b""),
    ("REQUEST_MODIFYDB", 920, [("text", "database name", "Lager"), ("text", "description", "Lagerbestand"),
                               ("text", "server path", "/srv/lager")], b""),
    ("REQUEST_DELETEDB", 930, [("text", "database name", "Lager")], b""),
    ("REQUEST_GETDBUSERNAMES", 950, [("text", "database name", "Sales")], names(["Anna"])),
    ("REQUEST_GETDBUSER", 990, [("text", "database name", "Sales"), ("text", "user name", "Anna")], i32(0b101)),
    ("REQUEST_ADDDBUSER", 960, [("text", "database name", "Sales"), ("text", "user name", "Bert"),
                                ("i32", "rights", 0x7FF)], b""),
    ("REQUEST_MODIFYDBUSER", 970, [("text", "database name", "Sales"), ("text", "user name", "Bert"),
                                   ("i32", "rights", 0x7FF)], b""),
    ("REQUEST_DELETEDBUSER", 980, [("text", "database name", "Sales"), ("text", "user name", "Bert")], b""),
    ("REQUEST_GETPROCNAMES", 901, [], names(["Monatsabschluss"])),
    ("REQUEST_GETPROC", 941, [("text", "procedure name", "Monatsabschluss")], text("month end")),
    ("REQUEST_ADDPROC", 911, [("text", "procedure name", "Inventur"), ("text", "description", "stock count")], b""),
    ("REQUEST_MODIFYPROC", 921, [("text", "procedure name", "Inventur"), ("text", "description", "stock count")],
     b""),
    ("REQUEST_DELETEPROC", 931, [("text", "procedure name", "Inventur")], b""),
    ("REQUEST_GETPROCUSERNAMES", 951, [("text", "procedure name", "Monatsabschluss")], names(["Anna"])),
    ("REQUEST_GETPROCUSER", 991, [("text", "procedure name", "Monatsabschluss"), ("text", "user name", "Anna")],
     i32(1)),
    ("REQUEST_ADDPROCUSER", 961, [("text", "procedure name", "Monatsabschluss"), ("text", "user name", "Bert"),
                                  ("i32", "rights", 1)], b""),
    ("REQUEST_MODIFYPROCUSER", 971, [("text", "procedure name", "Monatsabschluss"), ("text", "user name", "Bert"),
                                     ("i32", "rights", 1)], b""),
    ("REQUEST_DELETEPROCUSER", 981, [("text", "procedure name", "Monatsabschluss"), ("text", "user name", "Bert")],
     b""),
    ("REQUEST_GETEVENTNAMES", 1000, [], names(["Nachtlauf"])),
    ("REQUEST_GETEVENT", 1040, [("text", "event name", "Nachtlauf")], packed(EVENT) + f64(46001.25)),
    ("REQUEST_ADDEVENT", 1010, [("text", "event name", "Nachtlauf")] + EVENT, b""),
    ("REQUEST_MODIFYEVENT", 1020, [("text", "event name", "Nachtlauf")] + EVENT, b""),
    ("REQUEST_DELETEEVENT", 1030, [("text", "event name", "Nachtlauf")], b""),
    ("REQUEST_GETCONFIG", 1060, [], packed(CONFIG)),
    ("REQUEST_MODIFYCONFIG", 1050, CONFIG, b""),
    ("REQUEST_GETLOGCOUNT", 1070, [], i32(2)),
    ("REQUEST_GETLOGRECORD", 1080, [("i32", "record number", 1)], item(log_record())),
    ("REQUEST_STARTSERVER", 1110, [], b""),
    ("REQUEST_STOPSERVER", 1120, [], b""),
    ("REQUEST_GETSERVERNAME", 1090, [], text("PEER")),
    ("REQUEST_GETSERVERDESC", 1100, [], text("Python-Gegenstelle")),
    ("REQUEST_GETUPTIME", 1130, [], i64(86400123)),
    ("REQUEST_GETMEMORYUSAGE", 1140, [], f64(12.5)),
    ("REQUEST_GETMAINADDRESS", 1170, [], text("127.0.0.1")),
    ("REQUEST_GETMAINPORT", 1150, [], i32(12005)),
    ("REQUEST_GETMAINTHREADCACHESIZE", 1171, [], i32(10)),
    ("REQUEST_GETADMINADDRESS", 1180, [], text("127.0.0.2")),
    ("REQUEST_GETADMINPORT", 1160, [], i32(12006)),
    ("REQUEST_GETADMINTHREADCACHESIZE", 1181, [], i32(2)),
    ("REQUEST_GETSESSIONS", 1190, [], i32(4)),
    ("REQUEST_GETCONNECTEDSESSIONS", 1200, [], i32(3)),
    ("REQUEST_GETSESSIONINFO", 1210, [("i32", "session number", 1)],
     u8(1) + i32(3) + f64(46000.25) + f64(46000.5) + text("Anna") + text("127.0.0.1") + u8(0) + text("10.0.0.9")),
    ("REQUEST_GETSESSIONINFO of a missing session", 1210, [("i32", "session number", 9)], u8(0)),
    ("REQUEST_DISCONNECTSESSION", 1220, [("i32", "session identifier", 3)], u8(1)),
    ("REQUEST_REMOVESESSION", 1230, [("i32", "session identifier", 3)], u8(0)),
    ("REQUEST_GETDATETIME", 1240, [], f64(46000.75)),
    ("REQUEST_GETUTCDATETIME", 1250, [], f64(46000.625)),
]


def check_fields(req, fields):
    for kind, what, value in fields:
        if kind == "raw":
            req.raw(what, len(value), value)
        elif kind == "names":
            req.names(what, value)
        else:
            getattr(req, kind)(what, value)
    req.end()


def scenario_admin(peer):
    """Every administration call, in the table's order, each answered with its canned reply."""
    conn = open_session(peer)
    for name, code, fields, reply in ADMIN:
        check_fields(conn.request(name, code), fields)
        conn.reply(reply)
    logout(conn)


# Older servers: what changes with the version the peer plays.

def scenario_old_users(peer):
    """4.08: a user carries no maximum connections either way, and errors end without line and column."""
    conn = open_session(peer)
    check_fields(conn.request("REQUEST_ADDUSER", 860), BERT)
    conn.reply()
    check_fields(conn.request("REQUEST_GETUSER", 890), [("text", "user name", "Anna")])
    conn.reply(USER_ANNA)
    check_fields(conn.request("REQUEST_DELETEUSER", 880), [("text", "user name", "Bert")])
    conn.reply(error_details(["Bert"]), result=11291)
    logout(conn)


def scenario_old_open(peer):
    """Before 4.17 the open of a database carries no keep-open byte; before 4.06 a transaction no table list."""
    conn = open_session(peer)
    open_database(conn, "Sales", SALES_ID, keep=1 if peer.version >= 41700 else None)
    req = database_request(conn, "REQUEST_STARTTRANS", 110, SALES_ID)
    if peer.version >= 40600:
        req.names("tables", TABLES)
    req.end()
    conn.reply()
    logout(conn)


def scenario_compression(peer):
    """A session at level 6: the connect before the version is known, then the levels the version allows."""
    conn = peer.accept()
    conn.level = 6
    peer.connect(conn)
    peer.login(conn)
    session_params(conn, 0, 0, 15, 100, 0, 20)
    check_fields(conn.request("REQUEST_GETUSER", 890), [("text", "user name", "A" * 600)])
    conn.reply(USER_ANNA + u16(5))
    logout(conn)


def scenario_memory_tables(peer):
    """Before 4.20 the in-memory tables are not dropped through the server: the next request is the next call's."""
    conn = open_session(peer)
    if peer.version >= 42000:
        check_fields(conn.request("REQUEST_DELALLMEMTABLES", 41), [("text", "computer name", COMPUTER)])
        conn.reply()
    check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
    conn.reply(text("PEER"))
    logout(conn)


def scenario_reconnect(peer):
    """The connection drops after a request was read; the reconnect names the session (and, from 4.38, its unique
    identifier), and the request comes again."""
    conn = open_session(peer)
    check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
    conn.reset()
    conn = peer.accept("the reconnect")
    peer.reconnect(conn)
    check_fields(conn.request("REQUEST_GETSERVERNAME again", 1090), [])
    conn.reply(text("PEER"))
    logout(conn)


def scenario_pings(peer):
    """A session that pings: a ping is a request without parameters that gets no reply; the next request follows
    on the same connection."""
    conn = open_session(peer)
    conn.request("REQUEST_PING", 1).end()
    signal("pinged")
    check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
    conn.reply(text("PEER"))
    logout(conn)


def scenario_idle_close(peer):
    """The server closes an idle connection (as a dead-session sweep does): the client finds it closed before it
    sends, reconnects first and sends its next request once, although that request is not one to send twice."""
    conn = open_session(peer)
    conn.close()
    signal("closed")
    conn = peer.accept("the reconnect")
    peer.reconnect(conn)
    check_fields(conn.request("REQUEST_ADDUSER", 860), BERT + [("u16", "maximum connections", 3)])
    conn.reply()
    logout(conn)


# The resend rule: where the connection drops decides whether the request comes again.
BIG_DESCRIPTION = 16 * 1024 * 1024


def read_part_and_reset(conn, name):
    """Reads the start of a request that does not fit the socket buffers, then drops the connection."""
    conn.read_prefix(name)
    conn.read(65536, name)
    conn.reset()


def big_user_fields():
    return [("text", "user name", "Bert"), ("text", "password", "bert-1"),
            ("text", "description", "d" * BIG_DESCRIPTION), ("u8", "administrator", 0),
            ("u16", "maximum connections", 3)]


def scenario_resend(peer):
    case = VALUES["case"]
    conn = open_session(peer)
    if case == "while reading":
        read_part_and_reset(conn, "REQUEST_ADDUSER cut while reading")
        report("REQUEST_ADDUSER cut while reading")
        conn = peer.accept("the reconnect")
        peer.reconnect(conn)
        check_fields(conn.request("REQUEST_ADDUSER sent again", 860), big_user_fields())
        conn.reply()
    elif case == "after reading a repeatable request":
        check_fields(conn.request("REQUEST_GETUSERNAMES", 850), [])
        conn.reset()
        conn = peer.accept("the reconnect")
        peer.reconnect(conn)
        check_fields(conn.request("REQUEST_GETUSERNAMES sent again", 850), [])
        conn.reply(names(["Admin", "Anna"]))
    elif case == "after reading another request":
        check_fields(conn.request("REQUEST_ADDUSER", 860), BERT + [("u16", "maximum connections", 3)])
        conn.reset()
        conn = peer.accept("the reconnect")
        peer.reconnect(conn)
        # Not sent again: the next request is the test's next call.
        check_fields(conn.request("REQUEST_GETUSERNAMES", 850), [])
        conn.reply(names(["Admin", "Anna", "Bert"]))
    elif case == "after a callback round":
        open_database(conn, "Memory", MEMORY_ID, keep=1)
        req = database_request(conn, "REQUEST_TABLEEXISTS", 450, MEMORY_ID)
        req.text("table name", "Kunden")
        req.end()
        conn.callback(0)
        answer = conn.request("REQUEST_CALLBACKRESPONSE", CALLBACK_RESPONSE)
        answer.u8("password given", 0)
        answer.end()
        conn.reset()
        conn = peer.accept("the reconnect")
        peer.reconnect(conn)
        req = database_request(conn, "REQUEST_TABLEEXISTS sent again", 450, MEMORY_ID)
        req.text("table name", "Kunden")
        req.end()
        conn.reply(u8(1))
    else:
        raise Mismatch("unknown case " + case)
    logout(conn)


# Faulty replies to REQUEST_GETSERVERNAME. Each fault that counts as a lost connection is met with the one
# reconnect and the request again, and the same fault again.
def faulty_reply(case):
    if case == "2 GB":
        return HEADER.pack(SIGNATURE, 0x7FFFFFF8, 0, 0, 0x7FFFFFF8 - 27)[:20] + bytes(4096)
    if case == "foreign signature":
        return hashlib.md5(b"another engine").digest() + message(0, text("PEER"))[16:]
    if case == "ResultSize past the message":
        return HEADER.pack(SIGNATURE, 32, 0, 0, 1000) + bytes(5)
    if case == "inflation bomb":
        # One parameter of bomb_mib MiB of zeros, deflated at level 9: a few hundred KiB on the wire.
        mib = int(VALUES.get("bomb_mib", "300"))
        deflater = zlib.compressobj(9)
        body = deflater.compress(struct.pack("<i", mib << 20))
        body += b"".join(deflater.compress(bytes(1 << 20)) for _ in range(mib)) + deflater.flush()
        total = (HEADER.size + len(body) + 7) // 8 * 8
        data = HEADER.pack(SIGNATURE, total, 9, 0, len(body)) + body
        return data + bytes(total - len(data))
    raise Mismatch("unknown case " + case)


def scenario_faulty(peer):
    case = VALUES["case"]
    conn = open_session(peer)
    if case == "stall":
        check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
        conn.send_raw(message(0, text("PEER"))[:24])
        conn.expect_closed("the client gives up the stalled reply")
        return
    if case == "stall until asked":
        # The reply's rest comes once the test's OnTimeout was asked and kept the connection.
        check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
        reply = message(0, text("PEER"))
        conn.send_raw(reply[:24])
        wait_for_test("asked")
        conn.send_raw(reply[24:])
        logout(conn)
        return
    if case == "item longer than the buffer":
        check_fields(conn.request("REQUEST_GETLOGRECORD", 1080), [("i32", "record number", 1)])
        conn.reply(item(log_record() + b"\xEE" * 600))
        check_fields(conn.request("REQUEST_GETMAINPORT", 1150), [])
        conn.reply(i64(12005))
        check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
        conn.reply(text("PEER"))
        logout(conn)
        return
    fault = faulty_reply(case)
    check_fields(conn.request("REQUEST_GETSERVERNAME", 1090), [])
    conn.send_raw(fault)
    rounds = 1
    # The client may reconnect once and ask again; it must not come a third time. A closed connection does not end
    # the wait (the client closes before it reconnects): the test stops the peer once its call has returned.
    while True:
        socks = [peer.listener] if conn is None else [peer.listener, conn.sock]
        readable = wait_any(socks, "the client's next step", until_stopped=True)
        if readable is None:
            break
        if peer.listener in readable:
            if rounds == 2:
                raise Mismatch("the client reconnected a second time")
            if conn is not None:
                conn.close()
            conn = peer.accept("the reconnect")
            peer.reconnect(conn)
            check_fields(conn.request("REQUEST_GETSERVERNAME again", 1090), [])
            conn.send_raw(fault)
            rounds += 1
        else:
            try:
                chunk = conn.sock.recv(1 << 16)
            except ConnectionError:
                chunk = b""
            if not chunk:
                conn.close()
                conn = None
    print("faulty reply sent %d times ok" % rounds, flush=True)


def wait_any(socks, what, until_stopped=False):
    """Waits until one of `socks` can be read and returns those that can; with until_stopped, None once the test
    stopped the peer (else that is a Mismatch, as is the time limit)."""
    while True:
        if os.path.exists(STOP_FILE):
            if until_stopped:
                return None
            raise Mismatch("stopped by the test while waiting for " + what)
        if time.monotonic() > DEADLINE:
            raise Mismatch("no " + what + " within the time limit")
        readable, _, _ = select.select(socks, [], [], 0.2)
        if readable:
            return readable


def scenario_refusals(peer):
    """Each connection sends a connect and a login, one of them differing in one field: the peer prints
    "refused <what differs>" for it and closes that connection; the values say how many connections come."""
    for _ in range(int(VALUES["connections"])):
        conn = peer.accept()
        try:
            peer.connect(conn)
            peer.login(conn)
            raise Mismatch("nothing differed")
        except (Mismatch, Closed) as error:
            print("refused " + str(error).split(": got")[0], flush=True)
        conn.reset()


SCENARIOS = {
    "codec": scenario_codec,
    "refusals": scenario_refusals,
    "session": scenario_session,
    "admin": scenario_admin,
    "old users": scenario_old_users,
    "old open": scenario_old_open,
    "compression": scenario_compression,
    "memory tables": scenario_memory_tables,
    "reconnect": scenario_reconnect,
    "idle close": scenario_idle_close,
    "pings": scenario_pings,
    "resend": scenario_resend,
    "faulty": scenario_faulty,
}


def main():
    failure = None
    try:
        SCENARIOS[scenario_name](Peer())
    except (Mismatch, Closed) as error:
        failure = error
    for reason in skipped:
        print("SKIP " + reason)
    if failure is not None:
        sys.stderr.write("%s: %s\n" % (scenario_name, failure))
        sys.exit(1)
    print("done", flush=True)


main()
