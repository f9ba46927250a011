// The result of a SELECT: where it lives (OpenResultTarget), the canned result table (CreateResultTable) and the
// field mapping of a live result (MapLiveResultFields).
#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/path_routines.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Longer result names are cut at a character boundary, so a cut name may hold fewer bytes than
// this.
constexpr std::size_t kMaxResultNameLength = 60;
constexpr std::size_t kMaxOriginLength = 100;
// The ORDER BY columns a result table's primary key holds (RecordID takes the last key field).
constexpr int32_t kMaxOrderByKeyFields = kMaxKeyFields - 1;
// Field numbers that stand in a key for the record's ID and its hash instead of a column. They lie
// far above the column numbers, which count up from 1.
constexpr uint16_t kRecordIDField = 65535;
constexpr uint16_t kRecordHashField = 65534;
constexpr std::string_view kDistinctIndexName = "Distinct";
constexpr std::string_view kGroupByIndexName = "GroupBy";
// Inside a transaction, a result of at most this many rows is emptied row by row; a larger one is made again.
constexpr int32_t kRowsDeletedOneByOne = 64;

// True for a column taken unchanged from a source table. The null test matters: callers
// dereference FSourceTable once this returns true.
bool IsPlainColumn(const TZODAVEResultField& field) {
  return !field.FIsExpression && field.FCalculationType == TZODAVEResultCalculation::rcNone &&
         field.FSourceTable != nullptr;
}

// Type, length and decimals of an expression or aggregate column.
void SetComputedColumnType(const TZODAVEResultField& field, TZODAVEFieldDefinition& definition) {
  definition.DataType = field.FResultDataType;
  definition.SubType = field.FResultSubType;
  definition.Length = 0;
  definition.Decimals = 0;
  switch (field.FResultDataType) {
    case kDataTypeString:
      // The data size counts the terminator, the length does not: 513 gives 512. A size of 0 or 1
      // still gives a length of 1.
      definition.Length = static_cast<uint16_t>(std::max<int32_t>(field.FResultDataSize - 1, 1));
      break;
    case kDataTypeBcd:
      definition.Decimals = field.FResultDataDecimals;
      break;
    case kDataTypeBytes:
    case kDataTypeVarBytes:
      // Byte values carry no terminator, so the size is taken over whole.
      definition.Length = field.FResultDataSize;
      break;
    default:
      break;
  }
  definition.DataSize = 0;
  definition.Offset = 0;
}

}  // namespace

// A server session reports the database by its name, a local one by its directory.
std::string TZODAVEQueryManager::SourceDatabaseOrigin(const TZODAVESourceTable& table) const {
  TZODAVEDatabaseManager& database = table.Cursor()->DatabaseManager();
  const bool server = database.Session().IsServer();
  return rtl::CutAtCharBoundary(server ? database.Name() : database.Directory(), kMaxOriginLength);
}

// Builds the origin as table name, dot, field name, so field "id" of table "orders" gives
// "orders.id". FSourceTable must be set; callers come here only for columns read from a table.
void TZODAVEQueryManager::SetColumnOrigin(const TZODAVEResultField& field, TZODAVEFieldDefinition& definition) const {
  const TZODAVESourceTable& table = *field.FSourceTable;
  const TZODAVEFieldDefinition& source = table.Cursor()->GetPhysicalFieldDefinition(field.FFieldNum);
  definition.FieldOrigin = rtl::CutAtCharBoundary(table.TableName() + "." + source.FieldName, kMaxOriginLength);
  definition.FieldDatabaseOrigin = SourceDatabaseOrigin(table);
}

