// TZODAVEDataSetUpdateObject: the object that applies a dataset's changes for it, linked through the dataset's
// UpdateObject property; and TZODAVEUpdateSQL, the one kind the components supply: it holds an SQL statement per
// kind of change (modify, insert, delete).
//
// Linking. TZODAVEDataSet::SetUpdateObject keeps both sides in step: the dataset borrows the object, and the object
// is told the dataset it serves through SetDataSet (none when it is unlinked). An object serves at most one dataset;
// linking it to a second one unlinks it from the first. Freeing either side unlinks it.
//
// Statements of TZODAVEUpdateSQL. Each is SQL text with named parameters (":name"). When the statement runs for a
// record, a parameter named after a field takes the field's new value, one named "OLD_" followed by a field's name
// (the prefix compared without ASCII case) the value the field had before the change.
//
// Thread safety: one thread at a time, the dataset's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/data/update_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEDataSet;

inline constexpr std::string_view kNoUpdateStatementText = "No SQL statement for this kind of update";
inline constexpr std::string_view kNoUpdateDataSetText = "The update object serves no dataset";

class TZODAVEDataSetUpdateObject : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEDataSetUpdateObject", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TZODAVEDataSetUpdateObject(rtl::Component* owner = nullptr) : rtl::Component(owner) {}
  TZODAVEDataSetUpdateObject(const TZODAVEDataSetUpdateObject&) = delete;
  TZODAVEDataSetUpdateObject& operator=(const TZODAVEDataSetUpdateObject&) = delete;

  // The dataset served (borrowed), null for none.
  virtual TZODAVEDataSet* GetDataSet() const = 0;
  // Called by the dataset's UpdateObject setter only; null: it serves no dataset.
  virtual void SetDataSet(TZODAVEDataSet* value) = 0;
  // Applies the dataset's current record as a change of `UpdateKind` and returns the rows it changed. Nothing in
  // the components calls it; it is there for the application's OnUpdateRecord handlers.
  virtual int32_t Apply(data::TUpdateKind UpdateKind) = 0;
};

class TZODAVEUpdateSQL : public TZODAVEDataSetUpdateObject {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEUpdateSQL", &TZODAVEDataSetUpdateObject::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TZODAVEUpdateSQL(rtl::Component* owner = nullptr);
  // Unlinks itself from the dataset it serves.
  ~TZODAVEUpdateSQL() override;

  // The statements, one line per list item (joined with CR LF when run).
  rtl::StringList& ModifySQL() { return SQL(data::ukModify); }
  rtl::StringList& InsertSQL() { return SQL(data::ukInsert); }
  rtl::StringList& DeleteSQL() { return SQL(data::ukDelete); }
  rtl::StringList& SQL(data::TUpdateKind UpdateKind) { return sql_[static_cast<size_t>(UpdateKind)]; }
  const rtl::StringList& SQL(data::TUpdateKind UpdateKind) const { return sql_[static_cast<size_t>(UpdateKind)]; }

  TZODAVEDataSet* GetDataSet() const override { return data_set_; }
  void SetDataSet(TZODAVEDataSet* value) override { data_set_ = value; }
  // Runs the (first) statement of `UpdateKind` on the served dataset's database with its parameters taken from the
  // dataset's current record (see the top) and returns the rows it affected. Raises kNoUpdateDataSetText without
  // a database-bound dataset holding its database, kNoUpdateStatementText for an empty statement, the framework's
  // field-not-found error for a parameter that names no field; engine errors pass on.
  int32_t Apply(data::TUpdateKind UpdateKind) override;

 private:
  std::array<rtl::StringList, 3> sql_;  // Indexed by TUpdateKind: modify, insert, delete.
  TZODAVEDataSet* data_set_ = nullptr;  // The dataset served (borrowed).
};

}  // namespace orvelle::db
