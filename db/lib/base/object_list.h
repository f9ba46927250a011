// TZODAVEObjectList: the engine's ordered array of object references.
//
// The list optionally owns its items: when created with owns_objects true it frees an item that leaves the list by
// Delete, Remove, Clear, a smaller Count or the list's destruction; Extract and overwriting through SetObject never
// free. Capacity grows in steps of GetGrowthStep() slots (256) and never shrinks, so steady-state use does not
// allocate.
//
// Not thread-safe: the owner of a list serialises all access. No operation checks an index against Count(); the
// caller keeps indices in range (checked by assert in debug builds).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/lib/base/base_object.h"

namespace orvelle::db {

// Sort order callback: -1 when l sorts before r, +1 when after, anything else counts as neither.
using TZODAVEObjectSortCompare = int32_t (*)(TZODAVEBaseObject* l, TZODAVEBaseObject* r);

class TZODAVEObjectList : public TZODAVEBaseObject {
 public:
  explicit TZODAVEObjectList(bool owns_objects);
  // Frees the owned items, last first.
  ~TZODAVEObjectList() override;

  // The step by which the capacity grows.
  virtual int32_t GetGrowthStep() const { return 256; }

  int32_t Count() const noexcept { return FCount; }
  // Shrinking frees the cut-off items, last first, when the list owns them; growing appends nil slots.
  void SetCount(int32_t value);
  int32_t Capacity() const noexcept { return FCapacity; }
  bool OwnsObjects() const noexcept { return FOwnsObjects; }

  // REQUIRES: 0 <= index < Count().
  TZODAVEBaseObject* GetObject(int32_t index) const {
    assert(index >= 0 && index < FCount);
    return FObjects[static_cast<std::size_t>(index)];
  }
  TZODAVEBaseObject* operator[](int32_t index) const { return GetObject(index); }
  // Stores value at index; the previous item is not freed. REQUIRES: 0 <= index < Count().
  void SetObject(int32_t index, TZODAVEBaseObject* value);

  // Appends value (which the list owns from now on when it owns its objects).
  void Add(TZODAVEBaseObject* value);
  // Inserts value before index; index == Count() appends. REQUIRES: 0 <= index <= Count().
  void Insert(int32_t index, TZODAVEBaseObject* value);
  // Removes and returns the item at index without freeing it. REQUIRES: 0 <= index < Count().
  TZODAVEBaseObject* Extract(int32_t index);
  // Removes the item at index, freeing it when the list owns its objects. REQUIRES: 0 <= index < Count().
  void Delete(int32_t index);
  // Find, then Delete; false when value is not in the list.
  bool Remove(TZODAVEBaseObject* value);
  // Index of the first item identical to value, or -1.
  int32_t Find(const TZODAVEBaseObject* value) const;
  // The first / last item, nullptr when the list is empty.
  TZODAVEBaseObject* First() const;
  TZODAVEBaseObject* Last() const;
  // Moves the item at index to new_index; the items between shift by one towards index (a move, not a swap).
  void Exchange(int32_t index, int32_t new_index);
  // Sorts in place with a quick sort (not stable). Calls compare not at all when Count() < 2.
  void Sort(TZODAVEObjectSortCompare compare);
  // Frees every item, last first, when owning; Count() becomes 0 and the capacity stays.
  void Clear();
  // Clear, then Add of every item of source: both lists then hold the same references. The caller arranges that at
  // most one of two owning lists frees them.
  void Assign(const TZODAVEObjectList& source);

 private:
  void Grow(int32_t needed);
  void QuickSort(int32_t l, int32_t r, TZODAVEObjectSortCompare compare);

  bool FOwnsObjects;                         // Items leaving by Delete/Remove/Clear/SetCount are freed.
  int32_t FCount = 0;                        // Items in use: slots 0 .. FCount - 1.
  int32_t FCapacity = 0;                     // Allocated slots, 0 or a multiple of the growth step.
  TZODAVEObjectsArray FObjects;              // The slots; unused slots are nullptr.
};

}  // namespace orvelle::db
