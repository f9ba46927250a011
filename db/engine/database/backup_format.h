// The backup file: the fields that frame a database's table copies, written and read one by one through an open
// engine file. The copies themselves are compressed copies (codec/compressed_copy.h).
//
// Layout, little-endian, packed (a string is one length byte L, 0..255, then L bytes of UTF-8):
//   offset  size  field
//   0       16    signature: the engine's SignatureDigest (MD5 of its Signature text)
//   16      8     engine version: int64 with four decimals, 45100 for 4.51
//   24      8     backup time: local date and time when writing began, days since 1899-12-30 (IEEE binary64)
//   32      1+L   description
//   ..      4     N: int32, the number of tables, 0 .. kMaxBackupTables
//   ..            N strings: each table's name (file-name part, no extension)
//   ..            N table sections, in the order of the names:
//                   string  data file name (file-name part with the data extension)
//                   4       int32 BLOB field count
//                   8       int64 data file size, then the copy of the data file
//                   string  index file name, 8 int64 size, copy of the index file
//                   only when the BLOB field count is above 0:
//                   string  BLOB file name, 8 int64 size, copy of the BLOB file
// Nothing tells a copy's stored length: a reader that skips a table reads through each copy by its recorded size.
//
// Reading is bounded: N outside 0 .. kMaxBackupTables, a negative BLOB field count and a size outside
// 0 .. the engine's MaximumFileSize raise 12036 (ZODAVE_BADSIGNATURE) with the backup's name; a file cut short
// raises the engine file's 9217. A stored file name is trusted only after IsStoredFileName.
//
// Thread safety: none; one backup file belongs to one caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEEngineFile;

// The engine version a backup carries: 4.51 with four decimals.
inline constexpr int64_t kBackupEngineVersion = 45100;
// The most tables one backup may list.
inline constexpr int32_t kMaxBackupTables = 4096;
// The longest stored string in bytes.
inline constexpr size_t kMaxBackupStringBytes = 255;

// The fields before the first table section.
struct TZODAVEBackupHeader {
  std::array<uint8_t, 16> signature{};      // The writer's signature digest.
  int64_t engine_version = kBackupEngineVersion;
  double backup_time = 0;                   // Local date-time.
  std::string description{};
  std::vector<std::string> table_names{};   // N names.
};

// The fields that open a table section.
struct TZODAVEBackupSectionHead {
  std::string data_file_name{};  // As stored; not yet checked.
  int32_t blob_field_count = 0;  // >= 0.
  int64_t data_file_size = 0;    // 0 .. MaximumFileSize.
};

// The name and size that precede the index and BLOB copies.
struct TZODAVEBackupFileEntry {
  std::string file_name{};  // As stored; not yet checked.
  int64_t file_size = 0;    // 0 .. MaximumFileSize.
};

// `text` as a backup stores it: at most 255 bytes, cut at a character boundary.
std::string BackupString(std::string_view text);

// Whether `stored` may name a file of table `table_name` in the database folder: a bare file name of 1 .. 255
// bytes (no "/", "\" or NUL, not "." or ".."), whose extension equals `extension` and whose rest equals
// `table_name`, both without case.
bool IsStoredFileName(std::string_view stored, std::string_view table_name, std::string_view extension);

// Writing: each appends at the file's position and raises the engine file's errors (9218).
void WriteBackupHeader(TZODAVEEngineFile& file, const TZODAVEBackupHeader& header);
void WriteBackupSectionHead(TZODAVEEngineFile& file, const TZODAVEBackupSectionHead& head);
void WriteBackupFileEntry(TZODAVEEngineFile& file, const TZODAVEBackupFileEntry& entry);

// Reading: each reads at the file's position. ReadBackupSignature reads the 16 signature bytes only; the header's
// rest follows with ReadBackupHeaderAfterSignature. `maximum_file_size` bounds the sizes (see above); every raise
// names `backup_name` and `database_name`.
std::array<uint8_t, 16> ReadBackupSignature(TZODAVEEngineFile& file);
void ReadBackupHeaderAfterSignature(TZODAVEEngineFile& file, TZODAVEBackupHeader& header,
                                    std::string_view backup_name, std::string_view database_name);
TZODAVEBackupSectionHead ReadBackupSectionHead(TZODAVEEngineFile& file, int64_t maximum_file_size,
                                               std::string_view backup_name, std::string_view database_name);
TZODAVEBackupFileEntry ReadBackupFileEntry(TZODAVEEngineFile& file, int64_t maximum_file_size,
                                           std::string_view backup_name, std::string_view database_name);

// Whether `signature` is `engine_digest` or the digest of the default signature text.
bool IsBackupSignature(const std::array<uint8_t, 16>& signature, const TMD5Digest& engine_digest);

}  // namespace orvelle::db
