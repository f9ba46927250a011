/*
 * Builds and edits a table's index definitions on top of the dataset framework's collection,
 * adding key compression and the key-statistics switch. New definitions enter by two paths: one
 * stores the values exactly as given, the other runs them through the setters, whose side effects
 * tie DescFields to ixDescending. Both refuse a duplicate name before adding anything and fill the
 * item inside one collection update. The lookups only narrow the framework's results to the
 * engine's type.
 */
#include "db/components/table/index_defs.h"


#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/def_collection_support.h"

namespace orvelle::db {

namespace {

using IndexDefsUpdate = data::detail::ScopedDefsUpdate<data::TIndexDefs>;

// Opens one update of `defs` (nothing without a collection); the guard that ends it is declared right after.
data::TIndexDefs* BeginUpdateOf(data::TIndexDefs* defs) {
  if (defs != nullptr) defs->BeginUpdate();
  return defs;
}

}  // namespace

// ---------------------------------------------------------------- TZODAVEIndexDef

TZODAVEIndexDef::TZODAVEIndexDef(TZODAVEIndexDefs* collection) : data::TIndexDef(collection) {}

// Uses the Store calls instead of the setters, so the values may disagree: DescFields "Id" without
// ixDescending stays that way, where Add would turn the option on.
TZODAVEIndexDef& TZODAVEIndexDef::Create(TZODAVEIndexDefs& owner, std::string name, std::string fields,
                                         data::TIndexOptions options, std::string desc_fields,
                                         TIndexCompression compression, bool no_key_statistics) {
  if (owner.FindDef(name) != nullptr) {
    data::DatabaseErrorFmt(data::msg::kDuplicateIndexName, {name}, data::detail::DataSetNameOf(&owner));
  }
  owner.BeginUpdate();
  IndexDefsUpdate update(&owner);
  TZODAVEIndexDef& def = owner.AddIndexDef();
  def.SetName(std::move(name));
  def.StoreFields(std::move(fields));
  def.StoreDescFields(std::move(desc_fields));
  def.StoreOptions(options);
  def.compression_ = compression;
  def.no_key_statistics_ = no_key_statistics;
  def.Changed();
  return def;
}

const std::string& TZODAVEIndexDef::FieldExpression() const {
  return Options().Contains(data::ixExpression) ? Expression() : Fields();
}

void TZODAVEIndexDef::SetFields(std::string value) {
  // The second test matters: the same list on an expression index must still reach the framework's
  // setter, which takes ixExpression away.
  if (value == Fields() && !Options().Contains(data::ixExpression)) return;
  data::TIndexDef::SetFields(std::move(value));
}

void TZODAVEIndexDef::SetDescFields(std::string value) {
  if (value == DescFields()) return;
  data::TIndexDef::SetDescFields(std::move(value));
}

void TZODAVEIndexDef::SetOptions(data::TIndexOptions value) {
  if (value == Options()) return;
  StoreOptions(value);
  // Stored directly rather than through the setter, so one Changed covers both values. Fields
  // "Account;Id" with ixDescending and no DescFields gives DescFields "Account;Id".
  if (value.Contains(data::ixDescending) && DescFields().empty()) StoreDescFields(Fields());
  Changed();
}

void TZODAVEIndexDef::Assign(const data::TIndexDef& source) {
  if (&source == this) return;
  IndexDefsUpdate update(BeginUpdateOf(Collection()));
  data::TIndexDef::Assign(source);
  const auto* engine_def = dynamic_cast<const TZODAVEIndexDef*>(&source);
  // For a plain framework definition the cast yields null, and both values are reset instead of
  // keeping what this definition held before.
  compression_ = engine_def != nullptr ? engine_def->compression_ : TIndexCompression::icNone;
  no_key_statistics_ = engine_def != nullptr && engine_def->no_key_statistics_;
}

void TZODAVEIndexDef::AssignTo(data::TIndexDef& dest) const {
  if (&dest != this) dest.Assign(*this);
}

// ---------------------------------------------------------------- TZODAVEIndexDefs

TZODAVEIndexDefs::TZODAVEIndexDefs(data::TDataSet* dataset) : data::TIndexDefs(dataset) {}

std::unique_ptr<data::TIndexDef> TZODAVEIndexDefs::NewItem() { return std::make_unique<TZODAVEIndexDef>(this); }

// Every item comes from NewItem, so every item is a TZODAVEIndexDef.
TZODAVEIndexDef& TZODAVEIndexDefs::Items(int index) const {
  return static_cast<TZODAVEIndexDef&>(data::TIndexDefs::Items(index));
}

void TZODAVEIndexDefs::SetIndexDef(int index, const data::TIndexDef& value) { Items(index).Assign(value); }

TZODAVEIndexDef& TZODAVEIndexDefs::AddIndexDef() {
  return static_cast<TZODAVEIndexDef&>(data::TIndexDefs::AddIndexDef());
}

TZODAVEIndexDef& TZODAVEIndexDefs::Add(std::string name, std::string fields, data::TIndexOptions options,
                                       std::string desc_fields, TIndexCompression compression,
                                       bool no_key_statistics) {
  if (FindDef(name) != nullptr) {
    data::DatabaseErrorFmt(data::msg::kDuplicateIndexName, {name}, data::detail::DataSetNameOf(this));
  }
  BeginUpdate();
  IndexDefsUpdate update(this);
  TZODAVEIndexDef& def = AddIndexDef();
  try {
    def.SetName(std::move(name));
    def.SetFields(std::move(fields));
    def.SetDescFields(std::move(desc_fields));
    // SetOptions replaces the whole set, so an ixDescending that SetDescFields just added has to
    // be merged in or it would be lost. With DescFields "Id" and empty options, united is
    // {ixDescending} and DescFields stays "Id".
    data::TIndexOptions united = options;
    if (def.Options().Contains(data::ixDescending)) united.Include(data::ixDescending);
    def.SetOptions(united);
    def.SetCompression(compression);
    def.SetNoKeyStatistics(no_key_statistics);
  } catch (...) {
    // Removes the half-filled item while the update is still open, then passes the error on.
    Delete(def.Index());
    throw;
  }
  return def;
}

TZODAVEIndexDef& TZODAVEIndexDefs::Find(std::string_view name) const {
  return static_cast<TZODAVEIndexDef&>(data::TIndexDefs::Find(name));
}

TZODAVEIndexDef* TZODAVEIndexDefs::FindDef(std::string_view name) const {
  // An unknown name gives null, which the cast keeps; Find raises instead.
  return static_cast<TZODAVEIndexDef*>(data::TIndexDefs::FindDef(name));
}

TZODAVEIndexDef* TZODAVEIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive) {
  return static_cast<TZODAVEIndexDef*>(data::TIndexDefs::GetIndexForFields(fields, case_insensitive));
}

TZODAVEIndexDef& TZODAVEIndexDefs::FindIndexForFields(std::string_view fields) {
  return static_cast<TZODAVEIndexDef&>(data::TIndexDefs::FindIndexForFields(fields));
}

}  // namespace orvelle::db
