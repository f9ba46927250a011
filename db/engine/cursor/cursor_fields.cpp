// Bookmark size, field values in record buffers, field and index definition look-ups, and computed fields.
// The slot layout of a record buffer is drawn in record_slots.h.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/flag_scope.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/data_file.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

namespace {

// Bytes of a BLOB field's reference (its first value bytes): above 0 the first block of its chain, 0 none, below 0
// minus the handle of a BLOB buffer open in the cursor.
constexpr int32_t kBlobReferenceBytes = 4;

// The value bytes ReadFieldValue hands out: a BLOB field's reference, every other field's DataSize bytes.
int32_t ReadValueSize(const TZODAVEFieldDefinition& definition) {
  return definition.DataType == kDataTypeBlob ? kBlobReferenceBytes : definition.DataSize;
}

// Where a text longer than `room` bytes is cut: at `room`, or at the start of a character that `room` would split.
// Only text[0, room] is read (the caller's buffer may end right after it), so a character is recognised by its
// lead byte and the continuation bytes up to `room`. REQUIRES: room < text.size().
std::size_t CutPosition(std::string_view text, std::size_t room) {
  const auto is_continuation = [&](std::size_t pos) { return (static_cast<uint8_t>(text[pos]) & 0xC0) == 0x80; };
  if (!is_continuation(room)) return room;
  for (std::size_t back = 1; back <= 3 && back <= room; ++back) {
    if (is_continuation(room - back)) continue;
    const auto lead = static_cast<uint8_t>(text[room - back]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > back ? room - back : room;
  }
  return room;
}

// The text a string field stores for the caller's buffer: at most DataSize - 1 bytes up to its terminator, a cut
// moved back to a character boundary, trailing ASCII blanks removed unless kept, case mapped per character.
std::string StoredText(const TZODAVEFieldDefinition& definition, const uint8_t* field_buffer, bool keep_blanks,
                       uint32_t locale_id) {
  const auto room = static_cast<std::size_t>(std::max(definition.DataSize - 1, 0));
  const std::string_view given = FieldBufferText(field_buffer, static_cast<std::size_t>(definition.DataSize));
  std::string text(given.substr(0, given.size() > room ? CutPosition(given, room) : given.size()));
  if (!keep_blanks) {
    const std::size_t last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
  }
  if (definition.CharCase == fcLowerCase) LowerCaseLocale(locale_id, text);
  if (definition.CharCase == fcUpperCase) UpperCaseLocale(locale_id, text);
  return text;
}

}  // namespace

// ----- Bookmarks -----

int32_t TZODAVECursor::GetBookmarkSize() const {
  return index_pos_ == kPhysicalOrderPos ? kPhysicalBookmarkSize : key_size_;
}

void TZODAVECursor::ClearBookmark(uint8_t* bookmark_buffer) const {
  std::memset(bookmark_buffer, 0, static_cast<std::size_t>(GetBookmarkSize()));
}

// ----- Field values -----

void TZODAVECursor::ReadFieldValue(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer,
                                   bool& is_blank, uint8_t* field_buffer) const {
  const uint8_t* slot = record_buffer + definition.Offset;
  if (IsHiddenField(definition)) {
    is_blank = false;
    if (field_buffer != nullptr) std::memcpy(field_buffer, slot, static_cast<std::size_t>(definition.DataSize));
    return;
  }
  is_blank = slot[0] != kSlotHasValue;
  // The bytes are handed out whether or not the field is null (a null field's bytes are zero).
  if (field_buffer != nullptr) std::memcpy(field_buffer, slot + 1, static_cast<std::size_t>(ReadValueSize(definition)));
}

void TZODAVECursor::WriteFieldValue(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer,
                                    const uint8_t* field_buffer, bool write_to_expressions, bool blob_empty) {
  if (IsHiddenField(definition)) return;
  if (definition.ExpressionField && !write_to_expressions) return;
  uint8_t* indicator = record_buffer + definition.Offset;
  uint8_t* value = indicator + 1;
  const auto size = static_cast<std::size_t>(definition.DataSize);
  if (field_buffer == nullptr) {
    // A BLOB field keeps its reference: the chain stays the field's until the record is written.
    if (definition.DataType != kDataTypeBlob) std::memset(value, 0, size);
    *indicator = kSlotIsNull;
  } else if (definition.DataType == kDataTypeString) {
    const bool keep_blanks = definition.SubType == kSubTypeFixedChar || suppress_field_trimming_;
    const std::string text = StoredText(definition, field_buffer, keep_blanks, locale_id_);
    std::memset(value, 0, size);
    std::memcpy(value, text.data(), text.size());
    *indicator = text.empty() ? kSlotIsNull : kSlotHasValue;
  } else if (definition.DataType == kDataTypeBlob) {
    std::memcpy(value, field_buffer, kBlobReferenceBytes);
    if (GetLittleEndian<int32_t>(value) < 0) *indicator = blob_empty ? kSlotIsNull : kSlotHasValue;
  } else if (definition.DataType == kDataTypeBoolean) {
    std::memcpy(value, field_buffer, size);
    PutLittleEndian<uint16_t>(value, NormalizeBoolean(GetLittleEndian<uint16_t>(value)));
    *indicator = kSlotHasValue;
  } else {
    std::memcpy(value, field_buffer, size);
    *indicator = kSlotHasValue;
  }
  // A table without computed fields has nothing to recalculate (CalculateExpressionFields would return at once).
  if (!definition.ExpressionField && has_expression_fields_) CalculateExpressionFields(record_buffer);
}

void TZODAVECursor::GetField(uint16_t field_num, const uint8_t* record_buffer, bool& is_blank,
                             uint8_t* field_buffer) {
  ReadFieldValue(GetFieldDefinition(field_num), record_buffer, is_blank, field_buffer);
}

void TZODAVECursor::PutField(uint16_t field_num, uint8_t* record_buffer, const uint8_t* field_buffer,
                             bool write_to_expressions, bool blob_empty) {
  WriteFieldValue(GetFieldDefinition(field_num), record_buffer, field_buffer, write_to_expressions, blob_empty);
}

void TZODAVECursor::GetPhysicalField(uint16_t field_num, const uint8_t* record_buffer, bool& is_blank,
                                     uint8_t* field_buffer) {
  ReadFieldValue(GetPhysicalFieldDefinition(field_num), record_buffer, is_blank, field_buffer);
}

void TZODAVECursor::PutPhysicalField(uint16_t field_num, uint8_t* record_buffer, const uint8_t* field_buffer,
                                     bool blob_empty) {
  WriteFieldValue(GetPhysicalFieldDefinition(field_num), record_buffer, field_buffer,
                  /*write_to_expressions=*/false, blob_empty);
}

// ----- Logical field look-ups -----

[[gnu::cold, gnu::noinline]] void TZODAVECursor::RaiseFieldOutOfRange(uint16_t field) const {
  RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::to_string(field)});
}

