/*
 * Validates a table's field and index definitions and rewrites them into the form in which they
 * are kept, raising through the engine manager at the first violation. CheckTableDefinition tests
 * the table-wide parameters and then runs CheckFieldDefinitions before CheckIndexDefinitions,
 * because key sizes are computed from fields whose lengths and data sizes are already settled. The
 * definition records are the only shared state: each step reads what earlier steps wrote into
 * them, so a raised error leaves them partly normalised. GetMaxPageSize stands apart: it raises
 * nothing here and estimates key sizes from definitions that need not have been checked yet.
 */
#include "db/engine/cursor/table_definition_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/index_page.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::db {
namespace {

// Offset of the first stored field; the bytes before it belong to the record itself.
constexpr int64_t kRecordHeaderSize = 25;
// The largest value the 16-bit Offset of a field can hold.
constexpr int64_t kMaxRecordOffset = 65535;
constexpr int32_t kMaxStringLength = 512;
constexpr int32_t kMaxWideStringLength = 256;
constexpr int64_t kNonUniqueSuffix = 4;
constexpr int64_t kRecordIDKeyBytes = 5;
constexpr int64_t kRecordHashKeyBytes = 17;
constexpr uint8_t kMaxCompression = 9;

// Callers rely on this not returning: they go on to use values that the raised condition has just
// ruled out, with no else branch.
[[noreturn]] void RaiseFieldError(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, uint16_t code,
                                  std::string_view field_name = {}) {
  engine.TZODAVEEngineManager::RaiseError(code, {.database_name = names.database_name,
                           .table_name = names.table_name,
                           .field_name = std::string(field_name)});
}

// Reports index_table_name, where RaiseFieldError reports table_name, so the two kinds of error
// can name the table differently.
[[noreturn]] void RaiseIndexError(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, uint16_t code,
                                  std::string_view index_name, std::string_view field_name = {}) {
  engine.TZODAVEEngineManager::RaiseError(code, {.database_name = names.database_name,
                           .table_name = names.index_table_name,
                           .field_name = std::string(field_name),
                           .index_name = std::string(index_name)});
}

// A field or index name as it is kept: trimmed, and cut to 60 bytes when it is valid UTF-8 (an invalid name is
// refused by the caller and kept trimmed only).
std::string NormalName(std::string_view name) {
  // The validity test comes before the cut because cutting at a character boundary only makes
  // sense on well-formed UTF-8.
  std::string trimmed = rtl::Trim(name);
  if (!rtl::IsValidUtf8(trimmed)) return trimmed;
  return rtl::CutAtCharBoundary(trimmed, kFieldNameWidth);
}

bool IsAcceptableName(const std::string& name) {
  // The empty test must stay first: front() on an empty string is undefined. Only the first byte
  // is tested as an identifier start; later bytes just have to be valid UTF-8.
  return !name.empty() && rtl::IsValidUtf8(name) && IsIdentStartChar(name.front());
}

bool IsStringLike(uint8_t data_type) {
  return data_type == kDataTypeString || data_type == kDataTypeBytes || data_type == kDataTypeVarBytes;
}

void CutText(std::string& text) {
  // Unlike NormalName this doesn't trim, so leading and trailing blanks of a text are kept.
  if (text.size() > kFieldTextWidth) text = rtl::CutAtCharBoundary(text, kFieldTextWidth);
}

// Returns a pointer into the caller's records, or null when no definition has the number; callers
// test for null before using it.
const TZODAVEFieldDefinition* FindField(TFieldDefinitions fields, uint16_t field_num) {
  const auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const TZODAVEFieldDefinition& f) { return f.FieldNum == field_num; });
  return it == fields.end() ? nullptr : &*it;
}

// The number of key fields before the first 0 of the list.
int32_t KeyFieldsBeforeEnd(const TZODAVEIndexDefinition& index) {
  // A list of 3, 7, 0 gives 2, one that starts with 0 gives 0, and a completely filled list gives
  // the array's size since find then returns end().
  const auto end = std::find(index.KeyFields.begin(), index.KeyFields.end(), uint16_t{0});
  return static_cast<int32_t>(end - index.KeyFields.begin());
}

