# Python's zlib as the reference of the engine's compressor.
#   check <folder> <our zlib version>: for every <name>.src with <name>.z and <name>.level in the folder, inflates
#       the .z file and compares it with the .src bytes; when Python's zlib is the same version as ours, also
#       compares the .z bytes with a stream that Python deflates with window 15, memory level 8 and the default
#       strategy at that level (levels 1 to 9: how level 0 cuts its stored blocks depends on the output buffers). Prints "<name> ok" or "<name> <what differs>" per file.
#   make <folder>: writes streams of several sources at every level, several windows and strategies, as
#       <name>.src (the source) and <name>.z (the stream), and prints the names.
import os
import random
import sys
import zlib


def check(folder, our_version):
    same_library = zlib.ZLIB_RUNTIME_VERSION == our_version
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".src"):
            continue
        name = entry[:-4]
        with open(os.path.join(folder, name + ".src"), "rb") as f:
            source = f.read()
        with open(os.path.join(folder, name + ".z"), "rb") as f:
            stream = f.read()
        with open(os.path.join(folder, name + ".level"), "r", encoding="ascii") as f:
            level = int(f.read())
        inflater = zlib.decompressobj(15)
        try:
            rebuilt = inflater.decompress(stream)
        except zlib.error as error:
            print(name, "does not inflate:", error)
            continue
        if not inflater.eof or inflater.unused_data:
            print(name, "is not exactly one zlib stream")
        elif rebuilt != source:
            print(name, "inflates to other bytes")
        elif same_library and level > 0:
            deflater = zlib.compressobj(level, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY)
            expected = deflater.compress(source) + deflater.flush()
            print(name, "ok" if expected == stream else "differs from Python's stream")
        else:
            print(name, "ok")


def sources():
    rng = random.Random(20261212)
    text = " ".join("Artikel%d Preis %d,%02d EUR" % (i, i * 7 % 1000, i % 100) for i in range(6000)).encode()
    return {
        "empty": b"",
        "byte": b"\x00",
        "text": text,
        "random": bytes(rng.getrandbits(8) for _ in range(70000)),
        "zeros": bytes(300000),
    }


def make(folder):
    variants = [("l%d" % level, level, 15, zlib.Z_DEFAULT_STRATEGY) for level in range(10)]
    variants += [("w9", 6, 9, zlib.Z_DEFAULT_STRATEGY), ("w12", 6, 12, zlib.Z_DEFAULT_STRATEGY),
                 ("filtered", 6, 15, zlib.Z_FILTERED), ("huffman", 6, 15, zlib.Z_HUFFMAN_ONLY),
                 ("rle", 6, 15, zlib.Z_RLE), ("fixed", 6, 15, zlib.Z_FIXED)]
    for source_name, source in sources().items():
        for variant, level, window, strategy in variants:
            deflater = zlib.compressobj(level, zlib.DEFLATED, window, 8, strategy)
            stream = deflater.compress(source) + deflater.flush()
            name = source_name + "-" + variant
            with open(os.path.join(folder, name + ".src"), "wb") as f:
                f.write(source)
            with open(os.path.join(folder, name + ".z"), "wb") as f:
                f.write(stream)
            print(name)


if sys.argv[1] == "check":
    check(sys.argv[2], sys.argv[3])
else:
    make(sys.argv[2])
