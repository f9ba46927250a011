/*
 * Maps block numbers to buffer pointers in a linearly probed hash table. Insert and Erase resize
 * it through Rehash, which puts the old entries back with Place.
 */
#include "db/engine/files/block_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

namespace orvelle::db {

namespace {
constexpr std::size_t kMinimumSlots = 64;
}  // namespace

void TZODAVEBlockIndex::Insert(int32_t number, TZODAVEBuffer* buffer) {
  assert(number >= 1 && buffer != nullptr && Find(number) == nullptr);
  // The 33rd entry takes a table of 64 slots to 128; the free slots this guarantees are what ends
  // the probe loops.
  if ((size_ + 1) * 2 > slots_.size()) Rehash(std::max(kMinimumSlots, slots_.size() * 2));
  Place(number, buffer);
  ++size_;
}

void TZODAVEBlockIndex::Place(int32_t number, TZODAVEBuffer* buffer) {
  std::size_t slot = Home(number);
  while (slots_[slot].number != 0) slot = (slot + 1) & mask_;
  slots_[slot] = {number, buffer};
}

void TZODAVEBlockIndex::Erase(int32_t number) {
  // 0 marks a free slot: no block has that number.
  if (slots_.empty() || number < 1) return;
  std::size_t hole = Home(number);
  while (slots_[hole].number != number) {
    if (slots_[hole].number == 0) return;
    hole = (hole + 1) & mask_;
  }
  // Shift back every later entry of the run whose home does not lie cyclically in (hole, slot].
  for (std::size_t slot = (hole + 1) & mask_; slots_[slot].number != 0; slot = (slot + 1) & mask_) {
    const std::size_t home = Home(slots_[slot].number);
    // With 64 slots, hole 62 and slot 1 the run wraps: home 63 stays, but home 62 moves, as its
    // look-up would stop at the hole.
    const bool stays = hole < slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
    if (stays) continue;
    slots_[hole] = slots_[slot];
    hole = slot;
  }
  slots_[hole] = Slot{};
  --size_;
  // 15 entries in 128 slots shrink it to 64, still under a quarter full, so the next insert does
  // not grow it back.
  if (slots_.size() > kMinimumSlots && size_ * 8 < slots_.size()) {
    Rehash(slots_.size() / 2);
  }
}

void TZODAVEBlockIndex::Clear() {
  // The swap releases the memory, which clear() would keep.
  std::vector<Slot>().swap(slots_);
  mask_ = 0;
  shift_ = 64;
  size_ = 0;
}

void TZODAVEBlockIndex::Rehash(std::size_t capacity) {
  assert(std::has_single_bit(capacity) && capacity >= size_ * 2);
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
  // Set before the loop, since Place probes by the new capacity.
  mask_ = capacity - 1;
  shift_ = 64 - std::countr_zero(capacity);
  for (const Slot& entry : old) {
    if (entry.number != 0) Place(entry.number, entry.buffer);
  }
}

}  // namespace orvelle::db
