// The 768-byte record of a field definition (TZODAVEFieldDefinition, db/lib/expr/engine_params.h): how the data file
// stores a table's columns after its header, and how a definition travels between the engine layers, client and
// server. Packed and unpacked byte by byte, little-endian, whatever the host:
//
//   offset  width  field                 kind                       in the stored form
//   0       2      FieldNum              uint16                     yes
//   2       61     FieldName             text of 60                 yes
//   63      101    Description           text of 100                yes
//   164     1      DataType              byte                       yes
//   165     1      SubType               byte                       yes
//   166     2      Length                uint16                     yes
//   168     1      Decimals              byte                       yes
//   169     2      DataSize              uint16                     yes
//   171     1      DataDecimals          byte                       yes
//   172     2      Offset                uint16                     yes
//   174     1      Required              boolean                    yes
//   175     1      CharCase              byte                       yes
//   176     101    Minimum               text of 100                yes
//   277     101    Maximum               text of 100                yes
//   378     101    Default               text of 100                yes
//   479     1      Compression           byte                       yes
//   480     1      ExpressionField       boolean                    no
//   481     4      ExpressionTokens      always 0 (see below)       no
//   485     1      Hidden                boolean                    yes
//   486     101    FieldOrigin           text of 100                no
//   587     2      OriginFieldNum        uint16                     no
//   589     2      FieldPos              uint16                     no
//   591     101    FieldDatabaseOrigin   text of 100                no
//   692     76     (empty)               zero                       -
//
// A text of n is a length byte and up to n UTF-8 bytes (record_text.h); a boolean is written 1 or 0 and any
// non-zero byte reads as true. The 4-byte slot at 481 once held a pointer: it is written as 0 and never read; the
// expression tree of a computed field travels on its own.
//
// Two forms:
//   kStored  the data file's: the fields marked "no" are written as zero and read back as zero (default, false),
//            whatever the record or the definition holds.
//   kWhole   a definition copy as the engine layers, client and server pass it: every field but the tree slot.
//
// Thread safety: pure functions. Nothing here raises.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

inline constexpr std::size_t kDefinitionRecordSize = 768;
inline constexpr uint8_t kFieldNameWidth = 60;
inline constexpr uint8_t kFieldTextWidth = 100;

using TZODAVEDefinitionRecord = std::array<uint8_t, kDefinitionRecordSize>;

enum class TDefinitionForm { kStored, kWhole };

// Bits of TZODAVEFieldDefinition::OverlongTexts: the texts whose stored length byte exceeded their width.
inline constexpr uint8_t kOverlongFieldName = 0x01;
inline constexpr uint8_t kOverlongDescription = 0x02;
inline constexpr uint8_t kOverlongMinimum = 0x04;
inline constexpr uint8_t kOverlongMaximum = 0x08;
inline constexpr uint8_t kOverlongDefault = 0x10;
inline constexpr uint8_t kOverlongFieldOrigin = 0x20;
inline constexpr uint8_t kOverlongDatabaseOrigin = 0x40;

// True when the stored name's length byte exceeded 60: the header check reports such a name as too long.
inline bool FieldNameTooLong(const TZODAVEFieldDefinition& definition) {
  return (definition.OverlongTexts & kOverlongFieldName) != 0;
}

// Writes the whole record at dest, zero-filled first. Texts longer than their width are cut at a character
// boundary. REQUIRES: 0 <= definition.DataSize <= 65535.
void PackFieldDefinition(const TZODAVEFieldDefinition& definition, std::span<uint8_t, kDefinitionRecordSize> dest,
                         TDefinitionForm form = TDefinitionForm::kStored);
TZODAVEDefinitionRecord PackFieldDefinition(const TZODAVEFieldDefinition& definition,
                                            TDefinitionForm form = TDefinitionForm::kStored);

// Reads a record. ExpressionTokens is null; OverlongTexts tells which texts were read at their width because
// their length byte was larger. Any bytes are safe to read.
TZODAVEFieldDefinition UnpackFieldDefinition(std::span<const uint8_t, kDefinitionRecordSize> source,
                                             TDefinitionForm form = TDefinitionForm::kStored);

}  // namespace orvelle::db
