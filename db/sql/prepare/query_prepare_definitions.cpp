// The field and index definitions that CREATE TABLE and CREATE INDEX hand to the table operations.
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Text widths of the definition records.
constexpr std::size_t kNameWidth = 60;
// Descriptions, defaults, minimums and maximums longer than this are cut without an error.
constexpr std::size_t kTextWidth = 100;
// The table format holds this many columns and, besides the full-text slot, this many indexes.
constexpr int32_t kMaxTableColumns = 1023;
// The primary index in slot 0 counts towards this limit, so ordinary indexes end at slot
// kTextIndexSlot - 1 and can't reach the full-text slot.
constexpr int32_t kMaxTableIndexes = kTextIndexSlot;

constexpr std::string_view kRecordIDName = "RecordID";
constexpr std::string_view kRecordHashName = "RecordHash";

}  // namespace

// Returns 0 for an ordinary name, which no column can have as its number because columns count
// from 1. Both resolvers ask here first, so a hidden name wins over a column of the same name.
uint16_t TZODAVEQueryManager::HiddenKeyFieldNum(std::string_view name) {
  if (rtl::SameText(name, kRecordIDName)) return kRecordIDFieldNum;
  if (rtl::SameText(name, kRecordHashName)) return kRecordHashFieldNum;
  return 0;
}

// The field list is emptied, but the index array keeps its slots and has each one reset, because
// an index's slot is its identity here.
void TZODAVEQueryManager::FreeDefinitions() {
  FFieldCount = 0;
  FFieldDefinitions.clear();
  FIndexCount = 0;
  FIndexDefinitions.fill(TZODAVEIndexDefinition{});
}

// Length is taken over for text and byte types and Decimals for BCD; for other types both keep the
// record's initial value, whatever the statement's field holds.
TZODAVEFieldDefinition TZODAVEQueryManager::MakeFieldDefinition(const TZODAVECreateField& field,
                                                                uint16_t field_num) {
  TZODAVEFieldDefinition definition;
  definition.FieldNum = field_num;
  definition.DataType = field.FDataType;
  definition.SubType = field.FSubType;
  if (field.FDataType == kDataTypeString || field.FDataType == kDataTypeBytes ||
      field.FDataType == kDataTypeVarBytes) {
    definition.Length = field.FLength;
  }
  if (field.FDataType == kDataTypeBcd) definition.Decimals = field.FDecimals;
  definition.FieldName = rtl::CutAtCharBoundary(field.FFieldName, kNameWidth);
  definition.Description = rtl::CutAtCharBoundary(field.FDescription, kTextWidth);
  definition.ExpressionField = false;
  definition.CharCase = field.FCharCase;
  definition.Required = field.FRequired;
  definition.Default = rtl::CutAtCharBoundary(field.FDefaultValue, kTextWidth);
  definition.Minimum = rtl::CutAtCharBoundary(field.FMinimumValue, kTextWidth);
  definition.Maximum = rtl::CutAtCharBoundary(field.FMaximumValue, kTextWidth);
  definition.Compression = field.FCompression;
  return definition;
}

// The caller's resolve turns a key column into a field number, so the same code serves columns
// still being defined and fields of an existing table. Key columns keep their statement order.
TZODAVEIndexDefinition TZODAVEQueryManager::MakeIndexDefinition(const TZODAVECreateIndex& index,
                                                                const KeyFieldResolver& resolve) const {
  TZODAVEIndexDefinition definition;
  definition.IndexName = rtl::CutAtCharBoundary(index.FIndexName, kNameWidth);
  definition.KeyUnique = index.FUnique;
  definition.KeyCaseInsensitive = index.FCaseInsensitive;
  definition.KeyCompressionType = index.FCompressionLevel;
  definition.NoKeyStatistics = index.FNoKeyStats;
  const int32_t count = index.FFieldsList.Count();
  for (int32_t j = 0; j < count; ++j) {
    const TZODAVECreateIndexField& key = index.Field(j);
    // Checked before the array write, so j stays below kMaxKeyFields; the error points at the
    // first column too many.
    if (j >= kMaxKeyFields) {
      Verifier().GeneralError(key.FExpressionTokens.get(),
                              "Maximum number of index columns (" + std::to_string(kMaxKeyFields) + ") exceeded");
    }
    definition.KeyFields[static_cast<std::size_t>(j)] = resolve(key);
    // One descending column also marks the whole index: for (a, b DESC) the per-column flags are
    // false, true and KeyDescending is true.
    if (key.FDescending) {
      definition.KeyDescending = true;
      definition.KeyDescendingFields[static_cast<std::size_t>(j)] = true;
    }
  }
  definition.KeyFieldCount = static_cast<uint8_t>(count);
  return definition;
}

