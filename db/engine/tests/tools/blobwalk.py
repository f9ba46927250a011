# An independent walker of a table's BLOB values, built from the file layouts alone (struct, zlib, hashlib) on
# tablefiles.py and recordkeys.py's record reader; nothing here comes from the engine's own code.
#
# BLOB file: a 512-byte header (the shared 25-byte prefix, NextFreeBlock at 25, NextEndingBlock at 29, IsDirty at
# 33), then block N (from 1) at 512 + (N - 1) x BlobBlockSize. A block is an 18-byte header (PrevNumber, NextNumber:
# int32; Length: uint16; Signature, TotalLength: int32; little-endian) and BlobBlockSize - 18 data bytes.
# A BLOB field of a record is its null indicator, then the reference (int32: the first block of the value's chain,
# 0 none) and the signature (int32) the first block must carry.
#
# For every record slot (live or deleted) and every stored BLOB field the walker follows the chain from the
# reference and checks:
#   - no reference on disk is negative (a negative one names a handle in memory) and every block number lies in
#     1 .. NextEndingBlock - 1; the file holds exactly NextEndingBlock - 1 whole blocks;
#   - the first block carries the record's signature and PrevNumber 0, every further block PrevNumber = the block
#     before it, Signature 0 and TotalLength 0;
#   - TotalLength lies in 0 .. 2^31 - 1 and the chain has at least ceil(TotalLength / capacity) blocks; each of those
#     has Length = min(capacity, the bytes still to come); blocks behind them (kept from a longer value) hold no part
#     of the value, but their Length stays within the capacity;
#   - no block belongs to two chains, to one chain twice or to a chain and the free-block chain (so every walk ends);
#   - a deleted record's values are empty (TotalLength 0);
#   - a field that compresses (its definition's Compression above 0) holds one whole zlib stream when not empty.
# Blocks in no chain are counted, not failed.
#
# Usage: python3 blobwalk.py TOOLS_FOLDER DATA_FILE BLOB_FILE
# (or, with the tools folder on sys.path: import blobwalk; blobwalk.walk_table(data_file, blob_file))
# Prints one JSON object:
#   {"block_size": n, "capacity": n, "blocks": n, "free": [free chain in order], "unowned": n,
#    "records": [{"number": slot, "id": RecordID, "deleted": bool,
#                 "fields": {"<FieldNum>": {"null": 0|1, "reference": n, "signature": n, "stored": TotalLength,
#                                           "size": plain bytes, "md5": hex of the plain bytes,
#                                           "chain": [block numbers], "used": blocks holding the value}}}]}
# and exits with status 0; a broken rule prints "blobwalk: <what>" on standard error and exits with status 1.
import hashlib
import json
import struct
import sys
import zlib

if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
import recordkeys  # noqa: E402
import tablefiles  # noqa: E402

BLOB_HEADER = tablefiles.PREFIX + [
    ("NextFreeBlock", "i", 25),
    ("NextEndingBlock", "i", 29),
    ("IsDirty", "?", 33),
]
BLOCK_HEADER = [
    ("PrevNumber", "i", 0),
    ("NextNumber", "i", 4),
    ("Length", "H", 8),
    ("Signature", "i", 10),
    ("TotalLength", "i", 14),
]
BLOCK_HEADER_SIZE = 18
MAX_VALUE = 2 ** 31 - 1


