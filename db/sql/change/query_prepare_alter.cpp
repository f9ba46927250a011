// ALTER TABLE's preparation: the open table's present structure taken over into the definition slots and the
// statement's items applied to it, in statement order.
//
// Field slots: the table's visible fields in position order, each keeping its FieldNum, which names the stored field
// whose values the altered table takes over; an added column gets a number above every stored field (a new, empty
// field). Index slots: the table's primary and secondary indexes and its full-text slot, their key fields naming
// those FieldNum values. FStructureAltered is set by every item or property that asks for a change; execution
// (query_alter.cpp) alters the table only then.
//
// Bounds: 1,024 field slots and, besides the full-text slot, 31 index slots (the primary index and 30 secondary
// ones). A column or index item that does not fit raises 11949 at that item before anything is written to a slot.
#include <algorithm>
#include <string>
#include <type_traits>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/change/target_cursor_closer.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr std::size_t kNameWidth = 60;
constexpr std::size_t kTextWidth = 100;
// Secondary index slots 1 .. 30.
constexpr int32_t kMaxSecondarySlots = kTextIndexSlot - 1;

constexpr std::string_view kPrimaryAddedTwice = "Cannot REDEFINE an existing primary index using the ADD keyword";

}  // namespace

void TZODAVEQueryManager::PrepareAlterTable() {
  FreeDefinitions();
  OpenResultTarget();
  FStructureAlteredAtParse = FStructureAltered;
  BuildAlterDefinitions();
}

void TZODAVEQueryManager::BuildAlterDefinitions() {
  FreeDefinitions();
  FStructureAltered = FStructureAlteredAtParse;
  TZODAVECursor& table = *FResultCursor;
  table.SetSystemOpen(true);
  PrepareTargetCursor(/*exclusive=*/true);
  if (TargetMissing()) return;
  table.OpenCursor();
  const TargetCursorCloser closer(table);
  TakeOverTableProperties(table);
  AlterColumns(table);
  AlterIndexes(table);
}

void TZODAVEQueryManager::TakeOverTableProperties(TZODAVECursor& table) {
  // A property the statement set changes the table; every other keeps the table's present value.
  const auto take_over = [this](bool set, auto& value, auto present) {
    if (set) {
      FStructureAltered = true;
    } else {
      value = static_cast<std::remove_reference_t<decltype(value)>>(present);
    }
  };
  if (FEncryptedSet) {
    FStructureAltered = true;
  } else {
    FEncrypted = table.Encrypted();
    FEncryptionPassword = table.Password();
  }
  take_over(FLocaleIDSet, FLocaleID, table.LocaleID());
  take_over(FIndexPageSizeSet, FIndexPageSize, table.IndexPageSize());
  take_over(FBlobBlockSizeSet, FBlobBlockSize, table.BlobBlockSize());
  take_over(FDescriptionSet, FDescription, table.Description());
  take_over(FUserMajorVersionSet, FUserMajorVersion, table.UserMajorVersion());
  take_over(FUserMinorVersionSet, FUserMinorVersion, table.UserMinorVersion());
  if (FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet) FStructureAltered = true;
}

int32_t TZODAVEQueryManager::FindAlteredField(std::string_view name) const {
  for (int32_t i = 0; i < FFieldCount; ++i) {
    if (rtl::SameText(FFieldDefinitions[static_cast<std::size_t>(i)].FieldName, name)) return i;
  }
  return -1;
}

void TZODAVEQueryManager::AlterColumns(TZODAVECursor& table) {
  // Hidden fields are left out, but their numbers count: an added column must not take over their values.
  uint16_t highest_field_num = 0;
  for (uint16_t pos = 1; pos <= table.PhysicalFieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = table.GetPhysicalFieldDefinitionByPos(pos);
    highest_field_num = std::max(highest_field_num, field.FieldNum);
    if (field.Hidden) continue;
    FFieldDefinitions.push_back(field);
  }
  FFieldCount = static_cast<int32_t>(FFieldDefinitions.size());
  for (int32_t i = 0; i < FCreateFields.Count(); ++i) {
    auto& item = ListItem<TZODAVECreateField>(FCreateFields, i);
    if (item.FAddField) {
      AlterAddColumn(item, highest_field_num);
    } else if (item.FRedefineField) {
      AlterRedefineColumn(item);
    } else if (item.FDropField) {
      AlterDropColumn(item);
    }
  }
}