// Raises 10023 naming field "0" when a non-zero entry follows the first 0 of the list.
void CheckNoGap(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names,
                const TZODAVEIndexDefinition& index, std::string_view index_name) {
  // With 3, 0, 7 the count is 1 and the search over the rest meets the 7, so it raises. A
  // completely filled list leaves nothing to search and passes.
  const int32_t count = KeyFieldsBeforeEnd(index);
  const bool gap = std::any_of(index.KeyFields.begin() + count, index.KeyFields.end(),
                               [](uint16_t field_num) { return field_num != 0; });
  if (gap) RaiseIndexError(engine, names, ZODAVE_INVALIDIDXDESC, index_name, "0");
}

// Brings slot 0 into its kept form. The name and uniqueness are forced in every case, while the
// rest is replaced only if the caller listed no key fields, giving a key on the RecordID alone. A
// second call changes nothing more, so GetMaxPageSize and CheckIndexDefinitions can both run it on
// the same records.
void MakeAutomaticPrimary(TZODAVEIndexDefinition& primary) {
  primary.IndexName.clear();
  primary.KeyUnique = true;
  if (primary.KeyFields[0] != 0) return;
  primary.KeyDescending = false;
  primary.KeyCaseInsensitive = false;
  primary.KeyFieldCount = 1;
  // Clears entries left behind a leading 0; otherwise a list such as 0, 7 would become RecordID, 7
  // and gain a key field.
  primary.KeyFields.fill(0);
  primary.KeyFields[0] = kRecordIDFieldNum;
  primary.KeySize = static_cast<uint16_t>(kRecordIDKeyBytes);
  primary.KeyDescendingFields.fill(false);
  primary.KeyCompressionType = icNone;
  primary.NoKeyStatistics = false;
}

// Per position: whether another definition's kept name equals this one's under CompareNames. Sorting keeps this
// at n log n comparisons for the largest tables.
std::vector<bool> NamesWithTwins(TFieldDefinitions fields) {
  // Works on copies because it runs before CheckFieldDefinitions has normalised any name in the
  // records.
  std::vector<std::string> kept(fields.size());
  std::vector<std::size_t> order(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    kept[i] = NormalName(fields[i].FieldName);
    order[i] = i;
  }
  // Sorts positions rather than names, so the flags can be set by original position. Equal names
  // end up as neighbours, and comparing each adjacent pair is enough to flag a whole group of
  // three or more.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return CompareNames(kept[a], kept[b]) < 0; });
  std::vector<bool> twins(fields.size(), false);
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (CompareNames(kept[order[k - 1]], kept[order[k]]) == 0) twins[order[k - 1]] = twins[order[k]] = true;
  }
  return twins;
}

void CheckFieldName(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, TZODAVEFieldDefinition& field,
                    bool has_twin) {
  // The kept name is stored before it is judged, so the error below carries the trimmed and cut
  // form. With duplicates, the error comes at the first of them in array order, as both positions
  // are flagged.
  field.FieldName = NormalName(field.FieldName);
  const std::string& name = field.FieldName;
  if (name.empty() || CompareNames(name, "RecordID") == 0 || CompareNames(name, "RecordHash") == 0 ||
      !IsAcceptableName(name) || has_twin) {
    RaiseFieldError(engine, names, ZODAVE_INVALIDFIELDNAME, name);
  }
}

