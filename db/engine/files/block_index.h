// TZODAVEBlockIndex: the block cache's look-up from a block number to its cached buffer in constant time, kept in
// step with the cache's ordered set of numbers (buffered_file.h), which answers the ordered questions.
//
// Open addressing with linear probing over a power-of-two table of one word per slot: the word holds the buffer's
// address and, in the 16 bits above it, the low 16 bits of the block number as a tag; 0 marks a free slot. A look-up
// compares tags and confirms a matching one by the buffer's own Number(), which is the buffer its caller reads
// next anyway; a cache of a million blocks thus costs 8 bytes per slot instead of a number and a pointer. The table
// is at most half full, and a removal shifts the entries of its probe run back (no tombstones), so a look-up stops
// at the first free slot. Numbers go to the table in groups of kGroupSlots consecutive ones: a group's numbers have
// adjacent home slots that fill one cache line (the table is aligned to lines), so that a walk over consecutive
// blocks (a scan reading record after record) loads one line per eight look-ups; the groups are spread over the
// table by a multiplicative hash, so that a cache of consecutive blocks forms no long probe run: a removal then only
// walks the short run it lies in. The table grows when half full and shrinks when an eighth full; its memory
// follows the number of entries, not the highest block number.
//
// The blocks are any type with `int32_t Number() const` (the cache's buffers; tests use blocks of their own). A
// block's number must not change while it is recorded. Addresses must fit 48 bits, as every address a Linux process
// gets from its allocator on x86-64 and arm64 does (the kernel maps above only on request); Insert checks it.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvelle::db {

class TZODAVEBuffer;

template <typename Block>
class TZODAVEBlockIndexOf {
 public:
  TZODAVEBlockIndexOf() = default;
  TZODAVEBlockIndexOf(const TZODAVEBlockIndexOf&) = delete;
  TZODAVEBlockIndexOf& operator=(const TZODAVEBlockIndexOf&) = delete;

  // The block numbered `number`, or null. The look-up of a group's first number also fetches the next group's
  // line into the processor's cache, so that a walk over consecutive blocks does not wait for it.
  Block* Find(int32_t number) const {
    if (lines_.empty()) return nullptr;
    if ((number & (kGroupSlots - 1)) == 0 && number <= INT32_MAX - static_cast<int32_t>(kGroupSlots)) {
      __builtin_prefetch(&Word(Home(number + static_cast<int32_t>(kGroupSlots))));
    }
    for (std::size_t slot = Home(number);; slot = (slot + 1) & mask_) {
      const uint64_t word = Word(slot);
      if (word == 0) return nullptr;
      if (IsOf(word, number)) return BlockOf(word);
    }
  }
  // Asks the processor to fetch, without waiting, the slot line where a look-up of `number` starts.
  void PrefetchSlot(int32_t number) const {
    if (!lines_.empty()) __builtin_prefetch(&Word(Home(number)));
  }
  // Asks the processor to fetch, without waiting, the first `bytes` bytes (at most kMaxPrefetchLines lines) at the
  // address of the block a look-up of `number` would find; false when no slot carries its tag (nothing asked). The
  // slots are read, the blocks are not: a tag that matches by chance fetches a line of another block, which costs
  // nothing but the fetch. A walk that knows its next blocks asks for them a few steps early (their slot lines
  // earlier still), so that its look-ups do not wait for memory.
  bool PrefetchBlock(int32_t number, std::size_t bytes) const {
    if (lines_.empty()) return false;
    const uint64_t tag = Tag(number);
    for (std::size_t slot = Home(number);; slot = (slot + 1) & mask_) {
      const uint64_t word = Word(slot);
      if (word == 0) return false;
      if ((word >> kAddressBits) != tag) continue;
      // The lines the bytes touch, from the line the block starts in (a block need not start a line).
      const auto* address = reinterpret_cast<const char*>(BlockOf(word));
      const std::size_t offset = reinterpret_cast<uintptr_t>(address) & (kLineBytes - 1);
      const std::size_t lines =
          std::min<std::size_t>((offset + bytes + kLineBytes - 1) / kLineBytes, kMaxPrefetchLines);
      for (std::size_t line = 0; line < lines; ++line) __builtin_prefetch(address - offset + line * kLineBytes);
      return true;
    }
  }
  // Records block `number`. REQUIRES: number >= 1 and block->Number() == number, not recorded yet, block not null.
  // Raises std::length_error for an address beyond 48 bits (see above).
  void Insert(int32_t number, Block* block) {
    assert(number >= 1 && block != nullptr && block->Number() == number && Find(number) == nullptr);
    const auto address = reinterpret_cast<uintptr_t>(block);
    if ((address >> kAddressBits) != 0) throw std::length_error("block index: an address beyond 48 bits");
    if ((size_ + 1) * 2 > Capacity()) Rehash(std::max(kMinimumSlots, Capacity() * 2));
    Place(WordOf(number, block));
    ++size_;
  }
  // Forgets block `number` (nothing when it is not recorded).
  void Erase(int32_t number) {
    // 0 marks a free slot: no block has that number.
    if (lines_.empty() || number < 1) return;
    std::size_t hole = Home(number);
    while (!IsOf(Word(hole), number)) {
      if (Word(hole) == 0) return;
      hole = (hole + 1) & mask_;
    }
    // Shift back every later entry of the run whose home does not lie cyclically in (hole, slot].
    for (std::size_t slot = (hole + 1) & mask_; Word(slot) != 0; slot = (slot + 1) & mask_) {
      const std::size_t home = Home(BlockOf(Word(slot))->Number());
      const bool stays = hole < slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
      if (stays) continue;
      Word(hole) = Word(slot);
      hole = slot;
    }
    Word(hole) = 0;
    --size_;
    if (Capacity() > kMinimumSlots && size_ * 8 < Capacity()) Rehash(Capacity() / 2);
  }
  // Forgets every block and frees the table.
  void Clear() {
    std::vector<Line>().swap(lines_);
    mask_ = 0;
    shift_ = 64;
    size_ = 0;
  }
  // Forgets every block and keeps the table's slots while they take at most `most_bytes` (else frees them as
  // Clear does): a cache emptied and filled again with as many blocks (a statement's result at each execution) finds
  // its table as large as it left it instead of growing it from kMinimumSlots through a rehash per doubling.
  void ClearKeepingRoom(std::size_t most_bytes) {
    if (TableBytes() > most_bytes) {
      Clear();
      return;
    }
    std::fill(lines_.begin(), lines_.end(), Line{});
    size_ = 0;
  }
  std::size_t Size() const { return size_; }
  // The table's slot count, its bytes, and the slot holding block `number` (Capacity() when it is not recorded):
  // where the look-ups of a walk land.
  std::size_t Capacity() const { return lines_.size() * kGroupSlots; }
  std::size_t TableBytes() const { return lines_.size() * sizeof(Line); }
  std::size_t SlotOf(int32_t number) const {
    if (lines_.empty()) return 0;
    for (std::size_t slot = Home(number);; slot = (slot + 1) & mask_) {
      if (IsOf(Word(slot), number)) return slot;
      if (Word(slot) == 0) return Capacity();
    }
  }

