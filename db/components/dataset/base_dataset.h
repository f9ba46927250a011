// TZODAVEBaseDataSet: the framework dataset (data::TDataSet) with an engine cursor behind it. It adds the cursor
// handle, the map from the dataset's state to the record buffer its fields read and write (GetActiveRecBuf), the
// step that turns an engine field definition into a framework field definition, and the conversion of BCD values.
//
// The cursor is not owned through this pointer: a cursor belongs to its database manager (TZODAVECursor::Create),
// and the subclass that makes it (CreateHandle of TZODAVEDataSet) also destroys it.
//
// Thread safety: one thread at a time, like every dataset.
#pragma once

#include <string_view>

#include "db/components/engine/type_mappings.h"
#include "platform/data/dataset.h"

namespace orvelle::db {

class TZODAVECursor;

class TZODAVEBaseDataSet : public data::TDataSet {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEBaseDataSet", &data::TDataSet::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TZODAVEBaseDataSet(std::string_view name = {}, rtl::Component* owner = nullptr);
  ~TZODAVEBaseDataSet() override;
  TZODAVEBaseDataSet(const TZODAVEBaseDataSet&) = delete;
  TZODAVEBaseDataSet& operator=(const TZODAVEBaseDataSet&) = delete;

  // The engine cursor behind the dataset; null while the dataset is closed (borrowed, see the top).
  TZODAVECursor* Handle() const { return handle_; }

  // The record buffer that belongs to the current state, or null when the state has none (an empty dataset while
  // browsing, dsCurValue, dsInternalCalc, dsOpening, ...). Every field read and write goes through it.
  virtual data::TRecordBuffer GetActiveRecBuf() const = 0;

 protected:
  // Adds one framework field definition made from an engine field definition: a type that maps to ftUnknown is
  // skipped; an ftAutoInc field is never required; FieldNo is the engine field number. Default, minimum, maximum,
  // description, character case and compression are not kept here.
  virtual void AddFieldDef(const TMappedFieldDefinition& definition);

  // BCD to native: zero-fills the 34-byte native value, then converts with precision 32 and the field's Size as
  // places; every other conversion is the framework's.
  void DataConvert(const data::TField& field, const void* source, void* dest, bool to_native) const override;

  void SetHandle(TZODAVECursor* cursor) { handle_ = cursor; }

 private:
  TZODAVECursor* handle_ = nullptr;  // The open cursor (owned by its database manager), null while closed.
};

}  // namespace orvelle::db
