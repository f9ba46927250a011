// TZODAVEBlockIndex: the block cache's look-up from a block number to its cached buffer in constant time, kept in
// step with the cache's ordered map (buffered_file.h), which stays the owner and answers the ordered questions.
//
// Open addressing with linear probing over a power-of-two table: number 0 marks a free slot (block numbers start
// at 1), the table is at most half full, and a removal shifts the entries of its probe run back (no tombstones), so
// a look-up stops at the first free slot. Numbers are spread over the table by a multiplicative hash, so that a
// cache of consecutive blocks forms no long probe run: a removal then only walks the short run it lies in. The
// table grows when half full and shrinks when an eighth full; its memory follows the number of entries, not the
// highest block number.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvelle::db {

class TZODAVEBuffer;

class TZODAVEBlockIndex {
 public:
  TZODAVEBlockIndex() = default;
  TZODAVEBlockIndex(const TZODAVEBlockIndex&) = delete;
  TZODAVEBlockIndex& operator=(const TZODAVEBlockIndex&) = delete;

  // The buffer of block `number`, or null.
  TZODAVEBuffer* Find(int32_t number) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t slot = Home(number);; slot = (slot + 1) & mask_) {
      const Slot& entry = slots_[slot];
      if (entry.number == number) return entry.buffer;
      if (entry.number == 0) return nullptr;
    }
  }
  // Records block `number`'s buffer. REQUIRES: number >= 1, not recorded yet, buffer not null.
  void Insert(int32_t number, TZODAVEBuffer* buffer);
  // Forgets block `number` (nothing when it is not recorded).
  void Erase(int32_t number);
  // Forgets every block and frees the table.
  void Clear();
  std::size_t Size() const { return size_; }

 private:
  struct Slot {
    int32_t number = 0;              // Block number, 0 for a free slot.
    TZODAVEBuffer* buffer = nullptr;  // Its buffer (borrowed from the cache).
  };
  // The first slot probed for a number: the high bits of its product with the golden ratio (Fibonacci hashing),
  // which scatters consecutive numbers over the whole table.
  std::size_t Home(int32_t number) const {
    const uint64_t value = static_cast<uint32_t>(number);
    return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  // Rebuilds the table with `capacity` slots (a power of two, at least twice the entries).
  void Rehash(std::size_t capacity);
  void Place(int32_t number, TZODAVEBuffer* buffer);

  std::vector<Slot> slots_;  // The table; empty while nothing is recorded.
  std::size_t mask_ = 0;          // slots_.size() - 1.
  int shift_ = 64;           // 64 - log2(slots_.size()).
  std::size_t size_ = 0;          // Recorded blocks.
};

}  // namespace orvelle::db
