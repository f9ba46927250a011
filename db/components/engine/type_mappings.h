// The conversions between the dataset framework's field types and the engine's data types and subtypes, the field
// size check of component field definitions, and the conversions of the server's rights masks and statement kinds.
//
// Engine data types: 1 string, 2 date, 3 BLOB, 4 boolean, 5 16-bit integer, 6 32-bit integer, 7 float, 8 BCD,
// 9 bytes, 10 time, 11 timestamp, 12 16-bit unsigned, 15 variable bytes, 17 cursor, 18 64-bit integer; subtypes
// 21 currency (with float), 22 memo, 26 graphic (with BLOB), 29 autoincrement (with 32-bit integer), 31 fixed-length
// string, 50 GUID (with string).
//
// Thread safety: constant tables and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "db/components/engine/component_types.h"
#include "db/lib/expr/engine_params.h"
#include "platform/data/field_type.h"

namespace orvelle::db {

// Indexed by TFieldType (52 values): the engine data type and subtype a field type is stored as. ftFmtMemo is
// stored as a memo; ftWideString as an 8-bit string; types without an engine form give 0 / 0.
extern const std::array<uint8_t, data::kFieldTypeCount> FieldTypeToDataType;
extern const std::array<uint16_t, data::kFieldTypeCount> FieldTypeToSubType;
// Indexed by the engine data type 0..23 (any larger data type maps to ftUnknown).
extern const std::array<data::TFieldType, 24> DataTypeToFieldType;
// Indexed by the BLOB subtype minus 22 (subtypes 22..36).
extern const std::array<data::TFieldType, 15> BlobSubTypeToFieldType;

// DataTypeToFieldType[data_type], ftUnknown for data types of 24 and above.
data::TFieldType FieldTypeOfDataType(uint8_t data_type);

// Returns normally when `size` suits `data_type`: 1..512 for ftString, ftFixedChar, ftWideString, ftGuid, ftBytes and
// ftVarBytes; 0..32 for ftBCD; 0 for every other type. Otherwise raises EDatabaseError with the framework's text
// for an invalid field size.
void CheckFieldSize(data::TFieldType data_type, uint16_t size);

// The arguments of a component field definition made from an engine field definition.
struct TMappedFieldDefinition {
  int32_t FieldNo = 0;
  std::string Name{};
  data::TFieldType DataType = data::TFieldType::ftUnknown;
  uint16_t Size = 0;  // The length of string and byte types (a wide-character column: twice it), the scale of BCD,
                      // else 0.
  bool Required = false;
  std::string DefaultValue{};
  std::string MinValue{};
  std::string MaxValue{};
  std::string Description{};
  uint8_t CharCase = 0;
  uint8_t Compression = 0;
};
TMappedFieldDefinition MapFieldDefinition(const TZODAVEFieldDefinition& definition);

// The type and size MapFieldDefinition gives a definition, without its texts.
struct TMappedFieldType {
  data::TFieldType DataType = data::TFieldType::ftUnknown;
  uint16_t Size = 0;
};
TMappedFieldType MapFieldType(const TZODAVEFieldDefinition& definition);

// Rights masks: bit n stands for the value of ordinal n; other bits are ignored.
TDatabaseRights DatabaseRightsFromFlags(uint32_t flags);
uint32_t DatabaseRightsToFlags(TDatabaseRights rights);
TProcedureRights ProcedureRightsFromFlags(uint32_t flags);
uint32_t ProcedureRightsToFlags(TProcedureRights rights);

// The statement type of the SQL engine's statement kind (1 SELECT .. 22 RESTORE); stUnknown for any other kind.
TSQLStatementType MapStatementType(uint8_t kind);

}  // namespace orvelle::db