// Picks the database from the form of the result name: no name means a temporary table in the
// session's private directory, a path names the folder, and a bare name goes into the statement's
// own database. It ends with a cursor that has a table name but no table yet; CreateResultTable
// makes that.
void TZODAVEQueryManager::OpenResultTarget() {
  TZODAVESessionManager* session = FStatementManager.SessionManager();
  TZODAVEDatabaseManager& statement_database = FStatementManager.DatabaseManager();
  // The session is dereferenced from here on, so this relies on ExecuteError raising instead of
  // returning.
  if (session == nullptr) FStatementManager.ExecuteError("A result table needs the statement's session");
  const std::string extension = statement_database.Engine().DataExtension();
  const std::string name = NormalizePathDelimiters(FResultTableName);
  std::string table_name;
  if (name.empty()) {
    TZODAVEDatabaseManager& private_database = session->OpenDatabase("", session->PrivateDirectory(), false);
    table_name = RemoveFileExtension(private_database.GetTempTableName(), extension);
    if (private_database.ReadOnly()) {
      // The private folder came up read-only: its lock file could not be made (a failed write, a full disk). Kept
      // open by this statement, that state would stay shared with every later result of the session as long as
      // the statement stays prepared; released here, the next statement opens the folder afresh.
      try {
        private_database.CheckNotReadOnly("query (" + table_name + ")");
      } catch (...) {
        session->CloseDatabase(private_database);
        throw;
      }
    }
    FResultDatabaseManager = &private_database;
  } else if (IsDirectoryPath(name)) {
    // Takes what stands before the last '/': "data/out" gives the folder "data". This works
    // because the name had its delimiters normalized above.
    const std::string folder = name.substr(0, name.rfind('/'));
    table_name = ExtractFileBaseName(name, extension);
    if (session->IsServer()) {
      // On a server the folder part is read as a database name, not as a place on disk; the
      // session supplies the path for it.
      const std::string database_name = TrimPathDelimiters(folder);
      std::string path;
      session->DoGetPath(database_name, path);
      FResultDatabaseManager = &session->OpenDatabase(database_name, path, false, false, true);
      // Has to follow the open, because the rights are stored on FResultDatabaseManager, which the
      // line above sets.
      CheckResultTargetRights(database_name);
    } else if (IsInMemoryDatabaseName(folder)) {
      FResultDatabaseManager = &session->OpenDatabase("Memory", "", false);
    } else {
      FResultDatabaseManager = &session->OpenDatabase("", folder, false);
    }
  } else {
    table_name = RemoveFileExtension(name, extension);
    // An in-memory database has no directory to pass on, so its path stays empty and the name
    // alone identifies it.
    FResultDatabaseManager = &session->OpenDatabase(statement_database.Name(),
                                                    statement_database.InMemory() ? std::string()
                                                                                  : statement_database.Directory(),
                                                    false, false, session->IsServer());
    if (session->IsServer()) CheckResultTargetRights(statement_database.Name());
  }
  // Each branch above has set FResultDatabaseManager by now; the cursor is bound to that database.
  FResultCursor = &TZODAVECursor::Create(*FResultDatabaseManager);
  FResultCursor->SetTableName(table_name);
  // The generated table name means nothing to the user, so errors show it as "query (...)", the
  // same form the read-only check uses.
  if (name.empty()) FResultCursor->SetErrorTableName("query (" + table_name + ")");
}

// Asks the session for the rights on the target database, stores them there and then checks the
// statement against them. The order matters, since the check is given the database that must
// already carry the rights. They start at 0, so a lookup that sets nothing leaves no right bit
// set.
void TZODAVEQueryManager::CheckResultTargetRights(const std::string& database_name) {
  TZODAVESessionManager& session = *FStatementManager.SessionManager();
  uint32_t rights = 0;
  session.DoGetRights(database_name, rights);
  FResultDatabaseManager->SetServerRights(static_cast<int32_t>(rights));
  CheckStatementRights(*FResultDatabaseManager);
}

