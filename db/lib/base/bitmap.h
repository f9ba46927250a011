// TZODAVEBitmap: a dense array of bits numbered from 1.
//
// Bit v lives in word (v - 1) / 32 at position (v - 1) % 32, position 0 being the least significant bit. The words
// beyond the last valid bit of the last word (the edge bits) are always 0, so counts and searches need no special
// case for them. Words are allocated in steps of 8 and released only when the bit count shrinks; the first 8 words
// (256 bits, a sparse set's node) live inside the object, so a small bitmap allocates nothing.
//
// BitSet, SetBit and ClearBit do not check the range: the caller keeps 1 <= v <= BitCount() (assert in debug
// builds). Not thread-safe: the owner serialises access.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>

#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVESparseBitmapNode;

class TZODAVEBitmap : public TZODAVEBaseObject {
 public:
  TZODAVEBitmap() = default;
  explicit TZODAVEBitmap(int32_t bit_count) {
    // Whole words that fit inline (a sparse set's node) are ready as they stand: the words start at 0.
    if (bit_count > 0 && bit_count <= 32 * kInlineWords && bit_count % 32 == 0) {
      FBitCount = bit_count;
      FAllocatedBitCount = bit_count;
      FWordCount = bit_count / 32;
      FCapacity = kInlineWords;
    } else {
      SetBitCount(bit_count);
    }
  }

  int32_t BitCount() const noexcept { return FBitCount; }
  // Bits beyond the new count are cleared; bits that come back after a shrink come back clear. REQUIRES: value >= 0.
  void SetBitCount(int32_t value);

  bool BitSet(int32_t value) const {
    assert(value >= 1 && value <= FBitCount);
    const uint32_t bit = static_cast<uint32_t>(value - 1);
    return (FBitmap[bit >> 5] >> (bit & 31u)) & 1u;
  }
  void SetBit(int32_t value) {
    assert(value >= 1 && value <= FBitCount);
    const uint32_t bit = static_cast<uint32_t>(value - 1);
    FBitmap[bit >> 5] |= 1u << (bit & 31u);
  }
  void ClearBit(int32_t value) {
    assert(value >= 1 && value <= FBitCount);
    const uint32_t bit = static_cast<uint32_t>(value - 1);
    FBitmap[bit >> 5] &= ~(1u << (bit & 31u));
  }

  // Number of set bits.
  int32_t TotalBitsSet() const;

  // The smallest set bit above value (0 starts at the beginning): value becomes it and the result is true; false and
  // value unchanged when there is none.
  bool NextBitSet(int32_t& value) const;
  // The same for clear bits, at most BitCount().
  bool NextBitClear(int32_t& value) const;
  // The largest set bit below value (BitCount() + 1 starts at the end, and so does any larger value); false and value
  // unchanged when value <= 1 or there is none.
  bool PriorBitSet(int32_t& value) const;
  // The same for clear bits.
  bool PriorBitClear(int32_t& value) const;
  // Walks forward over the set bits above value: each becomes value and adds 1 to result_value, until result_value
  // reaches max_bits (true) or the bits run out (true when at least one was found).
  bool NextBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const;
  // The backward counterpart.
  bool PriorBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const;

  // Bit-by-bit combination over bits 1 .. BitCount(). REQUIRES: source.BitCount() == BitCount().
  void AndBits(const TZODAVEBitmap& source);
  void OrBits(const TZODAVEBitmap& source);
  void XorBits(const TZODAVEBitmap& source);
  // Inverts bits 1 .. BitCount().
  void NotBits();
  void ClearBits();
  // Sets bits 1 .. BitCount().
  void SetBits();
  // Takes the source's bit count and bits.
  void Assign(const TZODAVEBitmap& source);

  // Allocated words (for tests): a multiple of 8.
  int32_t Capacity() const noexcept { return FCapacity; }

 private:
  friend class TZODAVESparseBitmapNode;

  // The mask of the valid bits of the last word (all ones when the last word is full).
  uint32_t EdgeMask() const noexcept { return FEdgeBitCount == 0 ? 0xFFFFFFFFu : (1u << FEdgeBitCount) - 1u; }

  static constexpr int32_t kInlineWords = 8;

  // Moves the words to storage of capacity words (inline up to kInlineWords): the first min(FCapacity, capacity)
  // are kept, the others start at 0.
  void Reallocate(int32_t capacity);

  std::array<uint32_t, kInlineWords> FInline{};  // The words while FCapacity <= kInlineWords.
  std::unique_ptr<uint32_t[]> FHeap;             // The words beyond that; null while inline.
  uint32_t* FBitmap = FInline.data();            // FCapacity words (FInline or FHeap); FWordCount .. end are 0.
  int32_t FWordCount = 0;          // Words in use: FAllocatedBitCount / 32.
  int32_t FCapacity = 0;           // Allocated words: FWordCount rounded up to a multiple of 8.
  int32_t FBitCount = 0;           // Valid bits are 1 .. FBitCount.
  int32_t FAllocatedBitCount = 0;  // FBitCount rounded up to a multiple of 32.
  int32_t FEdgeBitCount = 0;       // FBitCount % 32: valid bits of the last word, 0 when it is full.
};

}  // namespace orvelle::db
