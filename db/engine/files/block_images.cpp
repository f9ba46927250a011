#include "db/engine/files/block_images.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "db/engine/files/spare_memory.h"

namespace orvelle::db {
namespace {

// A chunk holds the images of this many bytes of blocks, and from 1 to kMostSlotsPerChunk blocks: small enough that
// a transaction changing one big block makes room for a few only, big enough that small blocks (records) come in
// one allocation per many.
constexpr size_t kChunkBytes = size_t{16} << 10;
constexpr size_t kMostSlotsPerChunk = 64;
// The table of numbers starts with 2^kLeastTableBits entries and doubles when three quarters of them are in use: a
// run of probes stays within a line or two of the table, and the table of a big transaction's images, written
// afresh at each doubling, stays small.
constexpr int kLeastTableBits = 6;
// A table of at least 2^kLeastSpareTableBits entries (a few pages) is given to the process's spare table when its
// store is cleared, and a store growing to that size takes the spare one (spare_memory.h) when it has at most
// 2^kMostSpareTableJump times the entries it needs: each doubling of a big transaction's table wrote a table of
// fresh memory, a page fault a page, and so did every big transaction after it, the table being freed at its end.
// A table taken larger than needed only spreads the same numbers wider.
constexpr int kLeastSpareTableBits = 10;
constexpr int kMostSpareTableJump = 3;

// Hands the chunks of `chunks` from `first` on, of `bytes` bytes each, to the process's spare ones and drops them.
void GiveChunksFrom(std::vector<std::unique_ptr<uint8_t[]>>& chunks, size_t first, size_t bytes) {
  for (size_t i = first; i < chunks.size(); ++i) GiveSpareImageChunk(std::move(chunks[i]), bytes);
  chunks.resize(std::min(first, chunks.size()));
}

}  // namespace

size_t TZODAVEBlockImages::PlaceOf(int32_t number) const {
  if (count_ == 0 || number < 1) return entries_.size();
  const size_t mask = Mask();
  for (size_t place = Home(number);; place = (place + 1) & mask) {
    const int32_t held = entries_[place].number;
    if (held == number) return place;
    if (held == 0) return entries_.size();
  }
}

const uint8_t* TZODAVEBlockImages::Find(int32_t number) const {
  const size_t place = PlaceOf(number);
  return place == entries_.size() ? nullptr : SlotBytes(entries_[place].slot);
}

uint8_t* TZODAVEBlockImages::Add(int32_t number, size_t block_size) {
  if (number < 1 || block_size == 0) return nullptr;
  if (block_size != block_size_) {
    // Every image of a store has one size: another size takes over only an empty store, whose chunks no longer fit.
    if (count_ != 0) return nullptr;
    GiveChunksFrom(chunks_, 0, slots_per_chunk_ * slot_bytes_);
    free_slot_ = kNoSlot;
    slots_made_ = 0;
    block_size_ = block_size;
    slot_bytes_ = std::max(block_size, sizeof free_slot_);
    // A power of two, so that a slot's chunk and place in it take no division.
    slots_per_chunk_ = std::bit_floor(std::clamp<size_t>(kChunkBytes / slot_bytes_, 1, kMostSlotsPerChunk));
    chunk_shift_ = std::countr_zero(slots_per_chunk_);
  }
  if ((count_ + 1) * 4 > entries_.size() * 3) Grow();
  const size_t mask = Mask();
  size_t place = Home(number);
  for (; entries_[place].number != 0; place = (place + 1) & mask) {
    if (entries_[place].number == number) return nullptr;
  }
  const uint32_t slot = TakeSlot();
  entries_[place] = Entry{number, slot};
  ++count_;
  return SlotBytes(slot);
}

uint32_t TZODAVEBlockImages::TakeSlot() {
  if (free_slot_ != kNoSlot) {
    const uint32_t slot = free_slot_;
    std::memcpy(&free_slot_, SlotBytes(slot), sizeof free_slot_);
    return slot;
  }
  const uint32_t slot = slots_made_;
  if ((slot >> chunk_shift_) == chunks_.size()) {
    // A chunk an earlier transaction gave up is memory the process holds already; a new one is fresh memory.
    const size_t bytes = slots_per_chunk_ * slot_bytes_;
    std::unique_ptr<uint8_t[]> chunk = TakeSpareImageChunk(bytes);
    chunks_.push_back(chunk != nullptr ? std::move(chunk) : std::make_unique_for_overwrite<uint8_t[]>(bytes));
  }
  ++slots_made_;
  return slot;
}

void TZODAVEBlockImages::Forget(int32_t number) {
  const size_t place = PlaceOf(number);
  if (place == entries_.size()) return;
  FreeSlot(entries_[place].slot);
  EraseAt(place);
}

void TZODAVEBlockImages::FreeSlot(uint32_t slot) {
  // The slot's bytes are the forgotten image's: nobody reads them any more, and they are memory the store holds.
  std::memcpy(SlotBytes(slot), &free_slot_, sizeof free_slot_);
  free_slot_ = slot;
}

void TZODAVEBlockImages::EraseAt(size_t place) {
  // Linear probing without markers: each later entry of the run that may stand at the freed place moves up to it.
  const size_t mask = Mask();
  size_t hole = place;
  for (size_t next = (hole + 1) & mask; entries_[next].number != 0; next = (next + 1) & mask) {
    const size_t home = Home(entries_[next].number);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      entries_[hole] = entries_[next];
      hole = next;
    }
  }
  entries_[hole] = Entry{};
  --count_;
}

void TZODAVEBlockImages::Grow() {
  static_assert(kLeastTableBits > kLineBits, "a table holds several lines of entries");
  std::vector<Entry> old = std::move(entries_);
  table_bits_ = old.empty() ? kLeastTableBits : table_bits_ + 1;
  if (table_bits_ >= kLeastSpareTableBits) {
    entries_ = TakeSpareTable<Entry>(size_t{1} << table_bits_, size_t{1} << (table_bits_ + kMostSpareTableJump));
    // A spare table's size is a power of two, as every table's.
    while ((size_t{1} << table_bits_) < entries_.size()) ++table_bits_;
  }
  if (entries_.empty()) entries_.assign(size_t{1} << table_bits_, Entry{});
  const size_t mask = Mask();
  for (const Entry& entry : old) {
    if (entry.number == 0) continue;
    size_t place = Home(entry.number);
    while (entries_[place].number != 0) place = (place + 1) & mask;
    entries_[place] = entry;
  }
}

void TZODAVEBlockImages::Clear(size_t spare_images) {
  free_slot_ = kNoSlot;
  slots_made_ = 0;
  // Chunks are handed out from the first on, so the first ones are those kept.
  const size_t spare_chunks = (spare_images + slots_per_chunk_ - 1) / slots_per_chunk_;
  if (chunks_.size() > spare_chunks) {
    GiveChunksFrom(chunks_, spare_chunks, slots_per_chunk_ * slot_bytes_);
    chunks_.shrink_to_fit();
  }
  if (entries_.size() > 2 * std::max<size_t>(spare_images, size_t{1} << kLeastTableBits)) {
    if (table_bits_ >= kLeastSpareTableBits) {
      // Emptied in place, its pages resident, for the next big transaction of any file.
      if (count_ != 0) std::fill(entries_.begin(), entries_.end(), Entry{});
      GiveSpareTable(std::move(entries_));
    }
    std::vector<Entry>().swap(entries_);
    table_bits_ = 0;
  } else if (count_ != 0) {
    std::fill(entries_.begin(), entries_.end(), Entry{});
  }
  count_ = 0;
}

}  // namespace orvelle::db
