// TZODAVEQuery: import and export of delimited text and loading and saving table streams on the open result, through
// the dataset's transfer routines on the result cursor.
#include "db/components/query/query.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVEQuery::ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                               const rtl::StringList* FieldsToImport, std::string_view DateFormat,
                               std::string_view TimeFormat, char DecSeparator) {
  CheckTransferFieldCount(FieldsToImport);
  CheckActive();
  ImportFromCursor(*Handle(), FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat, TimeFormat,
                   DecSeparator);
}

void TZODAVEQuery::ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                               const rtl::StringList* FieldsToExport, std::string_view DateFormat,
                               std::string_view TimeFormat, char DecSeparator) {
  CheckTransferFieldCount(FieldsToExport);
  CheckActive();
  ExportFromCursor(*Handle(), ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat, TimeFormat,
                   DecSeparator);
}

void TZODAVEQuery::LoadFromStream(rtl::Stream& SourceStream) {
  CheckActive();
  LoadCursorFromStream(*Handle(), SourceStream);
}

void TZODAVEQuery::SaveToStream(rtl::Stream& DestStream) {
  CheckActive();
  SaveCursorToStream(*Handle(), DestStream);
}

}  // namespace orvelle::db
