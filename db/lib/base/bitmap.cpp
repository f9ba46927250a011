/*
 * Stores bits in 32-bit words and offers resizing, counting, searching and whole-bitmap logic over
 * them. SetBitCount derives the word counts and calls Reallocate when the capacity changes, which
 * moves the words between the inline array and the heap. The public searches share two word
 * scanners, one per direction, that find clear bits by inverting each word as it is read.
 * Everything leans on the unused bits of the last word being 0, so operations that could set them
 * mask that word afterwards.
 */
#include "db/lib/base/bitmap.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <memory>

namespace orvelle::db {

namespace {

// Rounds up to a multiple of the block: 33 with block 32 gives 64, and 0 stays 0.
constexpr int32_t RoundUp(int32_t value, int32_t block) { return (value + block - 1) / block * block; }

}  // namespace

void TZODAVEBitmap::SetBitCount(int32_t value) {
  assert(value >= 0);
  if (value == FBitCount) return;
  FBitCount = value;
  FEdgeBitCount = value % 32;
  FAllocatedBitCount = RoundUp(value, 32);
  const int32_t words = FAllocatedBitCount / 32;
  if (words != FWordCount) {
    // For 300 bits this gives 10 words and a capacity of 16. Going from 300 to 310 bits keeps 10
    // words, so this whole block is skipped.
    const int32_t capacity = RoundUp(words, 8);
    if (capacity != FCapacity) Reallocate(capacity);
    // Words that come back into use start clear; words that left use are cleared so that the invariant "unused
    // words are 0" holds for the next growth.
    for (int32_t i = words; i < FCapacity; ++i) FBitmap[i] = 0u;
    for (int32_t i = FWordCount; i < words; ++i) FBitmap[i] = 0u;
    FWordCount = words;
  }
  // Shrinking within a word leaves old bits above the new end. From 40 to 35 bits the mask is 7,
  // which clears bits 36 to 40.
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

void TZODAVEBitmap::Reallocate(int32_t capacity) {
  std::unique_ptr<uint32_t[]> heap;
  uint32_t* words = FInline.data();
  if (capacity > kInlineWords) {
    heap = std::make_unique<uint32_t[]>(static_cast<size_t>(capacity));
    words = heap.get();
  }
  const int32_t kept = std::min(FCapacity, capacity);
  // When the capacity changes within the inline array, source and target are the same words and
  // nothing is copied.
  if (words != FBitmap) std::copy_n(FBitmap, kept, words);
  std::fill(words + kept, words + capacity, 0u);
  // Frees the old heap block, so it has to follow the copy out of that block.
  FHeap = std::move(heap);
  FBitmap = words;
  FCapacity = capacity;
}

// Needs no mask for the last word, as its unused bits are 0.
int32_t TZODAVEBitmap::TotalBitsSet() const {
  int32_t total = 0;
  for (int32_t i = 0; i < FWordCount; ++i) {
    const uint32_t word = FBitmap[i];
    if (word == 0xFFFFFFFFu) {
      total += 32;
    } else if (word != 0u) {
      total += std::popcount(word);
    }
  }
  return total;
}

// Forward search: position p (0-based) is the first candidate. invert selects clear bits.
static bool SearchForward(const uint32_t* words, int32_t word_count, int32_t bit_count, bool invert,
                          int32_t& value) {
  // 0-based position of the bit after value; a negative start counts as 0 (value itself changes only on success).
  const int64_t start = std::max<int64_t>(value, 0);
  if (start >= bit_count) return false;
  const uint32_t flip = invert ? 0xFFFFFFFFu : 0u;
  int32_t w = static_cast<int32_t>(start >> 5);
  uint32_t word = (words[w] ^ flip) & (0xFFFFFFFFu << (start & 31));
  for (;;) {
    if (word != 0u) {
      const int64_t found = static_cast<int64_t>(w) * 32 + std::countr_zero(word);
      if (found >= bit_count) return false;  // Clear edge bits read as set when inverted.
      value = static_cast<int32_t>(found + 1);
      return true;
    }
    if (++w >= word_count) return false;
    word = words[w] ^ flip;
  }
}

// Backward search: the last candidate is the 0-based position value - 2.
static bool SearchBackward(const uint32_t* words, bool invert, int32_t& value) {
  if (value <= 1) return false;
  // For a start of 34 the last candidate is position 32, which is bit 33: word 1, bit 0, mask 1.
  // Words below that one are searched whole.
  const int32_t last = value - 2;
  const uint32_t flip = invert ? 0xFFFFFFFFu : 0u;
  int32_t w = last >> 5;
  const int32_t bit = last & 31;
  uint32_t word = (words[w] ^ flip) & (bit == 31 ? 0xFFFFFFFFu : (2u << bit) - 1u);
  for (;;) {
    if (word != 0u) {
      value = w * 32 + (31 - std::countl_zero(word)) + 1;
      return true;
    }
    if (--w < 0) return false;
    word = words[w] ^ flip;
  }
}

bool TZODAVEBitmap::NextBitSet(int32_t& value) const {
  return SearchForward(FBitmap, FWordCount, FBitCount, false, value);
}

bool TZODAVEBitmap::NextBitClear(int32_t& value) const {
  return SearchForward(FBitmap, FWordCount, FBitCount, true, value);
}

// A start beyond BitCount() + 1 searches from the end: the words past the bit count are never read.
bool TZODAVEBitmap::PriorBitSet(int32_t& value) const {
  // Works on a copy so that a failed search leaves the caller's value as it was. With 40 bits a
  // start of 100 becomes 41, which makes bit 40 the first candidate.
  int32_t v = static_cast<int32_t>(std::min<int64_t>(value, int64_t{FBitCount} + 1));
  if (!SearchBackward(FBitmap, false, v)) return false;
  value = v;
  return true;
}

bool TZODAVEBitmap::PriorBitClear(int32_t& value) const {
  // The limit also keeps the unused bits of the last word out of the search; inverted, they would
  // read as clear bits.
  int32_t v = static_cast<int32_t>(std::min<int64_t>(value, int64_t{FBitCount} + 1));
  if (!SearchBackward(FBitmap, true, v)) return false;
  value = v;
  return true;
}

bool TZODAVEBitmap::NextBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const {
  bool found = false;
  int32_t v = value;
  // The limit is tested before the search, so a call that starts with the limit reached returns
  // true and moves nothing. When the bits run out, the value rests on the last bit found and the
  // count keeps its total.
  while (result_value < max_bits && NextBitSet(v)) {
    value = v;
    ++result_value;
    found = true;
  }
  return found || result_value >= max_bits;
}

bool TZODAVEBitmap::PriorBitsSet(int32_t& value, int32_t& result_value, int32_t max_bits) const {
  bool found = false;
  int32_t v = value;
  // As in NextBitsSet, the count carries on from what the caller passes in.
  while (result_value < max_bits && PriorBitSet(v)) {
    value = v;
    ++result_value;
    found = true;
  }
  return found || result_value >= max_bits;
}

void TZODAVEBitmap::AndBits(const TZODAVEBitmap& source) {
  assert(source.FBitCount == FBitCount);
  // Needs no mask: a bit that is 0 in this bitmap stays 0.
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] &= source.FBitmap[i];
}

void TZODAVEBitmap::OrBits(const TZODAVEBitmap& source) {
  assert(source.FBitCount == FBitCount);
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] |= source.FBitmap[i];
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

void TZODAVEBitmap::XorBits(const TZODAVEBitmap& source) {
  assert(source.FBitCount == FBitCount);
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] ^= source.FBitmap[i];
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

void TZODAVEBitmap::NotBits() {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = ~FBitmap[i];
  // Inverting turns the unused zeros into ones. With 40 bits the last word has 8 valid bits and
  // the mask 0xFF clears the other 24; otherwise TotalBitsSet would count them.
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

void TZODAVEBitmap::ClearBits() {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = 0u;
}

void TZODAVEBitmap::SetBits() {
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = 0xFFFFFFFFu;
  // Restores the zeros past the last valid bit, which the fill has just set.
  if (FEdgeBitCount != 0) FBitmap[FWordCount - 1] &= EdgeMask();
}

void TZODAVEBitmap::Assign(const TZODAVEBitmap& source) {
  if (&source == this) return;
  // Resizing first makes both word counts equal, so the copy below replaces each word in use.
  SetBitCount(source.FBitCount);
  for (int32_t i = 0; i < FWordCount; ++i) FBitmap[i] = source.FBitmap[i];
}

}  // namespace orvelle::db
