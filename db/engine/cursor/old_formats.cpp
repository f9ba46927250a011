// Reading the old table formats (layouts in old_formats.h).
#include "db/engine/cursor/old_formats.h"

#include <algorithm>
#include <cassert>

#include "db/engine/definitions/field_types.h"
#include "db/lib/crypto/blowfish.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::db {
namespace {

// Decodes the byte layouts of table versions 0 to 5 into plain structs and turns those into the
// current headers and definitions. The work has two stages: the unpackers copy numbers and raw
// text bytes out of the caller's buffer, then the conversion functions settle text encoding,
// names, sizes and sort directions. The version picks offsets and sizes through the thresholds
// below, so a caller unpacks the data header first and passes its version on. In an encrypted
// table, the areas other than the data header must go through ScrambleOldUnit before they are
// unpacked. No state is kept between calls.
constexpr uint8_t kOldNameWidth = 30;
constexpr uint8_t kOldTextWidth = 50;
constexpr uint8_t kOldPasswordWidth = 15;
constexpr int32_t kOldDescriptionOffset = 35;
constexpr int32_t kOldPasswordOffset = 87;
constexpr uint8_t kEarlyFieldVersions = 2;   // Versions 0-2 have the short field and index definitions.
constexpr uint8_t kEarlyBlobVersions = 3;    // Versions 0-3 store a BLOB field without signature.
constexpr uint8_t kByteOffsetVersions = 4;   // Versions 0-4 address BLOB blocks by byte offsets, BCD as integers.
constexpr std::string_view kReservedNames[] = {"RecordID", "RecordHash"};

// The characters of the string at offset of a header, unscrambled under the header seed when asked.
std::string HeaderString(std::span<const uint8_t, kOldDataHeaderSize> bytes, int32_t offset, uint8_t width,
                         bool scrambled) {
  // The length byte is stored plain, so the text can be cut out before it is unscrambled. The
  // scramble run starts at the first character and covers just the characters, and it works on
  // this copy, leaving the caller's header bytes unchanged.
  std::string text = OldString(bytes.data() + offset, width);
  if (scrambled && !text.empty()) {
    ScrambleOldUnit(reinterpret_cast<uint8_t*>(text.data()), text.size(), kOldHeaderSeed);
  }
  return text;
}

std::array<uint16_t, kOldKeyFields> KeyFieldsAt(const uint8_t* source) {
  std::array<uint16_t, kOldKeyFields> fields{};
  // Reads all 16 slots (32 bytes) whatever the key field count says; the count stored beside them
  // tells how many are meaningful.
  for (int32_t k = 0; k < kOldKeyFields; ++k) {
    fields[static_cast<size_t>(k)] = GetLittleEndian<uint16_t>(source + 2 * k);
  }
  return fields;
}

TOldIndexDefinition UnpackOldIndexDefinition(const uint8_t* p, uint8_t version) {
  TOldIndexDefinition definition;
  definition.IndexName = OldString(p, kOldNameWidth);
  // The early layout gives the key size one byte and the later one two, which shifts each flag
  // after it by one. The early layout has no compression byte, so KeyCompressionType keeps its 0
  // there.
  if (version <= kEarlyFieldVersions) {
    definition.KeySize = p[31];
    definition.KeyDescending = p[32] != 0;
    definition.KeyCaseInsensitive = p[33] != 0;
    definition.KeyUnique = p[34] != 0;
    definition.KeyFieldCount = p[35];
    definition.KeyFields = KeyFieldsAt(p + 36);
  } else {
    definition.KeySize = GetLittleEndian<uint16_t>(p + 31);
    definition.KeyDescending = p[33] != 0;
    definition.KeyCaseInsensitive = p[34] != 0;
    definition.KeyUnique = p[35] != 0;
    definition.KeyCompressionType = p[36];
    definition.KeyFieldCount = p[37];
    definition.KeyFields = KeyFieldsAt(p + 54);
  }
  return definition;
}

}  // namespace

std::string OldString(const uint8_t* source, uint8_t width) {
  // Caps a damaged or oversized length byte at the declared width, so at most width + 1 bytes of
  // source are touched: a length byte of 200 in a string of 50 yields 50 characters.
  const uint8_t length = std::min(source[0], width);
  return std::string(reinterpret_cast<const char*>(source + 1), length);
}

