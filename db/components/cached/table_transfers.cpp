// TZODAVETable: import and export of delimited text and loading and saving table streams. Each holds the database
// for its duration (kDBFlagTableInfo) and runs the dataset's transfer routine on the table's own cursor, or on a
// temporary cursor (opened, not exclusive) while the table is closed; the temporary cursor is freed on every path.
#include "db/components/table/table.h"
#include "db/components/table/table_operation_cursor.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVETable::ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                               const rtl::StringList* FieldsToImport, std::string_view DateFormat,
                               std::string_view TimeFormat, char DecSeparator) {
  CheckTransferFieldCount(FieldsToImport);
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  ImportFromCursor(*cursor, FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat, TimeFormat,
                   DecSeparator);
}

void TZODAVETable::ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                               const rtl::StringList* FieldsToExport, std::string_view DateFormat,
                               std::string_view TimeFormat, char DecSeparator) {
  CheckTransferFieldCount(FieldsToExport);
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  ExportFromCursor(*cursor, ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat, TimeFormat,
                   DecSeparator);
}

void TZODAVETable::LoadFromStream(rtl::Stream& SourceStream) {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  LoadCursorFromStream(*cursor, SourceStream);
}

void TZODAVETable::SaveToStream(rtl::Stream& DestStream) {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  SaveCursorToStream(*cursor, DestStream);
}

}  // namespace orvelle::db
