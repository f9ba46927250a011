// A ZIP archive of one entry, as schema objects are saved: written with Deflate, read back with limits.
//
// Layout written (every number little-endian; no ZIP64, no data descriptor, no comments):
//   offset  size  local file header
//   0       4     signature 50 4B 03 04
//   4       2     version needed: 20
//   6       2     flags: bit 11 (0x0800) when the name is not plain ASCII (the name is UTF-8)
//   8       2     method: 8 (Deflate)
//   10      2     modification time, MS-DOS form (local time)
//   12      2     modification date, MS-DOS form
//   14      4     CRC-32 of the entry's bytes
//   18      4     compressed size
//   22      4     uncompressed size
//   26      2     name length n
//   28      2     extra field length: 0
//   30      n     name
//   30+n          the raw Deflate data
//   then the central directory header (signature 50 4B 01 02, version made by 20, the same fields, comment length
//   0, disk 0, attributes 0, offset of the local header 0, name) and the end record (signature 50 4B 05 06, disk 0,
//   1 entry, the central directory's size and offset, comment length 0).
//
// Reading takes the first entry of the central directory. It refuses encrypted entries, ZIP64 archives, methods
// other than Stored (0) and Deflate (8), an inflated size above the caller's limit, and an entry whose bytes do not
// match its sizes and CRC. Failures raise rtl::EReadError "Invalid ZIP file: <reason>".
//
// Thread safety: the functions are thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelle::ebay {

// The archive holding `data` as its single entry `name`, stamped with the current local time. Raises
// rtl::EWriteError when the entry or name is too large for a ZIP archive without ZIP64.
std::string ZipSingleEntry(std::string_view name, std::string_view data);

// The bytes of the first entry of `archive`. Raises rtl::EReadError (see above), also when the entry would inflate
// to more than `max_size` bytes.
std::string UnzipFirstEntry(std::string_view archive, std::size_t max_size);

}  // namespace orvelle::ebay
