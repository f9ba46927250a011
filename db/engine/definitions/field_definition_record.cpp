// Packing of the field definition record; the layout is drawn in field_definition_record.h.
#include "db/engine/definitions/field_definition_record.h"

#include <algorithm>
#include <cassert>

#include "db/engine/definitions/record_text.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

// Each offset is the previous one plus the width of its field, and a text of n takes n + 1 bytes
// because of its length byte: the name at 2 ends at 2 + 1 + 60 = 63, where the description starts,
// and that ends at 63 + 1 + 100 = 164. Packing and unpacking share these constants, so both
// directions agree on the layout.
constexpr std::size_t kFieldNumAt = 0;
constexpr std::size_t kFieldNameAt = 2;
constexpr std::size_t kDescriptionAt = 63;
constexpr std::size_t kDataTypeAt = 164;
constexpr std::size_t kSubTypeAt = 165;
constexpr std::size_t kLengthAt = 166;
constexpr std::size_t kDecimalsAt = 168;
constexpr std::size_t kDataSizeAt = 169;
constexpr std::size_t kDataDecimalsAt = 171;
constexpr std::size_t kOffsetAt = 172;
constexpr std::size_t kRequiredAt = 174;
constexpr std::size_t kCharCaseAt = 175;
constexpr std::size_t kMinimumAt = 176;
constexpr std::size_t kMaximumAt = 277;
constexpr std::size_t kDefaultAt = 378;
constexpr std::size_t kCompressionAt = 479;
constexpr std::size_t kExpressionFieldAt = 480;
// 481: the 4-byte tree slot, left zero.
constexpr std::size_t kHiddenAt = 485;
constexpr std::size_t kFieldOriginAt = 486;
constexpr std::size_t kOriginFieldNumAt = 587;
constexpr std::size_t kFieldPosAt = 589;
constexpr std::size_t kFieldDatabaseOriginAt = 591;
// Adds up the tail: 591 + 1 + 100 + 76 = 768. Only the last offset enters the sum, so widening an
// earlier field means moving each offset after it by hand.
static_assert(kFieldDatabaseOriginAt + 1 + kFieldTextWidth + 76 == kDefinitionRecordSize);

// Reads the text at `at` and records in `overlong` the bit when its length byte was too large.
std::string ReadText(const uint8_t* record, std::size_t at, uint8_t width, uint8_t bit, uint8_t& overlong) {
  bool too_long = false;
  std::string text = GetRecordText(record + at, width, too_long);
  // ORs the bit in, so marks left by earlier texts of the same record survive: an overlong name
  // and an overlong minimum give 0x01 | 0x04 = 0x05.
  if (too_long) overlong = static_cast<uint8_t>(overlong | bit);
  return text;
}

}  // namespace

void PackFieldDefinition(const TZODAVEFieldDefinition& d, std::span<uint8_t, kDefinitionRecordSize> dest,
                         TDefinitionForm form) {
  // DataSize can hold values that its two-byte slot cannot. With asserts compiled out, the cast
  // below would keep just the low 16 bits, turning 65536 into 0.
  assert(d.DataSize >= 0 && d.DataSize <= 65535);
  uint8_t* r = dest.data();
  // Clears whatever the caller's buffer held. The tree slot, the empty tail and, in the stored
  // form, the skipped fields get their zeros from here alone.
  std::fill(dest.begin(), dest.end(), uint8_t{0});
  PutLittleEndian<uint16_t>(r + kFieldNumAt, d.FieldNum);
  PutRecordText(r + kFieldNameAt, d.FieldName, kFieldNameWidth);
  PutRecordText(r + kDescriptionAt, d.Description, kFieldTextWidth);
  r[kDataTypeAt] = d.DataType;
  r[kSubTypeAt] = d.SubType;
  PutLittleEndian<uint16_t>(r + kLengthAt, d.Length);
  r[kDecimalsAt] = d.Decimals;
  PutLittleEndian<uint16_t>(r + kDataSizeAt, static_cast<uint16_t>(d.DataSize));
  r[kDataDecimalsAt] = d.DataDecimals;
  PutLittleEndian<uint16_t>(r + kOffsetAt, d.Offset);
  r[kRequiredAt] = d.Required ? 1 : 0;
  r[kCharCaseAt] = d.CharCase;
  PutRecordText(r + kMinimumAt, d.Minimum, kFieldTextWidth);
  PutRecordText(r + kMaximumAt, d.Maximum, kFieldTextWidth);
  PutRecordText(r + kDefaultAt, d.Default, kFieldTextWidth);
  r[kCompressionAt] = d.Compression;
  r[kHiddenAt] = d.Hidden ? 1 : 0;
  // Hidden sits at 485, among the fields left out of the stored form, yet belongs to it, so it
  // must be written before this return.
  if (form == TDefinitionForm::kStored) return;
  r[kExpressionFieldAt] = d.ExpressionField ? 1 : 0;
  PutRecordText(r + kFieldOriginAt, d.FieldOrigin, kFieldTextWidth);
  PutLittleEndian<uint16_t>(r + kOriginFieldNumAt, d.OriginFieldNum);
  PutLittleEndian<uint16_t>(r + kFieldPosAt, d.FieldPos);
  PutRecordText(r + kFieldDatabaseOriginAt, d.FieldDatabaseOrigin, kFieldTextWidth);
}

