// TZODAVETable: the master-detail link. The detail table follows the current record of a master data source: its
// range over the current index is the one key value that the master fields hold (the master fields map onto the
// index fields in order).
//
//   opening            the master range is applied once the dataset is open (OpenCursor)
//   master change      pending edits posted, the range start and end taken from the master fields, ApplyRange
//                      (the detail moves to its first record when the range changed)
//   master disabled    CancelRange
//   new detail record  the index fields take the master values before OnNewRecord fires
// MasterSource refuses a data source that is linked back to this table ("Circular data links are not allowed").
#include "db/components/table/table.h"

#include "db/components/table/index_defs.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"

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
  data::TDataSet* master = MasterSource() != nullptr ? MasterSource()->DataSet() : nullptr;
  if (master == nullptr || MasterFields().empty()) return;
  master_fields = master->GetFieldList(MasterFields());
  index_defs_->Update();
  const TZODAVEIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = &index_defs_->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = index_defs_->GetIndexForFields(IndexFieldNames(), /*case_insensitive=*/false);
  } else {
    for (int i = 0; i < index_defs_->Count() && index == nullptr; ++i) {
      if (index_defs_->Items(i).Options().Contains(data::ixPrimary)) index = &index_defs_->Items(i);
    }
  }
  if (index != nullptr) detail_fields = GetFieldList(index->Fields());
}

void TZODAVETable::ApplyMasterRange() {
  if (!master_link_->Active() || master_link_->Fields().empty()) return;
  SetLinkRanges(master_link_->Fields());
  SetCursorRange();
}

void TZODAVETable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(master_link_->Fields());
  ApplyRange();
}

void TZODAVETable::MasterDisabled() { CancelRange(); }

void TZODAVETable::CursorOpened() { TZODAVEDBDataSet::CursorOpened(); }

void TZODAVETable::DoOnNewRecord() {
  if (master_link_->Active() && !master_link_->Fields().empty()) {
    const std::vector<data::TField*>& master_fields = master_link_->Fields();
    for (size_t i = 0; i < master_fields.size(); ++i) GetIndexField(static_cast<int>(i))->Assign(*master_fields[i]);
  }
  TZODAVEDBDataSet::DoOnNewRecord();
}

}  // namespace orvelle::db
