# Reads and writes client/server messages with struct and zlib, as an independent reference for the frame codec.
#
# Header, little-endian, packed: 16-byte signature, int32 total size, byte compression, uint16 code, int32
# parameter size; then the parameters (int32 length, bytes each), then padding to a multiple of 8. Compression
# byte c: body level c when c < 10, else c % 10; a body level above 0 means the parameter area is one zlib stream.
#
# "read": each input line is a plain message as hex; prints "<total> <compression> <code> <param size> <signature
# kind> <params>", params as comma-separated hex (after inflating), signature kind "default" for the digest of
# "VWRMDL_CPS", else its hex.
# "write": each input line is "<code> <compression byte> <zlib level> <params>", params comma-separated hex ("-" for
# none); prints the message as hex, signed with the default signature digest, padding zero.
import hashlib
import struct
import sys
import zlib

HEADER = struct.Struct("<16siBHi")
DEFAULT_SIGNATURE = hashlib.md5(b"VWRMDL_CPS").digest()


def read(message):
    signature, total, compression, code, param_size = HEADER.unpack_from(message, 0)
    if total != len(message) or total % 8 != 0:
        raise SystemExit("bad total %d for %d bytes" % (total, len(message)))
    body = message[HEADER.size:HEADER.size + param_size]
    level = compression if compression < 10 else compression % 10
    if level:
        body = zlib.decompress(body)
    params = []
    pos = 0
    while pos < len(body):
        (length,) = struct.unpack_from("<i", body, pos)
        params.append(body[pos + 4:pos + 4 + length].hex())
        pos += 4 + length
    kind = "default" if signature == DEFAULT_SIGNATURE else signature.hex()
    return "%d %d %d %d %s %s" % (total, compression, code, param_size, kind, ",".join(params) or "-")


def write(code, compression, level, params):
    body = b"".join(struct.pack("<i", len(p)) + p for p in params)
    if (compression if compression < 10 else compression % 10):
        body = zlib.compress(body, level)
    total = (HEADER.size + len(body) + 7) // 8 * 8
    message = HEADER.pack(DEFAULT_SIGNATURE, total, compression, code, len(body)) + body
    return (message + bytes(total - len(message))).hex()


def main():
    mode = sys.argv[1]
    for line in sys.stdin.read().splitlines():
        if mode == "read":
            print(read(bytes.fromhex(line)))
        else:
            code, compression, level, params = line.split(" ")
            items = [] if params == "-" else [bytes.fromhex(p) for p in params.split(",")]
            print(write(int(code), int(compression), int(level), items))


main()
