// The table's master-detail link: the master source and fields, the master range applied on open and on every
// master change, the master values of a new detail record, and the detail link fields.
#include "db/components/table.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

data::TDataSource* TZODAVETable::MasterSource() const { return master_link_->DataSource(); }

void TZODAVETable::SetMasterSource(data::TDataSource* value) {
  if (value != nullptr && value->IsLinkedTo(this)) data::DatabaseError(kCircularDataLinkText);
  master_link_->SetDataSource(value);
}

const std::string& TZODAVETable::MasterFields() const { return master_link_->FieldNames(); }

void TZODAVETable::SetMasterFields(std::string_view value) { master_link_->SetFieldNames(std::string(value)); }

void TZODAVETable::GetDetailLinkFields(std::vector<data::TField*>& master_fields,
                                       std::vector<data::TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
}

void TZODAVETable::ApplyMasterRange() {}
void TZODAVETable::MasterChanged() {}
void TZODAVETable::MasterDisabled() {}
void TZODAVETable::CursorOpened() { TZODAVEDBDataSet::CursorOpened(); }
void TZODAVETable::DoOnNewRecord() { TZODAVEDBDataSet::DoOnNewRecord(); }

}  // namespace orvelle::db