TOldDataHeader UnpackOldDataHeader(std::span<const uint8_t, kOldDataHeaderSize> bytes) {
  const uint8_t* p = bytes.data();
  TOldDataHeader header;
  header.UpdateStamp = GetLittleEndian<int32_t>(p);
  header.BlobBlockSize = GetLittleEndian<int32_t>(p + 4);
  header.VersionNum = p[8];
  header.NextFreeRecord = GetLittleEndian<int32_t>(p + 9);
  header.NextEndingRecord = GetLittleEndian<int32_t>(p + 13);
  header.LastRecordID = GetLittleEndian<int32_t>(p + 17);
  header.RecordLength = GetLittleEndian<uint16_t>(p + 21);
  header.FieldCount = GetLittleEndian<uint16_t>(p + 23);
  header.BlobFieldCount = GetLittleEndian<uint16_t>(p + 25);
  std::copy_n(p + 27, header.LastUpdated.size(), header.LastUpdated.begin());
  // Has to be read before the two texts below, because it decides whether HeaderString unscrambles
  // them.
  header.Encrypted = p[86] != 0;
  header.Description = HeaderString(bytes, kOldDescriptionOffset, kOldTextWidth, header.Encrypted);
  header.Password = HeaderString(bytes, kOldPasswordOffset, kOldPasswordWidth, header.Encrypted);
  header.LanguageID = GetLittleEndian<uint16_t>(p + 103);
  header.SortID = GetLittleEndian<uint16_t>(p + 105);
  header.UserMajorVersion = GetLittleEndian<uint16_t>(p + 107);
  header.UserMinorVersion = GetLittleEndian<uint16_t>(p + 109);
  // Earlier versions have no signature here, so the field stays 0 for them.
  if (header.VersionNum >= kByteOffsetVersions) header.LastBlobSignature = GetLittleEndian<int32_t>(p + 112);
  return header;
}

TZODAVEDataHeader OldDataHeaderView(const TOldDataHeader& old, const TMD5Digest& engine_signature) {
  TZODAVEDataHeader header;
  header.Prefix.UpdateStamp = old.UpdateStamp;
  header.Prefix.VersionNum = old.VersionNum;
  header.Prefix.FileSignature = engine_signature;
  header.NextFreeRecord = old.NextFreeRecord;
  header.NextEndingRecord = old.NextEndingRecord;
  header.LastRecordID = old.LastRecordID;
  // The old header has one counter for both purposes, so the last record ID also seeds the
  // auto-increment counter.
  header.LastAutoIncID = old.LastRecordID;
  // The unpacked old header carries no record count; this 0 does not mean that the table is empty.
  // NextEndingRecord - 1 gives the number of record slots.
  header.RecordCount = 0;
  header.RecordLength = old.RecordLength;
  header.FieldCount = old.FieldCount;
  header.BlobFieldCount = old.BlobFieldCount;
  header.BlobBlockSize = old.BlobBlockSize;
  header.LastBlobSignature = old.LastBlobSignature;
  header.IndexPageSize = kOldIndexPageSize;
  // The eight bytes were kept raw while unpacking and are first read as a double here.
  header.LastUpdated = GetLittleEndianDouble(old.LastUpdated.data());
  header.Description = OldDefinitionText(old.Description, kDescriptionWidth);
  header.Encrypted = old.Encrypted;
  header.LocaleID = static_cast<int32_t>(MakeLocaleID(old.LanguageID, old.SortID));
  header.UserMajorVersion = old.UserMajorVersion;
  header.UserMinorVersion = old.UserMinorVersion;
  return header;
}

int32_t OldFieldDefinitionSize(uint8_t version) {
  return version <= kEarlyFieldVersions ? kOldFieldDefinitionSizeEarly : kOldFieldDefinitionSize;
}

TOldFieldDefinition UnpackOldFieldDefinition(std::span<const uint8_t> bytes, uint8_t version) {
  assert(bytes.size() >= static_cast<size_t>(OldFieldDefinitionSize(version)));
  const uint8_t* p = bytes.data();
  TOldFieldDefinition field;
  field.FieldNum = GetLittleEndian<uint16_t>(p);
  field.FieldName = OldString(p + 2, kOldNameWidth);
  field.Description = OldString(p + 33, kOldTextWidth);
  field.DataType = p[84];
  field.SubType = p[85];
  field.Length = p[86];
  field.Decimals = p[87];
  // Early definitions use byte 87 both for the decimals and for the places of a stored BCD value.
  // Later ones store the places separately at byte 89, which moves everything after it by two
  // bytes.
  if (version <= kEarlyFieldVersions) {
    field.BcdPlaces = p[87];
    field.Offset = GetLittleEndian<uint16_t>(p + 88);
    field.Required = p[90] != 0;
    field.Minimum = OldString(p + 92, kOldTextWidth);
    field.Maximum = OldString(p + 143, kOldTextWidth);
    field.Default = OldString(p + 194, kOldTextWidth);
  } else {
    field.BcdPlaces = p[89];
    field.Offset = GetLittleEndian<uint16_t>(p + 90);
    field.Required = p[92] != 0;
    if (version >= kByteOffsetVersions) field.CharCase = p[93];
    field.Minimum = OldString(p + 94, kOldTextWidth);
    field.Maximum = OldString(p + 145, kOldTextWidth);
    field.Default = OldString(p + 196, kOldTextWidth);
  }
  return field;
}

