// The 512-byte header of a table's data file, little-endian, always stored plain (also for an encrypted table):
//
//   offset  width  field              meaning
//   0       25     prefix             file_prefix.h (update stamp, version 6, signature digest)
//   25      4      NextFreeRecord     head of the free-record chain, 0 when empty
//   29      4      NextEndingRecord   number the next appended record gets: records in the file + 1
//   33      4      LastRecordID       last record identity handed out
//   37      4      LastAutoIncID      last auto-increment value handed out
//   41      4      RecordCount        active records
//   45      2      RecordLength       bytes of one record, a multiple of 8, at most 65,534
//   47      2      FieldCount         stored field definitions, at most 1,024
//   49      2      BlobFieldCount     BLOB fields, at most 256
//   51      4      BlobBlockSize      block size of the BLOB file
//   55      4      LastBlobSignature  last BLOB signature handed out
//   59      4      IndexPageSize      page size of the index file
//   63      8      LastUpdated        local time of the last header write as a day count since 1899-12-30, minus
//                                     693,594.0 (negative for today's dates); readers add it back
//   71      101    Description        length byte and up to 100 UTF-8 bytes
//   172     1      Encrypted          the table is encrypted
//   173     16     Digest             the table password's MD5 digest enciphered under that password
//   189     4      LocaleID           the table's locale (0 the built-in one)
//   193     2      UserMajorVersion   free for the application
//   195     2      UserMinorVersion   free for the application
//   197     1      IsDirty            1 when a change caused the write; read back as 0
//   198     314    (zero)
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "db/engine/tables/file_prefix.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

inline constexpr int32_t kTableHeaderSize = 512;
inline constexpr double kLastUpdatedBias = 693594.0;
inline constexpr uint8_t kDescriptionWidth = 100;

struct TZODAVEDataHeader {
  TZODAVEFilePrefix Prefix{};
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  double LastUpdated = 0;          // As stored: the day count minus kLastUpdatedBias.
  std::string Description{};       // UTF-8, at most 100 bytes when stored.
  bool Encrypted = false;
  TMD5Digest Digest{};
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool IsDirty = false;
};

using TZODAVEHeaderBytes = std::array<uint8_t, kTableHeaderSize>;

// The stored bytes (a longer description is cut at a character boundary).
TZODAVEHeaderBytes PackDataHeader(const TZODAVEDataHeader& header);
// Any bytes are safe to read; IsDirty is read as stored.
TZODAVEDataHeader UnpackDataHeader(const TZODAVEHeaderBytes& bytes);

}  // namespace orvelle::db
