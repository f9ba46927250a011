/*
 * Turns field and index definition values into engine records and reads index records back into
 * values, with no dataset or cursor involved. Key names and numbers are translated through
 * callbacks, which are asked only after the two hidden key fields have been ruled out. Order
 * matters to the caller: fields need their numbers before index records are built if the callback
 * reads those numbers, and ArrangePrimaryIndexFirst must run before FillIndexSlots, which trusts
 * both the position of the primary record and the size of the list.
 */
#include "db/components/table/table_definition_records.h"

#include <algorithm>

#include "db/components/engine/type_mappings.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using data::TFieldType;

// Limits in bytes, not characters: a name of 40 two-byte characters takes 80 bytes and keeps its
// first 30 characters.
constexpr std::size_t kNameBytes = 60;
constexpr std::size_t kTextBytes = 100;

// For a type not listed here Size does not reach Length; BuildFieldDefinition gives GUID and BCD
// fields their own rules.
bool TakesLength(TFieldType type) {
  return type == data::ftString || type == data::ftBytes || type == data::ftVarBytes || type == data::ftFixedChar ||
         type == data::ftWideString;
}

std::string_view Trimmed(std::string_view text) {
  // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be negative
  // there, count as blank and be trimmed off a name.
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The names of a ";"-separated list, trimmed, empty ones skipped.
std::vector<std::string_view> SplitNames(std::string_view list) {
  // The views point into the caller's text, which must outlive them. "A; ;B" gives A and B.
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t end = list.find(';');
    // Without a further ";" `end` is npos and substr takes the whole rest, so the last name needs
    // no separator after it.
    const std::string_view name = Trimmed(list.substr(0, end));
    if (!name.empty()) names.push_back(name);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return names;
}

uint16_t KeyFieldNumber(std::string_view name, const TFieldNumberOf& number_of) {
  // Hidden names win over the callback, so a declared field of the same name cannot be reached as
  // a key through it.
  if (rtl::SameText(name, kRecordIDName)) return kRecordIDFieldNo;
  if (rtl::SameText(name, kRecordHashName)) return kRecordHashFieldNo;
  return number_of(name);
}

std::optional<std::string> KeyFieldName(uint16_t number, const TFieldNameOf& name_of) {
  if (number == kRecordIDFieldNo) return std::string(kRecordIDName);
  if (number == kRecordHashFieldNo) return std::string(kRecordHashName);
  return name_of(number);
}

void AppendName(std::string& list, const std::string& name) {
  if (!list.empty()) list += ';';
  list += name;
}

}  // namespace

TZODAVEFieldDefinition BuildFieldDefinition(const TFieldDefValues& values) {
  TZODAVEFieldDefinition record;
  record.FieldNum = static_cast<uint16_t>(values.FieldNo);
  record.FieldName = rtl::CutAtCharBoundary(values.Name, kNameBytes);
  const auto type_index = static_cast<std::size_t>(values.DataType);
  // A type beyond the mapping table leaves DataType and SubType at the record's defaults instead
  // of reading past the array.
  if (type_index < FieldTypeToDataType.size()) {
    record.DataType = FieldTypeToDataType[type_index];
    record.SubType = static_cast<uint8_t>(FieldTypeToSubType[type_index]);
  }
  if (TakesLength(values.DataType)) record.Length = static_cast<uint16_t>(values.Size);
  // Size is ignored for a GUID: its braced text has 32 hex digits, 4 hyphens and 2 braces, 38
  // characters.
  if (values.DataType == data::ftGuid) record.Length = 38;
  if (values.DataType == data::ftBCD) record.Decimals = static_cast<uint8_t>(values.Size);
  record.Required = values.Required;
  record.Default = rtl::CutAtCharBoundary(values.DefaultValue, kTextBytes);
  record.Minimum = rtl::CutAtCharBoundary(values.MinValue, kTextBytes);
  record.Maximum = rtl::CutAtCharBoundary(values.MaxValue, kTextBytes);
  record.Description = rtl::CutAtCharBoundary(values.Description, kTextBytes);
  record.CharCase = values.CharCase;
  record.Compression = values.Compression;
  return record;
}