// Describes the columns of a canned result. A plain column starts as a copy of its source
// definition and is then stripped of what belongs to the source table; a computed one is built
// from its result type.
std::vector<TZODAVEFieldDefinition> TZODAVEQueryManager::ResultTableFields() const {
  std::vector<TZODAVEFieldDefinition> fields;
  // An identity-only result has a single integer column, and the select list is not looked at.
  if (FIdentityOnly) {
    TZODAVEFieldDefinition identity;
    identity.FieldNum = 1;
    identity.FieldName = "Identity";
    identity.DataType = kDataTypeInteger;
    fields.push_back(identity);
    return fields;
  }
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    TZODAVEFieldDefinition definition;
    const bool plain = IsPlainColumn(field);
    if (plain) {
      definition = field.FSourceTable->Cursor()->GetPhysicalFieldDefinition(field.FFieldNum);
      definition.Offset = 0;
    } else {
      SetComputedColumnType(field, definition);
    }
    // The column's number in the result replaces its number in the source table. The keys built in
    // ResultTableIndexes refer to these numbers.
    definition.FieldNum = field.FResultNum;
    definition.FieldName = rtl::CutAtCharBoundary(field.FResultName, kMaxResultNameLength);
    definition.Hidden = field.FIsHidden;
    definition.ExpressionField = false;
    definition.ExpressionTokens = nullptr;
    definition.CharCase = 0;
    // Constraints and defaults copied from the source must not act on result rows: an outer join,
    // for example, can leave a Required source column NULL.
    definition.Required = false;
    definition.Default.clear();
    definition.Minimum.clear();
    definition.Maximum.clear();
    definition.Compression = 0;
    // Clears the origin a plain column copied along, before SetColumnOrigin writes the one for
    // this statement. Computed columns keep it empty.
    definition.FieldOrigin.clear();
    definition.FieldDatabaseOrigin.clear();
    definition.OriginFieldNum = 0;
    if (plain) SetColumnOrigin(field, definition);
    fields.push_back(definition);
  }
  return fields;
}