// Checks everything but the name of one field. The order matters: Length and Decimals are settled
// before the data size and decimals are derived from the record.
void CheckFieldShape(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, TFieldDefinitions fields,
                     std::size_t position, bool allow_expression_fields) {
  TZODAVEFieldDefinition& field = fields[position];
  const auto raise_invalid = [&](uint16_t code) { RaiseFieldError(engine, names, code, field.FieldName); };
  // The RecordID and RecordHash numbers are exempt from the uniqueness test; any other number may
  // occur once.
  if (field.FieldNum != kRecordIDFieldNum && field.FieldNum != kRecordHashFieldNum) {
    for (std::size_t other = 0; other < fields.size(); ++other) {
      if (other != position && fields[other].FieldNum == field.FieldNum) raise_invalid(ZODAVE_INVALIDFLDTYPE);
    }
  }
  if (field.DataType == kDataTypeUnknown) raise_invalid(ZODAVE_INVALIDFLDTYPE);
  if (IsStringLike(field.DataType)) {
    const int32_t limit = field.SubType == kSubTypeWideChar ? kMaxWideStringLength : kMaxStringLength;
    if (field.Length < 1 || field.Length > limit) raise_invalid(ZODAVE_INVALIDFLDTYPE);
  } else {
    // Length has meaning only for the string-like types, so a value given for another type is
    // dropped instead of refused.
    field.Length = 0;
  }
  CutText(field.Description);
  // Each text is cut first and validated afterwards, so what is judged is the text that will be
  // kept.
  for (std::string* text : {&field.Default, &field.Minimum, &field.Maximum}) {
    CutText(*text);
    if (!IsValidFieldValueText(*text, field.DataType)) raise_invalid(ZODAVE_INVALIDVCHKSTRUCT);
  }
  // Compression 0 is accepted for every type; 1 to 9 only for a BLOB field.
  if (field.Compression > 0 && (field.DataType != kDataTypeBlob || field.Compression > kMaxCompression)) {
    raise_invalid(ZODAVE_INVALIDFLDTYPE);
  }
  if (field.ExpressionField && !allow_expression_fields) raise_invalid(ZODAVE_INVALIDFLDTYPE);
  if (field.DataType != kDataTypeBcd) field.Decimals = 0;
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
}

// Adds the key bytes of one key field of a primary or secondary index to `key_size`.
void AddKeyField(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, TFieldDefinitions fields,
                 uint16_t field_num, std::string_view index_name, int64_t& key_size) {
  // These two numbers are answered by constants before the lookup, so they need no entry in the
  // field definitions.
  if (field_num == kRecordIDFieldNum) {
    key_size += kRecordIDKeyBytes;
    return;
  }
  if (field_num == kRecordHashFieldNum) {
    key_size += kRecordHashKeyBytes;
    return;
  }
  const TZODAVEFieldDefinition* field = FindField(fields, field_num);
  if (field == nullptr) RaiseIndexError(engine, names, ZODAVE_INVALIDIDXDESC, index_name, std::to_string(field_num));
  if (field->DataType == kDataTypeBlob) RaiseIndexError(engine, names, ZODAVE_SEARCHCOLREQD, index_name, field->FieldName);
  // Each ordinary key field takes one byte on top of its key size: a key size of 20 adds 21.
  key_size += GetFieldKeySize(*field) + 1;
}

// Normalises and checks slot 31. Its name, key size, compression and statistics flag are fixed,
// whatever the caller set. An empty field list passes, with a KeyFieldCount of 0. RecordID and
// RecordHash get no special treatment here: their numbers are looked up like any other.
void CheckTextIndex(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, TFieldDefinitions fields,
                    TZODAVEIndexDefinition& text_index) {
  text_index.IndexName = std::string(kTextIndexName);
  text_index.KeySize = kTextIndexKeySize;
  text_index.KeyCompressionType = icFull;
  text_index.NoKeyStatistics = true;
  CheckNoGap(engine, names, text_index, kTextIndexName);
  const int32_t count = KeyFieldsBeforeEnd(text_index);
  // The slot's count is the fields it lists, whatever the caller gave (repair checks it against them).
  text_index.KeyFieldCount = static_cast<uint8_t>(count);
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t field_num = text_index.KeyFields[static_cast<std::size_t>(k)];
    const TZODAVEFieldDefinition* field = FindField(fields, field_num);
    if (field == nullptr) {
      RaiseIndexError(engine, names, ZODAVE_INVALIDIDXDESC, kTextIndexName, std::to_string(field_num));
    }
    // Of the BLOB fields, only those with the memo subtype can be text-indexed.
    const bool memo = field->DataType == kDataTypeBlob && field->SubType == kSubTypeMemo;
    if (field->DataType != kDataTypeString && !memo) {
      RaiseIndexError(engine, names, ZODAVE_SEARCHCOLREQD, kTextIndexName, field->FieldName);
    }
  }
}

}  // namespace

