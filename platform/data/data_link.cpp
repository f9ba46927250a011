/*
 * Carries a dataset's state and events to its observers. State changes run through
 * NotifyStateChange, which remembers the last state and has each link update itself; other events
 * run through DataEvent, to the links first and then to the source's own callbacks. A link turns
 * them into virtual calls and keeps a window into the dataset's buffers, while a master link
 * re-reads its fields and signals the detail dataset. The pointers between these objects are
 * borrowed, so each side detaches itself when destroyed.
 */
#include "platform/data/data_link.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"

namespace orvelle::data {

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TDataSet* dataset, std::string_view name, rtl::Component* owner) : rtl::Component(owner) {
  if (!name.empty()) SetName(name);
  SetDataSet(dataset);
}

TDataSource::~TDataSource() {
  Destroying();
  // The dataset goes first, so active links see the source turn inactive while they still hold it.
  SetDataSet(nullptr);
  // Each call removes the link from links_ through RemoveDataLink, so the loop needs a copy.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Tested before anything is changed, so a raise leaves the old dataset attached.
  if (FollowedThroughMasters(dataset)) DatabaseError(msg::kCircularDataLink, Name());
  if (dataset_ != nullptr) dataset_->UnregisterDataSource(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->RegisterDataSource(this);
  NotifyStateChange();
}

void TDataSource::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  NotifyStateChange();
}

void TDataSource::NotifyStateChange() {
  TDataSetState state = (dataset_ != nullptr && enabled_) ? dataset_->State() : dsInactive;
  if (state == state_) {
    return;
  }
  // Stored before the links are called: UpdateState reads it through State(), and a nested call
  // with the same state ends at the comparison above.
  state_ = state;
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->UpdateState();
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

bool TDataSource::FollowedThroughMasters(const TDataSet* dataset) const {
  // Bounded walk: a chain that was made circular by other means still ends.
  for (int depth = 0; dataset != nullptr && depth < 256; ++depth) {
    const TDataSource* master = dataset->GetDataSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataset = master->DataSet();
  }
  return false;
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  // The walk starts at this source's own dataset, so that one counts as linked too, followed by
  // its masters.
  const TDataSet* ds = dataset_;
  for (int depth = 0; ds != nullptr && depth < 256; ++depth) {
    if (ds == dataset) return true;
    const TDataSource* master = ds->GetDataSource();
    ds = master != nullptr ? master->DataSet() : nullptr;
  }
  return false;
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataset_ != nullptr && dataset_->Active()) dataset_->UpdateBufferCount();
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  // Handled ahead of the inactive test below, because this is the event that brings the source out
  // of dsInactive.
  if (event == deUpdateState) {
    NotifyStateChange();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) {
        // Only deFieldChange carries a field pointer in info; for the other events it must not be
        // read as one.
        OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      }
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TDataLink

TDataLink::TDataLink() = default;

// Derived parts are already gone here, so an ActiveChanged or EditingChanged caused by detaching
// runs the empty base version.
TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  data_source_ = source;
  if (data_source_ != nullptr) data_source_->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }

void TDataLink::UpdateState() {
  bool active = data_source_ != nullptr && data_source_->State() != dsInactive;
  SetActive(active);
  TDataSetState state = active ? data_source_->State() : dsInactive;
  SetEditing((state == dsEdit || state == dsInsert) && !read_only_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value) {
    TDataSet* ds = DataSet();
    // The window first starts at the active record; UpdateRange then moves it back where that
    // shows more records.
    first_record_ = ds != nullptr ? ds->ActiveRecord() : 0;
    UpdateRange();
  } else {
    first_record_ = 0;
  }
  // A disabled link still tracks its state; only the virtual call is withheld, and enabling it
  // later does not make up for it.
  if (!disabled_) ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  if (!disabled_) EditingChanged();
}

void TDataLink::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  UpdateState();
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return 0;
  // Translates from the dataset's window to this link's: active record 7 with a window starting at
  // 5 gives 2.
  return ds->ActiveRecord() - first_record_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (active_ && ds != nullptr) ds->SetActiveRecordIndex(value + first_record_);
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (buffer_count_ == value) return;
  buffer_count_ = value;
  TDataSet* ds = DataSet();
  if (active_ && ds != nullptr) {
    // The dataset adapts its buffers first, since UpdateRange fits the window to the records they
    // hold.
    ds->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return 0;
  int n = ds->BufferRecordCount() - first_record_;
  return std::clamp(n, 0, buffer_count_);
}

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // editing_ changes only through UpdateState, so the answer shows whether the new state has come
  // back through the source.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  // Resets the flag even when UpdateData throws. While it is set, DataEvent drops field and record
  // changes, so a control writing its value is not told to reload it midway.
  struct Reset {
    TDataLink* l;
    ~Reset() { l->updating_ = false; }
  } reset{this};
  UpdateData();
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  int active = ds->ActiveRecord();
  // The earliest start that still shows the active record. With active 7, a window of 5 and 10
  // records, the start must lie in 3..5: 0 moves to 3, 6 to 5.
  int min = std::max(active - buffer_count_ + 1, 0);
  // The window holds as many of the records in the dataset's buffers as there are, up to buffer_count_: it starts
  // no later than buffer_count_ records before their end (the buffers allocated may be more than the records).
  int max = std::min(active, std::max(ds->BufferRecordCount() - buffer_count_, 0));
  // Should the bounds cross, min wins and the active record stays visible; std::clamp also
  // requires its lower bound not to exceed the upper.
  first_record_ = std::clamp(first_record_, min, std::max(min, max));
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (disabled_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll: {
      // info is the scroll distance. The start moves along with it, and UpdateRange then brings
      // back a start that left the allowed range, below 0 for instance.
      first_record_ += static_cast<int>(info);
      UpdateRange();
      DataSetScrolled(static_cast<int>(info));
      break;
    }
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TMasterDataLink

TMasterDataLink::TMasterDataLink(TDataSet* detail) : detail_(detail) {}

void TMasterDataLink::SetFieldNames(std::string names) {
  if (names == field_names_) return;
  field_names_ = std::move(names);
  UpdateFields();
}

void TMasterDataLink::UpdateFields() {
  fields_.clear();
  TDataSet* master = DataSet();
  if (Active() && master != nullptr && !field_names_.empty()) {
    fields_ = master->GetFieldList(field_names_);
  }
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // The old pointers belong to the master's fields and are dropped before the new lookup, so none
  // is left if the link is inactive or GetFieldList throws.
  fields_.clear();
  TDataSet* master = DataSet();
  if (Active() && master != nullptr && !field_names_.empty()) fields_ = master->GetFieldList(field_names_);
  // A closed detail gets no signal. An open one gets OnMasterChange when the link is active with
  // at least one field, and OnMasterDisable otherwise.
  if (detail_ != nullptr && detail_->Active()) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(*this);
    } else if (OnMasterDisable) {
      OnMasterDisable(*this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

// A new layout may bring other field objects, so the list is read again, which also signals the
// detail.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (detail_ == nullptr || !detail_->Active() || !OnMasterChange || fields_.empty()) return;
  // In dsSetKey the field values being written form a search key, not a record the detail could
  // follow.
  if (DataSource()->State() == dsSetKey) return;
  // A null field means the whole record may have changed and passes. A given field counts only
  // when it is linked: with "Id" as the master field, a change of "Name" is ignored.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  OnMasterChange(*this);
}

}  // namespace orvelle::data
