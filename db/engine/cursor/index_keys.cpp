#include "db/engine/cursor/index_keys.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "db/engine/cursor/record_slots.h"
#include "db/engine/definitions/field_key.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

namespace {

constexpr std::size_t kRecordIDOffset = 5;  // The RecordID's bytes in a record header.
constexpr int kTextWordStart = 3;           // Full-text key: the word's first byte,
constexpr int kTextWordEnd = 64;            // one past its last byte (and the RecordID's first).

bool IsStringField(const TZODAVEFieldDefinition& definition) {
  return definition.DataType == kDataTypeString;
}

int FieldKeyBytes(const TZODAVEFieldDefinition& definition) { return GetFieldKeySize(definition); }

const TZODAVELocaleCharMap& CharMap(const TZODAVEIndexKeyLayout& layout) {
  return layout.char_map != nullptr ? *layout.char_map : IdentityCharMap();
}

uint8_t LowestChar(const TZODAVEIndexKeyLayout& layout) { return CharMap(layout)[0]; }
uint8_t HighestChar(const TZODAVEIndexKeyLayout& layout) { return CharMap(layout)[255]; }

bool Descending(const TZODAVEIndexKeyLayout& layout, std::size_t field) {
  return field < layout.descending_fields.size() && layout.descending_fields[field];
}

// The lowest (or highest) byte value of key field `field` in index order.
uint8_t BoundByte(const TZODAVEIndexKeyLayout& layout, std::size_t field, bool highest) {
  const bool top = highest != Descending(layout, field);
  if (IsStringField(*layout.key_fields[field])) return top ? HighestChar(layout) : LowestChar(layout);
  return top ? 0xFF : 0x00;
}

void Fill(uint8_t* key, int begin, int end, uint8_t value) {
  if (end > begin) std::memset(key + begin, value, static_cast<std::size_t>(end - begin));
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Compares `width` string bytes under the table locale; 0 bytes compare equal.
int CompareStringBytes(const TZODAVEIndexKeyLayout& layout, const uint8_t* a, const uint8_t* b, int width) {
  if (width <= 0) return 0;
  const std::string_view text_a(reinterpret_cast<const char*>(a), static_cast<std::size_t>(width));
  const std::string_view text_b(reinterpret_cast<const char*>(b), static_cast<std::size_t>(width));
  const int result = CompareLocaleStrings(layout.locale, text_a, text_b, static_cast<uint32_t>(width), false);
  // A collator that cannot be created leaves the bytes to decide, so the order stays total.
  if (result == -2) return CompareKeyBytes(a, b, static_cast<uint16_t>(width), false);
  return Sign(result);
}

int CompareTextIndexKeys(const TZODAVEIndexKeyLayout& layout, const uint8_t* a, const uint8_t* b) {
  if (const int r = CompareKeyBytes(a, b, kTextWordStart, false); r != 0) return r;
  if (const int r = CompareStringBytes(layout, a + kTextWordStart, b + kTextWordStart, kTextWordEnd - kTextWordStart);
      r != 0) {
    return r;
  }
  return CompareKeyBytes(a + kTextWordEnd, b + kTextWordEnd, kRecordIDSuffixSize, false);
}

// Fills the full-text slot's key from `from` on with `word_byte` in the word and `other_byte` after it.
void FillTextIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, int from, uint8_t word_byte,
                      uint8_t other_byte) {
  if (from + 2 <= kTextWordEnd) Fill(key, from == 0 ? kTextWordStart : from + 2, kTextWordEnd, word_byte);
  Fill(key, kTextWordEnd, layout.key_size, other_byte);
}

// Sets every byte from `from` on to its field's lowest or highest value; the suffix to `suffix_byte`.
void FillKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, int from, bool highest) {
  const uint8_t suffix_byte = highest ? 0xFF : 0x00;
  if (layout.index_pos == kTextIndexPos) {
    FillTextIndexKey(layout, key, from, highest ? HighestChar(layout) : LowestChar(layout), suffix_byte);
    return;
  }
  int start = 0;
  for (std::size_t i = 0; i < layout.key_fields.size() && start < layout.key_size; ++i) {
    const int end = std::min<int>(start + FieldKeyBytes(*layout.key_fields[i]) + 1, layout.key_size);
    if (end > from) Fill(key, std::max(start, from), end, BoundByte(layout, i, highest));
    start = end;
  }
  Fill(key, std::max(start, from), layout.key_size, suffix_byte);
}

