# An independent reader of backup files: reads the header (signature, engine version, time, description, names)
# and every table section, inflates each copy and writes the rebuilt file into the output folder as
# "<section>.<file>" (0 data, 1 index, 2 BLOBs). Prints what it read, one field a line ("signature ok",
# "version 45100", "time <shortest repr>", "description <text>", "name <text>" per table, then per section
# "section <i> blobs <count>" and "file <i>.<kind> <name> <size> level <level>"); exits with a message when the file breaks the format (a field cut short, a copy yielding more or fewer bytes than its size,
# bytes after the last section).
# Arguments: <backup file> <output folder> <expected signature text>.
import hashlib
import os
import struct
import sys
import zlib

backup_path, out_dir, signature_text = sys.argv[1], sys.argv[2], sys.argv[3]
with open(backup_path, "rb") as f:
    data = f.read()
at = 0


def take(count):
    global at
    if at + count > len(data):
        sys.exit("cut short at %d (wanted %d bytes)" % (at, count))
    chunk = data[at:at + count]
    at += count
    return chunk


def unpack(fmt):
    return struct.unpack("<" + fmt, take(struct.calcsize("<" + fmt)))[0]


def text():
    length = take(1)[0]
    return take(length).decode("utf-8")


COPY_SIGNATURE = hashlib.md5(b"ZODAVE_COMP").digest()


def copy(size):
    """The source bytes of the copy at the current position, which holds `size` of them."""
    global at
    if data[at:at + 16] != COPY_SIGNATURE:
        return take(size), 0
    at += 16
    level = take(1)[0]
    if not 1 <= level <= 9:
        sys.exit("copy level %d" % level)
    out = bytearray()
    while len(out) < size:
        length = unpack("i")
        if not 1 <= length <= 131072:
            sys.exit("bad block length %d" % length)
        inflater = zlib.decompressobj(15)
        block = inflater.decompress(take(length))
        if not inflater.eof or inflater.unused_data or not 1 <= len(block) <= 65536:
            sys.exit("block before %d is not one zlib stream of 1 to 65,536 bytes" % at)
        out += block
    if len(out) != size:
        sys.exit("copy yields %d bytes, not %d" % (len(out), size))
    return bytes(out), level


lines = []
signature = take(16)
lines.append("signature " + ("ok" if signature == hashlib.md5(signature_text.encode("utf-8")).digest() else "bad"))
lines.append("version %d" % unpack("q"))
lines.append("time %r" % unpack("d"))
lines.append("description " + text())
count = unpack("i")
lines += ["name " + text() for _ in range(count)]
for index in range(count):
    data_name = text()
    blob_field_count = unpack("i")
    lines.append("section %d blobs %d" % (index, blob_field_count))
    entries = [(data_name, unpack("q"))]
    kinds = 3 if blob_field_count > 0 else 2
    for kind in range(kinds):
        if kind > 0:
            name = text()
            entries.append((name, unpack("q")))
        name, size = entries[kind]
        content, level = copy(size)
        with open(os.path.join(out_dir, "%d.%d" % (index, kind)), "wb") as f:
            f.write(content)
        lines.append("file %d.%d %s %d level %d" % (index, kind, name, size, level))
if at != len(data):
    sys.exit("%d bytes after the last section" % (len(data) - at))
print("\n".join(lines))
