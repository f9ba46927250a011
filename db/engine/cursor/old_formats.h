// The table formats of versions 0 to 5 as the upgrade reads them (version 6 is the current one). All integers are
// little-endian; a "string of n" is a length byte followed by n character bytes (n + 1 bytes), read within its
// declared width (a larger length byte reads as n).
//
// Data file:
//   file offset                 length                                contents
//   0                           127                                   header (below)
//   127                         FieldCount x 265 (v0-2) or x 768      field definitions in field order
//   then                        RecordLength each                     records 1 .. NextEndingRecord - 1
//
// Header (127 bytes):
//   0  4  update stamp                  35  51 description, string of 50
//   4  4  BLOB block size                86   1 encrypted flag
//   8  1  version (0 .. 5)               87  16 password, string of 15
//   9  4  first free record             103   2 language identifier of the table's locale
//   13 4  next ending record            105   2 sort identifier of the table's locale
//   17 4  last record ID                107   2 user major version
//   21 2  record length                 109   2 user minor version
//   23 2  field count                   111   1 (not read)
//   25 2  BLOB field count              112   4 last BLOB signature (v4-5)
//   27 8  last update, as stored        116  11 (not read)
//
// Field definition, v0-2 (265 bytes): 0 number (2); 2 name, string of 30; 33 description, string of 50; 84 type;
//   85 sub-type; 86 length; 87 decimals, also the places of a stored BCD value; 88 offset in the record (2);
//   90 required; 92 minimum, 143 maximum, 194 default, each a string of 50.
// Field definition, v3-5 (768 bytes): as above up to 87; 89 places of a stored BCD value; 90 offset (2);
//   92 required; 93 character case (v4-5); 94 minimum, 145 maximum, 196 default, each a string of 50.
//
// Record: bytes 0-8 as today (status, record number or next free, RecordID), then each field at its old offset:
// a null-indicator byte and the value in today's encoding, except
//   auto-increment (type 6, sub-type 29), all versions: the 4-byte value at the offset itself, no indicator;
//   BCD (8), v0-4: an 8-byte signed integer whose last decimal digit counts the places of the others;
//   BLOB (3), v0-3: a 4-byte byte offset of the first block (0 none), no signature;
//   BLOB (3), v4: the 4-byte byte offset, then the 4-byte signature; v5: block number and signature as today.
//
// Index file: the header area (2,560 bytes for v0-2, 4,096 for v3-5) and, for v5, the full-text parameter pages:
// page p (from 1) is the 4,096 bytes at p x 4,096, bytes 7 to 10 of a page naming the next page of its chain.
//   0     4  update stamp
//   13    1  count of secondary indexes (0 .. 30)
//   14       index definitions of positions 0 .. count, 76 bytes (v0-2) or 120 bytes (v3-5) each
//   3891  1  key field count of the full-text index (v5)
//   3908  32 its 16 field numbers (v5)
//   3950  4  first page of the full-text parameter chain, 0 for none (v5)
//   3978  1  the table has the automatic primary index (v3-5)
// Index definition, v0-2 (76 bytes): 0 name, string of 30; 31 key size (1); 32 descending; 33 case-insensitive;
//   34 unique; 35 key field count; 36 16 field numbers.
// Index definition, v3-5 (120 bytes): 0 name, string of 30; 31 key size (2); 33 descending; 34 case-insensitive;
//   35 unique; 36 compression type; 37 key field count; 54 16 field numbers.
//
// BLOB file: a 512-byte header (0 update stamp; 9 first free block; 13 next ending block), then blocks of the old
// block size, block n at 512 + (n - 1) x size. A block starts with its previous and next block (4 bytes each); the
// rest is today's block layout. In v0-4 all these references, and the records' ones, are byte offsets of blocks.
//
// Encrypted tables scramble (ScrambleBuffer with the seeds of old_table_keys.h, one run per unit from its first
// byte): the header's password and description characters (header seed); the field definition area, each record,
// the index header area, each index page, the BLOB header and each BLOB block in two runs, its first 18 bytes and
// the rest (data seed). The data header's other bytes are plain.
//
// Nothing here raises: the checks return false, and the unpackers read only inside the spans they are given.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/old_table_keys.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

inline constexpr uint8_t kLastOldTableVersion = 5;
inline constexpr int32_t kOldDataHeaderSize = 127;
inline constexpr int32_t kOldFieldDefinitionSizeEarly = 265;  // Versions 0-2.
inline constexpr int32_t kOldFieldDefinitionSize = 768;       // Versions 3-5.
inline constexpr int32_t kOldIndexHeaderSizeEarly = 2560;     // Versions 0-2.
inline constexpr int32_t kOldIndexHeaderSize = 4096;          // Versions 3-5.
inline constexpr int32_t kOldIndexDefinitionSizeEarly = 76;   // Versions 0-2.
inline constexpr int32_t kOldIndexDefinitionSize = 120;       // Versions 3-5.
inline constexpr int32_t kOldIndexPageSize = 4096;
inline constexpr int32_t kOldBlobHeaderSize = 512;
inline constexpr int32_t kOldRecordHeaderSize = 9;             // Status, record number, RecordID.
inline constexpr int32_t kOldBlobBlockHeaderSize = 18;         // The first run of a scrambled block.
inline constexpr int32_t kOldMaxFields = 1024;
inline constexpr int32_t kOldKeyFields = 16;
inline constexpr int32_t kOldBcdSize = 8;

// The characters of a string of `width` at `source` (the length byte read as at most `width`), unchanged.
// REQUIRES: source holds width + 1 bytes.
std::string OldString(const uint8_t* source, uint8_t width);

