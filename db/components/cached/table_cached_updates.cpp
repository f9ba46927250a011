// TZODAVETable: the master link while cached updates run. The copy of the records is not linked to the master:
// parking the dataset's filter state also detaches the link (no master source, no master fields); restoring it
// links the table again, so that the master range is back on the table cursor together with the parked range.
#include "db/components/table/table.h"

namespace orvelle::db {

void TZODAVETable::SaveFilterState() {
  TZODAVEDBDataSet::SaveFilterState();
  save_master_source_ = MasterSource();
  save_master_fields_ = MasterFields();
  SetMasterSource(nullptr);
  SetMasterFields({});
}

void TZODAVETable::RestoreFilterState() {
  data::TDataSource* source = save_master_source_;
  save_master_source_ = nullptr;
  SetMasterFields(save_master_fields_);
  save_master_fields_.clear();
  SetMasterSource(source);
  TZODAVEDBDataSet::RestoreFilterState();
}

}  // namespace orvelle::db
