// EXPORT TABLE and IMPORT TABLE: the target table's rows to or from a delimited text file through the cursor.
// The columns are the COLUMNS list's fields (a name the table lacks raises 9985) or else every field of the table
// in order; IMPORT WITH HEADERS lets the file's header line name the columns instead.
#include <algorithm>
#include <span>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/change/target_cursor_closer.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// The cursor's copies of the definitions a transfer names (borrowed from the open cursor).
std::vector<const TZODAVEFieldDefinition*> TransferColumns(TZODAVECursor& cursor, const rtl::StringList* names) {
  std::vector<const TZODAVEFieldDefinition*> columns;
  if (names != nullptr && names->Count() > 0) {
    const int count = std::min(names->Count(), kMaxTextColumns - 1);
    for (int i = 0; i < count; ++i) columns.push_back(&cursor.GetFieldDefinitionByName((*names)[i]));
    return columns;
  }
  const uint16_t count = std::min<uint16_t>(cursor.FieldCount(), kMaxTextColumns - 1);
  for (uint16_t position = 1; position <= count; ++position) columns.push_back(&cursor.GetFieldDefinition(position));
  return columns;
}

}  // namespace

void TZODAVEQueryManager::ExecuteTransfer(bool is_export) {
  PrepareTargetCursor(FResultExclusive);
  if (TargetMissing()) return;
  TZODAVECursor& cursor = *FResultCursor;
  cursor.OpenCursor();
  const TargetCursorCloser closer(cursor);
  std::vector<const TZODAVEFieldDefinition*> columns;
  if (is_export || !FHeaders) columns = TransferColumns(cursor, FFields.get());
  cursor.OnProgress = [this](uint16_t percent_done) { NotifyProgress(percent_done); };
  struct ProgressReset {
    TZODAVECursor& cursor;
    ~ProgressReset() { cursor.OnProgress = nullptr; }
  } const reset{cursor};
  const auto count = static_cast<uint16_t>(columns.size());
  const std::span<const TZODAVEFieldDefinition* const> definitions(columns.data(), columns.size());
  if (is_export) {
    FRowsAffected = cursor.ExportTable(FResultFile, FDelimiter, count, definitions, FDateFormat, FTimeFormat,
                                       FDecSeparator, FHeaders, /*send_progress=*/true);
  } else {
    FRowsAffected = cursor.ImportTable(FResultFile, FDelimiter, count, definitions, FDateFormat, FTimeFormat,
                                       FDecSeparator, FHeaders, /*send_progress=*/true);
  }
}

void TZODAVEQueryManager::ExecuteExportTable() { ExecuteTransfer(/*is_export=*/true); }

void TZODAVEQueryManager::ExecuteImportTable() { ExecuteTransfer(/*is_export=*/false); }

}  // namespace orvelle::db
