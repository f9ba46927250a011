// TZODAVEObjectStack: the engine's last-in first-out stack of objects.
//
// The stack always owns what is on it: objects still on it when it is destroyed are freed, top first. Pop hands
// ownership of the popped object to the caller. Capacity grows in steps of 256 slots and never shrinks.
// Not thread-safe: the owner serialises access.
#pragma once

#include <cstdint>
#include <vector>

#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVEObjectStack : public TZODAVEBaseObject {
 public:
  TZODAVEObjectStack() = default;
  ~TZODAVEObjectStack() override;

  virtual int32_t GetGrowthStep() const { return 256; }

  int32_t Count() const noexcept { return FCount; }
  int32_t Capacity() const noexcept { return FCapacity; }

  // Puts value on top; the stack owns it from now on.
  void Push(TZODAVEBaseObject* value);
  // Pushes the elements in array order, so the last one ends on top.
  void Push(const TZODAVEObjectsArray& values);
  // Removes and returns the top object (the caller owns it), nullptr when empty.
  TZODAVEBaseObject* Pop();
  // The top object without removing it, nullptr when empty.
  TZODAVEBaseObject* Peek() const;

 private:
  void Grow(int32_t needed);

  int32_t FCount = 0;                        // Objects on the stack; the top is slot FCount - 1.
  int32_t FCapacity = 0;                     // Allocated slots, 0 or a multiple of the growth step.
  TZODAVEObjectsArray FObjects;              // The slots; unused slots are nullptr.
};

}  // namespace orvelle::db
