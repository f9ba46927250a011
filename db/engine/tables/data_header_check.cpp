// The data file's header check and repair: the definitions against each other, the record length and the file's
// real length. The check raises at the first failed rule; the repair logs every finding (with ", error fixed" or
// ", error cannot be fixed" when it repairs) and puts what it can right.
#include <algorithm>
#include <cstdint>
#include <string>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/repair_log.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr size_t kMaxNameBytes = kFieldNameWidth;

// These types carry a Length of their own, bounded by MaxLength; for the other types the checks
// below demand a Length of 0.
bool IsSizedType(uint8_t type) {
  return type == kDataTypeString || type == kDataTypeBytes || type == kDataTypeVarBytes;
}

// The bound is inclusive: 256 passes for the wide-character subtype, 257 does not.
uint16_t MaxLength(const TZODAVEFieldDefinition& field) { return field.SubType == kSubTypeWideChar ? 256 : 512; }

// Rounds up to a multiple of 8: 57 gives 64, and 64 stays 64. The sum is kept in 64 bits because
// the field sizes may add up to more than the 16-bit RecordLength can hold.
int64_t RoundToRecord(int64_t length) { return (length + 7) / 8 * 8; }

bool NameTooLong(const TZODAVEFieldDefinition& field) {
  return FieldNameTooLong(field) || field.FieldName.size() > kMaxNameBytes;
}

// An empty name is not counted here, which also keeps name[0] valid; callers test for a blank name
// themselves.
bool BadFirstChar(const std::string& name) { return !name.empty() && !IsIdentStartChar(name[0]); }

}  // namespace

// The order of the steps matters: RecordsReadable must pass before RecordLength serves as a
// divisor, since it rejects a length of 0. It also refreshes derived values in definitions_, so
// the check does change memory.
void TZODAVEDataFile::CheckHeader() {
  if (header_.LocaleID != 0 && !IsLocaleInstalled(static_cast<uint32_t>(header_.LocaleID))) {
    RaiseTableError(ZODAVE_CANNOTLOADLDDRV);
  }
  if (!RecordsReadable()) RaiseTableError(ZODAVE_HEADERCORRUPT);
  const int64_t size = GetSize();
  const int64_t header_size = GetHeaderSize();
  if (size > header_size && (size - header_size) % header_.RecordLength != 0) RaiseTableError(ZODAVE_HEADERCORRUPT);
  const int64_t blocks = (size - header_size) / header_.RecordLength;
  // With three whole records in the file, blocks is 3 and the next appended record must be number
  // 4; a file that holds just its header needs 1.
  if (header_.NextEndingRecord != blocks + 1) RaiseTableError(ZODAVE_HEADERCORRUPT);
  // 0 passes as the empty chain. Only the head is tested for range; the links in the records are
  // not followed.
  if (header_.NextFreeRecord < 0 || header_.NextFreeRecord > blocks) RaiseTableError(ZODAVE_HEADERCORRUPT);
}

// Walks the definitions once, carrying the offset at which the next field has to start, and
// finally compares the rounded end with RecordLength. It stops at the first bad field without
// saying which; RepairField tests the same properties one by one with messages, so a rule changed
// here needs a look there.
bool TZODAVEDataFile::RecordsReadable() {
  int64_t offset = kRecordHeaderSize;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    TZODAVEFieldDefinition& field = definitions_[i];
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    bool bad = field.FieldName.empty() || BadFirstChar(field.FieldName) || NameTooLong(field);
    for (size_t j = 0; j < definitions_.size() && !bad; ++j) {
      bad = j != i && (definitions_[j].FieldNum == field.FieldNum ||
                       rtl::SameText(rtl::Trim(definitions_[j].FieldName), field.FieldName));
    }
    bad = bad || field.DataType == kDataTypeUnknown;
    bad = bad || (IsSizedType(field.DataType) ? field.Length > MaxLength(field) : field.Length != 0);
    bad = bad || !IsValidFieldValueText(field.Default, field.DataType) ||
          !IsValidFieldValueText(field.Minimum, field.DataType) ||
          !IsValidFieldValueText(field.Maximum, field.DataType);
    bad = bad || (field.Decimals != 0 && field.DataType != kDataTypeBcd);
    bad = bad || field.Offset != offset;
    // A field takes its DataSize plus one byte: with DataSize 4 at offset 40, the next one starts
    // at 45.
    offset += int64_t{field.DataSize} + 1;
    bad = bad || field.FieldNum != i + 1;
    if (bad) return false;
  }
  return header_.RecordLength == RoundToRecord(offset) && header_.RecordLength != 0;
}

