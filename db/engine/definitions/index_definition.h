// TZODAVEIndexDefinition: one index of a table, and its 768-byte record in the index file after the header (one
// record per index position 0 .. 31). Packed and unpacked byte by byte, little-endian, whatever the host:
//
//   offset  width  field                 kind
//   0       61     IndexName             text of 60 (record_text.h); empty for the primary index
//   61      2      KeySize               uint16
//   63      1      KeyForeign            boolean
//   64      1      KeyForeignRule        byte
//   65      61     KeyForeignTable       text of 60
//   126     1      KeyDescending         boolean
//   127     1      KeyCaseInsensitive    boolean
//   128     1      KeyUnique             boolean
//   129     1      KeyCompressionType    byte: 0 none, 1 duplicate bytes, 2 trailing bytes, 3 both
//   130     1      KeyFieldCount         byte, 1 .. 128
//   131     128    KeyDescendingFields   128 booleans, one per key position
//   259     256    KeyFields             128 uint16 field numbers in key order, ending at the first 0;
//                                        65535 RecordID, 65534 RecordHash
//   515     1      NoKeyStatistics       boolean
//   516     1      IndexChanged          in memory only: written 0, read back false
//   517     1      RemoveIndex           in memory only: written 0, read back false
//   518     250    (empty)               zero
//
// A boolean is written 1 or 0 and any non-zero byte reads as true.
//
// Index positions of a table: 0 the primary index, 1 .. 30 the secondary indexes, 31 the full-text index. A table
// without a declared primary key has the automatic primary index on RecordID (AutomaticPrimaryIndex); a table
// without full-text index keeps the empty "Sys Text" slot at 31 (EmptyTextIndex).
//
// Thread safety: pure functions and plain values. Nothing here raises.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/field_types.h"

namespace orvelle::db {

inline constexpr uint8_t kIndexNameWidth = 60;
inline constexpr int32_t kMaxKeyFields = 128;
inline constexpr int32_t kMaxKeySize = 4106;           // Bytes of the longest key, suffix included.
inline constexpr int32_t kMaxSecondaryIndexes = 30;
inline constexpr int32_t kPrimaryIndexPos = 0;
inline constexpr int32_t kTextIndexPos = 31;
inline constexpr int32_t kIndexPositions = 32;
inline constexpr std::string_view kTextIndexName = "Sys Text";
inline constexpr uint16_t kTextIndexKeySize = 68;

// Key compression of an index's leaf pages (the KeyCompressionType byte).
inline constexpr uint8_t icNone = 0;
inline constexpr uint8_t icDuplicateByte = 1;
inline constexpr uint8_t icTrailingByte = 2;
inline constexpr uint8_t icFull = 3;

// Bits of TZODAVEIndexDefinition::OverlongTexts: the texts whose stored length byte exceeded 60.
inline constexpr uint8_t kOverlongIndexName = 0x01;
inline constexpr uint8_t kOverlongForeignTable = 0x02;

struct TZODAVEIndexDefinition {
  std::string IndexName{};                      // UTF-8, at most 60 bytes in the record; empty for the primary.
  uint16_t KeySize = 0;                         // Bytes of one key: per key field 1 + its key bytes, +4 when not
                                                // unique.
  bool KeyForeign = false;                      // Carries a foreign-key reference.
  uint8_t KeyForeignRule = 0;                   // Rule code of the foreign key.
  std::string KeyForeignTable{};                // Referenced table, at most 60 bytes in the record.
  bool KeyDescending = false;                   // The whole index sorts descending.
  bool KeyCaseInsensitive = false;              // String key bytes are upper-cased.
  bool KeyUnique = false;                       // Keys are unique.
  uint8_t KeyCompressionType = icNone;          // icNone .. icFull.
  uint8_t KeyFieldCount = 0;                    // Number of key fields, 1 .. 128.
  std::array<bool, kMaxKeyFields> KeyDescendingFields{};  // Per key position: that field sorts descending.
  std::array<uint16_t, kMaxKeyFields> KeyFields{};        // Field numbers in key order, ending at the first 0.
  bool NoKeyStatistics = false;                 // Upper pages carry no lower-key counts.

  // In memory only:
  bool IndexChanged = false;  // A structure alteration changed or moved the index.
  bool RemoveIndex = false;   // The index header repair removes the index.
  uint8_t OverlongTexts = 0;  // Set by unpacking: kOverlong... bits of texts read at their width.

  bool operator==(const TZODAVEIndexDefinition&) const = default;
};

// True when the stored name's length byte exceeded 60: the header check reports such a name as too long.
inline bool IndexNameTooLong(const TZODAVEIndexDefinition& definition) {
  return (definition.OverlongTexts & kOverlongIndexName) != 0;
}

// The automatic primary index: empty name, one key field RecordID, KeySize 5, unique, no compression, key
// statistics kept.
TZODAVEIndexDefinition AutomaticPrimaryIndex();
// The empty full-text slot: name "Sys Text", KeySize 68, compression icFull, no key fields, no key statistics.
TZODAVEIndexDefinition EmptyTextIndex();

// Writes the record at dest, zero-filled first; texts longer than 60 bytes are cut at a character boundary.
void PackIndexDefinition(const TZODAVEIndexDefinition& definition, std::span<uint8_t, kDefinitionRecordSize> dest);
TZODAVEDefinitionRecord PackIndexDefinition(const TZODAVEIndexDefinition& definition);

// Reads a record; IndexChanged and RemoveIndex are false, OverlongTexts tells which texts were read at their width.
// Any bytes are safe to read.
TZODAVEIndexDefinition UnpackIndexDefinition(std::span<const uint8_t, kDefinitionRecordSize> source);

}  // namespace orvelle::db
