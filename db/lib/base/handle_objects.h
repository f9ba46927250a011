// TZODAVEHandleObjects: a table that gives handle objects small positive numbers.
//
// AddObject registers an object under the lowest free handle (1 .. capacity), so numbers are reused as soon as they
// are freed; FindObject finds it again; NextObject enumerates in ascending handle order. A lockable table also keeps
// one reader/writer lock per handle, through which a caller gets exclusive use of a registered object. A lock stays
// with its handle slot (not with the object) until the table is destroyed.
//
// Ownership: RemoveObject and ClearObject never free; FreeObjects and the destructor free whatever is still
// registered.
//
// Thread safety: the table does not lock its bitmap or object slots. Callers serialise AddObject, RemoveObject,
// ClearObject, SetObject, ObjectExists, FindObject, NextObject and FreeObjects with a lock of their own. LockObject and
// UnlockObject may be called by any thread at any time (also while another thread registers objects): the lock
// slots live in storage that never moves and are read atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/lib/base/base_object.h"
#include "db/lib/base/bitmap.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/threads/read_write_lock.h"

namespace orvelle::db {

class TZODAVEHandleObjects : public TZODAVEBaseObject {
 public:
  // A table of maximum_size handles. REQUIRES: maximum_size >= 1 (the engine uses 16 or more).
  TZODAVEHandleObjects(int32_t maximum_size, bool objects_are_lockable);
  // FreeObjects, then frees the per-handle locks. REQUIRES: no thread holds or waits for a per-handle lock.
  ~TZODAVEHandleObjects() override;

  int32_t MaximumSize() const noexcept { return FHandles.BitCount(); }
  bool Lockable() const noexcept { return FLockableObjects; }
  // One more than the highest slot ever written.
  int32_t NumObjects() const noexcept { return FNumObjects.load(); }
  // Raises NumObjects to value (never lowers it), growing the slots in steps of capacity / 16.
  void SetNumObjects(int32_t value);

  // Registers value under the lowest free handle and sets value's handle. Raises rtl::Exception "Handle objects
  // container capacity (<capacity>) exceeded" when all are in use (nothing changed). When acquire_lock is true and
  // the table is lockable, also takes the handle's lock with a wait of 1 ms; when that fails raises "Cannot lock new
  // handle object (<handle>)", and value stays registered.
  void AddObject(TZODAVEHandleObject* value, bool acquire_lock);
  // Unregisters value (not freed) and zeroes its handle in every case; releases its lock when release_lock is true,
  // the table is lockable and not freeing. True when value was registered.
  bool RemoveObject(TZODAVEHandleObject* value, bool release_lock);
  // When value's handle is valid: clears its bit and slot; value keeps its handle and is not freed.
  void ClearObject(TZODAVEHandleObject* value);
  // When value's handle is valid: registers value again under the handle it carries.
  void SetObject(TZODAVEHandleObject* value);
  bool ObjectExists(int32_t handle) const;
  // The object registered under handle, nullptr for an invalid or free handle.
  TZODAVEHandleObject* FindObject(int32_t handle) const;
  // The first handle in use above handle: handle and handle_object become it and its object; false (handle_object
  // nullptr) when there is none.
  bool NextObject(int32_t& handle, TZODAVEHandleObject*& handle_object) const;
  // Exclusive lock of value's handle within wait_timeout_ms (kInfinite: no limit). False when the table is not
  // lockable, the handle is not valid, or the wait timed out. Thread-safe.
  bool LockObject(const TZODAVEHandleObject* value, uint32_t wait_timeout_ms);
  // Releases the lock taken by LockObject: true when the table is lockable, value's handle is valid, below
  // NumObjects() and its lock exists. REQUIRES: a successful LockObject before. Thread-safe.
  bool UnlockObject(const TZODAVEHandleObject* value);
  // Unregisters and frees every registered object; their destructors may call RemoveObject on this table.
  void FreeObjects();

 private:
  using LockSlot = std::atomic<TZODAVEReadWriteLock*>;

  bool ValidHandle(int32_t handle) const { return handle >= 1 && handle <= FHandles.BitCount(); }
  // The lock slot of a valid handle, allocating its block under FLockSection when needed.
  LockSlot& LockSlotOf(int32_t handle);
  TZODAVEReadWriteLock* ExistingLock(int32_t handle) const;
  TZODAVEReadWriteLock* GetOrCreateLock(int32_t handle);

  TZODAVEBitmap FHandles;                          // Bit h set: handle h is in use. Bit count = capacity.
  bool FLockableObjects;                           // The table keeps a lock per handle.
  bool FFreeing = false;                           // FreeObjects runs.
  std::vector<TZODAVEHandleObject*> FObjects;      // Slot h: the object of handle h; slot 0 unused.
  TZODAVECriticalSection FLockSection;             // Guards the creation and destruction of locks and lock blocks.
  // Lock slots, in blocks of FObjectExpandCount slots that never move once allocated: block b holds the locks of
  // handles b * FObjectExpandCount .. (b + 1) * FObjectExpandCount - 1. Each lock is owned by the table.
  std::unique_ptr<std::atomic<LockSlot*>[]> FObjectLocks;
  int32_t FLockBlockCount = 0;                     // Number of entries of FObjectLocks.
  std::atomic<int32_t> FNumObjects{0};             // One more than the highest slot index ever written.
  int32_t FObjectExpandCount;                      // Growth step of the slots: capacity / 16, at least 1.
  int32_t FObjectCapacity = 0;                     // Allocated length of FObjects.
};

}  // namespace orvelle::db