// Chooses the primary key that gives the result its row order: the ORDER BY columns, else the
// GROUP BY columns, else the driver table's own key. Slot 0 holds this key, and slot 1 holds the
// one secondary index a result can have.
void TZODAVEQueryManager::ResultTableIndexes(TZODAVEIndexDefinitions& indexes, uint8_t& secondary_count) const {
  indexes = TZODAVEIndexDefinitions{};
  secondary_count = 0;
  TZODAVEIndexDefinition& primary = indexes[0];
  primary.KeyUnique = true;
  primary.KeyCompressionType = icFull;
  int32_t count = 0;
  // Used twice: for the key order when there is no ORDER BY, and for the GroupBy index, which is
  // added even when the ORDER BY has chosen the key.
  const bool grouped = !FIdentityOnly && FGroupedResult && !FSingleRowResult;
  if (!FIdentityOnly && FOrderedResult) {
    primary.KeyCaseInsensitive = FOrderByCaseInsensitive;
    bool all_descending = true;
    for (int32_t i = 0; i < FOrderByFields.Count() && count < kMaxOrderByKeyFields; ++i) {
      const auto& item = ListItem<TZODAVEOrderByField>(FOrderByFields, i);
      primary.KeyFields[count] = item.FFieldNum;
      primary.KeyDescendingFields[count] = item.FDescending;
      all_descending = all_descending && item.FDescending;
      ++count;
    }
    // The key as a whole descends only if every column in it does: "a DESC, b DESC" gives true, "a
    // DESC, b" gives false, and so does an empty list.
    primary.KeyDescending = count > 0 && all_descending;
  } else if (grouped) {
    // The grouping's order, unique through the RecordID.
    for (int32_t i = 0; i < FGroupByFields.Count() && count < kMaxOrderByKeyFields; ++i) {
      primary.KeyFields[count++] = ListItem<TZODAVEGroupByField>(FGroupByFields, i).FFieldNum;
    }
  } else if (!FIdentityOnly && FSourceTables.Count() > 0) {
    // The driver table's primary key, as far as the result shows its fields.
    const TZODAVESourceTable& driver = SourceTable(0);
    const TZODAVEIndexDefinition& key = driver.Cursor()->GetIndexDefinition(0);
    // A field number of 0 ends the key early. Key fields that were not selected are passed over
    // and later ones still count: with a driver key (a, b, c) and only a and c selected, the
    // result key becomes (a, c, RecordID).
    for (int32_t k = 0; k < key.KeyFieldCount && key.KeyFields[k] != 0; ++k) {
      for (int32_t i = 0; i < FResultFields.Count() && count < kMaxOrderByKeyFields; ++i) {
        const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
        if (!IsPlainColumn(field) || field.FSourceTable != &driver || field.FFieldNum != key.KeyFields[k] ||
            field.FResultDataType == kDataTypeBlob) {
          continue;
        }
        primary.KeyFields[count] = field.FResultNum;
        primary.KeyDescendingFields[count] = key.KeyDescendingFields[k];
        ++count;
      }
    }
  }
  // The RecordID comes last and makes rows with equal columns distinct, as the unique key
  // requires. The loops stop one field short of the limit, so this slot is free. Two columns give
  // KeyFieldCount 3; none gives a key of the RecordID alone.
  primary.KeyFields[count] = kRecordIDField;
  primary.KeyDescendingFields[count] = false;
  primary.KeyFieldCount = static_cast<uint8_t>(count + 1);
  if (FDistinctResult && !FIdentityOnly) {
    TZODAVEIndexDefinition& distinct = indexes[1];
    distinct.IndexName = std::string(kDistinctIndexName);
    distinct.KeyCompressionType = icDuplicateByte;
    distinct.KeyFieldCount = 1;
    // One key field on the row's hash covers the whole row, however many columns DISTINCT has to
    // compare.
    distinct.KeyFields[0] = kRecordHashField;
    secondary_count = 1;
  }
  if (grouped) {
    // The groups are found through it while the rows are folded.
    TZODAVEIndexDefinition& group_by = indexes[1];
    group_by.IndexName = std::string(kGroupByIndexName);
    group_by.KeyCompressionType = icFull;
    // No RecordID is added here, so this key may use the full kMaxKeyFields, one more than the
    // primary key's columns.
    const int32_t keys = std::min<int32_t>(FGroupByFields.Count(), kMaxKeyFields);
    for (int32_t i = 0; i < keys; ++i) {
      group_by.KeyFields[i] = ListItem<TZODAVEGroupByField>(FGroupByFields, i).FFieldNum;
    }
    group_by.KeyFieldCount = static_cast<uint8_t>(keys);
    secondary_count = 1;
  }
}

// Works out the definitions, sets up the cursor and makes the table. The definitions and the BLOB
// block size are kept in members because EmptyResultTable may have to build the same table again.
// OpenResultTarget must have run, as it creates FResultCursor.
void TZODAVEQueryManager::CreateResultTable() {
  FResultFieldDefinitions = ResultTableFields();
  ResultTableIndexes(FResultIndexDefinitions, FResultIndexCount);
  int32_t blob_block_size = FBlobBlockSize;
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (const TZODAVECursor* cursor = SourceTable(i).Cursor(); cursor != nullptr && cursor->IsOpen()) {
      // The largest block size among the statement and its open source tables wins: a statement
      // value of 512 with sources of 1024 and 256 gives 1024.
      blob_block_size = std::max(blob_block_size, cursor->BlobBlockSize());
    }
  }
  FResultBlobBlockSize = blob_block_size;
  TZODAVECursor& cursor = *FResultCursor;
  cursor.SetExclusive(true);
  // Only an unnamed result is temporary; a named one is a table the user asked for.
  cursor.SetTemporary(FResultTableName.empty());
  cursor.SetResultSet(true);
  cursor.SetSuppressTriggers(true);
  BuildResultTable();
}

