// TZODAVEDataSet: editing, posting, cancelling and deleting records through the cursor.
#include "db/components/dataset.h"

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

// Forwards Post(), Cancel(), InternalPost() and the before-delete and new-record hooks to
// data::TDataSet, which decides their behaviour. The edit, delete, add and internal cancel hooks
// have empty bodies and leave the cursor alone.
void TZODAVEDataSet::InternalEdit() {}
void TZODAVEDataSet::DoBeforeDelete() { data::TDataSet::DoBeforeDelete(); }
void TZODAVEDataSet::InternalDelete() {}
void TZODAVEDataSet::InternalPost() { data::TDataSet::InternalPost(); }
void TZODAVEDataSet::InternalAddRecord(data::TRecordBuffer, bool) {}
void TZODAVEDataSet::InternalCancel() {}
void TZODAVEDataSet::DoOnNewRecord() { data::TDataSet::DoOnNewRecord(); }
void TZODAVEDataSet::Post() { data::TDataSet::Post(); }
void TZODAVEDataSet::Cancel() { data::TDataSet::Cancel(); }

}  // namespace orvelle::db
