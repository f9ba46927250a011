# An independent walker of a table's index trees, built from the page layouts alone on tablefiles.py (struct only).
# It walks every index of an unencrypted table, decodes its pages (compressed leaves of compression 0 to 3, unique
# and non-unique keys) and checks the tree:
#   - page types by place: the root 0 (upper) or 3 (leaf), below it 1 (upper) or 2 (leaf), every page of one level
#     of one kind, so that every leaf lies at the same depth;
#   - both sibling chains of each level equal the level's in-order sequence (the root has no siblings);
#   - every upper entry equals its child's first key, and its lower-key count the number of leaf entries below it
#     (unless the index has NoKeyStatistics);
#   - keys strictly increasing in index order on locale 0 (each key field compared bytewise, descending fields the
#     other way round, the RecordID suffix of a non-unique key ascending);
#   - the entries fit the payload; CompressedSize of a compressed leaf equals the sum of its entries' disk sizes and
#     lies within the payload, and is 0 on every other page; duplicate and trailing counts fit the key;
#   - leaf record numbers lie in 1 .. NextEndingRecord - 1;
#   - each page is in exactly one tree, in the free chain (no keys) or in the full-text parameter chain; pages in
#     none of them are counted as unreachable, not failed.
# Every walk is iterative and bounded by the number of pages in the file.
#
# Usage: python3 idxwalk.py TOOLS_FOLDER DATA_FILE INDEX_FILE
# (or, with the tools folder on sys.path: import idxwalk; idxwalk.walk_table(data_file, index_file))
# Prints one JSON object:
#   {"indexes": {"<pos>": [["<key hex>", record number], ...]},       every index with its entries in order
#    "trees": {"<pos>": [[page, ...] per level from the root]},       each page {"number", "type", "left", "right",
#                                                                     "keys": [hex...], "numbers": [...],
#                                                                     "counts": [...] (upper pages with statistics)}
#    "free": [page numbers of the free chain in order], "params": [...], "unreachable": n, "pages": n,
#    "roots": {"<pos>": root page number}}
# and exits with status 0; a broken rule prints "idxwalk: <what>" on standard error and exits with status 1.
import json
import struct
import sys

if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
import tablefiles  # noqa: E402

ROOT_UPPER, UPPER, LEAF, ROOT_LEAF, TEXT_DATA = 0, 1, 2, 3, 4
TEXT_INDEX = 31
SUFFIX = 4