TZODAVEFieldDefinition& TZODAVECursor::GetFieldDefinitionByNumber(uint16_t field_num) {
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    TZODAVEFieldDefinition& definition = *field_definitions_[pos - 1u];
    if (definition.FieldNum == field_num) {
      definition.FieldPos = pos;
      return definition;
    }
  }
  RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::to_string(field_num)});
}

TZODAVEFieldDefinition& TZODAVECursor::GetFieldDefinitionByName(std::string_view name_of_field) {
  const uint16_t pos = LogicalFieldPos(name_of_field);
  if (pos == 0) RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::string(name_of_field)});
  return GetFieldDefinitionByPos(pos);
}

bool TZODAVECursor::FieldExists(std::string_view name_of_field) const { return LogicalFieldPos(name_of_field) != 0; }

uint16_t TZODAVECursor::LogicalFieldPos(std::string_view name_of_field) const {
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    if (CompareNames(field_definitions_[pos - 1u]->FieldName, name_of_field) == 0) return pos;
  }
  return 0;
}

void TZODAVECursor::UpdateFieldDefinitionByPos(uint16_t field_index, const TZODAVEFieldDefinition& buffer) {
  GetFieldDefinitionByPos(field_index) = buffer;
}

// ----- Physical field look-ups (the table's definitions) -----

TZODAVEFieldDefinition& TZODAVECursor::GetPhysicalFieldDefinitionByNumber(uint16_t field_num) {
  TZODAVEFieldDefinition* definition = table_manager_->GetFieldDefinitionByNumber(field_num);
  if (definition == nullptr) RaiseFieldOutOfRange(field_num);
  return *definition;
}

TZODAVEFieldDefinition& TZODAVECursor::GetPhysicalFieldDefinitionByName(std::string_view name_of_field) {
  const uint16_t pos = GetPhysicalFieldNumber(name_of_field);
  if (pos == 0) RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::string(name_of_field)});
  return GetPhysicalFieldDefinitionByPos(pos);
}

uint16_t TZODAVECursor::GetPhysicalFieldNumber(std::string_view name_of_field) {
  // Names compare as everywhere in the engine (CompareNames); the hidden fields answer their positions.
  TZODAVETableManager& table = *table_manager_;
  for (const uint16_t hidden : {kRecordIDFieldPos, kRecordHashFieldPos}) {
    if (CompareNames(table.GetFieldDefinitionByPos(hidden)->FieldName, name_of_field) == 0) return hidden;
  }
  for (uint16_t pos = 1; pos <= table.FieldCount(); ++pos) {
    if (CompareNames(table.GetFieldDefinitionByPos(pos)->FieldName, name_of_field) == 0) return pos;
  }
  return 0;
}

