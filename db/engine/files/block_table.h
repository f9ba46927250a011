// TZODAVEBlockTableOf: the block cache's owner of its cached blocks, found by block number in constant time.
//
// A file's block numbers are dense (1 up to the blocks in use), so the table is direct: a number's high bits pick a
// leaf of kLeafSlots pointers, its low bits the pointer in it. A leaf exists while it holds a block (one emptied leaf
// is kept for the next block), and the list of leaves reaches up to the leaf of the highest block held. A cache of
// every block of a file thus costs one pointer per block and a pointer per leaf, where a hash index would cost two
// or more words per block beside a list of its owned blocks; a cache of a few blocks scattered over a big file
// costs a leaf per block and a pointer per kLeafSlots blocks of the file below the highest one.
//
// The blocks are any type with `int32_t Number() const` (the cache's buffers; tests use blocks of their own). A
// block's number must not change while the table holds it. Numbers below 1 are never held: a look-up of one finds
// nothing.
//
// Marks: the table keeps one bit per held block that the owner sets (Mark) and clears for all blocks at once in
// constant time (ClearMarks): each leaf's bits count only in the epoch they were set in. The cache marks the
// blocks it read or lent since its file was last opened, so that its blocks carry no stamp of their own for that.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orvelle::db {

class TZODAVEBuffer;

template <typename Block>
class TZODAVEBlockTableOf {
 public:
  TZODAVEBlockTableOf() = default;
  TZODAVEBlockTableOf(const TZODAVEBlockTableOf&) = delete;
  TZODAVEBlockTableOf& operator=(const TZODAVEBlockTableOf&) = delete;
  ~TZODAVEBlockTableOf() { Clear(); }

  static constexpr int kLeafBits = 6;
  static constexpr std::size_t kLeafSlots = std::size_t{1} << kLeafBits;
  static_assert(kLeafSlots <= 64, "a leaf's marks are one word");

  // The block numbered `number`, or null.
  Block* Find(int32_t number) const {
    const Leaf* leaf = LeafOf(number);
    return leaf == nullptr ? nullptr : leaf->blocks[SlotOf(number)];
  }
  // Find and Marked in one look-up: the block numbered `number` or null, and `marked` whether it is marked (false
  // when the table holds no such block).
  Block* FindMarked(int32_t number, bool& marked) const {
    const Leaf* leaf = LeafOf(number);
    if (leaf == nullptr) {
      marked = false;
      return nullptr;
    }
    Block* const block = leaf->blocks[SlotOf(number)];
    marked = block != nullptr && leaf->epoch == epoch_ && (leaf->marks & Bit(number)) != 0;
    return block;
  }
  // The block numbered `number`, which the table holds: Find without the checks for a number it may not hold.
  // REQUIRES: Find(number) != nullptr.
  Block* FindHeld(int32_t number) const {
    assert(Find(number) != nullptr);
    return leaves_[HighOf(number)]->blocks[SlotOf(number)];
  }
  // Asks the processor to fetch, without waiting, the pointer a look-up of `number` reads.
  void PrefetchSlot(int32_t number) const {
    if (const Leaf* leaf = LeafOf(number)) __builtin_prefetch(&leaf->blocks[SlotOf(number)]);
  }
  // Asks the processor to fetch, without waiting, the first `bytes` bytes (at most kMaxPrefetchLines lines) of
  // block `number`; false when the table holds no such block (nothing asked). A walk that knows its next blocks asks
  // for them a few steps early, so that its look-ups do not wait for memory.
  bool PrefetchBlock(int32_t number, std::size_t bytes) const {
    const Block* block = Find(number);
    if (block == nullptr) return false;
    // The lines the bytes touch, from the line the block starts in (a block need not start a line).
    const auto* address = reinterpret_cast<const char*>(block);
    const std::size_t offset = reinterpret_cast<uintptr_t>(address) & (kLineBytes - 1);
    const std::size_t lines = std::min<std::size_t>((offset + bytes + kLineBytes - 1) / kLineBytes, kMaxPrefetchLines);
    for (std::size_t line = 0; line < lines; ++line) __builtin_prefetch(address - offset + line * kLineBytes);
    return true;
  }

