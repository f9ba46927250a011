/*
 * Keeps raw object pointers in a slot vector: both pushes make room through Grow before they
 * write, and Pop nulls the slot it leaves, so slots at or above FCount stay null.
 */
#include "db/lib/base/stack.h"

namespace orvelle::db {

TZODAVEObjectStack::~TZODAVEObjectStack() {
  while (FCount > 0) delete Pop();
}

void TZODAVEObjectStack::Grow(int32_t needed) {
  const int32_t step = GetGrowthStep();
  // Rounds up to whole steps: with step 256, needed 256 stays 256 and 257 gives 512.
  const int32_t capacity = needed % step == 0 ? needed : (needed / step + 1) * step;
  if (capacity > FCapacity) {
    FObjects.resize(static_cast<size_t>(capacity), nullptr);
    FCapacity = capacity;
  }
}

void TZODAVEObjectStack::Push(TZODAVEBaseObject* value) {
  Grow(FCount + 1);
  FObjects[FCount++] = value;
}

void TZODAVEObjectStack::Push(const TZODAVEObjectsArray& values) {
  Grow(FCount + static_cast<int32_t>(values.size()));
  for (TZODAVEBaseObject* value : values) FObjects[FCount++] = value;
}

TZODAVEBaseObject* TZODAVEObjectStack::Pop() {
  if (FCount == 0) return nullptr;
  --FCount;
  TZODAVEBaseObject* top = FObjects[FCount];
  FObjects[FCount] = nullptr;
  return top;
}

TZODAVEBaseObject* TZODAVEObjectStack::Peek() const { return FCount > 0 ? FObjects[FCount - 1] : nullptr; }

}  // namespace orvelle::db