void CheckTableDefinition(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, uint32_t locale_id,
                          bool encrypted, std::string_view password, int64_t index_page_size,
                          int64_t blob_block_size, TFieldDefinitions fields, int32_t number_of_indexes,
                          TIndexDefinitions indexes, bool allow_expression_fields) {
  if (encrypted) {
    // Trimming is for the test only; the caller's password stays as given. A password of blanks
    // alone counts as missing.
    const std::string trimmed = rtl::Trim(password);
    if (trimmed.empty() || trimmed.size() > kMaxPasswordBytes) RaiseFieldError(engine, names, ZODAVE_INVALIDPASSWORD);
  }
  // Locale 0 skips the test for an installed locale.
  if (locale_id != 0 && !IsLocaleInstalled(locale_id)) RaiseFieldError(engine, names, ZODAVE_CANNOTLOADLDDRV);
  if (fields.empty() || fields.size() > static_cast<std::size_t>(kMaxFieldCount)) {
    RaiseFieldError(engine, names, ZODAVE_FLDLIMIT);
  }
  if (index_page_size < kMinIndexPageSize || index_page_size > kMaxIndexPageSize) {
    RaiseFieldError(engine, names, ZODAVE_INDEXLIMIT);
  }
  // Must be refused here, since CheckIndexDefinitions clamps the count silently instead of
  // raising.
  if (number_of_indexes < 0 || number_of_indexes > kMaxSecondaryIndexes) {
    RaiseFieldError(engine, names, ZODAVE_INDEXLIMIT);
  }
  if (blob_block_size < kMinBlobBlockSize || blob_block_size > kMaxBlobBlockSize) {
    RaiseFieldError(engine, names, ZODAVE_BLOBLIMIT);
  }
  CheckFieldDefinitions(engine, names, true, fields, allow_expression_fields);
  CheckIndexDefinitions(engine, names, index_page_size, fields, number_of_indexes, indexes);
}

void CheckFieldDefinitions(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, bool assign_offsets,
                           TFieldDefinitions fields, bool allow_expression_fields) {
  // Kept in 64 bits so that adding up large fields can't wrap before the limit is tested. Two
  // fields with data sizes 4 and 20 get the offsets 25 and 30, and the next would start at 51.
  int64_t offset = kRecordHeaderSize;
  const std::vector<bool> twins = NamesWithTwins(fields);
  for (std::size_t position = 0; position < fields.size(); ++position) {
    CheckFieldName(engine, names, fields[position], twins[position]);
    CheckFieldShape(engine, names, fields, position, allow_expression_fields);
    TZODAVEFieldDefinition& field = fields[position];
    if (field.ExpressionField) continue;
    // The offset is a 16-bit position: a record that outgrows it is refused here rather than wrapped.
    if (offset > kMaxRecordOffset) RaiseFieldError(engine, names, ZODAVE_RECTOOBIG, field.FieldName);
    if (assign_offsets) field.Offset = static_cast<uint16_t>(offset);
    offset += int64_t{field.DataSize} + 1;
  }
}

