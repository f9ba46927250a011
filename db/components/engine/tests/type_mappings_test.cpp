// The field type mappings, the field size check, the rights masks and the statement kinds.
#include <string>

#include <gtest/gtest.h>

#include "db/components/engine/type_mappings.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

using data::TFieldType;
using enum data::TFieldType;

// The ordinal as text, so that a failing table row names its field type.
std::string Name(TFieldType type) { return std::to_string(static_cast<int>(type)); }

// One row per field type: the stored pair, and the type it reads back as, which differs where
// several types share a pair.
struct ToEngineCase {
  TFieldType type;
  uint8_t data_type;
  uint16_t sub_type;
  TFieldType back;  // What the engine form maps back to.
};

// The trip back loses detail where field types share an engine form: ftFmtMemo is stored as 3 /
// 22, the pair of ftMemo, and returns as ftMemo. ftCursor has a form, 17, but that data type reads
// back as ftUnknown.
TEST(TypeMappings, FieldTypesToTheEngineAndBack) {
  const ToEngineCase cases[] = {
      {ftUnknown, 0, 0, ftUnknown},    {ftString, 1, 0, ftString},          {ftSmallint, 5, 0, ftSmallint},
      {ftInteger, 6, 0, ftInteger},    {ftWord, 12, 0, ftWord},             {ftBoolean, 4, 0, ftBoolean},
      {ftFloat, 7, 0, ftFloat},        {ftCurrency, 7, 21, ftCurrency},     {ftBCD, 8, 0, ftBCD},
      {ftDate, 2, 0, ftDate},          {ftTime, 10, 0, ftTime},             {ftDateTime, 11, 0, ftDateTime},
      {ftBytes, 9, 0, ftBytes},        {ftVarBytes, 15, 0, ftVarBytes},     {ftAutoInc, 6, 29, ftAutoInc},
      {ftBlob, 3, 0, ftBlob},          {ftMemo, 3, 22, ftMemo},             {ftGraphic, 3, 26, ftGraphic},
      {ftFmtMemo, 3, 22, ftMemo},      {ftParadoxOle, 3, 0, ftBlob},        {ftDBaseOle, 3, 0, ftBlob},
      {ftTypedBinary, 3, 0, ftBlob},   {ftCursor, 17, 0, ftUnknown},        {ftFixedChar, 1, 31, ftFixedChar},
      {ftWideString, 1, 0, ftString},  {ftLargeint, 18, 0, ftLargeint},     {ftADT, 20, 0, ftADT},
      {ftArray, 21, 0, ftArray},       {ftReference, 22, 0, ftReference},   {ftDataSet, 23, 0, ftDataSet},
      {ftOraBlob, 3, 0, ftBlob},       {ftOraClob, 3, 0, ftBlob},           {ftVariant, 0, 0, ftUnknown},
      {ftInterface, 0, 0, ftUnknown},  {ftIDispatch, 0, 0, ftUnknown},      {ftGuid, 1, 50, ftGuid},
      {ftTimeStamp, 0, 0, ftUnknown},  {ftFMTBcd, 0, 0, ftUnknown},         {ftWideMemo, 0, 0, ftUnknown},
      {ftLongWord, 0, 0, ftUnknown},   {ftSingle, 0, 0, ftUnknown},
  };
  for (const ToEngineCase& c : cases) {
    SCOPED_TRACE(Name(c.type));
    const auto index = static_cast<size_t>(c.type);
    EXPECT_EQ(FieldTypeToDataType[index], c.data_type);
    EXPECT_EQ(FieldTypeToSubType[index], c.sub_type);
    TZODAVEFieldDefinition definition;
    definition.DataType = c.data_type;
    // The table holds 16-bit subtypes and the definition takes 8 bits; the largest value here is
    // 50, so the cast loses nothing.
    definition.SubType = static_cast<uint8_t>(c.sub_type);
    EXPECT_EQ(MapFieldDefinition(definition).DataType, c.back);
  }
  // Every value from ftTimeStamp on has no engine form.
  for (size_t i = static_cast<size_t>(ftTimeStamp); i < data::kFieldTypeCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FieldTypeToDataType[i], 0);
    EXPECT_EQ(FieldTypeToSubType[i], 0);
  }
}

