/*
 * Translates between the framework's field types and the engine's numeric codes, and decodes
 * rights masks and statement kinds. One list of rows feeds both forward tables, so a field type's
 * data type and subtype come from the same row. The way back starts from a table indexed by data
 * type and lets the subtype refine the result, which MapFieldDefinition then joins with the copied
 * texts and flags. The tables are constant and the functions keep no state, so calls need no
 * particular order.
 */
#include "db/components/engine/type_mappings.h"

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

using data::TFieldType;
using enum data::TFieldType;

namespace {

constexpr int Ord(TFieldType type) { return static_cast<int>(type); }

struct TFieldTypeMapping {
  TFieldType type;
  uint8_t data_type;
  uint16_t sub_type;
};

// Every field type with an engine form; the rest map to 0 / 0.
constexpr TFieldTypeMapping kFieldTypeMappings[] = {
    {ftString, 1, 0},      {ftSmallint, 5, 0},    {ftInteger, 6, 0},      {ftWord, 12, 0},
    {ftBoolean, 4, 0},     {ftFloat, 7, 0},       {ftCurrency, 7, 21},    {ftBCD, 8, 0},
    {ftDate, 2, 0},        {ftTime, 10, 0},       {ftDateTime, 11, 0},    {ftBytes, 9, 0},
    {ftVarBytes, 15, 0},   {ftAutoInc, 6, 29},    {ftBlob, 3, 0},         {ftMemo, 3, 22},
    {ftGraphic, 3, 26},    {ftFmtMemo, 3, 22},    {ftParadoxOle, 3, 0},   {ftDBaseOle, 3, 0},
    {ftTypedBinary, 3, 0}, {ftCursor, 17, 0},     {ftFixedChar, 1, 31},   {ftWideString, 1, 0},
    {ftLargeint, 18, 0},   {ftADT, 20, 0},        {ftArray, 21, 0},       {ftReference, 22, 0},
    {ftDataSet, 23, 0},    {ftOraBlob, 3, 0},     {ftOraClob, 3, 0},      {ftGuid, 1, 50},
};

// The table starts zeroed, which gives field types without a row their 0. Each row writes at its
// type's ordinal, so the row order does not matter unless a type appears twice; then the later row
// would win.
constexpr std::array<uint8_t, data::kFieldTypeCount> MakeDataTypes() {
  std::array<uint8_t, data::kFieldTypeCount> table{};
  for (const TFieldTypeMapping& m : kFieldTypeMappings) table[Ord(m.type)] = m.data_type;
  return table;
}

constexpr std::array<uint16_t, data::kFieldTypeCount> MakeSubTypes() {
  std::array<uint16_t, data::kFieldTypeCount> table{};
  for (const TFieldTypeMapping& m : kFieldTypeMappings) table[Ord(m.type)] = m.sub_type;
  return table;
}

}  // namespace

// The extern declarations in the included header give these const arrays external linkage; without
// them they would be local to this file.
const std::array<uint8_t, data::kFieldTypeCount> FieldTypeToDataType = MakeDataTypes();
const std::array<uint16_t, data::kFieldTypeCount> FieldTypeToSubType = MakeSubTypes();

// The position is the data type, so entries cannot be reordered. 13 reads as ftInteger like 6, and
// 19 as ftLargeint like 18; 14, 16 and 17 give ftUnknown.
const std::array<TFieldType, 24> DataTypeToFieldType = {
    ftUnknown, ftString, ftDate,    ftBlob,    ftBoolean, ftSmallint, ftInteger,  ftFloat,
    ftBCD,     ftBytes,  ftTime,    ftDateTime, ftWord,   ftInteger,  ftUnknown,  ftVarBytes,
    ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,  ftArray,    ftReference, ftDataSet,
};

// ftMemo stands at entries 0, 2 and 11, which are subtypes 22, 24 and 33; ftGraphic at entry 4,
// subtype 26.
const std::array<TFieldType, 15> BlobSubTypeToFieldType = {
    ftMemo, ftBlob, ftMemo, ftBlob, ftGraphic, ftBlob, ftBlob, ftBlob,
    ftBlob, ftBlob, ftBlob, ftMemo, ftBlob, ftBlob, ftBlob,
};

TFieldType FieldTypeOfDataType(uint8_t data_type) {
  // The bound is tested before indexing because a one-byte data type can reach 255 while the table
  // ends at 23.
  return data_type < DataTypeToFieldType.size() ? DataTypeToFieldType[data_type] : ftUnknown;
}