class Broken(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Broken(what)


def segments(fields_by_number, index):
    """(width, descending) of each key field's bytes: its null indicator and value."""
    result = []
    for i, number in enumerate(tablefiles.key_fields(index)):
        if number == tablefiles.RECORD_ID:
            width = 5
        elif number == tablefiles.RECORD_HASH:
            width = 17
        else:
            width = tablefiles.field_key_size(fields_by_number[number]) + 1
        result.append((width, bool(index["KeyDescendingFields"][i])))
    return result


def order_key(key, layout):
    """Bytes that compare like the key in index order on locale 0."""
    out = bytearray()
    p = 0
    for width, descending in layout:
        part = key[p:p + width]
        out += bytes(255 - b for b in part) if descending else part
        p += width
    out += key[p:]
    return bytes(out)


def decode_page(header, payload, index, number):
    """The page's entries: (key bytes, number, count or None, disk size)."""
    k = index["KeySize"]
    n = header["NumberOfKeys"]
    kind = header["PageType"]
    unique = bool(index["KeyUnique"])
    compression = index["KeyCompressionType"]
    entries = []
    if kind in (ROOT_UPPER, UPPER):
        stats = not index["NoKeyStatistics"]
        size = k + (8 if stats else 4)
        check(n * size <= len(payload), "page %d: %d upper entries do not fit" % (number, n))
        for e in range(n):
            at = e * size
            key = payload[at:at + k]
            child = struct.unpack_from("<i", payload, at + k)[0]
            count = struct.unpack_from("<i", payload, at + k + 4)[0] if stats else None
            entries.append((key, child, count, size))
        check(header["CompressedSize"] == 0, "page %d: upper page with CompressedSize" % number)
        return entries
    at = 0
    previous = b""

    def take(length):
        nonlocal at
        check(at + length <= len(payload), "page %d: entries run past the payload" % number)
        part = payload[at:at + length]
        at += length
        return part

    for e in range(n):
        start = at
        d = t = 0
        if compression in (1, 3):
            d = take(1)[0]
        if compression in (2, 3):
            t = take(1)[0]
        if e == 0:
            check(d == 0, "page %d: first entry with duplicate count %d" % (number, d))
        check(d <= k and t <= k and d + t <= k, "page %d entry %d: counts %d, %d" % (number, e + 1, d, t))
        if compression == 0:
            key = take(k)
        else:
            split = not unique and k - d >= 5
            if split:
                check(t <= k - d - 4, "page %d entry %d: trailing count %d" % (number, e + 1, t))
                middle = take(k - d - t - 4)
                key = previous[:d] + middle + bytes(t) + take(4)
            else:
                key = previous[:d] + take(k - d - t) + bytes(t)
        record = struct.unpack_from("<i", take(4))[0]
        check(len(key) == k, "page %d entry %d: key of %d bytes" % (number, e + 1, len(key)))
        entries.append((key, record, None, at - start))
        previous = key
    if compression == 0:
        check(header["CompressedSize"] == 0, "page %d: uncompressed leaf with CompressedSize" % number)
    else:
        check(header["CompressedSize"] == at,
              "page %d: CompressedSize %d, entries take %d" % (number, header["CompressedSize"], at))
        check(at <= len(payload), "page %d: CompressedSize above the payload" % number)
    return entries


def walk(index_file, page_size, pos, index, layout, next_ending_record, owner):
    root = index_file["header"]["RootPages"][pos]
    pages_in_file = tablefiles.page_count(index_file, page_size)
    levels = []
    level = [root]
    expected_parent_keys = [None]  # The parent entry's key for each page of the level (None for the root).
    leaf_entries = []
    depth = 0
    while level:
        depth += 1
        check(depth <= pages_in_file, "index %d: deeper than the file has pages" % pos)
        dumped = []
        next_level, next_keys = [], []
        kinds = set()
        for i, number in enumerate(level):
            check(1 <= number <= pages_in_file, "index %d: page %d outside the file" % (pos, number))
            check(number not in owner, "page %d reached twice (%s)" % (number, owner.get(number)))
            owner[number] = "index %d" % pos
            header, payload = tablefiles.read_page(index_file, page_size, number)
            kind = header["PageType"]
            if depth == 1:
                check(kind in (ROOT_UPPER, ROOT_LEAF), "index %d: root page %d of type %d" % (pos, number, kind))
                check(header["LeftNumber"] == 0 and header["RightNumber"] == 0, "root %d has siblings" % number)
            else:
                check(kind in (UPPER, LEAF), "index %d: page %d of type %d below the root" % (pos, number, kind))
            kinds.add(kind in (ROOT_UPPER, UPPER))
            check(header["NumberOfKeys"] > 0, "index %d: page %d without keys" % (pos, number))
            entries = decode_page(header, payload, index, number)
            if expected_parent_keys[i] is not None:
                check(entries[0][0] == expected_parent_keys[i],
                      "index %d: page %d's first key differs from its parent entry" % (pos, number))
            upper = kind in (ROOT_UPPER, UPPER)
            for key, child, count, _ in entries:
                if upper:
                    next_level.append(child)
                    next_keys.append(key)
                else:
                    check(1 <= child < next_ending_record,
                          "index %d: page %d record number %d" % (pos, number, child))
                    leaf_entries.append((key, child))
            dumped.append({"number": number, "type": kind, "left": header["LeftNumber"],
                           "right": header["RightNumber"], "keys": [e[0].hex() for e in entries],
                           "numbers": [e[1] for e in entries],
                           "counts": [e[2] for e in entries] if upper and entries[0][2] is not None else []})
        check(len(kinds) == 1, "index %d: upper pages and leaves on one level" % pos)
        # Both sibling chains equal the level's order.
        for i, page in enumerate(dumped):
            left = dumped[i - 1]["number"] if i > 0 else 0
            right = dumped[i + 1]["number"] if i + 1 < len(dumped) else 0
            if depth > 1:
                check(page["left"] == left and page["right"] == right,
                      "index %d: page %d linked %d/%d, in order %d/%d" % (
                          pos, page["number"], page["left"], page["right"], left, right))
        levels.append(dumped)
        level, expected_parent_keys = next_level, next_keys
    # Counts: each upper entry equals the leaf entries below it; computed bottom-up per level.
    if not index["NoKeyStatistics"] and len(levels) > 1:
        below = [len(p["keys"]) for p in levels[-1]]  # Leaf entries of each leaf.
        for depth_index in range(len(levels) - 2, -1, -1):
            sums = []
            child = 0
            for page in levels[depth_index]:
                total = 0
                for count in page["counts"]:
                    check(count == below[child], "index %d: page %d counts %d, %d keys below" % (
                        pos, page["number"], count, below[child]))
                    total += below[child]
                    child += 1
                sums.append(total)
            below = sums
    return levels, leaf_entries


def walk_table(data_path, index_path):
    """The result described above as a dict; raises Broken for a broken rule."""
    data = tablefiles.read_data_file(data_path)
    index_file = tablefiles.read_index_file(index_path)
    dh = data["header"]
    check(not dh["Encrypted"], "the table is encrypted")
    page_size = dh["IndexPageSize"]
    fields_by_number = {f["FieldNum"]: f for f in data["fields"]}
    header = index_file["header"]
    pages = tablefiles.page_count(index_file, page_size)
    check(header["NextEndingPage"] == pages + 1,
          "NextEndingPage %d with %d pages in the file" % (header["NextEndingPage"], pages))
    owner = {}
    result = {"indexes": {}, "trees": {}, "free": [], "params": [], "pages": pages}
    positions = list(range(0, header["IndexCount"] + 1)) + [TEXT_INDEX]
    for pos in positions:
        index = index_file["indexes"][pos]
        if index["KeySize"] == 0:
            continue
        entries = []
        levels = []
        if header["RootPages"][pos] != 0:
            layout = segments(fields_by_number, index) if pos != TEXT_INDEX else []
            levels, leaf_entries = walk(index_file, page_size, pos, index, layout, dh["NextEndingRecord"], owner)
            ordered = [order_key(key, layout) for key, _ in leaf_entries]
            if dh["LocaleID"] == 0 and pos != TEXT_INDEX:
                for i in range(1, len(ordered)):
                    check(ordered[i - 1] < ordered[i], "index %d: keys %d and %d not in order" % (pos, i, i + 1))
            entries = [[key.hex(), number] for key, number in leaf_entries]
        result["indexes"][str(pos)] = entries
        result["trees"][str(pos)] = levels
    # The free chain.
    number = header["NextFreePage"]
    while number != 0:
        check(1 <= number <= pages, "free chain: page %d outside the file" % number)
        check(number not in owner, "free chain: page %d reached twice (%s)" % (number, owner.get(number)))
        owner[number] = "free chain"
        page_header, _ = tablefiles.read_page(index_file, page_size, number)
        check(page_header["NumberOfKeys"] == 0, "free page %d holds keys" % number)
        result["free"].append(number)
        number = page_header["RightNumber"]
    # The full-text parameter chain.
    number = header["DataRootPages"][TEXT_INDEX]
    while number != 0:
        check(1 <= number <= pages, "parameter chain: page %d outside the file" % number)
        check(number not in owner, "parameter chain: page %d reached twice (%s)" % (number, owner.get(number)))
        owner[number] = "parameter chain"
        page_header, _ = tablefiles.read_page(index_file, page_size, number)
        check(page_header["PageType"] == TEXT_DATA, "parameter page %d of type %d" % (number, page_header["PageType"]))
        result["params"].append(number)
        number = page_header["RightNumber"]
    result["unreachable"] = pages - len(owner)
    result["roots"] = {str(pos): header["RootPages"][pos] for pos in positions}
    return result


def walk_each(files, group):
    """For each run of `group` file names (data file, index file, then any further files) in `files`: (the run,
    walk_table's result, None), or (the run, None, the broken rule) when the walker refuses the files."""
    for i in range(0, len(files), group):
        run = files[i:i + group]
        try:
            yield run, walk_table(run[0], run[1]), None
        except Broken as e:
            yield run, None, str(e)


if __name__ == "__main__":
    try:
        print(json.dumps(walk_table(sys.argv[2], sys.argv[3]), sort_keys=True))
    except Broken as e:
        print("idxwalk: %s" % e, file=sys.stderr)
        sys.exit(1)
