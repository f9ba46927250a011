// The root classes of every engine object.
//
// TZODAVEBaseObject is the common ancestor of all engine classes: its virtual destructor lets containers that
// own engine objects (object lists, stacks, handle tables, sparse bitmaps) free any of them through a base pointer.
// Engine objects are created and freed explicitly by their owner; nothing is reference-counted.
//
// TZODAVEHandleObject adds the number under which a handle table (TZODAVEHandleObjects) knows the object. Only a
// handle table gives out and takes back handles; 0 means "not registered".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/object.h"

namespace orvelle::db {

// Descends from the runtime's root class, which gives it the virtual destructor and forbids copies.
class TZODAVEBaseObject : public rtl::Object {
 public:
  TZODAVEBaseObject() = default;
};

// A dynamic array of borrowed object references (the slots of object lists and stacks, arrays pushed at once).
using TZODAVEObjectsArray = std::vector<TZODAVEBaseObject*>;

// A notification handler that receives the object that fires it (timers, thread termination).
using TNotifyEvent = std::function<void(TZODAVEBaseObject* sender)>;

class TZODAVEHandleObject : public TZODAVEBaseObject {
 public:
  // The handle given by the table that registered the object; 0 while it is not registered.
  int32_t Handle() const noexcept { return FHandle; }
  // Written only by handle tables.
  void SetHandle(int32_t value) noexcept { FHandle = value; }

 private:
  int32_t FHandle = 0;  // Handle within the registering table, 0 = none.
};

}  // namespace orvelle::db
