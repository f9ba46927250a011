/*
 * Holds the definitions from which a dataset's fields are made, and turns one into a live field
 * with CreateField. Each setter of a definition reports to its collection through Changed, which
 * calls OnChange at once or, while an update is open, only marks a change as pending. Operations
 * of several steps open an update first, so that listeners hear once, at the outermost EndUpdate.
 * Definitions are owned by their collection and point back to it; one without a collection works
 * but notifies nobody.
 */
#include "platform/data/field_defs.h"

#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/def_collection_support.h"
#include "platform/data/field.h"
#include "platform/data/field_factory.h"
#include "platform/data/fields/string_fields.h"

namespace orvelle::data {

// Size a definition gets when its type is set; types whose size is not variable here get 0.
int DefaultFieldDefSize(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: return 20;
    case ftBytes: case ftVarBytes: return 16;
    case ftBCD: return 4;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

namespace {
using UpdateGuard = detail::ScopedDefsUpdate<TFieldDefs>;

std::string DataSetName(const TFieldDefs* defs) { return detail::DataSetNameOf(defs); }
}  // namespace

// ---------------------------------------------------------------- TFieldDef

TFieldDef::TFieldDef(TFieldDefs* collection) : collection_(collection) {}
TFieldDef::~TFieldDef() = default;

void TFieldDef::SetName(std::string name) {
  // Raises before the name is stored, so a refused name leaves the definition as it was.
  detail::CheckNameFree(collection_, this, name, msg::kDuplicateFieldName);
  name_ = std::move(name);
  Changed();
}

int TFieldDef::Index() const { return detail::PositionIn(collection_, this); }

// An explicit number wins; otherwise the number follows the position, so the definition at index 2
// answers 3. Without a number and a collection, Index gives -1 and the result is 0.
int TFieldDef::FieldNo() const { return field_no_ > 0 ? field_no_ : Index() + 1; }

// Resets size and precision, so it must come before SetSize and SetPrecision: a size of 50 set
// before ftString is replaced by 20.
void TFieldDef::SetDataType(TFieldType value) {
  data_type_ = value;
  precision_ = 0;
  size_ = DefaultFieldDefSize(value);
  Changed();
}

void TFieldDef::SetSize(int value) {
  size_ = value;
  Changed();
}

void TFieldDef::SetPrecision(int value) {
  precision_ = value;
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed();
}

void TFieldDef::SetRequired(bool value) {
  attributes_.Set(faRequired, value);
  Changed();
}

// True when the definition carries nothing beyond these five values. The stored number is
// compared, not the one derived from the position, and the name must match in case too. Any other
// attribute, or a child collection even if empty, makes it false.
bool TFieldDef::HoldsOnly(int field_no, std::string_view name, TFieldType data_type, int size, bool required) const {
  TFieldAttributes attributes;
  attributes.Set(faRequired, required);
  return field_no > 0 && field_no_ == field_no && name_ == name && data_type_ == data_type && size_ == size &&
         precision_ == 0 && attributes_ == attributes && !internal_calc_field_ && child_defs_ == nullptr;
}

TFieldDefs& TFieldDef::ChildDefs() {
  // Created on first use with the parent's dataset; HasChildDefs tests without creating it.
  if (!child_defs_) child_defs_ = std::make_unique<TFieldDefs>(collection_ != nullptr ? collection_->DataSet() : nullptr);
  return *child_defs_;
}

bool TFieldDef::HasChildDefs() const { return child_defs_ && child_defs_->Count() > 0; }

TFieldClass TFieldDef::FieldClass() const {
  TDataSet* ds = collection_ != nullptr ? collection_->DataSet() : nullptr;
  if (ds != nullptr) return ds->GetFieldClass(data_type_);
  TFieldType type = data_type_;
  if (!HasDefaultFieldClass(type)) return {};
  // Captures a copy of the type and not this, so the returned function may outlive the definition.
  return [type] { return DefaultFieldClass(type); };
}

TField& TFieldDef::CreateField(TDataSet& dataset, std::string_view field_name) {
  std::unique_ptr<TField> field = dataset.CreateFieldForType(data_type_);
  if (!field) DatabaseErrorFmt(msg::kUnknownFieldType, {name_}, dataset.Name());
  if (data_type_ != field->DataType()) field->SetDataType(data_type_);
  // Size, name and kind are set while the field is still unbound, so the setters make no check
  // against the dataset; Fields().Add at the end checks for a duplicate name and takes ownership.
  field->SetSize(size_);
  field->SetFieldName(field_name.empty() ? name_ : std::string(field_name));
  field->SetRequired(attributes_.Contains(faRequired));
  field->SetReadOnly(attributes_.Contains(faReadonly));
  if (TStringField* sf = field->AsStringField()) {
    if (attributes_.Contains(faFixed) || data_type_ == ftFixedChar) sf->SetFixedChar(true);
  }
  if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
  return dataset.Fields().Add(std::move(field));
}

void TFieldDef::Assign(const TFieldDef& source) {
  if (collection_ != nullptr) collection_->BeginUpdate();
  name_ = source.name_;
  field_no_ = source.field_no_;
  data_type_ = source.data_type_;
  size_ = source.size_;
  precision_ = source.precision_;
  attributes_ = source.attributes_;
  internal_calc_field_ = source.internal_calc_field_;
  if (source.HasChildDefs()) {
    ChildDefs().Assign(*source.child_defs_);
  } else if (child_defs_) {
    // Emptied and not released, so references obtained from ChildDefs stay valid.
    child_defs_->Clear();
  }
  Changed();
  if (collection_ != nullptr) collection_->EndUpdate();
}

void TFieldDef::Changed() {
  if (collection_ != nullptr) collection_->Changed();
}

// ---------------------------------------------------------------- TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* dataset) : dataset_(dataset) {}
TFieldDefs::~TFieldDefs() = default;

std::unique_ptr<TFieldDef> TFieldDefs::NewItem() { return std::make_unique<TFieldDef>(this); }

TFieldDef& TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError, DataSetName(this));
  return *items_[static_cast<std::size_t>(index)];
}