void TZODAVEQueryManager::AlterAddColumn(TZODAVECreateField& item, uint16_t& highest_field_num) {
  if (FindAlteredField(item.FFieldName) >= 0) {
    if (item.FOnlyIfNotExists) return;
    Verifier().GeneralError(item.FExpressionTokens.get(), "Duplicate " + item.FFieldName + " column not allowed");
  }
  if (FFieldCount >= kMaxFieldDefinitions) {
    Verifier().GeneralError(item.FExpressionTokens.get(),
                            "Maximum number of columns (" + std::to_string(kMaxFieldDefinitions) + ") exceeded");
  }
  FStructureAltered = true;
  item.FFieldNum = ++highest_field_num;
  const TZODAVEFieldDefinition definition = MakeFieldDefinition(item, item.FFieldNum);
  // AT 1 .. the new column count places it there, the following columns moving up; anything else appends it.
  const int32_t at = item.FAtPos;
  const auto place = (at >= 1 && at <= FFieldCount + 1) ? FFieldDefinitions.begin() + (at - 1)
                                                        : FFieldDefinitions.end();
  FFieldDefinitions.insert(place, definition);
  ++FFieldCount;
}

void TZODAVEQueryManager::AlterRedefineColumn(TZODAVECreateField& item) {
  const int32_t slot = FindAlteredField(item.FFieldName);
  if (slot < 0) {
    if (item.FOnlyIfExists) return;
    Verifier().ExpectedTokenTypesError(*item.FExpressionTokens.get(), {TZODAVEExprTokenType::etFIELD});
  }
  TZODAVEFieldDefinition definition = FFieldDefinitions[static_cast<std::size_t>(slot)];
  item.FFieldNum = definition.FieldNum;
  definition.ExpressionField = false;
  // Each part the item gives replaces the column's present one.
  const auto apply = [this](bool given, auto& value, const auto& new_value) {
    if (!given) return;
    value = new_value;
    FStructureAltered = true;
  };
  if (item.FDataType != 0) {
    const bool has_length = item.FDataType == kDataTypeString || item.FDataType == kDataTypeBytes ||
                            item.FDataType == kDataTypeVarBytes;
    definition.DataType = item.FDataType;
    definition.SubType = item.FSubType;
    definition.Length = has_length ? item.FLength : 0;
    definition.Decimals = item.FDataType == kDataTypeBcd ? item.FDecimals : 0;
    FStructureAltered = true;
  }
  apply(!item.FNewFieldName.empty(), definition.FieldName, rtl::CutAtCharBoundary(item.FNewFieldName, kNameWidth));
  apply(item.FDescriptionSet, definition.Description, rtl::CutAtCharBoundary(item.FDescription, kTextWidth));
  apply(item.FCharCaseSet, definition.CharCase, item.FCharCase);
  apply(item.FRequiredSet, definition.Required, item.FRequired);
  apply(item.FDefaultValueSet, definition.Default, rtl::CutAtCharBoundary(item.FDefaultValue, kTextWidth));
  apply(item.FMinimumValueSet, definition.Minimum, rtl::CutAtCharBoundary(item.FMinimumValue, kTextWidth));
  apply(item.FMaximumValueSet, definition.Maximum, rtl::CutAtCharBoundary(item.FMaximumValue, kTextWidth));
  apply(item.FCompressionSet, definition.Compression, item.FCompression);
  // AT 1 .. the column count moves it there, a larger AT to the end; a move is a change of its own.
  int32_t target = slot;
  if (item.FAtPos >= 1) target = std::min<int32_t>(item.FAtPos, FFieldCount) - 1;
  FFieldDefinitions.erase(FFieldDefinitions.begin() + slot);
  FFieldDefinitions.insert(FFieldDefinitions.begin() + target, definition);
  if (target != slot) FStructureAltered = true;
}

