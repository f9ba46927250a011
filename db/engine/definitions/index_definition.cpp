// Packing of the index definition record; the layout is drawn in index_definition.h.
#include "db/engine/definitions/index_definition.h"

#include <algorithm>

#include "db/engine/definitions/record_text.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

// Each offset is the previous one plus the width of its field. A text slot takes 61 bytes, a
// length byte and 60 of text, so KeySize follows the name at 61 and KeyDescending follows the
// table name at 65 + 61 = 126.
constexpr std::size_t kIndexNameAt = 0;
constexpr std::size_t kKeySizeAt = 61;
constexpr std::size_t kKeyForeignAt = 63;
constexpr std::size_t kKeyForeignRuleAt = 64;
constexpr std::size_t kKeyForeignTableAt = 65;
constexpr std::size_t kKeyDescendingAt = 126;
constexpr std::size_t kKeyCaseInsensitiveAt = 127;
constexpr std::size_t kKeyUniqueAt = 128;
constexpr std::size_t kKeyCompressionTypeAt = 129;
constexpr std::size_t kKeyFieldCountAt = 130;
constexpr std::size_t kKeyDescendingFieldsAt = 131;
constexpr std::size_t kKeyFieldsAt = 259;
constexpr std::size_t kNoKeyStatisticsAt = 515;
// 516 IndexChanged and 517 RemoveIndex live in memory only; 518 .. 767 are empty.
static_assert(kKeyFieldsAt + 2 * kMaxKeyFields == kNoKeyStatisticsAt);
// 515 plus the three flag bytes at 515 to 517 plus 250 empty ones gives 768, so a shifted offset
// stops the build.
static_assert(kNoKeyStatisticsAt + 3 + 250 == kDefinitionRecordSize);

}  // namespace

TZODAVEIndexDefinition AutomaticPrimaryIndex() {
  TZODAVEIndexDefinition d;
  // One null-indicator byte and the four bytes of the RecordID integer; a unique key has no 4-byte
  // suffix.
  d.KeySize = 5;
  d.KeyUnique = true;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = kRecordIDFieldNum;
  return d;
}

TZODAVEIndexDefinition EmptyTextIndex() {
  TZODAVEIndexDefinition d;
  d.IndexName = std::string(kTextIndexName);
  d.KeySize = kTextIndexKeySize;
  d.KeyCompressionType = icFull;
  d.NoKeyStatistics = true;
  return d;
}

void PackIndexDefinition(const TZODAVEIndexDefinition& d, std::span<uint8_t, kDefinitionRecordSize> dest) {
  uint8_t* r = dest.data();
  // PutRecordText writes just the length and the text, so this fill is what makes the rest of a
  // slot, and the bytes from 516 on, zero.
  std::fill(dest.begin(), dest.end(), uint8_t{0});
  PutRecordText(r + kIndexNameAt, d.IndexName, kIndexNameWidth);
  PutLittleEndian<uint16_t>(r + kKeySizeAt, d.KeySize);
  r[kKeyForeignAt] = d.KeyForeign ? 1 : 0;
  r[kKeyForeignRuleAt] = d.KeyForeignRule;
  PutRecordText(r + kKeyForeignTableAt, d.KeyForeignTable, kIndexNameWidth);
  r[kKeyDescendingAt] = d.KeyDescending ? 1 : 0;
  r[kKeyCaseInsensitiveAt] = d.KeyCaseInsensitive ? 1 : 0;
  r[kKeyUniqueAt] = d.KeyUnique ? 1 : 0;
  r[kKeyCompressionTypeAt] = d.KeyCompressionType;
  r[kKeyFieldCountAt] = d.KeyFieldCount;
  // All 128 positions are written whatever KeyFieldCount says, so entries beyond the count survive
  // a round trip and take part in the equality of definitions.
  for (int32_t i = 0; i < kMaxKeyFields; ++i) {
    r[kKeyDescendingFieldsAt + i] = d.KeyDescendingFields[i] ? 1 : 0;
    PutLittleEndian<uint16_t>(r + kKeyFieldsAt + 2 * i, d.KeyFields[i]);
  }
  r[kNoKeyStatisticsAt] = d.NoKeyStatistics ? 1 : 0;
}

TZODAVEDefinitionRecord PackIndexDefinition(const TZODAVEIndexDefinition& definition) {
  TZODAVEDefinitionRecord record;
  // No initial value is needed: the other overload zero-fills all 768 bytes first.
  PackIndexDefinition(definition, record);
  return record;
}

TZODAVEIndexDefinition UnpackIndexDefinition(std::span<const uint8_t, kDefinitionRecordSize> source) {
  const uint8_t* r = source.data();
  TZODAVEIndexDefinition d;
  // GetRecordText sets its flag but does not clear it, so both must start false; separate flags
  // tell which text was too long.
  bool name_too_long = false;
  bool table_too_long = false;
  d.IndexName = GetRecordText(r + kIndexNameAt, kIndexNameWidth, name_too_long);
  d.KeySize = GetLittleEndian<uint16_t>(r + kKeySizeAt);
  d.KeyForeign = r[kKeyForeignAt] != 0;
  d.KeyForeignRule = r[kKeyForeignRuleAt];
  d.KeyForeignTable = GetRecordText(r + kKeyForeignTableAt, kIndexNameWidth, table_too_long);
  d.KeyDescending = r[kKeyDescendingAt] != 0;
  d.KeyCaseInsensitive = r[kKeyCaseInsensitiveAt] != 0;
  d.KeyUnique = r[kKeyUniqueAt] != 0;
  d.KeyCompressionType = r[kKeyCompressionTypeAt];
  d.KeyFieldCount = r[kKeyFieldCountAt];
  for (int32_t i = 0; i < kMaxKeyFields; ++i) {
    d.KeyDescendingFields[i] = r[kKeyDescendingFieldsAt + i] != 0;
    d.KeyFields[i] = GetLittleEndian<uint16_t>(r + kKeyFieldsAt + 2 * i);
  }
  // Bytes 516 and 517 are not read, so IndexChanged and RemoveIndex keep their false defaults.
  d.NoKeyStatistics = r[kNoKeyStatisticsAt] != 0;
  d.OverlongTexts = static_cast<uint8_t>((name_too_long ? kOverlongIndexName : 0) |
                                         (table_too_long ? kOverlongForeignTable : 0));
  return d;
}

}  // namespace orvelle::db