// The lowest or highest key of the whole index.
void SetBoundKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, bool highest) {
  const uint8_t other_byte = highest ? 0xFF : 0x00;
  if (layout.index_pos == kTextIndexPos) {
    Fill(key, 0, std::min<int>(kTextWordStart, layout.key_size), other_byte);
    FillTextIndexKey(layout, key, 0, highest ? HighestChar(layout) : LowestChar(layout), other_byte);
    return;
  }
  int start = 0;
  for (std::size_t i = 0; i < layout.key_fields.size() && start < layout.key_size; ++i) {
    const int end = std::min<int>(start + FieldKeyBytes(*layout.key_fields[i]) + 1, layout.key_size);
    // Ascending: null is the lowest, a value the highest; descending the other way round.
    key[start] = (highest != Descending(layout, i)) ? 1 : 0;
    Fill(key, start + 1, end, BoundByte(layout, i, highest));
    start = end;
  }
  Fill(key, start, layout.key_size, other_byte);
}

// Compares bytes [begin, end) of both keys as unsigned bytes, ascending; 0 for an empty run.
int CompareAscendingRun(const uint8_t* a, const uint8_t* b, int begin, int end) {
  if (end <= begin) return 0;
  const auto count = static_cast<std::size_t>(end - begin);
  if (a == nullptr || b == nullptr) return CompareKeyBytes(a, b, static_cast<uint16_t>(count), false);
  return Sign(std::memcmp(a + begin, b + begin, count));
}

// Writes one key field of the record at key[0 ..]: its null indicator, then its key bytes; returns the bytes the
// field takes in the key (its key size + 1). The 32-bit integer types (RecordIDs, and most keys of result tables)
// are encoded here, without the calls through EncodeFieldKey's dispatch over every type and GetFieldKeySize: the
// same bytes, for keys that are built for every appended record.
int PutKeyField(const TZODAVEIndexKeyLayout& layout, const TZODAVEFieldDefinition& definition, const uint8_t* record,
                uint8_t* key) {
  // The hidden fields stand in the record header without a null indicator; every record has them.
  const bool hidden = IsHiddenField(definition);
  const uint8_t* slot = record + definition.Offset;
  const uint8_t* value = hidden ? slot : slot + 1;
  key[0] = (hidden || *slot != 0) ? 1 : 0;
  switch (definition.DataType) {
    case kDataTypeDate:
    case kDataTypeInteger:
    case kDataTypeTime:
      EncodeIntegerKey(GetLittleEndian<int32_t>(value), key + 1);
      return definition.DataSize + 1;  // GetFieldKeySize: the data size of every type but BCD.
    default:
      EncodeFieldKey(definition, value, key, layout.locale, layout.case_insensitive);
      return FieldKeyBytes(definition) + 1;
  }
}

}  // namespace

uint16_t KeyLengthOfFields(const TZODAVEIndexKeyLayout& layout, int field_count) {
  int length = 0;
  const int count = std::min<int>(field_count, static_cast<int>(layout.key_fields.size()));
  for (int i = 0; i < count; ++i) length += FieldKeyBytes(*layout.key_fields[static_cast<std::size_t>(i)]) + 1;
  return static_cast<uint16_t>(length);
}

