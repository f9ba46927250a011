# Writes BLOB chains straight into a closed table's files (struct and zlib only, on blobwalk.py's layouts): sound
# ones, and damaged ones that the engine must refuse. Tests call it on a table they made:
#
#   import sys; sys.path.insert(0, tools_folder); import blobchains
#   blobchains.write_value("t.dat", "t.blb", record_number=3, field_num=2, value=b"...", damage="loop")
#
# The value's blocks are appended at the end of the BLOB file (NextEndingBlock raised); the record slot's BLOB field
# gets the first block and a new signature (the data header's LastBlobSignature + 1, which is raised too), and its
# null indicator 1 unless the value is empty or the slot holds a deleted record. A value of a compressing field is
# written as given: pass zlib-compressed bytes for one.
#
# Damages (every one keeps the stored TotalLength within what the file's blocks can hold, except "huge"):
#   None        a sound chain of the value
#   "loop"      two blocks whose second leads back to the first; TotalLength four blocks' worth, so that walking
#               the loop round twice would deliver that many bytes; two spare blocks keep the claim within the file
#   "beyond"    two blocks, the second's NextNumber 1,000 past the end of the file; TotalLength three blocks' worth
#               (a spare block keeps the claim within the file)
#   "negative"  as "beyond", with NextNumber -5
#   "huge"      one block claiming a TotalLength of 2^31 - 1 bytes
#   "short"     two full blocks and NextNumber 0 where TotalLength wants three blocks' worth (and a spare block)
#   "signature" a sound chain whose first block carries another signature than the record
# For the damages the value's bytes only fill the blocks (at least the blocks' capacity is taken from it, repeated).
import struct

import blobwalk
import tablefiles

DAMAGES = (None, "loop", "beyond", "negative", "huge", "short", "signature")
LAST_BLOB_SIGNATURE = 55  # Offset of LastBlobSignature in the data header.


def _record_offset(header, number):
    return (tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * header["FieldCount"] +
            (number - 1) * header["RecordLength"])


def _block(prev, next_, length, signature, total, area, capacity):
    return struct.pack("<iiHii", prev, next_, length, signature, total) + area[:capacity].ljust(capacity, b"\0")


def _pieces(value, capacity, count):
    """count block areas cut from value (repeated when too short), each full."""
    data = (value or b"\x5a") * (capacity * count // max(1, len(value or b"\x5a")) + 1)
    return [data[i * capacity:(i + 1) * capacity] for i in range(count)]


def write_value(data_path, blob_path, record_number, field_num, value, damage=None):
    """Writes the chain and points the field at it. Returns the first block's number."""
    if damage not in DAMAGES:
        raise ValueError("unknown damage %r" % damage)
    data = tablefiles.read_data_file(data_path)
    header = data["header"]
    field = next(f for f in blobwalk.blob_fields(data) if f["FieldNum"] == field_num)
    capacity = header["BlobBlockSize"] - blobwalk.BLOCK_HEADER_SIZE
    with open(blob_path, "rb") as f:
        blob = bytearray(f.read())
    first = tablefiles.unpack(blobwalk.BLOB_HEADER, blob)["NextEndingBlock"]
    signature = header["LastBlobSignature"] + 1
    stored_signature = signature + 1000 if damage == "signature" else signature
    blocks = []
    if damage in (None, "signature"):
        areas = [value[i:i + capacity] for i in range(0, len(value), capacity)] or [b""]
        for i, area in enumerate(areas):
            last = i == len(areas) - 1
            blocks.append(_block(first + i - 1 if i else 0, 0 if last else first + i + 1, len(area),
                                 stored_signature if i == 0 else 0, len(value) if i == 0 else 0, area, capacity))
    elif damage == "loop":
        a, b, c, d = _pieces(value, capacity, 4)
        blocks = [_block(0, first + 1, capacity, signature, 4 * capacity, a, capacity),
                  _block(first, first, capacity, 0, 0, b, capacity),
                  _block(0, 0, 0, 0, 0, c, capacity), _block(0, 0, 0, 0, 0, d, capacity)]
    elif damage in ("beyond", "negative"):
        a, b = _pieces(value, capacity, 2)
        wrong = first + 1000 if damage == "beyond" else -5
        blocks = [_block(0, first + 1, capacity, signature, 3 * capacity, a, capacity),
                  _block(first, wrong, capacity, 0, 0, b, capacity), _block(0, 0, 0, 0, 0, b"", capacity)]
    elif damage == "huge":
        blocks = [_block(0, 0, capacity, signature, blobwalk.MAX_VALUE, _pieces(value, capacity, 1)[0], capacity)]
    elif damage == "short":
        a, b = _pieces(value, capacity, 2)
        blocks = [_block(0, first + 1, capacity, signature, 3 * capacity, a, capacity),
                  _block(first, 0, capacity, 0, 0, b, capacity), _block(0, 0, 0, 0, 0, b"", capacity)]
    size = tablefiles.TABLE_HEADER_SIZE + (first - 1) * header["BlobBlockSize"]
    if len(blob) != size:
        raise ValueError("the BLOB file has %d bytes, NextEndingBlock %d wants %d" % (len(blob), first, size))
    blob += b"".join(blocks)
    struct.pack_into("<i", blob, 29, first + len(blocks))
    with open(blob_path, "wb") as f:
        f.write(blob)

    with open(data_path, "r+b") as f:
        at = _record_offset(header, record_number)
        f.seek(at)
        status = f.read(1)[0]
        f.seek(at + field["Offset"])
        f.write(struct.pack("<Bii", 1 if status == 0 and (value or damage) else 0, first, signature))
        f.seek(LAST_BLOB_SIGNATURE)
        f.write(struct.pack("<i", signature))
    return first
