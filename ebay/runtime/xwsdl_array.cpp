/*
 * Implements a list that owns its schema objects, and the enumerator that walks it by index.
 * Changes check the index and the item's class before touching the vector, so a rejected call
 * leaves the list as it was. Removed items leave the list before they are freed, so code running
 * in an item's destructor does not find it there. Clearing and shrinking go through Delete, from
 * the end.
 */
#include "ebay/runtime/xwsdl_array.h"

#include <cassert>
#include <utility>

namespace orvelle::ebay {

// constinit guarantees initialization before any dynamic initializer runs, so static objects in
// other source files can use this record.
constinit const XWSDLClassInfo TXWSDLArray::kClassInfo{
    {"TXWSDLArray", &TXWSDLClass::kClassInfo, nullptr, &TXWSDLArray::kClassInfo}};

TXWSDLArray::~TXWSDLArray() { Clear(); }

std::string_view TXWSDLArray::GetElementClassName() const {
  const XWSDLClassInfo* item = SchemaClassInfo().list_item_class;
  return item != nullptr ? item->name : TXWSDLClass::kClassInfo.name;
}

TXWSDLClass* TXWSDLArray::New() {
  const std::string_view name = GetElementClassName();
  // The class is looked up by name, so it has to be registered even when the class information
  // already points to it.
  const XWSDLClassInfo* cls = FindClass(name);
  if (cls == nullptr) {
    throw rtl::EClassNotFound("TXWSDLArray.New : class " + std::string(name) + " is not registered");
  }
  items_.push_back(Create(*cls));
  // The pointer survives growth of the vector, which moves the owning pointers and not the items;
  // it dies with the item.
  return items_.back().get();
}

TXWSDLClass* TXWSDLArray::Get(int index) const {
  if (index < 0 || index >= Count()) RaiseIndex(index);
  return items_[static_cast<std::size_t>(index)].get();
}

void TXWSDLArray::Put(int index, std::unique_ptr<TXWSDLClass> item) {
  assert(item != nullptr);
  if (index < 0 || index >= Count()) RaiseIndex(index);
  if (!AcceptsItem(*item)) RaiseItemClass(*item, GetElementClassName());
  std::unique_ptr<TXWSDLClass>& slot = items_[static_cast<std::size_t>(index)];
  if (slot.get() == item.get()) {
    // Two unique_ptrs own the same object at this point; releasing one prevents a double free.
    item.release();  // Already held here: keep it rather than free it under the caller.
    return;
  }
  std::unique_ptr<TXWSDLClass> old = std::exchange(slot, std::move(item));
  // `old` is freed here, after the list holds the new item.
}

void TXWSDLArray::Insert(int index, std::unique_ptr<TXWSDLClass> item) {
  assert(item != nullptr);
  if (index < 0) RaiseIndex(index);
  if (!AcceptsItem(*item)) RaiseItemClass(*item, GetElementClassName());
  // With three items, an index of 10 becomes 3 and the item is appended.
  if (index > Count()) index = Count();
  items_.insert(items_.begin() + index, std::move(item));
}

bool TXWSDLArray::AcceptsItem(const TXWSDLClass& item) const {
  const XWSDLClassInfo* item_class = SchemaClassInfo().list_item_class;
  return item_class == nullptr || item.SchemaClassInfo().InheritsFrom(*item_class);
}

void TXWSDLArray::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseIndex(index);
  std::unique_ptr<TXWSDLClass> item = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  // `item` is freed here, after it has left the list.
}

void TXWSDLArray::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

// On an empty list this asks for index -1, which raises the index error.
TXWSDLClass* TXWSDLArray::Last() const { return Get(Count() - 1); }

void TXWSDLArray::SetCapacity(int capacity) {
  if (capacity < 0) throw rtl::EListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  while (Count() > capacity) Delete(Count() - 1);
  // reserve never reduces capacity, so surplus room is given up first and the requested room is
  // then reserved. The library may ignore the shrink request, so Capacity can stay above the value
  // asked for.
  if (static_cast<std::size_t>(capacity) < items_.capacity()) items_.shrink_to_fit();
  items_.reserve(static_cast<std::size_t>(capacity));
}

std::unique_ptr<TXWSDLArray_Enumerator> TXWSDLArray::GetEnumerator() const {
  return std::make_unique<TXWSDLArray_Enumerator>(*this);
}

void TXWSDLArray::RaiseIndex(int index) {
  throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TXWSDLArray::RaiseItemClass(const TXWSDLClass& item, std::string_view expected) const {
  throw rtl::Exception(std::string(ClassName()) + ": item of class " + std::string(item.ClassName()) + " is not a " +
                       std::string(expected));
}

bool TXWSDLArray_Enumerator::MoveNext() {
  // Count is read on each call, so items appended during the walk are reached. With two items the
  // index goes from -1 to 0 to 1 and then stays at 1; on an empty list it stays at -1.
  if (index_ < array_->Count() - 1) {
    ++index_;
    return true;
  }
  return false;
}

}  // namespace orvelle::ebay