int64_t OldScrambledDefinitionBytes(uint16_t field_count, uint8_t version) {
  const int64_t bytes = static_cast<int64_t>(field_count) * OldFieldDefinitionSize(version);
  // The scrambled run wraps at 64 KiB in versions 0 to 3, and the rest of the area is plain. With
  // 86 fields in version 3, 86 x 768 = 66,048 bytes, so 512 are scrambled; in version 4 all 66,048
  // are.
  return version <= kEarlyBlobVersions ? bytes % 65536 : bytes;
}

bool IsOldAutoIncField(const TOldFieldDefinition& field) {
  return field.DataType == kDataTypeInteger && field.SubType == kSubTypeAutoInc;
}

int32_t OldStoredFieldSize(const TOldFieldDefinition& field, uint8_t version) {
  // Tested first because this value has no null indicator, unlike the sizes below, which each add
  // 1 for it.
  if (IsOldAutoIncField(field)) return 4;
  if (field.DataType == kDataTypeBcd && version <= kByteOffsetVersions) return 1 + kOldBcdSize;
  if (field.DataType == kDataTypeBlob && version <= kEarlyBlobVersions) return 1 + 4;
  // A scratch definition with just the type, sub-type and length lets SetFieldDataSize supply the
  // current value size for fields whose encoding has not changed.
  TZODAVEFieldDefinition current;
  current.DataType = field.DataType;
  current.SubType = field.SubType;
  current.Length = field.Length;
  SetFieldDataSize(current);
  return 1 + current.DataSize;
}

std::string OldDefinitionText(std::string_view raw, std::size_t max_bytes) {
  // Plain ASCII passes this test and stays as it is. Otherwise max_bytes applies after conversion,
  // when text may have grown: the four Windows-1252 bytes of "Café" become five in UTF-8.
  if (rtl::IsValidUtf8(raw)) return rtl::CutAtCharBoundary(raw, max_bytes);
  return rtl::CutAtCharBoundary(rtl::DecodeCodePage(raw, rtl::CodePage::Windows1252), max_bytes);
}

TZODAVEFieldDefinition ConvertOldFieldDefinition(const TOldFieldDefinition& old, uint8_t version, uint16_t offset,
                                                 bool& renamed) {
  TZODAVEFieldDefinition field;
  field.FieldNum = old.FieldNum;
  field.FieldName = OldDefinitionText(old.FieldName, kMaxParamNameLength);
  field.Description = OldDefinitionText(old.Description, kDescriptionWidth);
  field.DataType = old.DataType;
  field.SubType = old.SubType;
  field.Length = old.Length;
  field.Decimals = old.Decimals;
  field.Offset = offset;
  field.Required = old.Required;
  field.CharCase = version >= kByteOffsetVersions ? old.CharCase : 0;
  field.Minimum = OldDefinitionText(old.Minimum, kDescriptionWidth);
  field.Maximum = OldDefinitionText(old.Maximum, kDescriptionWidth);
  field.Default = OldDefinitionText(old.Default, kDescriptionWidth);
  field.Compression = 0;
  // A BLOB sub-type other than none, memo or graphic falls back to none; sub-types of other data
  // types are left alone.
  if (field.DataType == kDataTypeBlob && field.SubType != kSubTypeNone && field.SubType != kSubTypeMemo &&
      field.SubType != kSubTypeGraphic) {
    field.SubType = kSubTypeNone;
  }
  // Compares the converted name, ignoring case, so "recordid" is caught too and becomes
  // "_recordid". The caller learns of it through renamed, which is set to false when the name is
  // kept.
  renamed = std::any_of(std::begin(kReservedNames), std::end(kReservedNames),
                        [&](std::string_view reserved) { return rtl::SameText(field.FieldName, reserved); });
  if (renamed) field.FieldName = rtl::CutAtCharBoundary("_" + field.FieldName, kMaxParamNameLength);
  // Runs after the type, sub-type and length are final, including the BLOB sub-type change above.
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
  return field;
}