void CheckIndexDefinitions(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, int64_t index_page_size,
                           TFieldDefinitions fields, int32_t number_of_indexes, TIndexDefinitions indexes) {
  // Keeps the loops inside the primary and secondary slots even if the count was not checked
  // before the call.
  const int32_t last = std::clamp(number_of_indexes, 0, kMaxSecondaryIndexes);
  MakeAutomaticPrimary(indexes[kPrimaryIndexPos]);
  // All secondary names are settled before any key is looked at, so a bad name in the last index
  // is reported ahead of a bad key in the first.
  for (int32_t pos = 1; pos <= last; ++pos) {
    std::string& name = indexes[static_cast<std::size_t>(pos)].IndexName;
    name = NormalName(name);
    if (!IsAcceptableName(name)) RaiseIndexError(engine, names, ZODAVE_INVALIDINDEXNAME, name);
    for (int32_t other = 1; other <= last; ++other) {
      // The other name is normalised for the comparison because slots after pos still hold the
      // caller's raw text. Slots 0 and 31 take no part.
      if (other != pos && CompareNames(NormalName(indexes[static_cast<std::size_t>(other)].IndexName), name) == 0) {
        RaiseIndexError(engine, names, ZODAVE_INDEXEXISTS, name);
      }
    }
  }
  // Key fields may take at most a third of what a page holds after its header. The RecordID suffix
  // is not counted against this limit, only against kMaxKeySize.
  const int64_t page_limit = (index_page_size - kPageHeaderSize) / 3;
  for (int32_t pos = 0; pos <= last; ++pos) {
    TZODAVEIndexDefinition& index = indexes[static_cast<std::size_t>(pos)];
    // MakeAutomaticPrimary has cleared the name of slot 0, so its errors need a substitute.
    const std::string index_name = pos == kPrimaryIndexPos ? std::string(kPrimaryIndexErrorName) : index.IndexName;
    CheckNoGap(engine, names, index, index_name);
    const int32_t count = KeyFieldsBeforeEnd(index);
    int64_t key_size = 0;
    for (int32_t k = 0; k < count; ++k) {
      AddKeyField(engine, names, fields, index.KeyFields[static_cast<std::size_t>(k)], index_name, key_size);
    }
    // The 4,106 bytes hold the RecordID suffix of a non-unique key too: every key buffer has that size.
    const int64_t suffix = index.KeyUnique ? 0 : kNonUniqueSuffix;
    // Tested before the suffix is added; otherwise a non-unique index without key fields would
    // reach 4 and escape the zero test. A non-unique key on the RecordHash alone enters with 17,
    // is held against kMaxKeySize as 21 and is stored with KeySize 21.
    if (key_size == 0 || key_size + suffix > kMaxKeySize || key_size > page_limit) {
      RaiseIndexError(engine, names, ZODAVE_INVALIDKEY, index_name);
    }
    key_size += suffix;
    index.KeyFieldCount = static_cast<uint8_t>(count);
    // The narrowing loses nothing, because the size including the suffix has just been held to
    // kMaxKeySize.
    index.KeySize = static_cast<uint16_t>(key_size);
  }
  CheckTextIndex(engine, names, fields, indexes[kTextIndexPos]);
}

int32_t GetMaxPageSize(TFieldDefinitions fields, int32_t number_of_indexes, TIndexDefinitions indexes) {
  MakeAutomaticPrimary(indexes[kPrimaryIndexPos]);
  const int32_t last = std::clamp(number_of_indexes, 0, kMaxSecondaryIndexes);
  int64_t largest = 0;
  for (int32_t pos = 0; pos <= last; ++pos) {
    const TZODAVEIndexDefinition& index = indexes[static_cast<std::size_t>(pos)];
    int64_t key_size = 0;
    const int32_t count = KeyFieldsBeforeEnd(index);
    for (int32_t k = 0; k < count; ++k) {
      const uint16_t field_num = index.KeyFields[static_cast<std::size_t>(k)];
      if (field_num == kRecordIDFieldNum) {
        key_size += kRecordIDKeyBytes;
      } else if (field_num == kRecordHashFieldNum) {
        key_size += kRecordHashKeyBytes;
      } else {
        // Searches the span directly since SetFieldDataSize writes to the record, while FindField
        // returns it as const.
        const auto it = std::find_if(fields.begin(), fields.end(),
                                     [&](const TZODAVEFieldDefinition& f) { return f.FieldNum == field_num; });
        // An unknown field number adds nothing to the size; reporting it is left to
        // CheckIndexDefinitions.
        if (it == fields.end()) continue;
        SetFieldDataSize(*it);
        key_size += GetFieldKeySize(*it) + 1;
      }
    }
    if (!index.KeyUnique) key_size += kNonUniqueSuffix;
    largest = std::max(largest, key_size);
  }
  // The suffix counts here: a 256-byte key gives 4096 when unique, but 260 bytes and so 8192 when
  // not. Above 512 the answer is 16384 however large the key is, so the result doesn't promise
  // that the key passes CheckIndexDefinitions.
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

}  // namespace orvelle::db
