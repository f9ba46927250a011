// TZODAVEBlockImages: a file's old block images during a transaction (buffered_file.h), the bytes of one block
// each, by block number. The bytes live in fixed-size chunks that never move once made, so that a store growing to
// thousands of images copies none of them; a new image's room is handed out unfilled, for the caller to write
// whole. The numbers are found through an open-addressed table of (number, slot) pairs, one allocation for all of
// them; the slots of forgotten images are reused, listed through their own bytes, so that forgetting the images of a
// big transaction one by one (its flush) allocates nothing.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvelle::db {

class TZODAVEBlockImages {
 public:
  TZODAVEBlockImages() = default;
  TZODAVEBlockImages(const TZODAVEBlockImages&) = delete;
  TZODAVEBlockImages& operator=(const TZODAVEBlockImages&) = delete;

  // Room for the image of block `number`, block_size bytes of unspecified content for the caller to fill; null
  // when the block has an image already, and when number < 1 (block numbers start at 1) or block_size is not that
  // of the images kept: such a block keeps none. block_size may change while no image is kept.
  uint8_t* Add(int32_t number, size_t block_size);
  // The image of block `number`, or null when it has none.
  const uint8_t* Find(int32_t number) const;
  // Forgets the image of block `number`; nothing when it has none.
  void Forget(int32_t number);
  // Forgets the images of the blocks for which keep(number) is false.
  template <typename Keep>
  void ForgetUnless(Keep keep);
  // Forgets every image. The room of up to spare_images images stays for the next ones; the rest is given back.
  void Clear(size_t spare_images);

  size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }

 private:
  struct Entry {
    int32_t number = 0;  // 0: the entry is free.
    uint32_t slot = 0;
  };

  // A block's first place in entries_: the blocks whose numbers differ only in their last kLineBits bits share one
  // line of entries (a cache line's worth), the lines spread over the table by the rest of the number. A change of a
  // stretch of records adds its blocks in ascending runs, and a commit finds them again in runs: each run's entries
  // lie side by side, where a hash of the whole number gave every block a line of its own.
  size_t Home(int32_t number) const {
    const auto bits = static_cast<uint32_t>(number);
    const uint32_t line = ((bits >> kLineBits) * 0x9E3779B1U) >> (32 - (table_bits_ - kLineBits));
    return (static_cast<size_t>(line) << kLineBits) | (bits & kLineMask);
  }
  size_t Mask() const { return entries_.size() - 1; }
  // The place of `number` in entries_, or entries_.size() when absent.
  size_t PlaceOf(int32_t number) const;
  void EraseAt(size_t place);
  void Grow();
  uint8_t* SlotBytes(uint32_t slot) const {
    return chunks_[slot >> chunk_shift_].get() + (slot & (slots_per_chunk_ - 1)) * slot_bytes_;
  }
  uint32_t TakeSlot();
  // Lists a forgotten image's slot first among the free ones.
  void FreeSlot(uint32_t slot);

  // Ends the list of free slots.
  static constexpr uint32_t kNoSlot = ~uint32_t{0};
  // Entries of eight bytes, eight to a line (see Home).
  static constexpr int kLineBits = 3;
  static constexpr uint32_t kLineMask = (uint32_t{1} << kLineBits) - 1;

  std::vector<Entry> entries_;       // Size a power of two (2^table_bits_, at least a line's entries), at most 3/4
                                     // in use; empty at first.
  int table_bits_ = 0;
  size_t count_ = 0;                 // Entries in use.
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;  // slots_per_chunk_ slots of slot_bytes_ bytes each.
  size_t block_size_ = 0;
  size_t slot_bytes_ = 0;            // A slot's bytes: the block size, and at least a free slot's link.
  size_t slots_per_chunk_ = 1;       // A power of two: 2^chunk_shift_.
  int chunk_shift_ = 0;
  uint32_t slots_made_ = 0;          // Slots handed out from the chunks so far (reused ones not counted again).
  // The slot of the image forgotten last, or kNoSlot: each free slot's first bytes hold the one freed before it.
  uint32_t free_slot_ = kNoSlot;
};

template <typename Keep>
void TZODAVEBlockImages::ForgetUnless(Keep keep) {
  std::vector<int32_t> forget;
  for (const Entry& entry : entries_) {
    if (entry.number != 0 && !keep(entry.number)) forget.push_back(entry.number);
  }
  for (const int32_t number : forget) Forget(number);
}

}  // namespace orvelle::db
