// TEventSlot: one event handler that one thread may assign while others fire it.
//
// The engine's server workers fire the engine component's events while the main thread may assign them. A reader
// takes a copy of the handler under a small lock and calls the copy outside it, so it sees the old handler or the
// new one whole, never a half-written one, and a handler may assign events itself.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <mutex>
#include <utility>

namespace orvelle::db {

template <class Handler>
class TEventSlot {
 public:
  TEventSlot() = default;
  TEventSlot(const TEventSlot&) = delete;
  TEventSlot& operator=(const TEventSlot&) = delete;

  // A copy of the handler (empty when none is assigned).
  Handler Get() const {
    std::lock_guard lock(mutex_);
    return handler_;
  }
  bool Assigned() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }
  // Replaces the handler; the old one is destroyed outside the lock.
  void Set(Handler handler) {
    {
      std::lock_guard lock(mutex_);
      std::swap(handler_, handler);
    }
  }
  void Clear() { Set(Handler{}); }

 private:
  mutable std::mutex mutex_;  // Guards handler_.
  Handler handler_{};         // The assigned handler; empty: none.
};

}  // namespace orvelle::db
