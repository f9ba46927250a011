/*
 * Hands out handles from a bitmap and keeps two parallel stores indexed by handle: a growing
 * vector of objects and a fixed array of lock blocks. Registration sets the bit, grows the vector
 * and then fills the slot, so a set bit implies that its slot exists, and lookups rely on this.
 * Lock blocks and locks are created on first use under FLockSection and published through atomics,
 * which lets locking run beside registration that the caller serialises separately.
 */
#include "db/lib/base/handle_objects.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

TZODAVEHandleObjects::TZODAVEHandleObjects(int32_t maximum_size, bool objects_are_lockable)
    : FHandles(std::max(maximum_size, 1)),
      FLockableObjects(objects_are_lockable),
      FObjectExpandCount(std::max(maximum_size / 16, 1)) {
  assert(maximum_size >= 1);
  if (FLockableObjects) {
    // Handles run up to the capacity, so the slots reach index capacity.
    FLockBlockCount = FHandles.BitCount() / FObjectExpandCount + 1;
    // With capacity 100 the step is 6 and 100 / 6 + 1 gives 17 blocks; the last covers handles 96
    // to 101, so handle 100 has a slot.
    FObjectLocks = std::make_unique<std::atomic<LockSlot*>[]>(static_cast<size_t>(FLockBlockCount));
    for (int32_t i = 0; i < FLockBlockCount; ++i) FObjectLocks[i].store(nullptr);
  }
}

TZODAVEHandleObjects::~TZODAVEHandleObjects() {
  FreeObjects();
  if (FLockableObjects) {
    TZODAVECriticalSectionGuard guard(FLockSection);
    for (int32_t b = 0; b < FLockBlockCount; ++b) {
      LockSlot* block = FObjectLocks[b].exchange(nullptr);
      if (block == nullptr) continue;
      for (int32_t i = 0; i < FObjectExpandCount; ++i) delete block[i].exchange(nullptr);
      delete[] block;
    }
  }
}

void TZODAVEHandleObjects::SetNumObjects(int32_t value) {
  if (value <= FNumObjects.load()) return;
  // Rounds up to whole steps: with step 6, value 13 gives 18 slots. The result may pass the
  // table's maximum, which the bitmap alone enforces.
  const int32_t capacity = (value + FObjectExpandCount - 1) / FObjectExpandCount * FObjectExpandCount;
  if (capacity > FObjectCapacity) {
    FObjects.resize(static_cast<size_t>(capacity), nullptr);
    FObjectCapacity = capacity;
  }
  FNumObjects.store(value);
}

void TZODAVEHandleObjects::AddObject(TZODAVEHandleObject* value, bool acquire_lock) {
  int32_t handle = 0;
  if (!FHandles.NextBitClear(handle)) {
    throw rtl::Exception("Handle objects container capacity (" + std::to_string(FHandles.BitCount()) +
                         ") exceeded");
  }
  FHandles.SetBit(handle);
  SetNumObjects(handle + 1);
  TZODAVEHandleObject* previous = FObjects[handle];
  if (previous != nullptr && previous != value) delete previous;
  FObjects[handle] = value;
  value->SetHandle(handle);
  // The lock belongs to the handle number, so one left held when an earlier object was removed can
  // make this wait time out.
  if (acquire_lock && FLockableObjects && !LockObject(value, 1)) {
    throw rtl::Exception("Cannot lock new handle object (" + std::to_string(handle) + ")");
  }
}

bool TZODAVEHandleObjects::RemoveObject(TZODAVEHandleObject* value, bool release_lock) {
  const int32_t handle = value->Handle();
  if (handle == 0) return false;
  const bool registered = ValidHandle(handle) && FHandles.BitSet(handle);
  if (registered) {
    FHandles.ClearBit(handle);
    FObjects[handle] = nullptr;
    // Must precede SetHandle(0), because UnlockObject finds the lock through value's handle.
    if (release_lock && !FFreeing && FLockableObjects) UnlockObject(value);
  }
  value->SetHandle(0);
  return registered;
}

// Leaves the handle's lock untouched, so a holder keeps it until SetObject puts the object back.
void TZODAVEHandleObjects::ClearObject(TZODAVEHandleObject* value) {
  const int32_t handle = value->Handle();
  if (!ValidHandle(handle)) return;
  FHandles.ClearBit(handle);
  if (handle < FNumObjects.load()) FObjects[handle] = nullptr;
}

void TZODAVEHandleObjects::SetObject(TZODAVEHandleObject* value) {
  const int32_t handle = value->Handle();
  if (!ValidHandle(handle)) return;
  FHandles.SetBit(handle);
  SetNumObjects(handle + 1);
  FObjects[handle] = value;
}

