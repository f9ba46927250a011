// FilterKeyList: keys of one size held back to back in a single buffer (the cursor's filter keys, one entry of
// KeySize bytes per visible record).
//
// One buffer instead of one allocation per key: building a list of n keys costs its n x KeySize bytes, and a list
// emptied and built again reuses them. Positions are 0-based; an entry is a view into the buffer, valid until the
// next change of the list. Two lists are equal when they hold the same keys in the same order (any two empty lists
// are equal).
//
// Not thread-safe: the list belongs to one cursor.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace orvelle::db {

class FilterKeyList {
 public:
  // Empties the list; the keys to come have key_size bytes each. REQUIRES: key_size > 0.
  void Reset(int32_t key_size) {
    assert(key_size > 0);
    key_size_ = static_cast<size_t>(key_size);
    bytes_.clear();
  }
  // Empties the list; the key size stays.
  void Clear() { bytes_.clear(); }
  void Reserve(int32_t count) { bytes_.reserve(static_cast<size_t>(std::max(count, 0)) * key_size_); }

  size_t size() const noexcept { return key_size_ == 0 ? 0 : bytes_.size() / key_size_; }
  bool empty() const noexcept { return bytes_.empty(); }
  // Entry i. REQUIRES: i < size().
  std::span<const uint8_t> operator[](size_t i) const {
    assert(i < size());
    return {bytes_.data() + i * key_size_, key_size_};
  }

  // Adds key (KeySize bytes) at the end / before entry position (0 .. size()).
  void Append(const uint8_t* key) { bytes_.insert(bytes_.end(), key, key + key_size_); }
  void Insert(size_t position, const uint8_t* key) {
    assert(position <= size());
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(position * key_size_), key, key + key_size_);
  }
  // Removes entry position. REQUIRES: position < size().
  void Erase(size_t position) {
    assert(position < size());
    const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(position * key_size_);
    bytes_.erase(at, at + static_cast<std::ptrdiff_t>(key_size_));
  }

  // Orders the entries by compare(a, b) < 0 over key pointers (a strict weak order). A list already in order, as
  // keys read in the order they were stored often are, costs one pass.
  template <class Compare>
  void Sort(Compare compare) {
    const size_t count = size();
    const auto key = [this](size_t i) { return bytes_.data() + i * key_size_; };
    bool ordered = true;
    for (size_t i = 1; i < count && ordered; ++i) ordered = compare(key(i - 1), key(i)) <= 0;
    if (ordered) return;
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return compare(key(a), key(b)) < 0; });
    std::vector<uint8_t> sorted(bytes_.size());
    for (size_t i = 0; i < count; ++i) std::copy_n(key(order[i]), key_size_, sorted.data() + i * key_size_);
    bytes_.swap(sorted);
  }

  friend bool operator==(const FilterKeyList& a, const FilterKeyList& b) {
    return a.bytes_ == b.bytes_ && (a.bytes_.empty() || a.key_size_ == b.key_size_);
  }

 private:
  size_t key_size_ = 0;         // Bytes per entry; 0 until the first Reset.
  std::vector<uint8_t> bytes_;  // The entries back to back, size() x key_size_ bytes.
};

}  // namespace orvelle::db
