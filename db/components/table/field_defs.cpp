/*
 * Builds and copies field definitions that carry the engine's column attributes beside the
 * framework's values. The Add and Insert forms all end in AddAt, which goes through the checking
 * setters, while Create checks the size up front and then stores raw values, and Assign stores
 * without a check. Each of these paths opens an update of the collection that a guard closes, and
 * the two that add an item remove it again when a value is refused. The casts to the derived type
 * rest on NewItem being the source of the items.
 */
#include "db/components/table/field_defs.h"

#include <cstdint>
#include <limits>

#include "db/components/engine/type_mappings.h"
#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/def_collection_support.h"

namespace orvelle::db {

namespace {

using FieldDefsUpdate = data::detail::ScopedDefsUpdate<data::TFieldDefs>;

// The size check of a definition; a size outside 0..65535 is invalid before it could wrap into a valid one.
void CheckDefinitionSize(data::TFieldType data_type, int size) {
  if (size < 0 || size > std::numeric_limits<uint16_t>::max()) data::DatabaseError(data::msg::kInvalidFieldSize);
  // Without the range test above, 65537 would be cast to 1 and pass as a valid string size.
  CheckFieldSize(data_type, static_cast<uint16_t>(size));
}

// Opens one update of `defs` (nothing without a collection); the guard that ends it is declared right after.
data::TFieldDefs* BeginUpdateOf(data::TFieldDefs* defs) {
  // The guard only ends an update, so the matching begin has to happen here. Returning the pointer
  // lets both stand in one expression, also for a definition without a collection.
  if (defs != nullptr) defs->BeginUpdate();
  return defs;
}

}  // namespace

// ---------------------------------------------------------------- TZODAVEFieldDef

TZODAVEFieldDef::TZODAVEFieldDef(TZODAVEFieldDefs* collection) : data::TFieldDef(collection) {}

TZODAVEFieldDef& TZODAVEFieldDef::Create(TZODAVEFieldDefs& owner, std::string name, data::TFieldType data_type,
                                         int size, bool required, const TZODAVEFieldAttributes& attributes,
                                         int field_no) {
  // Runs before the update is opened and the item added, so a refused size leaves the collection
  // untouched.
  CheckDefinitionSize(data_type, size);
  owner.BeginUpdate();
  FieldDefsUpdate update(&owner);
  TZODAVEFieldDef& def = owner.AddFieldDef();
  try {
    def.SetName(std::move(name));
    def.SetFieldNo(field_no);
    def.StoreTypeAndSize(data_type, size);
    def.SetRequired(required);
    def.engine_ = attributes;
  } catch (...) {
    // A duplicate name, for example, is noticed only once the item is in the collection. The
    // half-filled item is removed while the update is still open, then the error passes on.
    owner.Delete(def.Index());
    throw;
  }
  return def;
}

int TZODAVEFieldDef::FieldNo() const { return StoredFieldNo(); }

void TZODAVEFieldDef::SetSize(int value) {
  data::TFieldDef::SetSize(value);
  // The value is already stored at this point: 600 on an ftString raises, yet Size() then returns
  // 600. AddAt therefore has to remove its item itself.
  if (DataType() != data::ftUnknown && value != 0) CheckDefinitionSize(DataType(), value);
}

void TZODAVEFieldDef::StoreTypeAndSize(data::TFieldType data_type, int size) {
  // Type before size, because setting the type also sets its default size: ftString puts 20 there,
  // and the next call replaces it with the given size. The qualified call bypasses the check in
  // this class's SetSize.
  data::TFieldDef::SetDataType(data_type);
  data::TFieldDef::SetSize(size);
}

void TZODAVEFieldDef::Assign(const data::TFieldDef& source) {
  if (&source == this) return;
  FieldDefsUpdate update(BeginUpdateOf(Collection()));
  // The name comes first because it can be refused as a duplicate; the other values are then still
  // unchanged.
  SetName(source.Name());
  SetFieldNo(source.FieldNo());
  StoreTypeAndSize(source.DataType(), source.Size());
  SetAttributes(source.Attributes());
  if (const auto* engine_def = dynamic_cast<const TZODAVEFieldDef*>(&source)) engine_ = engine_def->engine_;
}

void TZODAVEFieldDef::AssignTo(data::TFieldDef& dest) const {
  if (auto* engine_def = dynamic_cast<TZODAVEFieldDef*>(&dest)) {
    engine_def->Assign(*this);
    return;
  }
  FieldDefsUpdate update(BeginUpdateOf(dest.Collection()));
  dest.SetName(Name());
  dest.SetFieldNo(FieldNo());
  dest.SetDataType(DataType());
  dest.SetSize(Size());
  // The target may hold values from earlier use that this definition has no counterpart for, so
  // precision, the calculated mark and child definitions are reset rather than left over.
  dest.SetPrecision(0);
  dest.SetAttributes(Attributes());
  dest.SetInternalCalcField(false);
  if (dest.HasChildDefs()) dest.ChildDefs().Clear();
}

// ---------------------------------------------------------------- TZODAVEFieldDefs

TZODAVEFieldDefs::TZODAVEFieldDefs(data::TDataSet* dataset) : data::TFieldDefs(dataset) {}

std::unique_ptr<data::TFieldDef> TZODAVEFieldDefs::NewItem() { return std::make_unique<TZODAVEFieldDef>(this); }

// Every item comes from NewItem, so every item is a TZODAVEFieldDef.
TZODAVEFieldDef& TZODAVEFieldDefs::Items(int index) const {
  return static_cast<TZODAVEFieldDef&>(data::TFieldDefs::Items(index));
}

void TZODAVEFieldDefs::SetFieldDef(int index, const data::TFieldDef& value) { Items(index).Assign(value); }

TZODAVEFieldDef& TZODAVEFieldDefs::AddFieldDef() {
  return static_cast<TZODAVEFieldDef&>(data::TFieldDefs::AddFieldDef());
}

TZODAVEFieldDef& TZODAVEFieldDefs::InsertFieldDef(int insert_pos) {
  return static_cast<TZODAVEFieldDef&>(data::TFieldDefs::InsertFieldDef(insert_pos));
}

TZODAVEFieldDef& TZODAVEFieldDefs::Add(std::string name, data::TFieldType data_type, int size, bool required,
                                       const TZODAVEFieldAttributes& attributes) {
  return AddAt(Count(), 0, std::move(name), data_type, size, required, attributes);
}

TZODAVEFieldDef& TZODAVEFieldDefs::Add(int field_no, std::string name, data::TFieldType data_type, int size,
                                       bool required, const TZODAVEFieldAttributes& attributes) {
  return AddAt(Count(), field_no, std::move(name), data_type, size, required, attributes);
}

TZODAVEFieldDef& TZODAVEFieldDefs::Insert(int insert_pos, std::string name, data::TFieldType data_type, int size,
                                          bool required, const TZODAVEFieldAttributes& attributes) {
  return AddAt(insert_pos, 0, std::move(name), data_type, size, required, attributes);
}

TZODAVEFieldDef& TZODAVEFieldDefs::Insert(int insert_pos, int field_no, std::string name,
                                          data::TFieldType data_type, int size, bool required,
                                          const TZODAVEFieldAttributes& attributes) {
  return AddAt(insert_pos, field_no, std::move(name), data_type, size, required, attributes);
}

TZODAVEFieldDef& TZODAVEFieldDefs::AddAt(int insert_pos, int field_no, std::string name, data::TFieldType data_type,
                                         int size, bool required, const TZODAVEFieldAttributes& attributes) {
  // Checked before the update begins, so there is no item to take back.
  if (name.empty()) data::DatabaseError(data::msg::kFieldNameMissing, data::detail::DataSetNameOf(this));
  BeginUpdate();
  FieldDefsUpdate update(this);
  TZODAVEFieldDef& def = InsertFieldDef(insert_pos);
  try {
    def.SetFieldNo(field_no);
    def.SetName(std::move(name));
    def.SetDataType(data_type);
    // Replaces the default size that SetDataType has just stored, and checks the new one against
    // that type; the type must therefore be set first.
    def.SetSize(size);
    def.SetRequired(required);
    def.engine_ = attributes;
  } catch (...) {
    // Asks the item for its position, since insert_pos may have been clamped and need not be where
    // the item landed.
    Delete(def.Index());
    throw;
  }
  return def;
}

TZODAVEFieldDef& TZODAVEFieldDefs::Find(std::string_view name) const {
  return static_cast<TZODAVEFieldDef&>(data::TFieldDefs::Find(name));
}

TZODAVEFieldDef* TZODAVEFieldDefs::FindDef(std::string_view name) const {
  // A null result stays null through the cast, so an unknown name still yields null.
  return static_cast<TZODAVEFieldDef*>(data::TFieldDefs::FindDef(name));
}

void TZODAVEFieldDefs::Update() {
  data::TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  data::TFieldDefs& own = dataset->FieldDefs();
  // The mark goes to the dataset's own collection before its update and comes back afterwards, so
  // both agree on whether the definitions are current. If the update raises, this collection keeps
  // its old mark.
  own.SetUpdated(Updated());
  own.Update();
  SetUpdated(own.Updated());
}

}  // namespace orvelle::db