void TZODAVEQueryManager::BuildResultTable() {
  TZODAVECursor& cursor = *FResultCursor;
  // The calls below get copies, so whatever they change, the members keep the definitions for the
  // next build.
  std::vector<TZODAVEFieldDefinition> fields = FResultFieldDefinitions;
  TZODAVEIndexDefinitions indexes = FResultIndexDefinitions;
  const int32_t page_size = cursor.GetMaxPageSize(fields, FResultIndexCount, indexes);
  const rtl::StringList no_words;
  const TZODAVECharSet no_chars{};
  // Overwriting lets a named result replace an existing table, and lets a rebuild replace the
  // table EmptyResultTable has just closed. The cursor is left open for the rows.
  cursor.CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword, FDescription,
                     page_size, FResultBlobBlockSize, /*new_last_auto_inc_id=*/-1, &no_words, no_chars, no_chars,
                     /*overwrite_existing=*/true, fields, FResultIndexCount, indexes, /*leave_open=*/true);
}

// Makes the result table ready for another run of the statement, by the cheapest way the situation
// allows: emptied in place, deleted row by row, or built anew.
void TZODAVEQueryManager::EmptyResultTable() {
  TZODAVECursor& cursor = *FResultCursor;
  // Without filters there is nothing to drop: the drop would only count and place the cursor again, and the
  // statement places it once its rows are in.
  if (cursor.FilterCount() > 0) cursor.DropFilter(0);
  const int32_t rows = cursor.TotalRecordCount();
  if (rows == 0) return;
  if (!cursor.InTransaction()) {
    // The table is the statement's own (exclusive): emptied in place, it keeps its files for the next rows.
    cursor.EmptyTable();
    return;
  }
  // A named result table in a database inside a transaction cannot be emptied as a whole.
  if (rows <= kRowsDeletedOneByOne) {
    // A few rows (a look-up run again with new parameters) cost less to delete than the table's files to make.
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.SetIndexPos(0);
    // Each pass deletes the first row, so the cursor must go back to the beginning every time.
    // Bounding the loop by the earlier count makes it end even if a row stays.
    for (int32_t i = 0; i < rows; ++i) {
      cursor.SetToBegin();
      if (cursor.GetNextRecord(record.data()) != 0) break;
      cursor.DeleteRecord(record.data());
    }
    // If a read stopped the loop early, rows are left over and the table is built anew below.
    if (cursor.TotalRecordCount() == 0) return;
  }
  cursor.CloseCursor();
  BuildResultTable();
}

// For a live result no rows are copied: the driver table's cursor is told to present its own rows
// with the select list's columns. IsLiveResultPossible admits one source table only, hence
// SourceTable(0).
void TZODAVEQueryManager::MapLiveResultFields() {
  std::vector<TZODAVEFieldDefinition> mapping;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    TZODAVEFieldDefinition definition;
    if (field.FIsExpression) {
      SetComputedColumnType(field, definition);
      definition.ExpressionField = true;
      // A bare pointer: the result field still owns the tokens, so it must outlive the cursor's
      // use of this mapping.
      definition.ExpressionTokens = field.FExpressionTokens.get();
      definition.FieldNum = field.FResultNum;
    } else {
      // Unlike ResultTableFields, this keeps the source's constraints and defaults, because the
      // rows shown are the table's own.
      definition = field.FSourceTable->Cursor()->GetPhysicalFieldDefinition(field.FFieldNum);
      SetColumnOrigin(field, definition);
      // Keeps the way back to the source field: if the table's third field is selected first,
      // OriginFieldNum is 3 and FieldNum becomes 1.
      definition.OriginFieldNum = field.FFieldNum;
      // The RecordID keeps its special number, by which it can still be recognized after the
      // mapping.
      if (definition.FieldNum != kRecordIDField) definition.FieldNum = field.FResultNum;
    }
    definition.FieldName = field.FResultName;
    mapping.push_back(definition);
  }
  SourceTable(0).Cursor()->SetFieldMapping(mapping);
}

}  // namespace orvelle::db
