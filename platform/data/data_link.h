// Data sources and data links: how controls, master-detail links and other observers follow a dataset.
//
// A TDataSource connects one dataset to any number of TDataLink objects. The dataset sends its DataEvent
// notifications to its data sources, which pass them to their links; a link turns them into calls of its virtual
// methods (ActiveChanged, RecordChanged, DataSetChanged, DataSetScrolled, LayoutChanged, EditingChanged,
// UpdateData, CheckBrowseMode, FocusControl). A link also keeps its own window into the dataset's buffers
// (BufferCount records, FirstRecord within the dataset's window) so that a grid can show several records.
//
// Lifetime: a data source never owns its dataset or links; each registers and unregisters itself, so any of them
// may be destroyed first. Threads: used by the dataset's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/field_type.h"
#include "platform/rtl/component.h"

namespace orvelle::data {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TDataSource", &rtl::Component::kClassInfo,
                                             &rtl::CreateInstance<TDataSource>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TDataSource(TDataSet* dataset = nullptr, std::string_view name = {}, rtl::Component* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  // Attaches to another dataset (null: none); the links see ActiveChanged. Raises "Zirkuläre Datenverknüpfungen
  // sind nicht erlaubt" when `dataset` follows this source through its chain of masters (it would be its own
  // master); nothing changes then.
  void SetDataSet(TDataSet* dataset);
  // While disabled the links see the dataset as inactive.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // When set, a change of a field through a control puts the dataset into dsEdit.
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  // The dataset's state, dsInactive while disabled or without a dataset.
  TDataSetState State() const { return state_; }
  // Puts the dataset into dsEdit when AutoEdit is on and it is browsing.
  void Edit();
  // True when `other` reaches this source through master links (a circular link).
  bool IsLinkedTo(const TDataSet* dataset) const;

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;  // Field null: the record or dataset changed.
  std::function<void(TDataSource&)> OnUpdateData;

  // ---- Used by the dataset and the links
  const std::vector<TDataLink*>& DataLinks() const { return links_; }
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void DataEvent(TDataEvent event, std::intptr_t info);

 private:
  void NotifyLinks(TDataEvent event, std::intptr_t info);
  void NotifyStateChange();
  // True when `dataset` or one of its masters follows this source (GetDataSource up the chain).
  bool FollowedThroughMasters(const TDataSet* dataset) const;

  TDataSet* dataset_ = nullptr;      // Followed dataset (borrowed).
  bool enabled_ = true;              // Links follow the dataset.
  bool auto_edit_ = true;            // Controls may start an edit.
  TDataSetState state_ = dsInactive; // Last state passed to the links.
  std::vector<TDataLink*> links_;    // Registered links (borrowed).
};

class TDataLink {
 public:
  TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The dataset is open and the source enabled.
  bool Active() const { return active_; }
  // Index of the active record within this link's window.
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records this link wants to see at once (1 for a single-record control, more for a grid).
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // Records currently in this link's window.
  int RecordCount() const;
  bool Editing() const { return editing_; }
  // Puts the dataset into edit mode through the source (AutoEdit), returns Editing().
  bool Edit();
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Writes a pending control value (UpdateData) when the record is being updated.
  void UpdateRecord();
  // Links that are disabled ignore every event.
  bool Disabled() const { return disabled_; }
  void SetDisabled(bool value) { disabled_ = value; }

  // ---- Used by the data source
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  int FirstRecord() const { return first_record_; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* data_source_ = nullptr;  // Followed source (borrowed).
  int first_record_ = 0;                // Window start within the dataset's window.
  int buffer_count_ = 1;                // Records wanted.
  bool active_ = false;                 // Dataset open.
  bool editing_ = false;                // Dataset in edit/insert and link not read-only.
  bool read_only_ = false;              // The link never edits.
  bool updating_ = false;               // UpdateData is running.
  bool disabled_ = false;               // Events ignored.
};

// A link held by a detail dataset on its master's data source; through these links a master finds its details
// (TDataSet::GetDetailDataSets).
class TDetailDataLink : public TDataLink {
 public:
  // The detail dataset that holds the link; null in the base.
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: it holds the master field names and reports master changes.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail);

  TDataSet* Detail() const { return detail_; }
  TDataSet* DetailDataSet() const override { return detail_; }
  // Master field names, separated by ";". Setting them re-reads the fields when the master is open.
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(std::string names);
  // The master fields (borrowed), empty while inactive.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  void UpdateFields();

  TDataSet* detail_;             // The detail dataset (borrowed).
  std::string field_names_;      // Master field names.
  std::vector<TField*> fields_;  // Master fields (borrowed).
};

}  // namespace orvelle::data
