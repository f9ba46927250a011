# An independent reader of compressed file copies: checks the signature (the MD5 digest of "ZODAVE_COMP") and the
# level byte, inflates the length-prefixed zlib blocks and writes the rebuilt source.
# Arguments: <copy file> <rebuilt file> <expected level>. Prints "blocks <count>"; exits with a message when the
# copy breaks the format (a block other than the last not holding 65,536 bytes included).
import hashlib
import struct
import sys
import zlib

copy_path, rebuilt_path, expected_level = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(copy_path, "rb") as f:
    data = f.read()
if data[:16] != hashlib.md5(b"ZODAVE_COMP").digest():
    sys.exit("no copy signature")
if len(data) < 17 or data[16] != expected_level:
    sys.exit("level byte is not %d" % expected_level)
at = 17
blocks = []
while at < len(data):
    if at + 4 > len(data):
        sys.exit("block length cut short at %d" % at)
    (length,) = struct.unpack_from("<i", data, at)
    if not 1 <= length <= 131072 or at + 4 + length > len(data):
        sys.exit("bad block length %d at %d" % (length, at))
    inflater = zlib.decompressobj(15)
    block = inflater.decompress(data[at + 4:at + 4 + length])
    if not inflater.eof or inflater.unused_data:
        sys.exit("block at %d is not exactly one zlib stream" % at)
    blocks.append(block)
    at += 4 + length
if any(len(block) != 65536 for block in blocks[:-1]) or (blocks and not 1 <= len(blocks[-1]) <= 65536):
    sys.exit("block sizes %s" % [len(block) for block in blocks])
with open(rebuilt_path, "wb") as f:
    f.write(b"".join(blocks))
print("blocks", len(blocks))