void CheckFieldSize(TFieldType data_type, uint16_t size) {
  bool valid = false;
  switch (data_type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      valid = size >= 1 && size <= 512;
      break;
    case ftBCD:
      // No lower bound is needed: the size is unsigned and a scale of 0 is valid.
      valid = size <= 32;
      break;
    default:
      valid = size == 0;
      break;
  }
  if (!valid) data::DatabaseError(data::msg::kInvalidFieldSize);
}

TMappedFieldType MapFieldType(const TZODAVEFieldDefinition& definition) {
  TMappedFieldType mapped;
  // The plain type comes first; the cases below replace it for certain subtypes. Data types that
  // set no size there keep 0, whatever their Length says.
  mapped.DataType = FieldTypeOfDataType(definition.DataType);
  switch (definition.DataType) {
    case 1:
    case 9:
    case 15:
      mapped.Size = definition.Length;
      // A wide-character column reserves two bytes per character (its DataSize is 2 x Length + 1) and holds UTF-8
      // text of that many bytes: the field's size is those bytes, so that its buffer takes what the column holds.
      if (definition.DataType == 1 && definition.SubType == 32) mapped.Size = static_cast<uint16_t>(2 * definition.Length);
      if (definition.SubType == 31) mapped.DataType = ftFixedChar;
      if (definition.SubType == 50) mapped.DataType = ftGuid;
      break;
    case 3:
      // The range check keeps the index within 0..14: subtype 33 reads entry 11, ftMemo. Subtypes
      // outside it keep the ftBlob set above.
      if (definition.SubType >= 22 && definition.SubType <= 36) {
        mapped.DataType = BlobSubTypeToFieldType[definition.SubType - 22];
      }
      break;
    case 6:
      if (definition.SubType == 29) mapped.DataType = ftAutoInc;
      break;
    case 7:
      if (definition.SubType == 21) mapped.DataType = ftCurrency;
      break;
    case 8:
      mapped.Size = definition.Decimals;
      break;
    default:
      break;
  }
  return mapped;
}

TMappedFieldDefinition MapFieldDefinition(const TZODAVEFieldDefinition& definition) {
  TMappedFieldDefinition mapped;
  mapped.FieldNo = definition.FieldNum;
  mapped.Name = definition.FieldName;
  const TMappedFieldType type = MapFieldType(definition);
  mapped.DataType = type.DataType;
  mapped.Size = type.Size;
  mapped.Required = definition.Required;
  mapped.DefaultValue = definition.Default;
  mapped.MinValue = definition.Minimum;
  mapped.MaxValue = definition.Maximum;
  mapped.Description = definition.Description;
  mapped.CharCase = definition.CharCase;
  mapped.Compression = definition.Compression;
  return mapped;
}

TDatabaseRights DatabaseRightsFromFlags(uint32_t flags) {
  // With 11 rights the mask is (1u << 11) - 1 = 0x7FF. The shift needs a count below 32.
  return TDatabaseRights::FromBits(flags & ((1u << kDatabaseRightCount) - 1));
}

uint32_t DatabaseRightsToFlags(TDatabaseRights rights) {
  // Masked on the way out too, so stray bits in a set do not reach the flags.
  return static_cast<uint32_t>(rights.Bits() & ((1u << kDatabaseRightCount) - 1));
}

TProcedureRights ProcedureRightsFromFlags(uint32_t flags) {
  return TProcedureRights::FromBits(flags & ((1u << kProcedureRightCount) - 1));
}

uint32_t ProcedureRightsToFlags(TProcedureRights rights) {
  return static_cast<uint32_t>(rights.Bits() & ((1u << kProcedureRightCount) - 1));
}

TSQLStatementType MapStatementType(uint8_t kind) {
  // Index: the statement kind 0..22.
  static constexpr TSQLStatementType kByKind[] = {
      stUnknown,       stSelect,        stInsert,           stUpdate,         stDelete,
      stCreateTable,   stAlterTable,    stEmptyTable,       stOptimizeTable,  stExportTable,
      stImportTable,   stVerifyTable,   stRepairTable,      stUpgradeTable,   stDropTable,
      stRenameTable,   stCreateIndex,   stDropIndex,        stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,    stRestore,
  };
  // The table has 23 entries, so kinds 23 to 255 give stUnknown.
  return kind < std::size(kByKind) ? kByKind[kind] : stUnknown;
}

}  // namespace orvelle::db