// Must not return: both resolvers end with this call and have no field number to give after it. A
// key without tokens has no position to report, hence 0, 0 and the name in the message.
void TZODAVEQueryManager::KeyFieldError(const TZODAVECreateIndexField& key) const {
  const TZODAVEExprToken* token = key.FExpressionTokens.get();
  if (token != nullptr) Verifier().ExpectedTokenTypesError(*token, {TZODAVEExprTokenType::etFIELD});
  Verifier().GeneralError(0, 0, "Invalid index column " + key.FFieldName);
}

// Clearing before the open as well means that a failed open leaves no definitions of an earlier
// preparation behind.
void TZODAVEQueryManager::PrepareCreateTable() {
  FreeDefinitions();
  OpenResultTarget();
  BuildCreateTableDefinitions();
}

// Columns come first because the index resolver returns the FFieldNum assigned here. Afterwards
// slot 0 holds the primary index, slots 1 to FIndexCount the secondary ones, and kTextIndexSlot
// the full-text index or an empty one.
void TZODAVEQueryManager::BuildCreateTableDefinitions() {
  FreeDefinitions();
  // Columns, numbered from 1 in statement order.
  for (int32_t i = 0; i < FCreateFields.Count(); ++i) {
    auto& field = ListItem<TZODAVECreateField>(FCreateFields, i);
    // i counts from 0: the 1023rd column has i = 1022 and passes, the next has i = 1023 and is
    // refused.
    if (i >= kMaxTableColumns) {
      Verifier().GeneralError(field.FExpressionTokens.get(),
                              "Maximum number of columns (" + std::to_string(kMaxTableColumns) + ") exceeded");
    }
    field.FFieldNum = static_cast<uint16_t>(i + 1);
    FFieldDefinitions.push_back(MakeFieldDefinition(field, field.FFieldNum));
    ++FFieldCount;
  }
  // Index columns name the statement's columns (the first of that name), RecordID or RecordHash.
  const KeyFieldResolver resolve = [this](const TZODAVECreateIndexField& key) -> uint16_t {
    if (const uint16_t hidden = HiddenKeyFieldNum(key.FFieldName); hidden != 0) return hidden;
    for (int32_t i = 0; i < FCreateFields.Count(); ++i) {
      const auto& field = ListItem<TZODAVECreateField>(FCreateFields, i);
      if (rtl::SameText(field.FFieldName, key.FFieldName)) return field.FFieldNum;
    }
    KeyFieldError(key);
  };
  // The primary index is the first PRIMARY KEY item (an item without a name; a column's UNIQUE makes a named
  // secondary index), every other item a secondary index in statement order; without a PRIMARY KEY item the
  // primary index is the hidden record identifier.
  int32_t primary = -1;
  for (int32_t i = 0; i < FCreateIndexes.Count() && primary < 0; ++i) {
    if (ListItem<TZODAVECreateIndex>(FCreateIndexes, i).FIndexName.empty()) primary = i;
  }
  // FIndexCount stays 0 here, as it counts secondary indexes alone.
  FIndexDefinitions[0] = primary < 0 ? AutomaticPrimaryIndex()
                                     : MakeIndexDefinition(ListItem<TZODAVECreateIndex>(FCreateIndexes, primary),
                                                           resolve);
  for (int32_t i = 0; i < FCreateIndexes.Count(); ++i) {
    if (i == primary) continue;
    const auto& index = ListItem<TZODAVECreateIndex>(FCreateIndexes, i);
    // The + 1 stands for the primary index. The last secondary index let through takes slot
    // kMaxTableIndexes - 1, just below the full-text slot.
    if (FIndexCount + 1 >= kMaxTableIndexes) {
      Verifier().GeneralError(index.FLine, index.FColumn,
                              "Maximum number of indexes (" + std::to_string(kMaxTableIndexes) + ") exceeded");
    }
    ++FIndexCount;
    FIndexDefinitions[static_cast<std::size_t>(FIndexCount)] = MakeIndexDefinition(index, resolve);
  }
  FIndexDefinitions[kTextIndexSlot] = EmptyTextIndex();
  if (FCreateTextIndex) FIndexDefinitions[kTextIndexSlot] = MakeTextIndexDefinition(*FCreateTextIndex, resolve);
}