TFieldDef& TFieldDefs::AddFieldDef() { return InsertFieldDef(Count()); }

TFieldDef& TFieldDefs::InsertFieldDef(int index) {
  // An index outside 0 to Count appends instead of raising: with 3 definitions, 7 becomes 3.
  if (index < 0 || index > Count()) index = Count();
  items_.insert(items_.begin() + index, NewItem());
  Changed();
  return *items_[static_cast<std::size_t>(index)];
}

TFieldDef& TFieldDefs::Add(std::string name, TFieldType data_type, int size, bool required) {
  if (name.empty()) DatabaseError(msg::kFieldNameMissing, DataSetName(this));
  if (FindDef(name) != nullptr) DatabaseErrorFmt(msg::kDuplicateFieldName, {name}, DataSetName(this));
  BeginUpdate();
  // Declared after the checks, which therefore raise with no update open. It closes the update
  // after the last setter, so the new definition is reported once and complete.
  UpdateGuard guard(this);
  TFieldDef& def = AddFieldDef();
  // Count already includes the new definition, so the third one added gets number 3.
  def.SetFieldNo(Count());
  def.SetName(std::move(name));
  def.SetDataType(data_type);
  // Zero keeps the default that SetDataType has just set, such as 20 for ftString.
  if (size != 0) def.SetSize(size);
  def.SetRequired(required);
  return def;
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
  TFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {name}, DataSetName(this));
  return *def;
}

TFieldDef* TFieldDefs::FindDef(std::string_view name) const { return detail::ItemNamed(items_, name); }

int TFieldDefs::IndexOf(std::string_view name) const { return detail::IndexOfName(items_, name); }

void TFieldDefs::Delete(int index) {
  // Called only for its range check, which raises before anything is erased.
  Items(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TFieldDefs::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Without this test, assigning a collection to itself would clear the items it is about to copy.
  if (&source == this) return;
  BeginUpdate();
  UpdateGuard guard(this);
  items_.clear();
  for (const auto& item : source.items_) AddFieldDef().Assign(*item);
  // Marks the change even when the source is empty and the loop notes nothing. The updates opened
  // by each item's Assign are nested in this one and report nothing themselves.
  Changed();
}

void TFieldDefs::Update() {
  if (dataset_ != nullptr) dataset_->InitFieldDefs();
}

void TFieldDefs::EndUpdate() { detail::EndDefsUpdate(*this, update_count_, changed_while_updating_, OnChange); }

void TFieldDefs::Changed() { detail::NoteDefsChange(*this, update_count_, changed_while_updating_, OnChange); }

}  // namespace orvelle::data
