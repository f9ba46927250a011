// Copies of whole files, plain or in the engine's compressed copy format: table maintenance copies table files,
// and a backup stores each table file as a copy inside the backup file.
//
// Compressed copy format (level 1 to 9), little-endian, packed:
//   offset  size  content
//   0       16    signature: the MD5 digest of the 11 bytes "ZODAVE_COMP", in the digest's byte order
//   16      1     compression level (1 to 9)
//   17      ...   blocks, back to back:
//                   0  4  L: signed 32-bit length of the compressed bytes that follow (1 to 131,072)
//                   4  L  the next 65,536 bytes of the source (fewer in the last block), compressed by the engine's
//                         Compress at the copy's level (built in: one zlib stream)
// A copy at level 0 is the source's bytes as they are. Nothing in a copy says how long it is: a copy that is a
// file of its own ends with the file, and a copy inside a larger file is delimited by the source size that the
// enclosing format stores. A reader tells the forms apart by the first 16 bytes: no signature, a plain copy.
//
// Lock order: the file that a copy creates or opens through the registry is created or opened before any file
// section is entered (the registry's lock always comes before a file section), and closed after the sections are
// left. A copy then holds both files' sections for its whole duration: the source's, then the target's when
// copying to, the target's, then the source's when copying from. Sections are left, buffers freed and created or
// opened handles closed on every path, exceptions included; a target that CopyToFile created stays in place.
//
// Results: 0, or a negated engine error code for the caller to raise with its table's name: the failed create or
// open (e.g. -11013 ZODAVE_OSEACCES, -11010 ZODAVE_OSENOENT), -9217 (ZODAVE_READERR) for a failed read and for a
// plain copy with fewer bytes than expected, -9218 (ZODAVE_WRITEERR) for a failed write, -15002 (ZODAVE_UNCOMPRESS)
// for a compressed copy that is cut short, carries a block length outside 1..131,072 or more bytes than expected.
// Compress and Decompress raise 15001 and 15002 themselves (a damaged block, an event's failure).
//
// Progress (when on_copy_file is assigned): 0 before the first byte; after each step of up to 64 KiB the whole
// per cent done, when it is at least progress_percent above the last report; 100 at the end. The name reported is
// the source's for the "To" copies, the target's for the "From" copies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/engine/files/file_registry.h"

namespace orvelle::db {

class TZODAVEEngineManager;

using TZODAVECopyFileEvent = std::function<void(const std::string& file_name, uint16_t percent_done)>;

// The 16 signature bytes that open a compressed copy.
const std::array<uint8_t, 16>& CompressedCopySignature();

// Creates the file `to_name` (new, neither temporary nor hidden) and copies the whole open file `from_file` into
// it at level `compression` (0 plain). The target is closed afterwards.
int32_t CopyToFile(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                   TZODAVEFileStore to_store, std::string_view to_name, uint8_t compression,
                   const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent);

// Opens the copy `from_name` (read-only, exclusive) and writes what it holds over the open file `to_file` from
// its start (a longer target keeps its bytes past the copy). Without a size to compare with, a compressed copy
// ends at the end of the file or at a stored block length of 0.
int32_t CopyFromFile(TZODAVEEngineManager& engine, TZODAVEFile& to_file, int32_t to_handle,
                     TZODAVEFileStore from_store, std::string_view from_name,
                     const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent);

// Appends a copy of the whole open file `from_file` at level `compression` at the current position of `to_file`.
int32_t CopyToHandle(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle, TZODAVEFile& to_file,
                     int32_t to_handle, uint8_t compression, const TZODAVECopyFileEvent& on_copy_file,
                     uint16_t progress_percent);

// Reads the copy of `total_bytes` source bytes at the current position of `from_file` and writes them over
// `to_file` from its start; `from_file` is left just after the copy. A copy that yields fewer or more than
// total_bytes bytes fails (-15002 compressed, -9217 plain); with total_bytes 0 only the header is read.
int32_t CopyFromHandle(TZODAVEEngineManager& engine, TZODAVEFile& to_file, int32_t to_handle, TZODAVEFile& from_file,
                       int32_t from_handle, int64_t total_bytes, const TZODAVECopyFileEvent& on_copy_file,
                       uint16_t progress_percent);

// Moves `from_file` past such a copy without writing it (compressed blocks are still inflated, to count them);
// fails as CopyFromHandle does.
int32_t SkipFromHandle(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                       int64_t total_bytes);

}  // namespace orvelle::db
