# A client of version 4.37 on the server's main port, written from the message format alone (struct; the
# credentials block enciphered through the Blowfish reference script, which needs openssl):
#   old_client_resume.py <port> <traffic password> <blowfish script> <user> <password>
# Connects as 4.37 (so the connect reply ends after the edition text: no unique id), logs in, asks the server's name
# and drops the connection, leaving its session dead. Then, from a new connection, asks to resume that session by
# its number with the same process text and thread, as a 4.37 client does (it has no unique id to send). Prints one
# line per step "<step> ok"; "SKIP <reason>" as its only line when the credentials block cannot be enciphered; exits
# non-zero naming the first value that differs.
import hashlib
import socket
import struct
import subprocess
import sys

HEADER = struct.Struct("<16siBHi")  # signature, total, compression byte, code, parameter size: 27 bytes
SIGNATURE = hashlib.md5(b"VWRMDL_CPS").digest()
VERSION = 43700
PROCESS = b"ALTPC 3737"
THREAD = 37
REMOTE_CONNECT = 11280
port, traffic_password, blowfish_script, user, password = sys.argv[1:6]


class Mismatch(Exception):
    pass


def expect(what, got, wanted):
    if got != wanted:
        raise Mismatch("%s: got %r, expected %r" % (what, got, wanted))


def item(data):
    return struct.pack("<i", len(data)) + data


def message(code, params):
    total = (HEADER.size + len(params) + 7) // 8 * 8
    data = HEADER.pack(SIGNATURE, total, 0, code, len(params)) + params
    return data + bytes(total - len(data))


class Connection:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", int(port)), timeout=60)

    def read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise Mismatch("the server closed the connection after %d of %d bytes" % (len(data), size))
            data += chunk
        return data

    def call(self, name, code, params, result):
        """Sends a request and reads its reply; returns the reply's items."""
        self.sock.sendall(message(code, params))
        prefix = self.read(20)
        expect(name + " signature", prefix[:16], SIGNATURE)
        total = struct.unpack_from("<i", prefix, 16)[0]
        data = prefix + self.read(total - 20)
        _, _, compression, got, size = HEADER.unpack_from(data)
        expect(name + " compression byte", compression, 0)
        expect(name + " result code", got, result)
        body, items = data[HEADER.size:HEADER.size + size], []
        while body:
            length = struct.unpack_from("<i", body)[0]
            items.append(body[4:4 + length])
            body = body[4 + length:]
        return items

    def expect_closed(self, name):
        expect(name + ": the server closes the connection", self.sock.recv(1), b"")


def credentials_block():
    plain = bytes([len(user)]) + user.encode() + bytes([len(password)]) + password.encode()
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


def main():
    block = credentials_block()
    first = Connection()
    items = first.call("REQUEST_CONNECTPARAMS", 0, item(struct.pack("<q", VERSION)) + item(b"\x00") + item(PROCESS) +
                       item(struct.pack("<I", THREAD)), 0)
    # Session number, server version, build number (from 4.23), edition; a unique id only from 4.38.
    expect("REQUEST_CONNECTPARAMS items", len(items), 4)
    session = struct.unpack("<i", items[0])[0]
    expect("REQUEST_CONNECTPARAMS server version", struct.unpack("<q", items[1])[0], 45100)
    print("REQUEST_CONNECTPARAMS ok")
    first.call("REQUEST_LOGIN", 20, item(struct.pack("<i", len(block))) + item(block), 0)
    print("REQUEST_LOGIN ok")
    name = first.call("REQUEST_GETSERVERNAME", 1090, b"", 0)
    expect("REQUEST_GETSERVERNAME items", len(name), 1)
    print("REQUEST_GETSERVERNAME ok")
    first.sock.close()

    second = Connection()
    second.call("REQUEST_RECONNECT", 10, item(struct.pack("<q", VERSION)) + item(struct.pack("<i", session)) +
                item(b"\x00") + item(PROCESS) + item(struct.pack("<I", THREAD)), REMOTE_CONNECT)
    second.expect_closed("REQUEST_RECONNECT")
    print("REQUEST_RECONNECT refused ok")


try:
    main()
except Mismatch as error:
    sys.exit(str(error))
