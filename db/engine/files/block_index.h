// TZODAVEBlockIndex: the block cache's look-up from a block number to its cached buffer in constant time, kept in
// step with the cache's ordered map (buffered_file.h), which stays the owner and answers the ordered questions.
//
// Open addressing with linear probing over a power-of-two table: number 0 marks a free slot (block numbers start
// at 1), the table is at most half full, and a removal shifts the entries of its probe run back (no tombstones), so
// a look-up stops at the first free slot. Numbers go to the table in groups of kGroupSlots consecutive ones: a
// group's numbers have adjacent home slots (a group fills two cache lines), so that a walk over consecutive blocks
// (a scan reading record after record) finds four slots in each line it loads; the groups are spread over the table
// by a multiplicative hash, so that a cache of consecutive blocks forms no long probe run: a removal then only walks
// the short run it lies in. The table grows when half full and shrinks when an eighth full; its memory follows the
// number of entries, not the highest block number.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <climits>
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

  // The buffer of block `number`, or null. The look-up of a group's first number also fetches the next group's
  // slots into the processor's cache, so that a walk over consecutive blocks does not wait for them.
  TZODAVEBuffer* Find(int32_t number) const {
    if (slots_.empty()) return nullptr;
    if ((number & (kGroupSlots - 1)) == 0 && number <= INT32_MAX - static_cast<int32_t>(kGroupSlots)) {
      const Slot* next = &slots_[Home(number + static_cast<int32_t>(kGroupSlots)) & ~(kGroupSlots - 1)];
      __builtin_prefetch(next);
      __builtin_prefetch(next + kGroupSlots / 2);
    }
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
  // The table's slot count, and the slot holding block `number` (Capacity() when it is not recorded): where the
  // look-ups of a walk land.
  std::size_t Capacity() const { return slots_.size(); }
  std::size_t SlotOf(int32_t number) const {
    if (slots_.empty()) return 0;
    for (std::size_t slot = Home(number);; slot = (slot + 1) & mask_) {
      if (slots_[slot].number == number) return slot;
      if (slots_[slot].number == 0) return slots_.size();
    }
  }

 private:
  struct Slot {
    int32_t number = 0;              // Block number, 0 for a free slot.
    TZODAVEBuffer* buffer = nullptr;  // Its buffer (borrowed from the cache).
  };
  // Consecutive numbers that share adjacent home slots; the table never has fewer slots than one group.
  static constexpr int kGroupBits = 3;
  static constexpr std::size_t kGroupSlots = std::size_t{1} << kGroupBits;

  // The first slot probed for a number: its place within its group, in the group's home, which is the high bits of
  // the group number's product with the golden ratio (Fibonacci hashing) and scatters the groups over the table.
  std::size_t Home(int32_t number) const {
    const uint64_t value = static_cast<uint32_t>(number);
    const uint64_t group = value >> kGroupBits;
    const std::size_t group_home = static_cast<std::size_t>((group * 0x9E3779B97F4A7C15ull) >> (shift_ + kGroupBits))
                                   << kGroupBits;
    return (group_home | static_cast<std::size_t>(value & (kGroupSlots - 1))) & mask_;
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