// Length and decimals are both given, so that a row can show which of them a data type turns into
// its size.
struct DefinitionCase {
  const char* name;
  uint8_t data_type;
  uint8_t sub_type;
  uint16_t length;
  uint8_t decimals;
  TFieldType type;
  uint16_t size;
};

// The BLOB rows probe the subtype range 22..36: 21 and 40 fall outside and keep ftBlob, while 24
// reads entry 2, 33 entry 11 and 36 the last entry, 14. Rows with a length that expect size 0 show
// that such types ignore it.
TEST(TypeMappings, MapFieldDefinitionPicksTypeAndSize) {
  const DefinitionCase cases[] = {
      {"string", 1, 0, 40, 0, ftString, 40},
      {"fixed char", 1, 31, 10, 0, ftFixedChar, 10},
      {"guid", 1, 50, 38, 0, ftGuid, 38},
      {"bytes", 9, 0, 16, 0, ftBytes, 16},
      {"varbytes", 15, 0, 512, 0, ftVarBytes, 512},
      {"blob memo subtype 24", 3, 24, 0, 0, ftMemo, 0},
      {"blob subtype 33", 3, 33, 0, 0, ftMemo, 0},
      {"blob subtype 36", 3, 36, 0, 0, ftBlob, 0},
      {"blob subtype 40 stays blob", 3, 40, 0, 0, ftBlob, 0},
      {"blob subtype 21 stays blob", 3, 21, 0, 0, ftBlob, 0},
      {"graphic", 3, 26, 0, 0, ftGraphic, 0},
      {"autoinc", 6, 29, 0, 0, ftAutoInc, 0},
      {"integer other subtype", 6, 21, 0, 0, ftInteger, 0},
      {"currency", 7, 21, 0, 0, ftCurrency, 0},
      {"bcd size is its scale", 8, 0, 20, 4, ftBCD, 4},
      {"date ignores length", 2, 0, 99, 0, ftDate, 0},
      {"data type 13", 13, 0, 0, 0, ftInteger, 0},
      {"data type 19", 19, 0, 0, 0, ftLargeint, 0},
      {"data type 24", 24, 0, 5, 0, ftUnknown, 0},
      {"data type 30", 30, 0, 5, 0, ftUnknown, 0},
      {"data type 255", 255, 0, 5, 0, ftUnknown, 0},
  };
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh definition per row, so no value carries over from the row before.
    TZODAVEFieldDefinition d;
    d.DataType = c.data_type;
    d.SubType = c.sub_type;
    d.Length = c.length;
    d.Decimals = c.decimals;
    const TMappedFieldDefinition m = MapFieldDefinition(d);
    EXPECT_EQ(m.DataType, c.type);
    EXPECT_EQ(m.Size, c.size);
  }
}

// The checked source values all differ, so two crossed assignments would fail a check.
TEST(TypeMappings, MapFieldDefinitionCopiesTheDescriptiveFields) {
  TZODAVEFieldDefinition d;
  d.FieldNum = 7;
  d.FieldName = "Straße";
  d.DataType = 1;
  d.Length = 30;
  d.Required = true;
  d.Default = "x";
  d.Minimum = "a";
  d.Maximum = "z";
  d.Description = "Beschreibung";
  d.CharCase = 2;
  d.Compression = 6;
  const TMappedFieldDefinition m = MapFieldDefinition(d);
  EXPECT_EQ(m.FieldNo, 7);
  EXPECT_EQ(m.Name, "Straße");
  EXPECT_TRUE(m.Required);
  EXPECT_EQ(m.DefaultValue, "x");
  EXPECT_EQ(m.MinValue, "a");
  EXPECT_EQ(m.MaxValue, "z");
  EXPECT_EQ(m.Description, "Beschreibung");
  EXPECT_EQ(m.CharCase, 2);
  EXPECT_EQ(m.Compression, 6);
}

struct SizeCase {
  TFieldType type;
  uint16_t size;
  bool valid;
};