 private:
  // Consecutive numbers that share adjacent home slots, one cache line of slots; the table never has fewer slots
  // than kMinimumSlots.
  static constexpr int kGroupBits = 3;
  static constexpr std::size_t kGroupSlots = std::size_t{1} << kGroupBits;
  static constexpr std::size_t kMinimumSlots = 64;
  static constexpr int kAddressBits = 48;
  static constexpr std::size_t kLineBytes = 64;
  static constexpr std::size_t kMaxPrefetchLines = 4;
  struct alignas(64) Line {
    std::array<uint64_t, kGroupSlots> words{};
  };

  uint64_t& Word(std::size_t slot) { return lines_[slot >> kGroupBits].words[slot & (kGroupSlots - 1)]; }
  const uint64_t& Word(std::size_t slot) const { return lines_[slot >> kGroupBits].words[slot & (kGroupSlots - 1)]; }
  static uint64_t Tag(int32_t number) { return static_cast<uint64_t>(static_cast<uint32_t>(number) & 0xFFFFu); }
  static uint64_t WordOf(int32_t number, Block* block) {
    return reinterpret_cast<uintptr_t>(block) | (Tag(number) << kAddressBits);
  }
  static Block* BlockOf(uint64_t word) {
    return reinterpret_cast<Block*>(static_cast<uintptr_t>(word & ((uint64_t{1} << kAddressBits) - 1)));
  }
  // Whether a slot's word records block `number`: its tag first, then the block's own number.
  static bool IsOf(uint64_t word, int32_t number) {
    return word != 0 && (word >> kAddressBits) == Tag(number) && BlockOf(word)->Number() == number;
  }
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
  void Rehash(std::size_t capacity) {
    assert(std::has_single_bit(capacity) && capacity >= size_ * 2 && capacity >= kGroupSlots);
    std::vector<Line> old = std::exchange(lines_, std::vector<Line>(capacity / kGroupSlots));
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    for (const Line& line : old) {
      for (const uint64_t word : line.words) {
        if (word != 0) Place(word);
      }
    }
  }
  void Place(uint64_t word) {
    std::size_t slot = Home(BlockOf(word)->Number());
    while (Word(slot) != 0) slot = (slot + 1) & mask_;
    Word(slot) = word;
  }

  std::vector<Line> lines_;  // The table, kGroupSlots slots per line; empty while nothing is recorded.
  std::size_t mask_ = 0;     // Capacity() - 1.
  int shift_ = 64;           // 64 - log2(Capacity()).
  std::size_t size_ = 0;     // Recorded blocks.
};

// The block cache's index over its buffers.
using TZODAVEBlockIndex = TZODAVEBlockIndexOf<TZODAVEBuffer>;

}  // namespace orvelle::db
