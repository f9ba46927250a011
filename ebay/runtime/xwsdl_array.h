// TXWSDLArray: a schema list that owns its items, and its forward enumerator.
//
// A list element of a schema object holds a TXWSDLArray (the generated TeBayT_<T>_Array classes derive from it and
// name their item class in their class information). The list owns every item it holds and frees it when the item is
// deleted, replaced, cut off by Capacity, or when the list is cleared or destroyed. New creates an item of the class
// registered under GetElementClassName() (with its whole element tree) and appends it; this is how the XML reader
// adds one item per repeated element.
//
// Index errors raise rtl::EListError "List index out of bounds (<index>)" and change nothing.
// Thread safety: a list is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ebay/runtime/xwsdl_class.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

class TXWSDLArray_Enumerator;

class TXWSDLArray : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  // An empty list.
  explicit TXWSDLArray(const XWSDLClassInfo& info) : TXWSDLClass(info) {}
  ~TXWSDLArray() override;

  // The class name of the items: the name of the class information's list_item_class, or "TXWSDLClass" when it
  // names none.
  virtual std::string_view GetElementClassName() const;

  // Creates an item of the class registered under GetElementClassName(), appends it and returns it (owned by the
  // list). Raises rtl::EClassNotFound when that name is not registered.
  TXWSDLClass* New();
  // The item at `index` (borrowed).
  TXWSDLClass* Get(int index) const;
  // Frees the item at `index` and stores `item` in its place. Storing the item already held there keeps it.
  // Raises rtl::EListError for a bad index and rtl::Exception when `item` is not of the item class (see
  // AcceptsItem); the list is unchanged then and `item` is freed with the raise.
  // REQUIRES: item is not null.
  void Put(int index, std::unique_ptr<TXWSDLClass> item);
  // Inserts `item` before position `index`; an index beyond Count() is taken as Count(). Raises rtl::EListError for
  // a negative index and rtl::Exception when `item` is not of the item class; the list is unchanged then.
  // REQUIRES: item is not null and not held by any list or object.
  void Insert(int index, std::unique_ptr<TXWSDLClass> item);
  // True when `item` may be held by the list: its class is the item class of the class information or derives
  // from it (any schema object when the list names no item class).
  bool AcceptsItem(const TXWSDLClass& item) const;
  // Frees the item at `index` and removes it.
  void Delete(int index);
  // Deletes every item. Xmlns stays.
  void Clear() override;
  // The last item; raises the index error on an empty list.
  TXWSDLClass* Last() const;

  int Count() const { return static_cast<int>(items_.size()); }
  int LastIndex() const { return Count() - 1; }
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  // Deletes the items from index `capacity` on, last first, then sets the room of the list. Raises rtl::EListError
  // for a negative capacity.
  void SetCapacity(int capacity);

  // True when the list has no items.
  bool IsNull() const override { return items_.empty(); }

  // A new enumerator over the list, positioned before the first item.
  std::unique_ptr<TXWSDLArray_Enumerator> GetEnumerator() const;

  // Typed access for the generated lists: the item as T. Raises rtl::EListError on a bad index and rtl::Exception
  // when the item is not of class T. REQUIRES: T declares `static const XWSDLClassInfo kClassInfo` of its own.
  template <class T>
  T* GetAs(int index) const {
    return CheckedCast<T>(Get(index));
  }
  template <class T>
  T* NewAs() {
    return CheckedCast<T>(New());
  }
  template <class T>
  T* LastAs() const {
    return CheckedCast<T>(Last());
  }

 private:
  [[noreturn]] static void RaiseIndex(int index);
  [[noreturn]] void RaiseItemClass(const TXWSDLClass& item, std::string_view expected) const;
  template <class T>
  T* CheckedCast(TXWSDLClass* item) const {
    if (!item->SchemaClassInfo().InheritsFrom(T::kClassInfo)) RaiseItemClass(*item, T::kClassInfo.name);
    return static_cast<T*>(item);
  }

  std::vector<std::unique_ptr<TXWSDLClass>> items_;  // The items, owned.
};

// A forward enumerator over one list; it refers to the list without owning it.
class TXWSDLArray_Enumerator {
 public:
  // REQUIRES: `array` outlives the enumerator.
  explicit TXWSDLArray_Enumerator(const TXWSDLArray& array) : array_(&array) {}
  TXWSDLArray_Enumerator(const TXWSDLArray_Enumerator&) = delete;
  TXWSDLArray_Enumerator& operator=(const TXWSDLArray_Enumerator&) = delete;
  virtual ~TXWSDLArray_Enumerator() = default;

  // Advances and returns true while an item remains; after the last item returns false without moving.
  bool MoveNext();
  // The item at the position; raises the list index error before the first MoveNext.
  TXWSDLClass* GetCurrent() const { return array_->Get(index_); }
  TXWSDLClass* Current() const { return GetCurrent(); }
  // The item at the position as T, checked as TXWSDLArray::GetAs checks it (for the generated enumerators).
  template <class T>
  T* CurrentAs() const {
    return array_->GetAs<T>(index_);
  }

 private:
  int index_ = -1;               // Position; -1 before the first item.
  const TXWSDLArray* array_;     // The list; not owned.
};

// The typed face of a generated list class TeBayT_<T>_Array: the list operations with items of class Item, each the
// TXWSDLArray operation of that name; Get, New and Last check the item class (GetAs), Put and Insert take only Item
// or a descendant, and GetEnumerator returns the list's typed enumerator. The generated list adds its class record.
// REQUIRES: Item declares `static const XWSDLClassInfo kClassInfo`; Enumerator derives from
// TXWSDLTypedArray_Enumerator<Item>. Both may be incomplete where the list class is declared.
template <class Item, class Enumerator>
class TXWSDLTypedArray : public TXWSDLArray {
 public:
  explicit TXWSDLTypedArray(const XWSDLClassInfo& info) : TXWSDLArray(info) {}

  Item* Get(int index) const { return GetAs<Item>(index); }
  void Put(int index, std::unique_ptr<Item> item) { TXWSDLArray::Put(index, std::move(item)); }
  void Insert(int index, std::unique_ptr<Item> item) { TXWSDLArray::Insert(index, std::move(item)); }
  Item* New() { return NewAs<Item>(); }
  Item* Last() const { return LastAs<Item>(); }
  std::unique_ptr<Enumerator> GetEnumerator() const { return std::make_unique<Enumerator>(*this); }
};

// The typed enumerator of a generated list: Current is the item as Item, checked as TXWSDLArray::GetAs checks it.
template <class Item>
class TXWSDLTypedArray_Enumerator : public TXWSDLArray_Enumerator {
 public:
  // REQUIRES: `array` outlives the enumerator.
  explicit TXWSDLTypedArray_Enumerator(const TXWSDLArray& array) : TXWSDLArray_Enumerator(array) {}

  Item* GetCurrent() const { return CurrentAs<Item>(); }
  Item* Current() const { return GetCurrent(); }
};

}  // namespace orvelle::ebay
