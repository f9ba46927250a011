// The keys of a table's indexes: building the key of a record, comparing two keys in index order (whole or by a
// leading length), and completing a leading part of a key to the lowest or highest key that starts with it. The
// cursor keeps the state of its active index and hands it to these routines as a TZODAVEIndexKeyLayout.
//
// Key of an ordinary index (positions 0 .. 30), field by field in key order:
//
//   per key field   1 byte       null indicator: 1 the field has a value, 0 it is null
//                   key size     EncodeFieldKey of the value (GetFieldKeySize bytes: 8 for BCD, else DataSize);
//                                a null field encodes the zero-filled bytes the record holds, so all nulls are equal
//   not unique      4 bytes      the record's RecordID (record bytes 5 .. 8) as EncodeIntegerKey: equal field
//                                values sort by RecordID, ascending whatever the fields' directions
//
// Key of the full-text slot (position 31), 68 bytes: byte 0 = 1, bytes 1 .. 2 the field number big-endian, bytes
// 3 .. 63 the word (upper-cased, zero-padded), bytes 64 .. 67 the RecordID as EncodeIntegerKey.
//
// Order: a field's bytes compare as unsigned bytes, except a string field under a table locale other than 0: its
// null indicator compares alone, then its text by CompareLocaleStrings (case-sensitive; a case-insensitive index
// already holds upper-cased bytes). A descending field inverts its result. Null sorts before every value in an
// ascending field and after every value in a descending one.
//
// Lowest and highest byte of a field, which the completion routines write:
//
//   field               lowest            highest
//   ascending string    char map entry 0  char map entry 255
//   ascending other     0x00              0xFF
//   descending string   char map entry 255 char map entry 0
//   descending other    0xFF              0x00
//
// Every locale's char map has entry 0 = 0x00 and entry 255 = 0xFF (locales/locale.h). So a completed minimum ends a
// text at its prefix, and a completed maximum continues it with 0xFF bytes: above every UTF-8 byte under locale 0,
// and read as U+FFFD by a collation, which sorts after every character except the non-character U+FFFF. A text
// holding U+FFFF right after the prefix therefore sorts above the prefix's completed maximum under a table locale.
//
// Thread safety: pure functions over the caller's buffers. Nothing here raises, except that BuildIndexKey passes
// on EncodeFieldKey's errors for a malformed BCD value.
#pragma once

#include <cstdint>
#include <span>

#include "db/engine/locales/locale.h"
#include "db/engine/tables/index_page.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

inline constexpr uint16_t kRecordIDSuffixSize = 4;  // The RecordID that ends the key of an index not unique.

// What the key routines read of the active index. Borrowed views: the definitions and flags belong to the cursor
// and must outlive every call that is given the layout.
struct TZODAVEIndexKeyLayout {
  uint8_t index_pos = static_cast<uint8_t>(kPhysicalOrderPos);  // 0 primary, 1 .. 30 secondary, 31 full text, 255 physical order.
  uint16_t key_size = 0;                  // Bytes of a whole key.
  std::span<const TZODAVEFieldDefinition* const> key_fields{};  // The key fields' definitions, in key order.
  std::span<const bool> descending_fields{};  // Per key field: it sorts descending (at least key_fields' size).
  bool unique = false;                        // No RecordID suffix.
  bool case_insensitive = false;              // String key bytes are upper-cased.
  uint32_t locale = 0;                        // The table's locale identifier.
  const TZODAVELocaleCharMap* char_map = nullptr;  // The table locale's char map; null stands for the identity.
};

// Bytes of the first `field_count` key fields (each its key size + 1): the compare length of a partial key.
uint16_t KeyLengthOfFields(const TZODAVEIndexKeyLayout& layout, int field_count);

// Writes the key of the record at `record` to key[0 .. key_size): zeroed first, then per key field its null
// indicator and key bytes, then the RecordID suffix when the index is not unique. The hidden fields RecordID and
// RecordHash are read from the record header and always have a value.
// REQUIRES: record holds the record layout of the key fields' table; key holds key_size bytes.
void BuildIndexKey(const TZODAVEIndexKeyLayout& layout, const uint8_t* record, uint8_t* key);

// -1, 0 or 1 as key a sorts before, equal to or after key b in index order over the first `compare_length`
// bytes. The full-text slot compares its whole layout whatever the length. Fields are walked while bytes remain;
// a length ending inside a string compares only that many of its bytes, one byte past a field start only its null
// indicator; the bytes after the last field (the RecordID suffix) compare ascending.
// REQUIRES: both keys hold compare_length bytes (68 for the full-text slot).
int CompareIndexKeys(const TZODAVEIndexKeyLayout& layout, const uint8_t* a, const uint8_t* b,
                     uint16_t compare_length);

// True when CompareIndexKeys of the layout's keys is the order of their bytes as unsigned bytes at every length
// (the sign of memcmp): no field sorts descending, no string field compares by a table locale, and it is not the
// full-text slot.
bool KeysCompareAsBytes(const TZODAVEIndexKeyLayout& layout);
// KeysCompareAsBytes' rule for one key field of a secondary or primary index: it sorts ascending and is no string
// field compared by a table locale (`field` is read only when `locale` is not 0).
bool KeyFieldComparesAsBytes(const TZODAVEFieldDefinition* field, bool descending, uint32_t locale);

// Every byte of the key from position `from` to key_size becomes its field's lowest (highest) value, the null
// indicators of later fields included; bytes after the last field become 0x00 (0xFF). The result is the lowest
// (highest) key of the index that shares the key's first `from` bytes. Full-text slot: when from + 2 <= 64, the
// word bytes from from + 2 (from 3 when `from` is 0) to 63 become the lowest (highest) character; bytes 64 up to
// key_size become 0x00 (0xFF).
// REQUIRES: key holds key_size bytes.
void FillMinimumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, uint16_t from);
void FillMaximumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key, uint16_t from);

// The lowest (highest) key of the index: each ascending field null (has a value, 1) with its lowest (highest)
// bytes, each descending field with a value (null) and its lowest (highest) bytes; the suffix 0x00 (0xFF).
// Full-text slot: bytes 0 .. 2 and 64 .. 67 are 0x00 (0xFF), the word the lowest (highest) character.
// REQUIRES: key holds key_size bytes.
void SetMinimumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key);
void SetMaximumIndexKey(const TZODAVEIndexKeyLayout& layout, uint8_t* key);

}  // namespace orvelle::db