class Broken(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Broken(what)


class BlobFile:
    """The BLOB file's header and blocks."""

    def __init__(self, path, block_size):
        with open(path, "rb") as f:
            self.bytes = f.read()
        self.block_size = block_size
        self.capacity = block_size - BLOCK_HEADER_SIZE
        self.header = tablefiles.unpack(BLOB_HEADER, self.bytes)
        self.count = max(0, (len(self.bytes) - tablefiles.TABLE_HEADER_SIZE) // block_size)

    def valid(self, number):
        return 1 <= number < self.header["NextEndingBlock"] and number <= self.count

    def block(self, number):
        """(block header, data area) of block `number`."""
        start = tablefiles.TABLE_HEADER_SIZE + (number - 1) * self.block_size
        return (tablefiles.unpack(BLOCK_HEADER, self.bytes, start),
                self.bytes[start + BLOCK_HEADER_SIZE:start + self.block_size])


def blob_fields(data):
    return [f for f in data["fields"] if f["DataType"] == tablefiles.BLOB and not f["ExpressionField"]]


def field_reference(record, field):
    """(null indicator, reference, signature) of a BLOB field of a record."""
    offset = field["Offset"]
    reference, signature = struct.unpack_from("<ii", record, offset + 1)
    return record[offset], reference, signature


def inflate(stored, what):
    d = zlib.decompressobj()
    try:
        plain = d.decompress(stored, MAX_VALUE)
    except zlib.error as e:
        raise Broken("%s: not a zlib stream (%s)" % (what, e))
    check(d.eof and not d.unused_data and not d.unconsumed_tail, "%s: not exactly one whole zlib stream" % what)
    return plain


def walk_chain(blob, first, signature, owner, tag):
    """(blocks of the chain, TotalLength, the stored bytes) of the chain starting at `first`; marks its blocks."""
    chain, stored, total, prev, number = [], bytearray(), 0, 0, first
    while number != 0:
        check(blob.valid(number), "%s: block %d is not in the file (%d blocks)" % (tag, number, blob.count))
        check(number not in owner, "%s: block %d also belongs to %s" % (tag, number, owner.get(number)))
        owner[number] = tag
        header, area = blob.block(number)
        check(header["PrevNumber"] == prev,
              "%s: block %d has PrevNumber %d, not %d" % (tag, number, header["PrevNumber"], prev))
        check(header["Length"] <= blob.capacity, "%s: block %d has Length %d" % (tag, number, header["Length"]))
        if not chain:
            check(header["Signature"] == signature,
                  "%s: first block %d has signature %d, the record %d" % (tag, number, header["Signature"], signature))
            total = header["TotalLength"]
            check(0 <= total <= MAX_VALUE, "%s: TotalLength %d" % (tag, total))
            check(total <= blob.count * blob.capacity, "%s: TotalLength %d is more than the file's %d blocks hold" % (
                tag, total, blob.count))
        else:
            check(header["Signature"] == 0 and header["TotalLength"] == 0,
                  "%s: block %d (not the first) has Signature %d and TotalLength %d" % (
                      tag, number, header["Signature"], header["TotalLength"]))
        rest = total - len(stored)
        if rest > 0:
            n = min(blob.capacity, rest)
            check(header["Length"] == n, "%s: block %d has Length %d, not %d" % (tag, number, header["Length"], n))
            stored += area[:n]
        chain.append(number)
        prev, number = number, header["NextNumber"]
    check(len(stored) == total, "%s: the chain ends after %d of %d bytes" % (tag, len(stored), total))
    return chain, total, bytes(stored)


def walk_table(data_path, blob_path):
    """The report described above; raises Broken at the first broken rule."""
    data = tablefiles.read_data_file(data_path)
    check(not data["header"]["Encrypted"], "encrypted tables are not walked")
    block_size = data["header"]["BlobBlockSize"]
    check(block_size > BLOCK_HEADER_SIZE, "BlobBlockSize %d" % block_size)
    blob = BlobFile(blob_path, block_size)
    check((len(blob.bytes) - tablefiles.TABLE_HEADER_SIZE) % block_size == 0,
          "the BLOB file of %d bytes holds a partial block" % len(blob.bytes))
    check(blob.header["NextEndingBlock"] == blob.count + 1,
          "NextEndingBlock %d for %d blocks" % (blob.header["NextEndingBlock"], blob.count))
    owner = {}
    free, number = [], blob.header["NextFreeBlock"]
    while number != 0:
        check(blob.valid(number), "free chain: block %d is not in the file" % number)
        check(number not in owner, "free chain: block %d met twice" % number)
        owner[number] = "the free chain"
        free.append(number)
        number = blob.block(number)[0]["NextNumber"]
    fields = blob_fields(data)
    records = []
    for slot, record in recordkeys.all_records(data_path):
        deleted = record[0] != 0
        entry = {"number": slot, "id": struct.unpack_from("<i", record, 5)[0], "deleted": deleted, "fields": {}}
        for field in fields:
            tag = "record %d field %d" % (slot, field["FieldNum"])
            null, reference, signature = field_reference(record, field)
            check(reference >= 0, "%s: negative reference %d on disk" % (tag, reference))
            chain, total, stored = walk_chain(blob, reference, signature, owner, tag) if reference else ([], 0, b"")
            check(not deleted or total == 0, "%s: a deleted record keeps a value of %d bytes" % (tag, total))
            plain = inflate(stored, tag) if field["Compression"] > 0 and total > 0 else stored
            entry["fields"][str(field["FieldNum"])] = {
                "null": null, "reference": reference, "signature": signature, "stored": total, "size": len(plain),
                "md5": hashlib.md5(plain).hexdigest(), "chain": chain,
                "used": (total + blob.capacity - 1) // blob.capacity}
        records.append(entry)
    return {"block_size": block_size, "capacity": blob.capacity, "blocks": blob.count, "free": free,
            "unowned": blob.count - len(owner), "records": records}


def read_model(path):
    """A test's model of the live values: {(RecordID, FieldNum): bytes}. The file is a sequence of entries, each
    RecordID (int32), FieldNum (uint16), size (int32) little-endian and then the value's bytes."""
    with open(path, "rb") as f:
        content = f.read()
    model, at = {}, 0
    while at < len(content):
        record_id, field, size = struct.unpack_from("<iHi", content, at)
        at += 10
        model[(record_id, field)] = content[at:at + size]
        at += size
    return model


def compare(report, model):
    """Problems (texts) between the walker's live values and a model; null indicators must be 1 exactly for the
    values that are not empty."""
    problems, seen = [], set()
    for record in report["records"]:
        if record["deleted"]:
            continue
        for field, value in record["fields"].items():
            key = (record["id"], int(field))
            seen.add(key)
            want = model.get(key)
            if want is None:
                problems.append("RecordID %d field %s is on disk, not in the model" % key)
                continue
            if value["size"] != len(want) or value["md5"] != hashlib.md5(want).hexdigest():
                problems.append("RecordID %d field %s: %d bytes on disk, %d in the model%s" % (
                    key + (value["size"], len(want), "" if value["size"] != len(want) else " (other bytes)")))
            if value["null"] != (1 if want else 0):
                problems.append("RecordID %d field %s: null indicator %d for %d bytes" % (key + (value["null"],
                                                                                                 len(want))))
    problems += ["RecordID %d field %d is in the model, not on disk" % key for key in sorted(set(model) - seen)]
    return problems


if __name__ == "__main__":
    try:
        print(json.dumps(walk_table(sys.argv[2], sys.argv[3])))
    except Broken as e:
        print("blobwalk: %s" % e, file=sys.stderr)
        sys.exit(1)