// Key columns are resolved and limited as for any index; then the name and the options are
// overwritten with fixed values, whatever the statement gave.
TZODAVEIndexDefinition TZODAVEQueryManager::MakeTextIndexDefinition(const TZODAVECreateIndex& index,
                                                                    const KeyFieldResolver& resolve) const {
  TZODAVEIndexDefinition text = MakeIndexDefinition(index, resolve);
  text.IndexName = std::string(kTextIndexName);
  text.KeyUnique = false;
  text.KeyDescending = false;
  text.KeyDescendingFields.fill(false);
  text.KeyCaseInsensitive = false;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = true;
  return text;
}

// Unlike CREATE TABLE, this needs the existing table open, because key columns are looked up among
// its fields. OpenResultTarget has to run first, since FResultCursor is used right after it.
void TZODAVEQueryManager::PrepareCreateIndex() {
  FreeDefinitions();
  OpenResultTarget();
  TZODAVECursor& cursor = *FResultCursor;
  // The modes are set before OpenCursor so that the table is opened with them.
  cursor.SetSystemOpen(true);
  cursor.SetExclusive(true);
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
  cursor.OpenCursor();
  // The table is closed again on every way out of this preparation; a failed close after an error does not hide
  // that error.
  try {
    BuildCreateIndexDefinition(cursor);
  } catch (...) {
    try {
      cursor.CloseCursor();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report.
    }
    throw;
  }
  // Outside the try block, so a failing close on the normal path reaches the caller and isn't
  // followed by a second close.
  cursor.CloseCursor();
}

// The resolver searches by position from 1 but returns the field's own FieldNum, which is what a
// key definition stores.
void TZODAVEQueryManager::BuildCreateIndexDefinition(TZODAVECursor& table) {
  FreeDefinitions();
  // Index columns name the table's fields in position order, RecordID or RecordHash.
  const KeyFieldResolver resolve = [this, &table](const TZODAVECreateIndexField& key) -> uint16_t {
    if (const uint16_t hidden = HiddenKeyFieldNum(key.FFieldName); hidden != 0) return hidden;
    for (uint16_t pos = 1; pos <= table.FieldCount(); ++pos) {
      const TZODAVEFieldDefinition& field = table.GetFieldDefinitionByPos(pos);
      if (rtl::SameText(field.FieldName, key.FFieldName)) return field.FieldNum;
    }
    KeyFieldError(key);
  };
  // FreeDefinitions left FIndexCount at 0, so the new index goes into slot 0, which here doesn't
  // mean the primary index, and the count stays 0.
  FIndexDefinitions[static_cast<std::size_t>(FIndexCount)] =
      MakeIndexDefinition(ListItem<TZODAVECreateIndex>(FCreateIndexes, 0), resolve);
}

}  // namespace orvelle::db
