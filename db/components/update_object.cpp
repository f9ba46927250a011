/*
 * Links an update object to its data set: destruction undoes the link, and Apply looks for a data
 * set before the statement of the update kind.
 */
#include "db/components/update_object.h"

#include "db/components/dataset.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

TZODAVEUpdateSQL::TZODAVEUpdateSQL(rtl::Component* owner) : TZODAVEDataSetUpdateObject(owner) {}

// Clears the data set's pointer only while it still names this object, so a replacement set
// meanwhile stays and no pointer to the destroyed object remains.
TZODAVEUpdateSQL::~TZODAVEUpdateSQL() {
  if (data_set_ != nullptr && data_set_->UpdateObject() == this) data_set_->SetUpdateObject(nullptr);
}

void TZODAVEUpdateSQL::Apply(data::TUpdateKind UpdateKind) {
  if (data_set_ == nullptr) data::DatabaseError(kNoUpdateDataSetText);
  if (SQL(UpdateKind).Count() == 0) data::DatabaseError(kNoUpdateStatementText);
  data::DatabaseError(kNoUpdateStatementText);
}

}  // namespace orvelle::db
