/*
 * Keeps an ordered run of object pointers packed at the front of a slot array, with every slot
 * past the count null. Appending, inserting and raising the count go through Grow first, so the
 * slots exist before they are written. Deletion by index or by value goes through Extract, which
 * closes the gap; Clear and a smaller count cut items off the end instead. The ownership flag is
 * consulted only where an item is dropped, never where one is stored.
 */
#include "db/lib/base/object_list.h"

#include <cassert>
#include <utility>

namespace orvelle::db {

TZODAVEObjectList::TZODAVEObjectList(bool owns_objects) : FOwnsObjects(owns_objects) {}

TZODAVEObjectList::~TZODAVEObjectList() { Clear(); }

void TZODAVEObjectList::Grow(int32_t needed) {
  const int32_t step = GetGrowthStep();
  // Rounds up to a whole number of steps: with a step of 256, 256 stays 256 and 257 becomes (1 +
  // 1) * 256 = 512.
  const int32_t capacity = needed % step == 0 ? needed : (needed / step + 1) * step;
  if (capacity > FCapacity) {
    FObjects.resize(static_cast<size_t>(capacity), nullptr);
    FCapacity = capacity;
  }
}

void TZODAVEObjectList::SetCount(int32_t value) {
  assert(value >= 0);
  if (value < FCount) {
    while (FCount > value) {
      // The item leaves the count and its slot before it is deleted, so a destructor that looks at
      // this list no longer finds it.
      --FCount;
      TZODAVEBaseObject* item = FObjects[FCount];
      FObjects[FCount] = nullptr;
      if (FOwnsObjects) delete item;
    }
  } else if (value > FCount) {
    Grow(value);
    for (int32_t i = FCount; i < value; ++i) FObjects[i] = nullptr;
    FCount = value;
  }
}

void TZODAVEObjectList::SetObject(int32_t index, TZODAVEBaseObject* value) {
  assert(index >= 0 && index < FCount);
  FObjects[index] = value;
}

void TZODAVEObjectList::Add(TZODAVEBaseObject* value) {
  Grow(FCount + 1);
  FObjects[FCount++] = value;
}

void TZODAVEObjectList::Insert(int32_t index, TZODAVEBaseObject* value) {
  assert(index >= 0 && index <= FCount);
  Grow(FCount + 1);
  // Runs from the end down so that each pointer is copied before its slot is overwritten.
  for (int32_t i = FCount; i > index; --i) FObjects[i] = FObjects[i - 1];
  FObjects[index] = value;
  ++FCount;
}

TZODAVEBaseObject* TZODAVEObjectList::Extract(int32_t index) {
  assert(index >= 0 && index < FCount);
  TZODAVEBaseObject* item = FObjects[index];
  for (int32_t i = index; i < FCount - 1; ++i) FObjects[i] = FObjects[i + 1];
  --FCount;
  FObjects[FCount] = nullptr;
  return item;
}

void TZODAVEObjectList::Delete(int32_t index) {
  TZODAVEBaseObject* item = Extract(index);
  if (FOwnsObjects) delete item;
}

bool TZODAVEObjectList::Remove(TZODAVEBaseObject* value) {
  // Only the first match goes; further copies of the same pointer stay in the list.
  const int32_t index = Find(value);
  if (index < 0) return false;
  Delete(index);
  return true;
}

int32_t TZODAVEObjectList::Find(const TZODAVEBaseObject* value) const {
  for (int32_t i = 0; i < FCount; ++i) {
    if (FObjects[i] == value) return i;
  }
  return -1;
}

// A null result can also mean that the slot itself holds null.
TZODAVEBaseObject* TZODAVEObjectList::First() const { return FCount > 0 ? FObjects[0] : nullptr; }

TZODAVEBaseObject* TZODAVEObjectList::Last() const { return FCount > 0 ? FObjects[FCount - 1] : nullptr; }

void TZODAVEObjectList::Exchange(int32_t index, int32_t new_index) {
  assert(index >= 0 && index < FCount && new_index >= 0 && new_index < FCount);
  if (index == new_index) return;
  TZODAVEBaseObject* item = FObjects[index];
  // Moving index 0 to 2 in A B C D shifts B and C down and gives B C A D.
  if (index < new_index) {
    for (int32_t i = index; i < new_index; ++i) FObjects[i] = FObjects[i + 1];
  } else {
    for (int32_t i = index; i > new_index; --i) FObjects[i] = FObjects[i - 1];
  }
  FObjects[new_index] = item;
}

void TZODAVEObjectList::Sort(TZODAVEObjectSortCompare compare) {
  // An empty list would otherwise pass r = -1, and the midpoint would fall far outside the slots.
  if (FCount < 2) return;
  QuickSort(0, FCount - 1, compare);
}

void TZODAVEObjectList::QuickSort(int32_t l, int32_t r, TZODAVEObjectSortCompare compare) {
  do {
    int32_t i = l;
    int32_t j = r;
    // The pivot is kept as a pointer, so swaps cannot change it; the unsigned sum avoids overflow
    // for large indices.
    TZODAVEBaseObject* pivot =
        FObjects[static_cast<int32_t>((static_cast<uint32_t>(l) + static_cast<uint32_t>(r)) >> 1)];
    do {
      while (compare(FObjects[i], pivot) == -1) ++i;
      while (compare(FObjects[j], pivot) == 1) --j;
      if (i <= j) {
        if (i != j) std::swap(FObjects[i], FObjects[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part and loops on the right one.
    if (l < j) QuickSort(l, j, compare);
    l = i;
  } while (l < r);
}

void TZODAVEObjectList::Clear() {
  while (FCount > 0) {
    --FCount;
    TZODAVEBaseObject* item = FObjects[FCount];
    FObjects[FCount] = nullptr;
    if (FOwnsObjects) delete item;
  }
}

void TZODAVEObjectList::Assign(const TZODAVEObjectList& source) {
  // Clearing first would empty the source too if both were the same list.
  if (&source == this) return;
  Clear();
  for (int32_t i = 0; i < source.FCount; ++i) Add(source.FObjects[i]);
}

}  // namespace orvelle::db
