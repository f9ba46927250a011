// ScratchBytes: working room of a size known only at run time, for a routine run once per value, key or row.
// Up to InPlace elements live in the object itself (on the caller's stack), more in a heap block of their own, so
// that the usual sizes cost no allocation.
//
//   rtl::ScratchBytes<uint8_t, 256> work(size);   // size elements, their values unspecified
//   std::memset(work.data(), 0, work.size());
//
// Thread safety: one object is used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace orvelle::rtl {

template <typename T, std::size_t InPlace>
class ScratchBytes {
 public:
  // Room for `size` elements; their values are unspecified until written.
  explicit ScratchBytes(std::size_t size) : size_(size) {
    if (size > InPlace) on_heap_ = std::make_unique_for_overwrite<T[]>(size);
  }
  ScratchBytes(const ScratchBytes&) = delete;
  ScratchBytes& operator=(const ScratchBytes&) = delete;

  T* data() { return on_heap_ ? on_heap_.get() : in_place_.data(); }
  const T* data() const { return on_heap_ ? on_heap_.get() : in_place_.data(); }
  std::size_t size() const { return size_; }
  // Whether the room took a heap block (more than InPlace elements).
  bool OnHeap() const { return on_heap_ != nullptr; }

 private:
  std::size_t size_;
  std::array<T, InPlace> in_place_;
  std::unique_ptr<T[]> on_heap_;  // Only for more than InPlace elements.
};

}  // namespace orvelle::rtl