  // Takes over `block` under its Number(); returns it. REQUIRES: block not null, Number() >= 1 and held by no block
  // yet. Raises std::bad_alloc when a leaf or the list of leaves cannot grow: then nothing changed and the block is
  // freed with the argument.
  Block* Insert(std::unique_ptr<Block> block) {
    Leaf* leaf = nullptr;
    return InsertIn(std::move(block), leaf);
  }
  // Insert followed by Mark of the block, with one look-up of its leaf. REQUIRES and raises as Insert.
  Block* InsertMarked(std::unique_ptr<Block> block) {
    Leaf* leaf = nullptr;
    Block* raw = InsertIn(std::move(block), leaf);
    MarkIn(*leaf, raw->Number());
    return raw;
  }
  // Gives up block `number`: the block, or null when the table holds none.
  std::unique_ptr<Block> Release(int32_t number) {
    const std::size_t high = HighOf(number);
    if (number < 1 || high >= leaves_.size() || leaves_[high] == nullptr) return nullptr;
    Leaf& leaf = *leaves_[high];
    Block*& slot = leaf.blocks[SlotOf(number)];
    if (slot == nullptr) return nullptr;
    std::unique_ptr<Block> released(std::exchange(slot, nullptr));
    leaf.marks &= ~Bit(number);
    --size_;
    if (--leaf.count == 0) {
      // An emptied leaf goes (the spare kept), and with the highest leaves the list's empty end.
      if (spare_ == nullptr) spare_ = std::move(leaves_[high]);
      leaves_[high].reset();
      while (!leaves_.empty() && leaves_.back() == nullptr) leaves_.pop_back();
    }
    return released;
  }
  // Calls visit(block) for each block in ascending number order, as long as visit returns true; visit must not
  // insert or release blocks.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const std::unique_ptr<Leaf>& leaf : leaves_) {
      if (leaf == nullptr) continue;
      for (Block* block : leaf->blocks) {
        if (block != nullptr && !visit(block)) return;
      }
    }
  }
  // Hands every block to take(std::unique_ptr<Block>) in ascending number order (a block take does not keep is
  // freed) and leaves the table empty. Its leaves are kept, emptied, while they take at most `most_bytes` (else
  // freed as Clear does): a cache emptied and filled again with as many blocks (a statement's result at each
  // execution) finds its leaves where it left them. take must not use the table.
  template <typename Take>
  void TakeAll(Take take, std::size_t most_bytes) {
    const bool keep = TableBytes() <= most_bytes;
    for (std::unique_ptr<Leaf>& leaf : leaves_) {
      if (leaf == nullptr) continue;
      // A leaf's count says how many of its slots hold a block: the walk stops at the last of them, so that a
      // table of a few blocks (a one-row result) does not step over the empty slots after them.
      uint32_t left = leaf->count;
      for (std::size_t slot = 0; left > 0 && slot < kLeafSlots; ++slot) {
        Block*& block = leaf->blocks[slot];
        if (block == nullptr) continue;
        --left;
        take(std::unique_ptr<Block>(std::exchange(block, nullptr)));
      }
      assert(std::all_of(leaf->blocks.begin(), leaf->blocks.end(), [](const Block* b) { return b == nullptr; }));
      leaf->count = 0;
      leaf->marks = 0;
    }
    size_ = 0;
    if (!keep) Clear();
  }
  // Frees every block and leaf.
  void Clear() {
    for (std::unique_ptr<Leaf>& leaf : leaves_) {
      if (leaf == nullptr) continue;
      for (Block*& block : leaf->blocks) delete std::exchange(block, nullptr);
    }
    std::vector<std::unique_ptr<Leaf>>().swap(leaves_);
    spare_.reset();
    size_ = 0;
  }
  // The blocks held.
  std::size_t Size() const { return size_; }

  // Whether held block `number` was marked since the last ClearMarks (false for a number not held).
  bool Marked(int32_t number) const {
    const Leaf* leaf = LeafOf(number);
    return leaf != nullptr && leaf->epoch == epoch_ && (leaf->marks & Bit(number)) != 0;
  }
  // Marks held block `number`. REQUIRES: the table holds it.
  void Mark(int32_t number) {
    assert(Find(number) != nullptr);
    MarkIn(*leaves_[HighOf(number)], number);
  }
  // Clears every mark. Constant time but once in 2^32 calls, which steps over the leaves.
  void ClearMarks() {
    if (++epoch_ != 0) return;
    // The epoch wrapped: a leaf last marked 2^32 epochs ago would count again.
    for (const std::unique_ptr<Leaf>& leaf : leaves_) {
      if (leaf != nullptr) leaf->marks = 0;
    }
    if (spare_ != nullptr) spare_->marks = 0;
  }
  // The bytes of the leaves (the spare among them) and of the list of leaves.
  std::size_t TableBytes() const {
    const auto leaves = static_cast<std::size_t>(
        std::count_if(leaves_.begin(), leaves_.end(), [](const std::unique_ptr<Leaf>& leaf) { return leaf != nullptr; }));
    return (leaves + (spare_ != nullptr ? 1 : 0)) * sizeof(Leaf) + leaves_.capacity() * sizeof(leaves_[0]);
  }

 private:
  static constexpr std::size_t kLineBytes = 64;
  static constexpr std::size_t kMaxPrefetchLines = 4;
  struct Leaf {
    std::array<Block*, kLeafSlots> blocks{};
    uint32_t count = 0;  // Blocks held.
    uint32_t epoch = 0;  // The epoch `marks` were set in: in another one, none counts.
    uint64_t marks = 0;  // Bit i: slot i is marked.
  };

  // A number's leaf in the list of leaves, and its slot in that leaf. Numbers below 0 map past every leaf.
  static std::size_t HighOf(int32_t number) { return static_cast<uint32_t>(number) >> kLeafBits; }
  static std::size_t SlotOf(int32_t number) { return static_cast<uint32_t>(number) & (kLeafSlots - 1); }
  static uint64_t Bit(int32_t number) { return uint64_t{1} << SlotOf(number); }
  const Leaf* LeafOf(int32_t number) const {
    const std::size_t high = HighOf(number);
    return high < leaves_.size() ? leaves_[high].get() : nullptr;
  }
  // Insert's work; `leaf` is set to the block's leaf.
  Block* InsertIn(std::unique_ptr<Block> block, Leaf*& leaf) {
    assert(block != nullptr && block->Number() >= 1 && Find(block->Number()) == nullptr);
    const int32_t number = block->Number();
    const std::size_t high = HighOf(number);
    if (high >= leaves_.size() || leaves_[high] == nullptr) {
      // Every allocation before the first change.
      std::unique_ptr<Leaf> fresh = spare_ == nullptr ? std::make_unique<Leaf>() : nullptr;
      if (high >= leaves_.size()) leaves_.resize(high + 1);
      leaves_[high] = fresh != nullptr ? std::move(fresh) : std::move(spare_);
      leaves_[high]->marks = 0;
    }
    leaf = leaves_[high].get();
    Block* raw = block.release();
    leaf->blocks[SlotOf(number)] = raw;
    ++leaf->count;
    ++size_;
    return raw;
  }
  // Mark's work on the leaf of held block `number`.
  void MarkIn(Leaf& leaf, int32_t number) {
    if (leaf.epoch != epoch_) {
      leaf.epoch = epoch_;
      leaf.marks = 0;
    }
    leaf.marks |= Bit(number);
  }

  std::vector<std::unique_ptr<Leaf>> leaves_;  // By a number's high bits; null where no block is held.
  std::unique_ptr<Leaf> spare_;                // An emptied leaf kept for the next one needed, or null.
  std::size_t size_ = 0;                       // Blocks held.
  uint32_t epoch_ = 0;                         // Marks of leaves with this epoch count (ClearMarks).
};

// The block cache's table of its buffers.
using TZODAVEBlockTable = TZODAVEBlockTableOf<TZODAVEBuffer>;

}  // namespace orvelle::db