void TZODAVECursor::UpdatePhysicalFieldDefinitionByPos(uint16_t field_index, const TZODAVEFieldDefinition& buffer) {
  if (field_index < 1 || field_index > table_manager_->FieldCount()) {
    RaiseCursorError(ZODAVE_OUTOFRANGE, {.field_name = std::to_string(field_index)});
  }
  table_manager_->UpdateFieldDefinitionByPos(field_index, buffer);
}

TZODAVEFieldDefinition* TZODAVECursor::GetPhysicalFieldDefinitionForFieldName(std::string_view name_of_field) {
  const TZODAVEFieldDefinition& logical = GetFieldDefinitionByName(name_of_field);
  if (logical.OriginFieldNum == 0) return nullptr;
  return &GetPhysicalFieldDefinition(logical.OriginFieldNum);
}

// ----- Computed fields -----

void TZODAVECursor::CalculateExpressionFieldValues(uint8_t* record_buffer) {
  const TZODAVEEvaluateFieldEvent field_values{[this](const uint8_t* record, TZODAVEExprToken& field_token) {
    // The evaluator reaches the cursor's services (TEXTSEARCH, TEXTOCCURS) through the token's data source.
    if (field_token.DataSource() == nullptr) field_token.SetDataSource(&EvaluatorServices());
    EvaluateFieldValue(record, field_token);
  }};
  std::vector<uint8_t> result;
  for (const std::unique_ptr<TZODAVEFieldDefinition>& definition : field_definitions_) {
    TZODAVEExprToken* tree = definition->ExpressionTokens;
    if (!definition->ExpressionField || tree == nullptr) continue;
    EvaluateExprTree(tree, record_buffer, locale_id_, field_values);
    if (tree->IsNull() || tree->Value() == nullptr) {
      WriteFieldValue(*definition, record_buffer, nullptr, /*write_to_expressions=*/true, /*blob_empty=*/false);
      continue;
    }
    // The field takes DataSize bytes; a shorter result buffer is read no further than it reaches.
    result.assign(static_cast<std::size_t>(std::max(definition->DataSize, kBlobReferenceBytes)), 0);
    std::memcpy(result.data(), tree->Value(),
                std::min(result.size(), static_cast<std::size_t>(std::max(tree->ValueBufferSize(), 0))));
    WriteFieldValue(*definition, record_buffer, result.data(), /*write_to_expressions=*/true, /*blob_empty=*/false);
  }
}

void TZODAVECursor::EvaluateFieldValue(const uint8_t* record_buffer, TZODAVEExprToken& field_token) {
  if (calculating_fields_) return;
  const FlagScope calculating(calculating_fields_);
  const TZODAVEFieldDefinition& definition = GetPhysicalFieldDefinition(field_token.FieldNumber());
  bool is_blank = false;
  if (definition.DataType == kDataTypeBlob) {
    ReadFieldValue(definition, record_buffer, is_blank, nullptr);
    // The whole value (open or stored); a memo is its text with a terminating zero, so a null memo is the empty
    // text; any other null BLOB has no bytes.
    const std::vector<uint8_t> value = is_blank ? std::vector<uint8_t>{} : ReadBlobValue(definition, record_buffer);
    const bool is_memo = definition.SubType == kSubTypeMemo;
    field_token.SetDataSize(static_cast<int32_t>(value.size()) + (is_memo ? 1 : 0));
    if (!value.empty()) std::memcpy(field_token.Value(), value.data(), value.size());
    if (is_memo) field_token.Value()[value.size()] = 0;
  } else {
    // Straight into the token's buffer (filter scans call this for every record): a string needs room for its
    // terminator and is then sized to its text.
    const bool is_string = definition.DataType == kDataTypeString;
    const int32_t room = definition.DataSize + (is_string ? 1 : 0);
    if (field_token.ValueBufferSize() < room) field_token.SetDataSize(room);
    ReadFieldValue(definition, record_buffer, is_blank, room > 0 ? field_token.Value() : nullptr);
    if (is_string) {
      const std::size_t length =
          FieldBufferText(field_token.Value(), static_cast<std::size_t>(definition.DataSize)).size();
      field_token.SetDataSize(static_cast<int32_t>(length) + 1);
      field_token.Value()[length] = 0;
    }
  }
  field_token.SetIsNull(is_blank);
}

}  // namespace orvelle::db