// The old data header. Texts are the raw bytes, unscrambled when the table is encrypted.
struct TOldDataHeader {
  int32_t UpdateStamp = 0;
  int32_t BlobBlockSize = 0;
  uint8_t VersionNum = 0;
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 0;
  int32_t LastRecordID = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  std::array<uint8_t, 8> LastUpdated{};  // As stored.
  std::string Description{};
  bool Encrypted = false;
  std::string Password{};
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  int32_t LastBlobSignature = 0;  // Versions 4-5; 0 before.
};
TOldDataHeader UnpackOldDataHeader(std::span<const uint8_t, kOldDataHeaderSize> bytes);
// The current header that stands for an old one (the view a closed old table's GetDataHeader gives): update stamp,
// the old version, the engine's signature, the free and ending records, LastRecordID and LastAutoIncID both the old
// last record ID, RecordCount 0, the old record length, field counts, block size and last BLOB signature, index
// page size 4,096, the last update's bytes as they stand, the description (OldDefinitionText, 100 bytes), the
// encrypted flag, no digest, the locale made of the language and sort identifiers, the user versions.
TZODAVEDataHeader OldDataHeaderView(const TOldDataHeader& old, const TMD5Digest& engine_signature);

// One old field definition, texts as raw bytes.
struct TOldFieldDefinition {
  uint16_t FieldNum = 0;
  std::string FieldName{};
  std::string Description{};
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  uint8_t BcdPlaces = 0;  // Places of a stored BCD value.
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = 0;  // Versions 4-5; 0 before.
  std::string Minimum{};
  std::string Maximum{};
  std::string Default{};
};
// 265 for versions 0-2, else 768.
int32_t OldFieldDefinitionSize(uint8_t version);
// REQUIRES: bytes holds OldFieldDefinitionSize(version) bytes.
TOldFieldDefinition UnpackOldFieldDefinition(std::span<const uint8_t> bytes, uint8_t version);
// The bytes of the definition area that an encrypted table scrambles: FieldCount x size, for versions 0-3 taken
// modulo 65,536.
int64_t OldScrambledDefinitionBytes(uint16_t field_count, uint8_t version);

// Whether the field is stored in the old record as an auto-increment value (no null-indicator byte).
bool IsOldAutoIncField(const TOldFieldDefinition& field);
// The bytes the field takes in the old record from its offset: 4 for auto-increment; else 1 + 8 (BCD v0-4),
// 1 + 4 (BLOB v0-3), 1 + the current value size otherwise.
int32_t OldStoredFieldSize(const TOldFieldDefinition& field, uint8_t version);

// A definition text of an old table: kept when it is valid UTF-8, else read as Windows-1252 and converted; then
// cut to max_bytes at a character boundary.
std::string OldDefinitionText(std::string_view raw, std::size_t max_bytes);

// The current definition of an old field (value texts not yet converted; Offset := offset): name cut to 60 and
// the other texts to 100 bytes, a BLOB sub-type other than 0, 22 and 26 made 0, DataSize and DataDecimals set.
// A name that is a reserved one ("RecordID", "RecordHash", without case in ASCII) becomes "_" + name (cut to 60)
// and `renamed` tells so.
TZODAVEFieldDefinition ConvertOldFieldDefinition(const TOldFieldDefinition& old, uint8_t version, uint16_t offset,
                                                 bool& renamed);

// One old index definition.
struct TOldIndexDefinition {
  std::string IndexName{};  // Raw bytes.
  uint16_t KeySize = 0;
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = 0;  // Versions 3-5; 0 before.
  uint8_t KeyFieldCount = 0;
  std::array<uint16_t, kOldKeyFields> KeyFields{};
};
// The old index header area.
struct TOldIndexHeader {
  int32_t UpdateStamp = 0;
  uint8_t IndexCount = 0;
  std::vector<TOldIndexDefinition> Definitions{};  // Positions 0 .. IndexCount (at most 31 are read).
  uint8_t TextKeyFieldCount = 0;                   // Version 5.
  std::array<uint16_t, kOldKeyFields> TextKeyFields{};
  int32_t FirstTextParamPage = 0;                  // Version 5; 0 for none.
  bool AutoPrimaryIndex = false;                   // Versions 3-5.
};
// 2,560 for versions 0-2, else 4,096.
int32_t OldIndexHeaderSize(uint8_t version);
// Positions beyond 30 are not read (the caller refuses such a count). REQUIRES: area holds
// OldIndexHeaderSize(version) bytes.
TOldIndexHeader UnpackOldIndexHeader(std::span<const uint8_t> area, uint8_t version);
// The current definition of an old index (every per-field direction := KeyDescending, statistics kept).
TZODAVEIndexDefinition ConvertOldIndexDefinition(const TOldIndexDefinition& old, uint8_t version);
// The full-text slot of an upgraded index file: none for v0-2 (zero), "Sys Text" for v3-5 (v5 with the old key
// fields).
TZODAVEIndexDefinition UpgradedTextIndex(const TOldIndexHeader& header, uint8_t version);

// The old BLOB header.
struct TOldBlobHeader {
  int32_t UpdateStamp = 0;
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;
};
// REQUIRES: bytes holds 512 bytes.
TOldBlobHeader UnpackOldBlobHeader(std::span<const uint8_t> bytes);

// The block number of the block at byte offset `offset` of an old BLOB file: (offset - 512) div block size + 1.
// REQUIRES: block_size > 0.
int64_t OldBlobOffsetToBlock(int64_t offset, int32_t block_size);

// Unscrambles (or scrambles: the same call) one unit under a seed.
void ScrambleOldUnit(uint8_t* buffer, std::size_t length, TOldScrambleSeed seed);

}  // namespace orvelle::db
