// The undo of one record write: the table's write mark over its three files (tablemanager/table_write_mark.h).
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

TZODAVERecordWriteMark::TZODAVERecordWriteMark(TZODAVECursor& cursor)
    : table_mark_(cursor.IsRemote() ? nullptr : cursor.TableManager()) {}

TZODAVERecordWriteMark::~TZODAVERecordWriteMark() = default;

void TZODAVERecordWriteMark::Done() { table_mark_.Done(); }

}  // namespace orvelle::db