TZODAVEDefinitionRecord PackFieldDefinition(const TZODAVEFieldDefinition& definition, TDefinitionForm form) {
  // Left uninitialised, since the span overload called next fills all 768 bytes.
  TZODAVEDefinitionRecord record;
  PackFieldDefinition(definition, record, form);
  return record;
}

TZODAVEFieldDefinition UnpackFieldDefinition(std::span<const uint8_t, kDefinitionRecordSize> source,
                                             TDefinitionForm form) {
  const uint8_t* r = source.data();
  TZODAVEFieldDefinition d;
  // An alias into the result itself, so the marks collected by the ReadText calls need no copying
  // before either return.
  uint8_t& overlong = d.OverlongTexts;
  d.FieldNum = GetLittleEndian<uint16_t>(r + kFieldNumAt);
  d.FieldName = ReadText(r, kFieldNameAt, kFieldNameWidth, kOverlongFieldName, overlong);
  d.Description = ReadText(r, kDescriptionAt, kFieldTextWidth, kOverlongDescription, overlong);
  d.DataType = r[kDataTypeAt];
  d.SubType = r[kSubTypeAt];
  d.Length = GetLittleEndian<uint16_t>(r + kLengthAt);
  d.Decimals = r[kDecimalsAt];
  // Two unsigned bytes give 0 to 65535, so a definition read here meets the DataSize precondition
  // of PackFieldDefinition.
  d.DataSize = GetLittleEndian<uint16_t>(r + kDataSizeAt);
  d.DataDecimals = r[kDataDecimalsAt];
  d.Offset = GetLittleEndian<uint16_t>(r + kOffsetAt);
  // A stored 255 reads as true and is packed again as 1, so a round trip need not reproduce the
  // original bytes.
  d.Required = r[kRequiredAt] != 0;
  d.CharCase = r[kCharCaseAt];
  d.Minimum = ReadText(r, kMinimumAt, kFieldTextWidth, kOverlongMinimum, overlong);
  d.Maximum = ReadText(r, kMaximumAt, kFieldTextWidth, kOverlongMaximum, overlong);
  d.Default = ReadText(r, kDefaultAt, kFieldTextWidth, kOverlongDefault, overlong);
  d.Compression = r[kCompressionAt];
  d.Hidden = r[kHiddenAt] != 0;
  // The remaining fields keep their defaults even if the record has bytes there, and the overlong
  // bits 0x20 and 0x40 can be set only in the whole form.
  if (form == TDefinitionForm::kStored) return d;
  d.ExpressionField = r[kExpressionFieldAt] != 0;
  d.FieldOrigin = ReadText(r, kFieldOriginAt, kFieldTextWidth, kOverlongFieldOrigin, overlong);
  d.OriginFieldNum = GetLittleEndian<uint16_t>(r + kOriginFieldNumAt);
  d.FieldPos = GetLittleEndian<uint16_t>(r + kFieldPosAt);
  d.FieldDatabaseOrigin = ReadText(r, kFieldDatabaseOriginAt, kFieldTextWidth, kOverlongDatabaseOrigin, overlong);
  return d;
}

}  // namespace orvelle::db
