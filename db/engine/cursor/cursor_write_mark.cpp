// The undo of one record write: the table's write mark over its three files (tablemanager/table_write_mark.h) and
// the state of the cursor's open BLOB values.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

TZODAVERecordWriteMark::TZODAVERecordWriteMark(TZODAVECursor& cursor)
    : cursor_(cursor),
      blob_image_(cursor.TakeBlobWriteImage()),
      table_mark_(cursor.IsRemote() ? nullptr : cursor.TableManager()) {}

TZODAVERecordWriteMark::~TZODAVERecordWriteMark() {
  if (!done_) cursor_.RestoreBlobWriteImage(blob_image_);
}

void TZODAVERecordWriteMark::Done() {
  done_ = true;
  table_mark_.Done();
}

}  // namespace orvelle::db