void BuildIndexKey(const TZODAVEIndexKeyLayout& layout, const uint8_t* record, uint8_t* key) {
  // The key's bytes cleared first: a key of 8 to 16 bytes (an integer field and the RecordID, the usual) by a word
  // at each end, the two overlapping, rather than by a call.
  const std::size_t key_size = layout.key_size;
  if (key_size >= sizeof(uint64_t) && key_size <= 2 * sizeof(uint64_t)) {
    constexpr uint64_t kZero = 0;
    std::memcpy(key, &kZero, sizeof kZero);
    std::memcpy(key + key_size - sizeof kZero, &kZero, sizeof kZero);
  } else {
    std::memset(key, 0, key_size);
  }
  if (layout.index_pos == kTextIndexPos || layout.index_pos == kPhysicalOrderPos) return;
  int p = 0;
  for (const TZODAVEFieldDefinition* definition : layout.key_fields) {
    assert(p + FieldKeyBytes(*definition) + 1 <= layout.key_size);
    p += PutKeyField(layout, *definition, record, key + p);
  }
  if (!layout.unique) {
    assert(p + kRecordIDSuffixSize <= layout.key_size);
    EncodeIntegerKey(GetLittleEndian<int32_t>(record + kRecordIDOffset), key + p);
  }
}

int CompareIndexKeys(const TZODAVEIndexKeyLayout& layout, const uint8_t* a, const uint8_t* b,
                     uint16_t compare_length) {
  if (layout.index_pos == kTextIndexPos) return CompareTextIndexKeys(layout, a, b);
  const int n = compare_length;
  int p = 0;
  // Neighbouring segments that compare ascending by their bytes (fields without a table locale's text, and the
  // RecordID suffix) are compared together: one byte run gives the answer of comparing them one by one.
  int run = 0;  // The first byte of the segments not compared yet.
  for (std::size_t i = 0; i < layout.key_fields.size() && p < n; ++i) {
    const TZODAVEFieldDefinition& definition = *layout.key_fields[i];
    const bool descending = Descending(layout, i);
    const int key_bytes = FieldKeyBytes(definition);
    const bool by_bytes = layout.locale == 0 || !IsStringField(definition);
    if (by_bytes && !descending) {
      p += std::min(key_bytes + 1, n - p);
      continue;
    }
    if (const int r = CompareAscendingRun(a, b, run, p); r != 0) return r;
    if (by_bytes) {
      const int width = std::min(key_bytes + 1, n - p);
      if (const int r = CompareKeyBytes(a + p, b + p, static_cast<uint16_t>(width), descending); r != 0) return r;
      p += width;
      run = p;
      continue;
    }
    // The null indicator alone, then the text by the locale over the bytes the length leaves of it.
    if (const int r = CompareKeyBytes(a + p, b + p, 1, descending); r != 0) return r;
    const int width = std::min(key_bytes, n - p - 1);
    if (const int r = CompareStringBytes(layout, a + p + 1, b + p + 1, width); r != 0) return descending ? -r : r;
    p += width + 1;
    run = p;
  }
  // The RecordID suffix (and whatever else follows the fields) is always ascending.
  return CompareAscendingRun(a, b, run, n);
}

bool KeysCompareAsBytes(const TZODAVEIndexKeyLayout& layout) {
  if (layout.index_pos == kTextIndexPos) return false;
  for (std::size_t i = 0; i < layout.key_fields.size(); ++i) {
    if (!KeyFieldComparesAsBytes(layout.key_fields[i], Descending(layout, i), layout.locale)) return false;
  }
  return true;
}

bool KeyFieldComparesAsBytes(const TZODAVEFieldDefinition* field, bool descending, uint32_t locale) {
  return !descending && (locale == 0 || !IsStringField(*field));
}

void FillMinimumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, uint16_t from) {
  FillKey(layout, key, from, false);
}

void FillMaximumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, uint16_t from) {
  FillKey(layout, key, from, true);
}

void SetMinimumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key) { SetBoundKey(layout, key, false); }

void SetMaximumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key) { SetBoundKey(layout, key, true); }

}  // namespace orvelle::db
