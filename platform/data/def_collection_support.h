// The workings the definition collections (TFieldDefs, TIndexDefs) have in common: grouped updates with one
// deferred change notification, lookup by name and position, the duplicate-name check, and the dataset name their
// errors carry.
//
// Internal to the dataset framework and to the collections that extend its definitions (the database components'
// field and index definitions); only their .cpp files include it. `Defs` is a collection class
// with DataSet(), Count(), Items(int), BeginUpdate(), EndUpdate() and CancelUpdate(); `dataset.h` must be included
// where DataSetNameOf is instantiated.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/db_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::data::detail {

// Ends a BeginUpdate made before construction; when an exception is already on its way the pending notification is
// dropped (CancelUpdate), so that the guard never raises while unwinding. `defs` is borrowed and must outlive it; a
// null `defs` (an item without a collection) makes the guard do nothing.
template <class Defs>
class ScopedDefsUpdate {
 public:
  explicit ScopedDefsUpdate(Defs* defs) : defs_(defs), exceptions_(std::uncaught_exceptions()) {}
  ScopedDefsUpdate(const ScopedDefsUpdate&) = delete;
  ScopedDefsUpdate& operator=(const ScopedDefsUpdate&) = delete;
  ~ScopedDefsUpdate() noexcept(false) {
    if (defs_ == nullptr) return;
    if (std::uncaught_exceptions() > exceptions_) {
      defs_->CancelUpdate();
    } else {
      defs_->EndUpdate();
    }
  }

 private:
  Defs* defs_;      // Collection whose update is ended (borrowed).
  int exceptions_;  // Exceptions in flight at construction.
};

// The name of the collection's dataset for error messages; empty without a collection or dataset.
template <class Defs>
std::string DataSetNameOf(const Defs* defs) {
  return defs != nullptr && defs->DataSet() != nullptr ? defs->DataSet()->Name() : std::string();
}

// The position of `item` in `collection`; -1 without a collection or when the item is not in it.
template <class Defs, class Item>
int PositionIn(const Defs* collection, const Item* item) {
  if (collection == nullptr) return -1;
  for (int i = 0; i < collection->Count(); ++i) {
    if (&collection->Items(i) == item) return i;
  }
  return -1;
}

// The position of the first item named `name` (ASCII case-insensitive); -1 when none is.
template <class Item>
int IndexOfName(const std::vector<std::unique_ptr<Item>>& items, std::string_view name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (rtl::SameText(items[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

// The first item named `name` (ASCII case-insensitive), borrowed from `items`; null when none is.
template <class Item>
Item* ItemNamed(const std::vector<std::unique_ptr<Item>>& items, std::string_view name) {
  int i = IndexOfName(items, name);
  return i >= 0 ? items[static_cast<std::size_t>(i)].get() : nullptr;
}

// Raises `duplicate_text` (its "%s" the name) when an item of `collection` other than `item` is named `name`; an
// empty name, or an item without a collection, is never a duplicate.
template <class Defs, class Item>
void CheckNameFree(const Defs* collection, const Item* item, std::string_view name, std::string_view duplicate_text) {
  if (collection == nullptr || name.empty()) return;
  const Item* other = collection->FindDef(name);
  if (other != nullptr && other != item) DatabaseErrorFmt(duplicate_text, {name}, DataSetNameOf(collection));
}

// A change of the collection: noted as pending while an update is open, otherwise reported to `on_change` at once.
template <class Defs>
void NoteDefsChange(Defs& defs, int update_count, bool& pending, const std::function<void(Defs&)>& on_change) {
  if (update_count > 0) {
    pending = true;
    return;
  }
  if (on_change) on_change(defs);
}

// Closes one level of update; at the outermost level a pending change is reported to `on_change` once.
template <class Defs>
void EndDefsUpdate(Defs& defs, int& update_count, bool& pending, const std::function<void(Defs&)>& on_change) {
  if (update_count > 0) --update_count;
  if (update_count == 0 && pending) {
    pending = false;
    if (on_change) on_change(defs);
  }
}

}  // namespace orvelle::data::detail