TZODAVEIndexDefinition BuildIndexDefinition(std::string_view name, std::string_view fields,
                                            data::TIndexOptions options, std::string_view desc_fields,
                                            uint8_t compression, bool no_key_statistics,
                                            const TFieldNumberOf& number_of) {
  TZODAVEIndexDefinition record;
  record.IndexName = rtl::CutAtCharBoundary(name, kNameBytes);
  record.KeyDescending = options.Contains(data::ixDescending);
  record.KeyCaseInsensitive = options.Contains(data::ixCaseInsensitive);
  record.KeyUnique = options.Contains(data::ixUnique);
  for (const std::string_view key_name : SplitNames(fields)) {
    // Checked before the write, so the position stays inside KeyFields; names past the limit are
    // neither stored nor looked up.
    if (record.KeyFieldCount >= kMaxKeyFields) break;
    record.KeyFields[record.KeyFieldCount] = KeyFieldNumber(key_name, number_of);
    ++record.KeyFieldCount;
  }
  for (const std::string_view desc_name : SplitNames(desc_fields)) {
    const uint16_t number = KeyFieldNumber(desc_name, number_of);
    // All positions are compared because a field may occur twice: keys numbered 1, 2, 1 with
    // descending field 1 mark positions 0 and 2. A descending name outside the key marks nothing.
    for (int position = 0; position < record.KeyFieldCount; ++position) {
      if (record.KeyFields[position] == number) record.KeyDescendingFields[position] = true;
    }
  }
  record.KeyCompressionType = compression;
  record.NoKeyStatistics = no_key_statistics;
  return record;
}

TIndexDefValues DecodeIndexDefinition(const TZODAVEIndexDefinition& definition, int slot,
                                      const TFieldNameOf& name_of) {
  TIndexDefValues values;
  values.Name = definition.IndexName;
  // The record does not store the primary option; the slot is its one source.
  if (slot == kPrimaryIndexPos) values.Options.Include(data::ixPrimary);
  values.Options.Set(data::ixDescending, definition.KeyDescending);
  values.Options.Set(data::ixCaseInsensitive, definition.KeyCaseInsensitive);
  values.Options.Set(data::ixUnique, definition.KeyUnique);
  const int count = std::min<int>(definition.KeyFieldCount, kMaxKeyFields);
  for (int position = 0; position < count; ++position) {
    const std::optional<std::string> key_name = KeyFieldName(definition.KeyFields[position], name_of);
    // An unknown number drops out of both lists, so DescFields never names a field that Fields
    // lacks.
    if (!key_name) continue;
    AppendName(values.Fields, *key_name);
    if (definition.KeyDescendingFields[position]) AppendName(values.DescFields, *key_name);
  }
  values.Compression = definition.KeyCompressionType;
  values.NoKeyStatistics = definition.NoKeyStatistics;
  return values;
}

void CheckFieldDefCount(int count, std::string_view table_name) {
  if (count > kMaxTableFieldDefs) data::DatabaseErrorFmt(kTooManyFieldDefsText, {table_name});
}

void ArrangePrimaryIndexFirst(std::vector<TIndexDefValues>& defs, std::string_view table_name) {
  const auto is_primary = [](const TIndexDefValues& def) { return def.Options.Contains(data::ixPrimary); };
  const auto primaries = std::count_if(defs.begin(), defs.end(), is_primary);
  if (primaries > 1) data::DatabaseError(kOnlyOnePrimaryIndexText);
  // Stable, so S1, P, S2 becomes P, S1, S2 and the secondary indexes keep their declared order.
  if (primaries == 1) std::stable_partition(defs.begin(), defs.end(), is_primary);
  const int limit = primaries == 1 ? kMaxIndexDefsWithPrimary : kMaxIndexDefsWithoutPrimary;
  if (static_cast<int>(defs.size()) > limit) data::DatabaseErrorFmt(kTooManyIndexDefsText, {table_name});
}

uint8_t FillIndexSlots(const std::vector<TZODAVEIndexDefinition>& records, bool has_primary,
                       const TZODAVEIndexDefinition& text_index, TZODAVEIndexDefinitions& slots) {
  // Clears whatever the caller's array held; without a primary index, slot 0 must stay in this
  // state.
  slots.fill(TZODAVEIndexDefinition{});
  const std::size_t first = has_primary ? 0 : 1;
  // Three records fill slots 0 to 2 with a primary index and return 2; without one they fill slots
  // 1 to 3 and return 3.
  for (std::size_t i = 0; i < records.size(); ++i) slots[first + i] = records[i];
  slots[kTextIndexPos] = text_index;
  const std::size_t count = records.size();
  // The zero case is split off because count is unsigned and 0 - 1 would wrap.
  return static_cast<uint8_t>(has_primary ? (count == 0 ? 0 : count - 1) : count);
}

void NumberFieldsForCreate(std::vector<TFieldDefValues>& defs) {
  for (std::size_t i = 0; i < defs.size(); ++i) defs[i].FieldNo = static_cast<int32_t>(i + 1);
}

void NumberFieldsForAlter(std::vector<TFieldDefValues>& defs) {
  int32_t highest = 0;
  // The highest number is found over the whole list first, so a new number cannot collide with one
  // given further down: 0, 5, 0 becomes 6, 5, 7.
  for (const TFieldDefValues& def : defs) highest = std::max(highest, def.FieldNo);
  for (TFieldDefValues& def : defs) {
    if (def.FieldNo == 0) def.FieldNo = ++highest;
  }
}

}  // namespace orvelle::db
