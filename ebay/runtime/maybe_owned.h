// MaybeOwned<T>: a pointer to an object that is either owned (freed with the holder or when replaced) or borrowed
// from a caller who keeps it alive, and that knows which. Replacing or resetting it frees only an owned object.
//
// Thread safety: one thread at a time.
#pragma once

#include <memory>
#include <utility>

namespace orvelle::ebay {

template <class T>
class MaybeOwned {
 public:
  MaybeOwned() = default;
  MaybeOwned(const MaybeOwned&) = delete;
  MaybeOwned& operator=(const MaybeOwned&) = delete;

  // The object held (borrowed by the caller), or null.
  T* get() const { return object_; }
  // True when the holder owns the object it holds.
  bool owned() const { return owned_ != nullptr; }

  // Holds `object` from now on and owns it; an owned object held before is freed.
  void Own(std::unique_ptr<T> object) {
    owned_ = std::move(object);
    object_ = owned_.get();
  }
  // Holds `object` (may be null) from now on without owning it; an owned object held before is freed. Borrowing
  // the object already held changes nothing (an owned one stays owned).
  void Borrow(T* object) {
    if (object == object_) return;
    owned_.reset();
    object_ = object;
  }
  // Holds nothing; an owned object is freed.
  void Reset() {
    owned_.reset();
    object_ = nullptr;
  }
  // Takes over (true) or gives up (false) the ownership of the object held; the object itself stays held.
  void SetOwned(bool owned) {
    if (owned && owned_ == nullptr) owned_.reset(object_);
    if (!owned && owned_ != nullptr) static_cast<void>(owned_.release());
  }

 private:
  std::unique_ptr<T> owned_;  // The object when owned, else null.
  T* object_ = nullptr;       // The object held, owned or borrowed; null when none.
};

}  // namespace orvelle::ebay
