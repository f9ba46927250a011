// The full-text index's keys and their upkeep: word lists, the key of a word, the word-level operations and the
// record-level walks over the fields the index lists.
//
// Key layout (68 bytes): byte 0 = 1; bytes 1-2 the field number big-endian (while a structure is altered, the
// field's new position); bytes 3-63 the word upper-cased by the table's locale, zero-padded (words keep at most 61
// bytes and the locale's upper-casing keeps byte lengths, so a word never leaves its bytes); bytes 64-67 the
// record's RecordID as an integer key. The entry carries the record's number like every index entry.
//
// Two words are the same key when their upper-cased bytes are equal. The word lists decide sameness by the
// locale's collation instead (which may hold texts of equal length with different bytes equal), so the upkeep
// compares key bytes wherever it matches old words against new ones: what it keeps is exactly what a rebuild
// would write.
#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr int32_t kWordStart = 3;
constexpr int32_t kWordBytes = 61;
constexpr int32_t kRecordIDStart = kWordStart + kWordBytes;

// The value of a string field: false (and no text) when the field is blank.
bool StringFieldText(const TZODAVECursor& cursor, const TZODAVEFieldDefinition& definition,
                     const uint8_t* record_buffer, std::string& text) {
  bool is_blank = false;
  std::vector<uint8_t> value(static_cast<std::size_t>(definition.DataSize) + 1, 0);
  cursor.ReadFieldValue(definition, record_buffer, is_blank, value.data());
  text.clear();
  if (is_blank) return false;
  text = FieldBufferText(value.data(), static_cast<std::size_t>(definition.DataSize));
  return true;
}

bool IsMemoField(const TZODAVEFieldDefinition& definition) {
  return definition.DataType == kDataTypeBlob && definition.SubType == kSubTypeMemo;
}

std::string_view BytesText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The value of a listed field as stored: a string from the record, a memo read through an engine open of its BLOB
// on a copy of the record (freed again in every case). False when blank.
bool StoredFieldText(TZODAVECursor& cursor, const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer,
                     std::string& text) {
  if (definition.DataType == kDataTypeString) return StringFieldText(cursor, definition, record_buffer, text);
  text.clear();
  if (!IsMemoField(definition)) return false;
  // Physical fields go by position unless a structure is altered.
  const uint16_t field = cursor.AlteringStructure() ? definition.FieldNum : definition.FieldPos;
  std::vector<uint8_t> record(record_buffer, record_buffer + cursor.RecordSize());
  const int32_t size =
      cursor.OpenBlob(field, record.data(), kBlobOpenReadWrite, /*use_physical_fields=*/true, /*system_blob=*/true);
  struct FreeAtEnd {
    TZODAVECursor& cursor;
    uint16_t field;
    std::vector<uint8_t>& record;
    ~FreeAtEnd() {
      try {
        cursor.FreeBlob(field, record.data(), /*use_physical_fields=*/true, /*system_blob=*/true);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the error that ends the walk is the one reported.
      }
    }
  } free_at_end{cursor, field, record};
  if (size <= 0) return false;
  text = BytesText(cursor.FindBlobBuffer(cursor.CheckBlobHandle(field, record.data(), true)).Buffer());
  return true;
}

// Calls use(buffer) for each changed open value of the memo field `definition` that a write stores (not a private
// copy): the values the record writes index.
template <typename Use>
void ForEachChangedMemo(const TZODAVECursor& cursor, const TZODAVEFieldDefinition& definition, Use use) {
  if (!IsMemoField(definition)) return;
  cursor.ForEachBlobBuffer([&](const TZODAVEBlobBuffer& buffer) {
    if (!buffer.IsDirty() || buffer.OpenMode() == kBlobOpenPrivateCopy) return;
    const TZODAVEFieldDefinition& opened = buffer.FieldDefinition();
    if ((cursor.ResultSet() ? opened.OriginFieldNum : opened.FieldNum) == definition.FieldNum) use(buffer);
  });
}