int32_t OldIndexHeaderSize(uint8_t version) {
  return version <= kEarlyFieldVersions ? kOldIndexHeaderSizeEarly : kOldIndexHeaderSize;
}

TOldIndexHeader UnpackOldIndexHeader(std::span<const uint8_t> area, uint8_t version) {
  assert(area.size() >= static_cast<size_t>(OldIndexHeaderSize(version)));
  const uint8_t* p = area.data();
  TOldIndexHeader header;
  header.UpdateStamp = GetLittleEndian<int32_t>(p);
  header.IndexCount = p[13];
  const int32_t definition_size =
      version <= kEarlyFieldVersions ? kOldIndexDefinitionSizeEarly : kOldIndexDefinitionSize;
  // Position 0 is read even when the count is 0. A count of 200 is capped to 31 positions, which
  // end at 14 + 31 x 120 = 3,734, inside the 4,096-byte area; IndexCount keeps the stored 200 so
  // that the caller can refuse it.
  const int32_t positions = std::min<int32_t>(header.IndexCount, kMaxSecondaryIndexes) + 1;
  for (int32_t pos = 0; pos < positions; ++pos) {
    header.Definitions.push_back(UnpackOldIndexDefinition(p + 14 + pos * definition_size, version));
  }
  if (version == kLastOldTableVersion) {
    header.TextKeyFieldCount = p[3891];
    header.TextKeyFields = KeyFieldsAt(p + 3908);
    header.FirstTextParamPage = GetLittleEndian<int32_t>(p + 3950);
  }
  // Byte 3,978 lies beyond the 2,560-byte area of versions 0 to 2, so the version test also keeps
  // the read within the span.
  if (version > kEarlyFieldVersions) header.AutoPrimaryIndex = p[3978] != 0;
  return header;
}

TZODAVEIndexDefinition ConvertOldIndexDefinition(const TOldIndexDefinition& old, uint8_t version) {
  TZODAVEIndexDefinition definition;
  definition.IndexName = OldDefinitionText(old.IndexName, kIndexNameWidth);
  definition.KeySize = old.KeySize;
  definition.KeyDescending = old.KeyDescending;
  definition.KeyCaseInsensitive = old.KeyCaseInsensitive;
  definition.KeyUnique = old.KeyUnique;
  definition.KeyCompressionType = version > kEarlyFieldVersions ? old.KeyCompressionType : icNone;
  definition.KeyFieldCount = old.KeyFieldCount;
  std::copy(old.KeyFields.begin(), old.KeyFields.end(), definition.KeyFields.begin());
  // The old format has one direction for the whole key, so each per-field direction takes the same
  // value.
  definition.KeyDescendingFields.fill(old.KeyDescending);
  definition.NoKeyStatistics = false;
  return definition;
}

TZODAVEIndexDefinition UpgradedTextIndex(const TOldIndexHeader& header, uint8_t version) {
  if (version <= kEarlyFieldVersions) return {};
  // Versions 3 and 4 get this slot without key fields from the old file, as their headers have
  // none to copy.
  TZODAVEIndexDefinition definition = EmptyTextIndex();
  if (version == kLastOldTableVersion) {
    definition.KeyFieldCount = header.TextKeyFieldCount;
    std::copy(header.TextKeyFields.begin(), header.TextKeyFields.end(), definition.KeyFields.begin());
  }
  return definition;
}

TOldBlobHeader UnpackOldBlobHeader(std::span<const uint8_t> bytes) {
  assert(bytes.size() >= static_cast<size_t>(kOldBlobHeaderSize));
  // The initializers follow the member order of TOldBlobHeader. In versions 0 to 4 the two block
  // references are still byte offsets at this point and need OldBlobOffsetToBlock.
  return {GetLittleEndian<int32_t>(bytes.data()), GetLittleEndian<int32_t>(bytes.data() + 9),
          GetLittleEndian<int32_t>(bytes.data() + 13)};
}

int64_t OldBlobOffsetToBlock(int64_t offset, int32_t block_size) {
  assert(block_size > 0);
  // With blocks of 1,024 bytes, offset 512 gives block 1 and offset 1,536 gives block 2. An offset
  // of 0 stands for no block and must be handled before the call: the division truncates toward
  // zero, so it would come out as block 1 here.
  return (offset - kOldBlobHeaderSize) / block_size + 1;
}

void ScrambleOldUnit(uint8_t* buffer, std::size_t length, TOldScrambleSeed seed) {
  // The call covers one whole run from its first byte, so a BLOB block takes two calls, one for
  // its first 18 bytes and one for the rest.
  ScrambleBuffer(buffer, length, seed.up, seed.down);
}

}  // namespace orvelle::db
