/*
 * Ties grid columns to the fields of whatever dataset the data source currently has. Columns keep
 * a field name and look the field up on each request, so a changed dataset needs no refresh here.
 * The grid registers with its data source to hear of its destruction, and each change of source
 * moves that registration.
 */
#include "platform/controls/db_grid.h"

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace orvelle::controls {

data::TField* TDBGridColumn::Field() const {
  data::TDataSet* dataset = grid_->DataSet();
  return dataset != nullptr ? dataset->FindField(field_name_) : nullptr;
}

std::string TDBGridColumn::TitleCaption() const {
  if (!title_caption_.empty()) return title_caption_;
  if (const data::TField* field = Field(); field != nullptr) return field->DisplayLabel();
  return field_name_;
}

TDBGrid::~TDBGrid() {
  // Withdraws the registration so that the source does not later notify a destroyed grid.
  if (data_source_ != nullptr) data_source_->RemoveFreeNotification(this);
}

void TDBGrid::SetDataSource(data::TDataSource* value) {
  if (value == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveFreeNotification(this);
  data_source_ = value;
  if (data_source_ != nullptr) data_source_->FreeNotification(this);
}

data::TDataSet* TDBGrid::DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }

TDBGridColumn& TDBGrid::AddColumn(std::string field_name) {
  // Columns are held by pointer, so the returned reference stays valid while further columns are
  // added.
  columns_.push_back(std::make_unique<TDBGridColumn>(*this, std::move(field_name)));
  return *columns_.back();
}

void TDBGrid::AddColumnsForFields() {
  data::TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  // Appends to the existing columns; a second call without ClearColumns shows each field twice.
  for (int i = 0; i < dataset->FieldCount(); ++i) AddColumn(dataset->Fields()[i].FieldName());
}

TDBGridColumn& TDBGrid::Column(int index) const {
  if (index < 0 || index >= ColumnCount()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return *columns_[static_cast<std::size_t>(index)];
}

void TDBGrid::Notification(rtl::Component* component, rtl::TOperation operation) {
  rtl::Component::Notification(component, operation);
  // The pointer is cleared directly, not through SetDataSource, which would call back into the
  // source being removed.
  if (operation == rtl::opRemove && component == data_source_) data_source_ = nullptr;
}

}  // namespace orvelle::controls