// Counts whole records by the file's real length, not by the header's counters. With a
// RecordLength of 64, 200 bytes after the header give 3 and the last 8 are ignored; a file shorter
// than its header gives 0.
int32_t TZODAVEDataFile::RecordSlotsInFile() {
  if (header_.RecordLength == 0) return 0;
  const int64_t records = std::max<int64_t>(GetSize() - GetHeaderSize(), 0) / header_.RecordLength;
  return static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
}

// Field 3 named "City" becomes "_3_City", and while that is taken "_3_City1", "_3_City2" and so
// on. The definition at index is left out of the comparison, so it cannot clash with itself. The
// name is only returned; the caller stores it.
std::string TZODAVEDataFile::UniqueFieldName(size_t index) const {
  const TZODAVEFieldDefinition& field = definitions_[index];
  const std::string base = "_" + std::to_string(field.FieldNum) + "_" + field.FieldName;
  const auto clashes = [&](const std::string& name) {
    for (size_t j = 0; j < definitions_.size(); ++j) {
      if (j != index && rtl::SameText(rtl::Trim(definitions_[j].FieldName), name)) return true;
    }
    return false;
  };
  std::string candidate = rtl::CutAtCharBoundary(base, kMaxNameBytes);
  for (int counter = 1; clashes(candidate); ++counter) {
    const std::string suffix = std::to_string(counter);
    // The base gives up as many bytes as the counter needs, so the width limit never cuts the
    // counter off.
    candidate = rtl::CutAtCharBoundary(base, kMaxNameBytes - suffix.size()) + suffix;
  }
  return candidate;
}

// Logs the broken rules of one definition and, when repairing, corrects them in definitions_. On
// entry offset is where this field must start, on return where the next one must, so the fields
// have to be handled in index order. The result tells whether the field was in order as read: a
// finding makes it false even if it was fixed.
bool TZODAVEDataFile::RepairField(size_t index, int64_t& offset, TZODAVEBufferCursor* cursor, bool verify_only) {
  TZODAVERepairLog log(cursor, verify_only);
  TZODAVEFieldDefinition& field = definitions_[index];
  const uint16_t position = static_cast<uint16_t>(index + 1);
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
  // Taken before any repair, so the blank, length and duplicate tests below judge the name as it
  // was read.
  const std::string upper = rtl::UpperCaseAscii(field.FieldName);
  const std::string table_header = " in table header";

  if (upper.empty()) {
    log.Line("Invalid field name (blank) for field # " + std::to_string(field.FieldNum) + table_header);
    if (log.Repair()) field.FieldName = "Repaired_Fld" + std::to_string(field.FieldNum);
  } else if (BadFirstChar(upper)) {
    log.Line("Invalid field name (first character) for field " + field.FieldName + table_header);
    // The added underscore makes the name a byte longer, hence the cut.
    if (log.Repair()) field.FieldName = rtl::CutAtCharBoundary("_" + field.FieldName, kMaxNameBytes);
  }
  if (upper.size() > kMaxNameBytes || FieldNameTooLong(field)) {
    log.Line("Invalid field name (too long) for field " + field.FieldName + table_header);
    if (log.Repair()) {
      field.FieldName = rtl::CutAtCharBoundary(field.FieldName, kMaxNameBytes);
      field.OverlongTexts &= static_cast<uint8_t>(~kOverlongFieldName);
    }
  }
  // In a repair the earlier of two equal names is renamed, after which the later one finds no
  // clash; when only verifying, both are logged.
  for (size_t j = 0; j < definitions_.size(); ++j) {
    if (j == index || upper.empty() || !rtl::SameText(rtl::Trim(definitions_[j].FieldName), upper)) continue;
    log.Line("Invalid field name (duplicate) for field " + field.FieldName + table_header);
    if (log.Repair()) field.FieldName = UniqueFieldName(index);
  }
  if (field.DataType == kDataTypeUnknown) {
    log.Line("Invalid field data type (Unknown) for field " + field.FieldName + table_header,
             ", error cannot be fixed");
  }
  if (IsSizedType(field.DataType)) {
    if (field.Length > MaxLength(field)) {
      log.Line("Invalid field length for field " + field.FieldName + table_header + " (" +
                   std::to_string(field.Length) + ")",
               ", error fixed");
      if (log.Repair()) {
        // A shorter Length changes DataSize, which must be right before it is added to offset
        // below.
        field.Length = MaxLength(field);
        SetFieldDataSize(field);
      }
    }
    if (field.Length == 0) {
      log.Line("Invalid field length for field " + field.FieldName + table_header + " (0)",
               ", error cannot be fixed");
    }
  } else if (field.Length != 0) {
    log.Line("Invalid field length for field " + field.FieldName + table_header);
    if (log.Repair()) {
      // A type code without a size of its own measures its value by Length.
      field.Length = 0;
      SetFieldDataSize(field);
    }
  }
  const struct {
    const char* what;
    std::string* text;
  } limits[] = {{"default", &field.Default}, {"minimum", &field.Minimum}, {"maximum", &field.Maximum}};
  for (const auto& limit : limits) {
    if (IsValidFieldValueText(*limit.text, field.DataType)) continue;
    log.Line(std::string("Invalid ") + limit.what + " value for field " + field.FieldName + table_header);
    if (log.Repair()) limit.text->clear();
  }
  if (field.Decimals != 0 && field.DataType != kDataTypeBcd) {
    log.Line("Invalid field decimals for field " + field.FieldName + table_header);
    if (log.Repair()) field.Decimals = 0;
  }
  if (field.Offset != offset) {
    log.Line("Invalid field offset for field " + field.FieldName + table_header);
    // Offset holds 16 bits; the limit keeps a larger sum from wrapping round to a small number.
    if (log.Repair()) field.Offset = static_cast<uint16_t>(std::min<int64_t>(offset, UINT16_MAX));
  }
  // Advances from the computed position, not the stored one, so a single wrong Offset does not
  // make the following fields look wrong.
  offset += int64_t{field.DataSize} + 1;
  if (field.FieldNum != position) {
    log.Line("Invalid field number for field " + field.FieldName + table_header);
    if (log.Repair()) field.FieldNum = position;
  }
  return !log.Found();
}

