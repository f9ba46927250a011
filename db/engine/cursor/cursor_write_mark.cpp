// The undo of one record write. Until the block cache keeps pre-images it marks nothing and undoes nothing.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

TZODAVERecordWriteMark::TZODAVERecordWriteMark(TZODAVECursor& cursor) : cursor_(cursor) {}

TZODAVERecordWriteMark::~TZODAVERecordWriteMark() = default;

void TZODAVERecordWriteMark::Done() { done_ = true; }

}  // namespace orvelle::db
