# Reads replies as a client would, with openssl, struct and zlib, as an independent reference for the server end.
#
# Input, one reply per line: "<password as hex or -> <reply bytes as hex>". With a password the bytes from offset 20
# up to the last whole 8-byte block are deciphered with Blowfish-CBC (zero chaining value, key the MD5 digest of the
# password); the last 4 bytes of a reply (whose total is a multiple of 8) are never enciphered. Then the header
# (little-endian: 16-byte signature, int32 total, byte compression, uint16 result code, int32 result size) and the
# parameters (int32 length, bytes; inflated first when the compression byte names a body level) are read.
# Output, one line per reply: "<total> <compression> <result code> <result size> <params>", params comma-separated
# hex ("-" for none). When openssl or its legacy provider is missing, the only line is "SKIP <reason>".
import hashlib
import shutil
import struct
import subprocess
import sys
import zlib

HEADER = struct.Struct("<16siBHi")


def decipher(password, data):
    key = hashlib.md5(password).hexdigest()
    command = ["openssl", "enc", "-d", "-bf-cbc", "-nopad", "-iv", "0000000000000000", "-K", key,
               "-provider", "legacy", "-provider", "default"]
    return subprocess.run(command, input=data, capture_output=True, check=False)


def read(password, message):
    (total,) = struct.unpack_from("<i", message, 16)
    if total != len(message) or total % 8 != 0:
        raise SystemExit("bad total %d for %d bytes" % (total, len(message)))
    if password is not None:
        end = 20 + (total - 20) // 8 * 8
        result = decipher(password, message[20:end])
        if result.returncode != 0:
            raise SystemExit("openssl failed: " + result.stderr.decode("utf-8", "replace"))
        message = message[:20] + result.stdout + message[end:]
    _, total, compression, code, size = HEADER.unpack_from(message, 0)
    body = message[HEADER.size:HEADER.size + size]
    if (compression if compression < 10 else compression % 10):
        body = zlib.decompress(body)
    params = []
    pos = 0
    while pos < len(body):
        (length,) = struct.unpack_from("<i", body, pos)
        params.append(body[pos + 4:pos + 4 + length].hex())
        pos += 4 + length
    return "%d %d %d %d %s" % (total, compression, code, size, ",".join(params) or "-")


def main():
    if shutil.which("openssl") is None:
        print("SKIP openssl is not installed")
        return
    probe = decipher(b"probe", bytes(8))
    if probe.returncode != 0:
        reason = probe.stderr.decode("utf-8", "replace").strip().splitlines()
        print("SKIP openssl cannot run Blowfish-CBC (legacy provider): " + (reason[0] if reason else "no message"))
        return
    for line in sys.stdin.read().splitlines():
        password_hex, _, message_hex = line.partition(" ")
        password = None if password_hex == "-" else bytes.fromhex(password_hex)
        print(read(password, bytes.fromhex(message_hex)))


main()
