// How a table component turns its field and index definitions into the engine's definition records, and the
// engine's index definitions back into index definition values.
//
// The values here are plain copies of a TZODAVEFieldDef / TZODAVEIndexDef (field_defs.h, index_defs.h), so the rules
// can be applied and checked without a dataset:
//
//   field record     FieldNum = FieldNo; FieldName cut to 60 bytes, Description, Default, Minimum, Maximum cut to
//                    100 bytes (UTF-8, at a character boundary); DataType / SubType from the type tables
//                    (type_mappings.h); Length = Size for ftString, ftBytes, ftVarBytes, ftFixedChar, ftWideString,
//                    38 for ftGuid; Decimals = Size for ftBCD; Required, CharCase, Compression; all else zero.
//   index record     IndexName cut to 60 bytes; KeyDescending / KeyCaseInsensitive / KeyUnique from ixDescending /
//                    ixCaseInsensitive / ixUnique (ixPrimary, ixExpression and ixNonMaintained are not stored); the
//                    key field names split at ";" (blanks around a name dropped, empty names skipped), at most 128,
//                    each "RecordID" -> 65535, "RecordHash" -> 65534 (any case), else the field's number; every key
//                    position whose number a descending name resolves to is marked descending; compression and
//                    NoKeyStatistics as given.
//   index slots      the engine takes 32 slots: 0 the primary index, 1 .. 30 the secondary ones, 31 the text index.
//                    With a primary definition (moved first when it was declared later) slots 0 .. n-1 hold the n
//                    definitions and NumberOfIndexes is n - 1; without one slot 0 stays all zero (the engine's
//                    automatic RecordID index) and slots 1 .. n hold them, NumberOfIndexes n.
//
// Limits are checked before any record is built: at most 1,024 field definitions, at most 31 index definitions with
// a primary one and 30 without (the 32nd slot belongs to the text index). Failures raise data::EDatabaseError.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/expr/engine_params.h"
#include "platform/data/field_type.h"

namespace orvelle::db {

// Hidden key fields of an index.
inline constexpr uint16_t kRecordIDFieldNo = 65535;
inline constexpr uint16_t kRecordHashFieldNo = 65534;
inline constexpr std::string_view kRecordIDName = "RecordID";
inline constexpr std::string_view kRecordHashName = "RecordHash";

// The most field definitions a table takes, and index definitions with and without a primary one.
inline constexpr int kMaxTableFieldDefs = 1024;
inline constexpr int kMaxIndexDefsWithPrimary = 31;
inline constexpr int kMaxIndexDefsWithoutPrimary = 30;

// Our texts for definition lists the engine's arrays cannot take.
inline constexpr std::string_view kTooManyFieldDefsText = "Too many field definitions for table '%s'";
inline constexpr std::string_view kTooManyIndexDefsText = "Too many index definitions for table '%s'";
inline constexpr std::string_view kOnlyOnePrimaryIndexText = "Only one primary index allowed per table";

// The values of one field definition (TZODAVEFieldDef).
struct TFieldDefValues {
  int32_t FieldNo = 0;
  std::string Name{};
  data::TFieldType DataType = data::ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  std::string DefaultValue{};
  std::string MinValue{};
  std::string MaxValue{};
  std::string Description{};
  uint8_t CharCase = 0;     // TFieldCharCase ordinal: 0 no change, 1 lower, 2 upper.
  uint8_t Compression = 0;  // The engine's compression level.
  bool operator==(const TFieldDefValues&) const = default;
};

// The values of one index definition (TZODAVEIndexDef).
struct TIndexDefValues {
  std::string Name{};
  std::string Fields{};
  std::string DescFields{};
  data::TIndexOptions Options{};
  uint8_t Compression = icNone;  // TIndexCompression ordinal: icNone .. icFull.
  bool NoKeyStatistics = false;
  bool operator==(const TIndexDefValues&) const = default;
};

// The engine field number of a key field name; raises for a name the definitions do not know.
using TFieldNumberOf = std::function<uint16_t(std::string_view name)>;
// The name of field definition n (1-based), or nothing when there is none.
using TFieldNameOf = std::function<std::optional<std::string>(uint16_t field_no)>;

// The field record of one definition (see the top).
TZODAVEFieldDefinition BuildFieldDefinition(const TFieldDefValues& values);

// The index record (see the top). Hidden key names are recognised before `number_of` is asked.
TZODAVEIndexDefinition BuildIndexDefinition(std::string_view name, std::string_view fields,
                                            data::TIndexOptions options, std::string_view desc_fields,
                                            uint8_t compression, bool no_key_statistics,
                                            const TFieldNumberOf& number_of);

// The values of the index in `slot` (0: primary). Key numbers `name_of` does not know are left out; at most 128
// key positions are read whatever KeyFieldCount says.
TIndexDefValues DecodeIndexDefinition(const TZODAVEIndexDefinition& definition, int slot,
                                      const TFieldNameOf& name_of);

// "Too many field definitions ..." when more than 1,024. `table_name` fills the text.
void CheckFieldDefCount(int count, std::string_view table_name);
// Moves a primary definition declared after the first to the front, keeping the others' order; raises "Only one
// primary index allowed per table" for two. Then checks the count against 31 / 30. REQUIRES nothing of `defs`.
void ArrangePrimaryIndexFirst(std::vector<TIndexDefValues>& defs, std::string_view table_name);

// Fills the 32 slots from the built records (in the order of ArrangePrimaryIndexFirst) and the text index record;
// returns NumberOfIndexes. `has_primary`: the first record is the primary index.
// REQUIRES: records.size() within the limits above.
uint8_t FillIndexSlots(const std::vector<TZODAVEIndexDefinition>& records, bool has_primary,
                       const TZODAVEIndexDefinition& text_index, TZODAVEIndexDefinitions& slots);

// Field numbers for CreateTable: the i-th definition (from 0) gets i + 1.
void NumberFieldsForCreate(std::vector<TFieldDefValues>& defs);
// Field numbers for AlterTable: numbers already given stay; each definition with 0 gets the highest given number
// plus one, plus two, ... in list order.
void NumberFieldsForAlter(std::vector<TFieldDefValues>& defs);

}  // namespace orvelle::db