bool TZODAVEHandleObjects::ObjectExists(int32_t handle) const { return ValidHandle(handle) && FHandles.BitSet(handle); }

TZODAVEHandleObject* TZODAVEHandleObjects::FindObject(int32_t handle) const {
  return ObjectExists(handle) ? FObjects[handle] : nullptr;
}

// The search starts above the handle passed in, so a caller begins with 0 and feeds each result
// back: with 2 and 5 in use it gets 2, 5, then false with handle still 5.
bool TZODAVEHandleObjects::NextObject(int32_t& handle, TZODAVEHandleObject*& handle_object) const {
  int32_t next = std::max(handle, 0);
  if (!FHandles.NextBitSet(next)) {
    handle_object = nullptr;
    return false;
  }
  handle = next;
  handle_object = FObjects[next];
  return true;
}

TZODAVEHandleObjects::LockSlot& TZODAVEHandleObjects::LockSlotOf(int32_t handle) {
  const int32_t b = handle / FObjectExpandCount;
  LockSlot* block = FObjectLocks[b].load(std::memory_order_acquire);
  if (block == nullptr) {
    TZODAVECriticalSectionGuard guard(FLockSection);
    // Another thread may have created the block while this one waited for the section, so the
    // pointer is read again.
    block = FObjectLocks[b].load(std::memory_order_acquire);
    if (block == nullptr) {
      block = new LockSlot[static_cast<size_t>(FObjectExpandCount)];
      for (int32_t i = 0; i < FObjectExpandCount; ++i) block[i].store(nullptr, std::memory_order_relaxed);
      // The release store comes after the slots are nulled, so a thread that sees the block never
      // reads an unset slot.
      FObjectLocks[b].store(block, std::memory_order_release);
    }
  }
  return block[handle % FObjectExpandCount];
}

TZODAVEReadWriteLock* TZODAVEHandleObjects::ExistingLock(int32_t handle) const {
  const LockSlot* block = FObjectLocks[handle / FObjectExpandCount].load(std::memory_order_acquire);
  return block == nullptr ? nullptr : block[handle % FObjectExpandCount].load(std::memory_order_acquire);
}

TZODAVEReadWriteLock* TZODAVEHandleObjects::GetOrCreateLock(int32_t handle) {
  // Runs before the guard below, since it may enter FLockSection itself. The reference stays good
  // because blocks never move.
  LockSlot& slot = LockSlotOf(handle);
  TZODAVEReadWriteLock* lock = slot.load(std::memory_order_acquire);
  if (lock != nullptr) return lock;
  TZODAVECriticalSectionGuard guard(FLockSection);
  lock = slot.load(std::memory_order_acquire);
  if (lock == nullptr) {
    lock = new TZODAVEReadWriteLock();
    slot.store(lock, std::memory_order_release);
  }
  return lock;
}

bool TZODAVEHandleObjects::LockObject(const TZODAVEHandleObject* value, uint32_t wait_timeout_ms) {
  const int32_t handle = value->Handle();
  if (!FLockableObjects || !ValidHandle(handle)) return false;
  // FLockSection is already left here, so a long wait on one handle does not hold up lock creation
  // for others.
  return GetOrCreateLock(handle)->EnterWrite(wait_timeout_ms);
}

bool TZODAVEHandleObjects::UnlockObject(const TZODAVEHandleObject* value) {
  const int32_t handle = value->Handle();
  if (!FLockableObjects || !ValidHandle(handle) || handle >= FNumObjects.load()) return false;
  TZODAVEReadWriteLock* lock = ExistingLock(handle);
  if (lock == nullptr) return false;  // Never locked: nothing to release.
  return lock->LeaveWrite();
}

void TZODAVEHandleObjects::FreeObjects() {
  // The flag keeps RemoveObject from releasing locks when a destructor removes another object that
  // is still registered; the scope object resets it on every exit.
  struct FreeingFlag {
    bool& flag;
    explicit FreeingFlag(bool& f) : flag(f) { flag = true; }
    ~FreeingFlag() { flag = false; }
  } freeing(FFreeing);
  int32_t handle = 0;
  TZODAVEHandleObject* object = nullptr;
  while (NextObject(handle, object)) {
    // Cleared by handle: the object's destructor that calls RemoveObject then finds its bit clear.
    FHandles.ClearBit(handle);
    FObjects[handle] = nullptr;
    delete object;
  }
}

}  // namespace orvelle::db
