/*
 * Keeps an ordered list of items in step with each item's pointer back to its collection. Joining
 * and leaving run through CollectionItem::SetCollection, which calls RemoveItem on the old
 * collection and then InsertItem on the new one; constructing and destroying an item use the same
 * path. List changes are reported through the two Changed methods, which call Update only while
 * update_count_ is 0.
 */
#include "platform/rtl/collection.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {

// ---------------------------------------------------------------------------------------------------------------
// CollectionItem

CollectionItem::CollectionItem(Collection* collection) { SetCollection(collection); }

CollectionItem::~CollectionItem() { SetCollection(nullptr); }

// RemoveItem resets the ID to -1, so an item moved between collections gets a fresh ID from the
// new one.
void CollectionItem::SetCollection(Collection* collection) {
  if (collection_ == collection) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int CollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void CollectionItem::SetIndex(int index) {
  const int current = Index();
  if (current < 0) return;
  auto& items = collection_->items_;
  index = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
  if (index == current) return;
  // Erasing first makes `index` the final position: moving A to 2 in A B C D leaves B C D, then
  // gives B C A D.
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

std::string CollectionItem::DisplayName() const { return std::string(ClassName()); }

void CollectionItem::SetDisplayName(std::string_view) { Changed(false); }

void CollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr && collection_->update_count_ == 0) {
    collection_->Update(all_items ? nullptr : this);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Collection

Collection::Collection(CollectionItemFactory factory, const ClassInfo& item_class, Persistent* owner)
    : factory_(factory), item_class_(&item_class), owner_(owner) {}

Collection::Collection() : Collection(&CreateCollectionItem<CollectionItem>, CollectionItem::kClassInfo) {}

// Each delete shortens items_ because the item's destructor calls RemoveItem, which is what ends
// the loop. Notify and Update overrides of a derived collection no longer run here, since that
// part of the object is already gone.
Collection::~Collection() {
  update_count_ = 1;  // no Update calls while going away
  while (!items_.empty()) delete items_.back();
}

CollectionItem* Collection::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<std::size_t>(index)];
}

void Collection::SetItem(int index, const CollectionItem& value) { Items(index)->Assign(value); }

CollectionItem* Collection::Add() {
  CollectionItem* item = factory_(*this);
  if (item->collection_ != this) item->SetCollection(this);  // a factory that made an unattached item
  return item;
}

// Add has already reported the appended item, so outside an update a real move causes a second
// Update call.
CollectionItem* Collection::Insert(int index) {
  CollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// A bad index throws before any notification. The item then gets cnDeleting here and cnExtracting
// from its destructor, in that order.
void Collection::Delete(int index) {
  CollectionItem* item = Items(index);
  Notify(item, cnDeleting);
  delete item;
}

// Items freed here get cnExtracting but no cnDeleting. An empty collection returns without an
// Update call.
void Collection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) delete items_.back();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

CollectionItem* Collection::FindItemID(int id) const {
  for (CollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void Collection::BeginUpdate() { ++update_count_; }

void Collection::EndUpdate() {
  if (update_count_ > 0) --update_count_;
  Changed();
}

void Collection::Assign(const Persistent& source) {
  const auto* other = dynamic_cast<const Collection*>(&source);
  if (other == nullptr) {
    Persistent::Assign(source);
    return;
  }
  // Without this test Clear would free the source items before they were copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    // Clear does not reset next_id_: if the old items had IDs 0 to 2, the first copy gets 3.
    for (const CollectionItem* item : other->items_) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void Collection::Update(CollectionItem*) {}

void Collection::Notify(CollectionItem*, TCollectionNotification) {}

void Collection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void Collection::InsertItem(CollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Notify(item, cnAdded);
  Changed();
}

void Collection::RemoveItem(CollectionItem* item) {
  // Sent while the item is still in the list and has its ID.
  Notify(item, cnExtracting);
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  item->id_ = -1;
  Changed();
}

}  // namespace orvelle::rtl