// Calls visit(definition, key field number) for each field the full-text index lists, in key order, with the
// full-text index active (the index active before comes back afterwards); stops at the first visit that returns
// false and returns false then.
template <typename Visit>
bool ForEachTextField(TZODAVECursor& cursor, Visit visit) {
  const ActiveIndexScope text_index(cursor, static_cast<uint8_t>(kTextIndexPos));
  const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(kTextIndexPos));
  for (const uint16_t field_num : index.KeyFields) {
    if (field_num == 0) break;
    if (!visit(cursor.GetPhysicalFieldDefinitionByNumber(field_num), cursor.TextKeyFieldNumber(field_num))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ----- Words and keys -----

void TZODAVECursor::BuildTextWordList(std::string_view table_name, std::string_view field_name,
                                      std::string_view word_buffer, TZODAVELocaleStringList& word_list,
                                      bool occurrences, bool partial_words) {
  GetTextIndexParams();
  word_list.SetLocaleID(locale_id_);
  database_manager_.Engine().BuildWordList(table_name, field_name, word_buffer, word_list, text_space_chars_,
                                           text_include_chars_, occurrences, partial_words);
}

void TZODAVECursor::FilteredTextWords(std::string_view field_name, std::string_view text,
                                      TZODAVELocaleStringList& word_list, bool occurrences) {
  if (text.empty()) {
    word_list.Clear();
    word_list.SetLocaleID(locale_id_);
    return;
  }
  std::string filtered;
  const std::string_view to_index = database_manager_.Engine().TextIndexFilter(table_name_, field_name, text, filtered);
  BuildTextWordList(table_name_, field_name, to_index, word_list, occurrences, /*partial_words=*/false);
}

bool TZODAVECursor::IsTextStopWord(std::string_view word) {
  int index = 0;
  return TextStopWords().Find(word, index);
}

bool TZODAVECursor::IsTextIndexField(uint16_t field_num) const {
  if (field_num == 0) return false;
  for (const uint16_t listed : GetIndexDefinition(static_cast<uint8_t>(kTextIndexPos)).KeyFields) {
    if (listed == 0) return false;
    if (listed == field_num) return true;
  }
  return false;
}

uint16_t TZODAVECursor::TextKeyFieldNumber(uint16_t field_num) {
  if (!altering_structure_) return field_num;
  return GetPhysicalFieldDefinitionByNumber(field_num).FieldPos;
}

void TZODAVECursor::BuildTextKey(uint16_t key_field_num, std::string_view word, int32_t record_id,
                                 uint8_t* key) const {
  std::memset(key, 0, static_cast<std::size_t>(kMaxKeySize));
  key[0] = 1;
  key[1] = static_cast<uint8_t>(key_field_num >> 8);
  key[2] = static_cast<uint8_t>(key_field_num & 0xFF);
  std::string upper(rtl::CutAtCharBoundary(word, static_cast<std::size_t>(kWordBytes)));
  UpperCaseLocale(locale_id_, upper);
  std::memcpy(key + kWordStart, upper.data(), std::min(upper.size(), static_cast<std::size_t>(kWordBytes)));
  EncodeIntegerKey(record_id, key + kRecordIDStart);
}

// ----- Word-level upkeep -----

void TZODAVECursor::AddTextWords(uint16_t key_field_num, std::string_view field_name, int32_t record_number,
                                 int32_t record_id, std::string_view text) {
  TZODAVELocaleStringList words;
  FilteredTextWords(field_name, text, words, /*occurrences=*/false);
  TZODAVEKeyBuffer key{};
  for (int i = 0; i < words.Count(); ++i) {
    if (IsTextStopWord(words[i])) continue;
    BuildTextKey(key_field_num, words[i], record_id, key.data());
    InsertKey(key.data(), record_number);
  }
}

void TZODAVECursor::DeleteTextWords(uint16_t key_field_num, std::string_view field_name, int32_t record_id,
                                    std::string_view text) {
  TZODAVELocaleStringList words;
  FilteredTextWords(field_name, text, words, /*occurrences=*/false);
  TZODAVEKeyBuffer key{};
  for (int i = 0; i < words.Count(); ++i) {
    BuildTextKey(key_field_num, words[i], record_id, key.data());
    if (SearchKey(key.data())) DeleteKey(key.data());
  }
}

bool TZODAVECursor::VerifyTextWords(uint16_t key_field_num, std::string_view field_name, int32_t record_number,
                                    int32_t record_id, std::string_view text) {
  TZODAVELocaleStringList words;
  FilteredTextWords(field_name, text, words, /*occurrences=*/false);
  TZODAVEKeyBuffer key{};
  for (int i = 0; i < words.Count(); ++i) {
    if (IsTextStopWord(words[i])) continue;
    BuildTextKey(key_field_num, words[i], record_id, key.data());
    if (!VerifyKeyPath(key.data(), record_number)) return false;
  }
  return true;
}

bool TZODAVECursor::UpdateTextWords(uint16_t key_field_num, std::string_view field_name, std::string_view new_text,
                                    std::string_view old_text, int32_t new_record_id, int32_t old_record_id,
                                    int32_t record_number) {
  TZODAVELocaleStringList new_words;
  TZODAVELocaleStringList old_words;
  FilteredTextWords(field_name, new_text, new_words, /*occurrences=*/false);
  FilteredTextWords(field_name, old_text, old_words, /*occurrences=*/false);
  // Each list as its keys; a key both share stays in the index when the RecordID did not change. A RecordID that
  // changed moves every key: the old ones were written with the old RecordID.
  const auto keys_of = [&](const TZODAVELocaleStringList& words, int32_t record_id) {
    std::set<std::vector<uint8_t>> keys;
    TZODAVEKeyBuffer key{};
    for (int i = 0; i < words.Count(); ++i) {
      if (IsTextStopWord(words[i])) continue;
      BuildTextKey(key_field_num, words[i], record_id, key.data());
      keys.emplace(key.begin(), key.begin() + kTextIndexKeySize);
    }
    return keys;
  };
  std::set<std::vector<uint8_t>> new_keys = keys_of(new_words, new_record_id);
  std::set<std::vector<uint8_t>> old_keys = keys_of(old_words, old_record_id);
  if (new_record_id == old_record_id) {
    for (auto it = new_keys.begin(); it != new_keys.end();) {
      if (old_keys.erase(*it) > 0) {
        it = new_keys.erase(it);
      } else {
        ++it;
      }
    }
  }
  bool changed = false;
  TZODAVEKeyBuffer key{};
  for (const std::vector<uint8_t>& old_key : old_keys) {
    std::copy(old_key.begin(), old_key.end(), key.begin());
    // Only what the index holds: a memo that was never written through a cursor has no keys.
    if (!SearchKey(key.data())) continue;
    DeleteKey(key.data());
    changed = true;
  }
  for (const std::vector<uint8_t>& new_key : new_keys) {
    std::copy(new_key.begin(), new_key.end(), key.begin());
    InsertKey(key.data(), record_number);
    changed = true;
  }
  return changed;
}

// ----- Record-level upkeep -----

void TZODAVECursor::AddRecordTextKeys(const uint8_t* record_buffer) {
  const int32_t record_number = GetRecordNo(record_buffer);
  const int32_t record_id = GetRecordID(record_buffer);
  ForEachTextField(*this, [&](const TZODAVEFieldDefinition& definition, uint16_t key_field_num) {
    std::string text;
    if (definition.DataType == kDataTypeString && StringFieldText(*this, definition, record_buffer, text)) {
      AddTextWords(key_field_num, definition.FieldName, record_number, record_id, text);
    }
    ForEachChangedMemo(*this, definition, [&](const TZODAVEBlobBuffer& memo) {
      AddTextWords(key_field_num, definition.FieldName, record_number, record_id, BytesText(memo.Buffer()));
    });
    return true;
  });
}

bool TZODAVECursor::UpdateRecordTextKeys(const uint8_t* new_record_buffer, const uint8_t* old_record_buffer) {
  const int32_t record_number = GetRecordNo(old_record_buffer);
  const int32_t new_record_id = GetRecordID(new_record_buffer);
  const int32_t old_record_id = GetRecordID(old_record_buffer);
  bool changed = false;
  ForEachTextField(*this, [&](const TZODAVEFieldDefinition& definition, uint16_t key_field_num) {
    std::string new_text;
    std::string old_text;
    if (definition.DataType == kDataTypeString) {
      const bool has_new = StringFieldText(*this, definition, new_record_buffer, new_text);
      const bool has_old = StringFieldText(*this, definition, old_record_buffer, old_text);
      if ((has_new || has_old) && UpdateTextWords(key_field_num, definition.FieldName, new_text, old_text,
                                                  new_record_id, old_record_id, record_number)) {
        changed = true;
      }
    }
    ForEachChangedMemo(*this, definition, [&](const TZODAVEBlobBuffer& memo) {
      if (UpdateTextWords(key_field_num, definition.FieldName, BytesText(memo.Buffer()), BytesText(memo.OldBuffer()),
                          new_record_id, old_record_id, record_number)) {
        changed = true;
      }
    });
    return true;
  });
  return changed;
}

void TZODAVECursor::DeleteRecordTextKeys(const uint8_t* record_buffer) {
  const int32_t record_id = GetRecordID(record_buffer);
  ForEachTextField(*this, [&](const TZODAVEFieldDefinition& definition, uint16_t key_field_num) {
    std::string text;
    if (definition.DataType == kDataTypeString && StringFieldText(*this, definition, record_buffer, text)) {
      DeleteTextWords(key_field_num, definition.FieldName, record_id, text);
    }
    // The values of a deleted record were opened and emptied first: their texts as opened are what goes.
    ForEachChangedMemo(*this, definition, [&](const TZODAVEBlobBuffer& memo) {
      DeleteTextWords(key_field_num, definition.FieldName, record_id, BytesText(memo.OldBuffer()));
    });
    return true;
  });
}

void TZODAVECursor::BuildRecordTextKeys(const uint8_t* record_buffer) {
  const int32_t record_number = GetRecordNo(record_buffer);
  const int32_t record_id = GetRecordID(record_buffer);
  ForEachTextField(*this, [&](const TZODAVEFieldDefinition& definition, uint16_t key_field_num) {
    std::string text;
    if (StoredFieldText(*this, definition, record_buffer, text)) {
      AddTextWords(key_field_num, definition.FieldName, record_number, record_id, text);
    }
    return true;
  });
}

bool TZODAVECursor::VerifyRecordTextKeys(const uint8_t* record_buffer) {
  const int32_t record_number = GetRecordNo(record_buffer);
  const int32_t record_id = GetRecordID(record_buffer);
  return ForEachTextField(*this, [&](const TZODAVEFieldDefinition& definition, uint16_t key_field_num) {
    std::string text;
    return !StoredFieldText(*this, definition, record_buffer, text) ||
           VerifyTextWords(key_field_num, definition.FieldName, record_number, record_id, text);
  });
}

}  // namespace orvelle::db