void TZODAVEQueryManager::AlterDropColumn(const TZODAVECreateField& item) {
  const int32_t slot = FindAlteredField(item.FFieldName);
  if (slot < 0) {
    if (item.FOnlyIfExists) return;
    Verifier().ExpectedTokenTypesError(*item.FExpressionTokens.get(), {TZODAVEExprTokenType::etFIELD});
  }
  FFieldDefinitions.erase(FFieldDefinitions.begin() + slot);
  --FFieldCount;
  FStructureAltered = true;
}

void TZODAVEQueryManager::AlterIndexes(TZODAVECursor& table) {
  FIndexCount = table.IndexCount();
  for (int32_t pos = 0; pos <= FIndexCount; ++pos) {
    FIndexDefinitions[static_cast<std::size_t>(pos)] = table.GetIndexDefinition(static_cast<uint8_t>(pos));
  }
  // Index columns name the altered fields (the first of that name), RecordID or RecordHash.
  const KeyFieldResolver resolve = [this](const TZODAVECreateIndexField& key) -> uint16_t {
    if (const uint16_t hidden = HiddenKeyFieldNum(key.FFieldName); hidden != 0) return hidden;
    const int32_t slot = FindAlteredField(key.FFieldName);
    if (slot < 0) KeyFieldError(key);
    return FFieldDefinitions[static_cast<std::size_t>(slot)].FieldNum;
  };
  const bool user_primary_index = !table.AutoPrimaryIndex();
  bool primary_dropped = false;
  for (int32_t i = 0; i < FCreateIndexes.Count(); ++i) {
    const auto& item = ListItem<TZODAVECreateIndex>(FCreateIndexes, i);
    FStructureAltered = true;
    if (item.FDropIndex) {
      FIndexDefinitions[0] = AutomaticPrimaryIndex();
      primary_dropped = true;
      continue;
    }
    if (item.FIndexName.empty()) {
      // ADD or REDEFINE PRIMARY KEY; a column's PRIMARY KEY option counts as ADD.
      if (!item.FRedefineIndex && user_primary_index && !primary_dropped) {
        Verifier().GeneralError(item.FLine, item.FColumn, kPrimaryAddedTwice);
      }
      TZODAVEIndexDefinition primary = MakeIndexDefinition(item, resolve);
      const TZODAVEIndexDefinition& present = FIndexDefinitions[0];
      primary.KeyForeign = present.KeyForeign;
      primary.KeyForeignRule = present.KeyForeignRule;
      primary.KeyForeignTable = present.KeyForeignTable;
      FIndexDefinitions[0] = primary;
      continue;
    }
    // A column's UNIQUE option: a new unique secondary index named after the column.
    if (FIndexCount >= kMaxSecondarySlots) {
      Verifier().GeneralError(item.FLine, item.FColumn,
                              "Maximum number of indexes (" + std::to_string(kMaxSecondarySlots + 1) + ") exceeded");
    }
    const TZODAVEIndexDefinition secondary = MakeIndexDefinition(item, resolve);
    ++FIndexCount;
    FIndexDefinitions[static_cast<std::size_t>(FIndexCount)] = secondary;
  }
  FIndexDefinitions[kTextIndexSlot] = table.GetIndexDefinition(static_cast<uint8_t>(kTextIndexSlot));
  if (FCreateTextIndex) {
    FIndexDefinitions[kTextIndexSlot] = MakeTextIndexDefinition(*FCreateTextIndex, resolve);
    FStructureAltered = true;
  }
}

}  // namespace orvelle::db
