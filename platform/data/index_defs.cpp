/*
 * Holds the index descriptions of a dataset and finds one by name or by the fields it covers. Each
 * definition reports its edits to its collection, which passes them on through shared helpers
 * together with an update counter and a changed flag, so that edits between BeginUpdate and
 * EndUpdate can be grouped. Only the search by fields asks the dataset to refresh the list first;
 * lookups by name see the items as they are.
 */
#include "platform/data/index_defs.h"

#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/def_collection_support.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

namespace {
using UpdateGuard = detail::ScopedDefsUpdate<TIndexDefs>;

std::string DataSetName(const TIndexDefs* defs) { return detail::DataSetNameOf(defs); }
}  // namespace

// ---------------------------------------------------------------- TIndexDef

TIndexDef::TIndexDef(TIndexDefs* collection) : collection_(collection) {}
TIndexDef::~TIndexDef() = default;

void TIndexDef::SetName(std::string name) {
  // Runs before name_ is touched, so a refused name leaves the old one in place.
  detail::CheckNameFree(collection_, this, name, msg::kDuplicateIndexName);
  name_ = std::move(name);
  Changed();
}

int TIndexDef::Index() const { return detail::PositionIn(collection_, this); }

void TIndexDef::SetFields(std::string value) {
  fields_ = std::move(value);
  // A field list and an expression exclude each other, and the option decides which one counts:
  // GetIndexForFields looks only at it, not at the expression text.
  options_.Exclude(ixExpression);
  Changed();
}

void TIndexDef::SetDescFields(std::string value) {
  desc_fields_ = std::move(value);
  // Setting a list switches the option on, but clearing the list leaves the option alone, since it
  // can also be set by itself through SetOptions.
  if (!desc_fields_.empty()) options_.Include(ixDescending);
  Changed();
}

void TIndexDef::SetCaseInsFields(std::string value) {
  case_ins_fields_ = std::move(value);
  if (!case_ins_fields_.empty()) options_.Include(ixCaseInsensitive);
  Changed();
}

void TIndexDef::SetExpression(std::string value) {
  expression_ = std::move(value);
  if (!expression_.empty()) {
    options_.Include(ixExpression);
    fields_.clear();
  } else {
    options_.Exclude(ixExpression);
  }
  Changed();
}

void TIndexDef::SetOptions(TIndexOptions value) {
  options_ = value;
  Changed();
}

std::string TIndexDef::DisplayName() const {
  if (name_.empty() && options_.Contains(ixPrimary)) return "<Primary>";
  return name_;
}

// Copies the members directly instead of calling the setters, whose side effects on the options
// would depend on call order. The name is therefore not checked for duplicates here.
void TIndexDef::Assign(const TIndexDef& source) {
  if (collection_ != nullptr) collection_->BeginUpdate();
  name_ = source.name_;
  fields_ = source.fields_;
  desc_fields_ = source.desc_fields_;
  case_ins_fields_ = source.case_ins_fields_;
  expression_ = source.expression_;
  options_ = source.options_;
  source_ = source.source_;
  Changed();
  if (collection_ != nullptr) collection_->EndUpdate();
}

// A definition may stand alone without a collection; its edits then notify nobody.
void TIndexDef::Changed() {
  if (collection_ != nullptr) collection_->Changed();
}

// ---------------------------------------------------------------- TIndexDefs

TIndexDefs::TIndexDefs(TDataSet* dataset) : dataset_(dataset) {}
TIndexDefs::~TIndexDefs() = default;

std::unique_ptr<TIndexDef> TIndexDefs::NewItem() { return std::make_unique<TIndexDef>(this); }

TIndexDef& TIndexDefs::Items(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError, DataSetName(this));
  return *items_[static_cast<std::size_t>(index)];
}

TIndexDef& TIndexDefs::AddIndexDef() {
  items_.push_back(NewItem());
  Changed();
  return *items_.back();
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
  // Checked before anything is added, so a duplicate name does not leave a half-filled item in the
  // list.
  if (FindDef(name) != nullptr) DatabaseErrorFmt(msg::kDuplicateIndexName, {name}, DataSetName(this));
  BeginUpdate();
  // Closes the update opened above on every way out, including an exception from a setter.
  UpdateGuard guard(this);
  TIndexDef& def = AddIndexDef();
  def.SetName(std::move(name));
  def.SetFields(std::move(fields));
  // Comes last because it replaces the whole option set, including what SetFields changed.
  def.SetOptions(options);
  // Items are held by unique_ptr, so the reference survives growth of the list; it ends when the
  // item is deleted, cleared or replaced by Assign.
  return def;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
  TIndexDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt(msg::kIndexNotFound, {name}, DataSetName(this));
  return *def;
}

TIndexDef* TIndexDefs::FindDef(std::string_view name) const { return detail::ItemNamed(items_, name); }

int TIndexDefs::IndexOf(std::string_view name) const { return detail::IndexOfName(items_, name); }

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(msg::kNoIndexForFields, {fields}, DataSetName(this));
  return *def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) {
  // Must precede the loops, as the refresh may change the items they walk over.
  Update();
  auto usable = [&](const TIndexDef& def) {
    if (def.Options().Contains(ixExpression)) return false;
    // Without the case-insensitive request, both kinds of index qualify.
    return !case_insensitive || def.Options().Contains(ixCaseInsensitive);
  };
  // Exact matches are sought in the whole list first, so an index on "A;B" wins over an earlier
  // one on "A;B;C".
  for (const auto& def : items_) {
    if (usable(*def) && rtl::SameText(def->Fields(), fields)) return def.get();
  }
  for (const auto& def : items_) {
    if (!usable(*def)) continue;
    std::string_view list = def->Fields();
    if (list.size() < fields.size()) continue;
    if (!rtl::SameText(list.substr(0, fields.size()), fields)) continue;
    // The wanted fields must end at a field boundary: "A;B" matches "A;B;C", where a semicolon
    // follows, but not "A;BC". Field order counts, so "B;A" does not match either.
    if (list.size() == fields.size() || list[fields.size()] == ';') return def.get();
  }
  return nullptr;
}

void TIndexDefs::Delete(int index) {
  // Called only for its range check, which raises the error before erase could get a bad position.
  Items(index);
  items_.erase(items_.begin() + index);
  Changed();
}

void TIndexDefs::Clear() {
  // An already empty list counts as unchanged, so no notification goes out.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  // Clearing the items below would otherwise destroy the source itself.
  if (&source == this) return;
  BeginUpdate();
  UpdateGuard guard(this);
  items_.clear();
  for (const auto& item : source.items_) AddIndexDef().Assign(*item);
}

void TIndexDefs::Update() {
  if (!updated_ && dataset_ != nullptr) dataset_->UpdateIndexDefs();
}

void TIndexDefs::EndUpdate() { detail::EndDefsUpdate(*this, update_count_, changed_while_updating_, OnChange); }

void TIndexDefs::Changed() { detail::NoteDefsChange(*this, update_count_, changed_while_updating_, OnChange); }

}  // namespace orvelle::data