// Works from the inside out: field sizes give the record length, that length measures the file,
// and the file's length gives the record count. A later step relies on what the earlier ones
// corrected.
bool TZODAVEDataFile::RepairHeader(TZODAVEBufferCursor* cursor, bool verify_only) {
  bool result = true;
  int64_t offset = kRecordHeaderSize;
  // RepairField stands to the left of && so that it still runs for the remaining fields after one
  // has failed.
  for (size_t i = 0; i < definitions_.size(); ++i) result = RepairField(i, offset, cursor, verify_only) && result;

  TZODAVERepairLog log(cursor, verify_only);
  const int64_t record_length = RoundToRecord(offset);
  // The length the records are measured with: the repaired one, or while verifying the stored one (at least 8).
  int64_t measure = header_.RecordLength;
  if (record_length != header_.RecordLength) {
    log.Line("Invalid physical record length in table header");
    if (log.Repair()) header_.RecordLength = static_cast<uint16_t>(std::min<int64_t>(record_length, UINT16_MAX));
    // The floor of 8 keeps a stored length of 0 from becoming the divisor below.
    measure = log.Repair() ? header_.RecordLength : std::max<int64_t>(measure, 8);
  }
  const int64_t header_size = GetHeaderSize();
  int64_t size = GetSize();
  if (size > header_size && (size - header_size) % measure != 0) {
    log.Line("Physical records not aligned on even record size boundaries");
    if (log.Repair()) {
      // With a measure of 64 and 200 bytes after the header, excess is 8 and the file is cut to
      // end after the third record.
      const int64_t excess = (size - header_size) % measure;
      {
        TZODAVEFileSectionGuard section(*this);
        Seek(size - excess, kSeekFromBeginning);
        Write(nullptr, 0);
      }
      if (Owner().ForceBufferFlush()) Flush();
      size = GetSize();
    }
  }
  const int64_t blocks = (size - header_size) / measure;
  if (header_.NextEndingRecord != blocks + 1) {
    log.Line("Physical record count not correct");
    if (log.Repair()) header_.NextEndingRecord = static_cast<int32_t>(std::clamp<int64_t>(blocks + 1, 1, INT32_MAX));
  }
  if (header_.NextFreeRecord < 0 || header_.NextFreeRecord > blocks) {
    log.Line("Invalid next free record pointer");
    if (log.Repair()) header_.NextFreeRecord = 0;
  }
  const auto blob_fields = static_cast<uint16_t>(std::count_if(
      definitions_.begin(), definitions_.end(),
      [](const TZODAVEFieldDefinition& field) { return field.DataType == kDataTypeBlob; }));
  if (header_.BlobFieldCount != blob_fields) {
    log.Line("Invalid BLOB field count in table header");
    if (log.Repair()) header_.BlobFieldCount = blob_fields;
  }
  // A repair drops the free chain even when its head was in range, and marks header and
  // definitions as changed even when nothing was found.
  if (!verify_only) {
    header_.Prefix.VersionNum = kTableFileVersion;
    header_.NextFreeRecord = 0;
    header_.IsDirty = true;
    fields_are_dirty_ = true;
  }
  return result && !log.Found();
}

}  // namespace orvelle::db
