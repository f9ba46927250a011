// The table's answers to the framework's provider interface: its table name, key fields, default order, index
// definitions, and parameters that set (or, when empty, cancel) a range.
#include <memory>
#include <string>
#include <vector>

#include "db/components/table/table.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"

namespace orvelle::db {
namespace {

// The names of a ";"-separated list.
std::vector<std::string> FieldNamesOf(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    // min turns "not found" into the list's length, so the last name runs to the end and the next
    // start lies past it, ending the loop. "A;;B" gives ends 1, 2 and 4, hence "A" and "B"; the
    // empty part is dropped. Blanks are not trimmed.
    const std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) names.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// A detached framework copy of `source`.
std::unique_ptr<data::TIndexDef> CopyOf(const data::TIndexDef& source) {
  auto copy = std::make_unique<data::TIndexDef>(nullptr);
  copy->Assign(source);
  return copy;
}

}  // namespace

// An empty list counts as false, so an index that names no fields does not qualify for the callers
// below.
bool TZODAVETable::HasAllFields(std::string_view field_names) const {
  const std::vector<std::string> names = FieldNamesOf(field_names);
  if (names.empty()) return false;
  for (const std::string& name : names) {
    if (FindField(name) == nullptr) return false;
  }
  return true;
}

std::string TZODAVETable::PSGetTableName() const { return table_name_; }

void TZODAVETable::PSSetCommandText(std::string_view text) {
  if (!text.empty()) SetTableName(text);
}

std::string TZODAVETable::PSGetKeyFields() const {
  std::string keys = data::ProviderKeyFields(*this);
  if (!keys.empty()) return keys;
  // Exists and Update are not const, while this method has to be.
  auto& self = const_cast<TZODAVETable&>(*this);
  if (!self.Exists()) return {};
  self.index_defs_->Update();
  for (int i = 0; i < index_defs_->Count(); ++i) {
    const TZODAVEIndexDef& def = index_defs_->Items(i);
    if (!def.Options().Contains(data::ixUnique)) continue;
    // With no field objects there is nothing to check against, so the first unique index is taken.
    // With fields ID and Name, an index on "ID;Code" is skipped and one on "ID" is returned.
    if (FieldCount() == 0 || HasAllFields(def.Fields())) return def.Fields();
  }
  return {};
}

std::unique_ptr<data::TIndexDef> TZODAVETable::PSGetDefaultOrder() const {
  auto& self = const_cast<TZODAVETable&>(*this);
  self.index_defs_->Update();
  const data::TIndexDef* chosen = nullptr;
  if (!index_name_.empty()) {
    // index_name_ holds either a field list or an index name; fields_index_ tells which.
    chosen = fields_index_ ? self.index_defs_->GetIndexForFields(index_name_, false)
                           : self.index_defs_->FindDef(index_name_);
  }
  if (chosen != nullptr && HasAllFields(chosen->Fields())) return CopyOf(*chosen);
  // The current index was absent or covers a missing field. The whole list is searched for a
  // primary index before unique ones, so a primary index in third place wins over a unique one in
  // first.
  for (const data::TIndexOption kind : {data::ixPrimary, data::ixUnique}) {
    for (int i = 0; i < index_defs_->Count(); ++i) {
      const TZODAVEIndexDef& def = index_defs_->Items(i);
      if (def.Options().Contains(kind) && HasAllFields(def.Fields())) return CopyOf(def);
    }
  }
  return nullptr;
}

std::unique_ptr<data::TIndexDefs> TZODAVETable::PSGetIndexDefs(data::TIndexOptions kinds) const {
  auto& self = const_cast<TZODAVETable&>(*this);
  self.index_defs_->Update();
  auto copy = std::make_unique<data::TIndexDefs>(nullptr);
  for (int i = 0; i < index_defs_->Count(); ++i) {
    const TZODAVEIndexDef& def = index_defs_->Items(i);
    // An empty set selects every index; otherwise one shared option is enough.
    if (!kinds.Empty() && (def.Options() & kinds).Empty()) continue;
    copy->AddIndexDef().Assign(def);
  }
  return copy;
}

void TZODAVETable::PSSetParams(const data::TParams& params) {
  if (params.Count() == 0) {
    if (Active()) CancelRange();
    return;
  }
  Open();
  // Run once for each end of the range, because start and end have separate key buffers. Unnamed
  // parameters go to the index fields by position: 10 and "A" fill the first two at both ends, so
  // the range holds just the records with that key, whatever a third index field contains.
  const auto fill = [&] {
    for (int i = 0; i < params.Count(); ++i) {
      const data::TParam& param = params[i];
      data::TField* field = param.Name().empty() ? GetIndexField(i) : &FieldByName(param.Name());
      field->SetValue(param.Value());
    }
    SetKeyFieldCount(params.Count());
  };
  SetRangeStart();
  fill();
  SetRangeEnd();
  fill();
  ApplyRange();
}

}  // namespace orvelle::db