// The rows sit on both sides of the limits: 0, 1, 512 and 513 for texts and bytes, 32 and 33 for
// BCD, where 0 is a valid scale. The other types accept 0 alone.
TEST(TypeMappings, CheckFieldSizeAtItsBoundaries) {
  const SizeCase cases[] = {
      {ftString, 0, false},     {ftString, 1, true},      {ftString, 512, true},    {ftString, 513, false},
      {ftFixedChar, 1, true},   {ftFixedChar, 513, false}, {ftWideString, 512, true}, {ftGuid, 0, false},
      {ftGuid, 38, true},       {ftBytes, 512, true},     {ftVarBytes, 0, false},   {ftVarBytes, 513, false},
      {ftBCD, 0, true},         {ftBCD, 32, true},        {ftBCD, 33, false},       {ftMemo, 0, true},
      {ftMemo, 1, false},       {ftBlob, 0, true},        {ftInteger, 0, true},     {ftInteger, 4, false},
      {ftFMTBcd, 0, true},      {ftFMTBcd, 8, false},     {ftString, 65535, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(Name(c.type) + " size " + std::to_string(c.size));
    if (c.valid) {
      EXPECT_NO_THROW(CheckFieldSize(c.type, c.size));
    } else {
      // Catching by hand lets the test check the message as well as the type. An exception of
      // another type leaves the loop and fails the test.
      try {
        CheckFieldSize(c.type, c.size);
        // Reached when nothing was raised; being non-fatal, it lets the remaining rows run.
        ADD_FAILURE() << "accepted";
      } catch (const data::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Ungültige Feldgröße");
      }
    }
  }
}

TEST(TypeMappings, RightsMasksIgnoreStrayBits) {
  // Eleven rights take bits 0 to 10, so 0x7FF is the full set.
  EXPECT_EQ(DatabaseRightsFromFlags(0xFFFFFFFFu).Bits(), 0x7FFu);
  // 0xFFFFF800 holds exactly the bits outside that set.
  EXPECT_EQ(DatabaseRightsToFlags(DatabaseRightsFromFlags(0xFFFFF800u)), 0u);
  // Bits 0 and 9 name rights; 12 and 31 lie outside the set and are gone on the way back.
  const TDatabaseRights some = DatabaseRightsFromFlags((1u << 0) | (1u << 9) | (1u << 12) | (1u << 31));
  EXPECT_TRUE(some.Contains(drRead));
  EXPECT_TRUE(some.Contains(drBackup));
  EXPECT_FALSE(some.Contains(drRestore));
  EXPECT_EQ(DatabaseRightsToFlags(some), (1u << 0) | (1u << 9));
  // The other direction, from named rights: ordinals 10 and 1 give 0x402.
  EXPECT_EQ(DatabaseRightsToFlags(TDatabaseRights{drRestore, drInsert}), (1u << 10) | (1u << 1));
  // With a single bit set at a time, a shifted or missing right cannot hide behind another.
  for (int bit = 0; bit < 32; ++bit) {
    SCOPED_TRACE(bit);
    const uint32_t mask = 1u << bit;
    EXPECT_EQ(DatabaseRightsToFlags(DatabaseRightsFromFlags(mask)), bit <= 10 ? mask : 0u);
    EXPECT_EQ(ProcedureRightsToFlags(ProcedureRightsFromFlags(mask)), bit == 0 ? mask : 0u);
  }
  // Of the eight bits set, bit 0 is the one that names a right.
  EXPECT_TRUE(ProcedureRightsFromFlags(0xFFu).Contains(prExecute));
  EXPECT_EQ(ProcedureRightsToFlags(TProcedureRights{}), 0u);
}

TEST(TypeMappings, MapStatementTypeForEveryKind) {
  // Written out index by index, so an entry inserted or moved in the mapping's own list shifts the
  // kinds after it and fails here. Index 23 is the first past the mapped kinds.
  const TSQLStatementType expected[] = {
      stUnknown,          stSelect,           stInsert,          stUpdate,       stDelete,
      stCreateTable,      stAlterTable,       stEmptyTable,      stOptimizeTable, stExportTable,
      stImportTable,      stVerifyTable,      stRepairTable,     stUpgradeTable, stDropTable,
      stRenameTable,      stCreateIndex,      stDropIndex,       stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,          stRestore,         stUnknown,
  };
  for (int kind = 0; kind < 24; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(MapStatementType(static_cast<uint8_t>(kind)), expected[kind]);
  }
  // The largest value the argument can hold, far beyond the table.
  EXPECT_EQ(MapStatementType(255), stUnknown);
  EXPECT_EQ(MapStatementType(6), stAlterTable);
  EXPECT_EQ(MapStatementType(16), stCreateIndex);
}

}  // namespace
}  // namespace orvelle::db
