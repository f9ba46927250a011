// The dense bitmap: edge-bit rules, searches and combinations, checked against a plain vector<bool>.
#include "db/lib/base/bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orvelle::db {
namespace {

// Lists the set bits in ascending order. Bits are numbered from 1 and NextBitSet looks strictly
// after v, so starting at 0 includes bit 1; each hit moves v forward, and the first miss ends the
// loop.
std::vector<int32_t> SetBits(const TZODAVEBitmap& bitmap) {
  std::vector<int32_t> bits;
  for (int32_t v = 0; bitmap.NextBitSet(v);) bits.push_back(v);
  return bits;
}

TEST(Bitmap, EdgeBitsStayClear) {
  // Each case: bit count, operation, then the expected count and the results of searches from given starts.
  enum class Op { kSetBits, kSetThenNot, kNotOnEmpty, kSetThenShrinkGrow, kOrFull, kXorFull };
  struct Case {
    const char* what;
    int32_t bit_count;
    Op op;
    int32_t total;
    int32_t next_clear_from;  // Start of a NextBitClear.
    bool next_clear_found;
    // Expected v after the search; it equals the start when nothing is found.
    int32_t next_clear_value;
  };
  // The starts sit next to the edge. With all 40 bits cleared again, a search from 39 finds 40,
  // while one from 40 has nothing left to look at, although the last word has unused positions
  // above bit 40.
  const Case cases[] = {
      {"SetBits on 40", 40, Op::kSetBits, 40, 0, false, 0},
      {"SetBits on 32 (full last word)", 32, Op::kSetBits, 32, 0, false, 0},
      {"SetBits on 1", 1, Op::kSetBits, 1, 0, false, 0},
      {"NotBits after SetBits on 40", 40, Op::kSetThenNot, 0, 39, true, 40},
      {"NotBits at the last bit", 40, Op::kSetThenNot, 0, 40, false, 40},
      {"NotBits on an empty 33", 33, Op::kNotOnEmpty, 33, 0, false, 0},
      {"shrink 64 to 10 and grow back", 64, Op::kSetThenShrinkGrow, 10, 10, true, 11},
      {"OrBits of a full source on 70", 70, Op::kOrFull, 70, 0, false, 0},
      {"XorBits of a full source on 70", 70, Op::kXorFull, 70, 69, false, 69},
  };
  for (const Case& c : cases) {
    TZODAVEBitmap bitmap(c.bit_count);
    TZODAVEBitmap full(c.bit_count);
    full.SetBits();
    switch (c.op) {
      case Op::kSetBits: bitmap.SetBits(); break;
      case Op::kSetThenNot: bitmap.SetBits(); bitmap.NotBits(); break;
      case Op::kNotOnEmpty: bitmap.NotBits(); break;
      case Op::kSetThenShrinkGrow:
        bitmap.SetBits();
        // Shrinking must drop bits 11 to 64 for good: after growing back to 64 the count has to be
        // 10, and the search from 10 has to stop at 11.
        bitmap.SetBitCount(10);
        bitmap.SetBitCount(c.bit_count);
        break;
      case Op::kOrFull: bitmap.OrBits(full); break;
      case Op::kXorFull: bitmap.XorBits(full); break;
    }
    EXPECT_EQ(bitmap.TotalBitsSet(), c.total) << c.what;
    int32_t v = c.next_clear_from;
    EXPECT_EQ(bitmap.NextBitClear(v), c.next_clear_found) << c.what;
    EXPECT_EQ(v, c.next_clear_value) << c.what;
    // The highest set bit is never above the bit count.
    int32_t last = bitmap.BitCount() + 1;
    // PriorBitSet looks strictly below its start, so starting one past the bit count includes the
    // last bit. A bitmap with no set bits, as after kSetThenNot, finds nothing and skips the
    // check.
    if (bitmap.PriorBitSet(last)) {
      EXPECT_LE(last, bitmap.BitCount()) << c.what;
    }
  }
}

TEST(Bitmap, PriorSearchesStartAtTheEnd) {
  TZODAVEBitmap bitmap(100);
  // With 32 bits to a word, 33 and 64 are the first and last bits of the second word, so the
  // searches below have to cross word borders.
  for (int32_t v : {1, 33, 64, 100}) bitmap.SetBit(v);
  struct Case {
    bool set;  // PriorBitSet, else PriorBitClear.
    int32_t start;
    bool found;
    int32_t value;
  };
  // The start itself is not examined: from 100 the prior set bit is 64, and from 65 the prior
  // clear bit is 63 because 64 is set. Below 2 there is only bit 1, which is set, so the clear
  // search fails and leaves v at 2.
  const Case cases[] = {
      {true, 1, false, 1},   {true, 101, true, 100}, {true, 100, true, 64}, {true, 33, true, 1},
      {true, 2, true, 1},    {false, 101, true, 99}, {false, 2, false, 2},  {false, 65, true, 63},
      {false, 34, true, 32}, {true, 0, false, 0},
      // A start far beyond the end searches from the end and reads no word past the bit count.
      {true, 5000, true, 100}, {false, 5000, true, 99},
  };
  for (const Case& c : cases) {
    int32_t v = c.start;
    EXPECT_EQ(c.set ? bitmap.PriorBitSet(v) : bitmap.PriorBitClear(v), c.found) << c.set << " " << c.start;
    EXPECT_EQ(v, c.value) << c.set << " " << c.start;
  }
}

TEST(Bitmap, ForwardSearchesChangeTheStartOnlyWhenTheyFind) {
  TZODAVEBitmap bitmap(40);
  for (int32_t v = 1; v <= 40; ++v) {
    // Bit 7 stays the only clear bit, so a NextBitClear starting at 7 or later must fail.
    if (v != 7) bitmap.SetBit(v);
  }
  struct Case {
    bool set;  // NextBitSet, else NextBitClear.
    int32_t start;
    bool found;
    int32_t value;
  };
  // A negative start acts like 0, so -5 finds set bit 1 and clear bit 7. A start at or past bit 40
  // finds nothing.
  const Case cases[] = {
      {true, -5, true, 1},  {false, -5, true, 7},   {false, 7, false, 7},  {true, 40, false, 40},
      {true, 39, true, 40}, {false, 100, false, 100},
  };
  for (const Case& c : cases) {
    int32_t v = c.start;
    EXPECT_EQ(c.set ? bitmap.NextBitSet(v) : bitmap.NextBitClear(v), c.found) << c.set << " " << c.start;
    EXPECT_EQ(v, c.value) << c.set << " " << c.start;
  }
  TZODAVEBitmap empty(40);
  int32_t v = -3;
  EXPECT_FALSE(empty.NextBitSet(v));
  EXPECT_EQ(v, -3);  // Nothing found: the start is left as it was.
  TZODAVEBitmap no_bits;
  v = -1;
  EXPECT_FALSE(no_bits.NextBitClear(v));
  EXPECT_EQ(v, -1);
}

TEST(Bitmap, MovesByCountsOfSetBits) {
  TZODAVEBitmap bitmap(20);
  for (int32_t v : {5, 7, 9}) bitmap.SetBit(v);
  int32_t value = 0, count = 0;
  // Moves value over up to the requested number of set bits and reports in count how many it
  // passed: from 0, two steps go over 5 and land on 7.
  EXPECT_TRUE(bitmap.NextBitsSet(value, count, 2));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(count, 2);
  value = 0, count = 0;
  // Asking for more than there are still succeeds: it stops at the last set bit, 9, with count 3.
  // The call fails only when there is no set bit to move to, as from 9 below.
  EXPECT_TRUE(bitmap.NextBitsSet(value, count, 5));
  EXPECT_EQ(value, 9);
  EXPECT_EQ(count, 3);
  value = 9, count = 0;
  EXPECT_FALSE(bitmap.NextBitsSet(value, count, 5));
  value = 10, count = 0;
  EXPECT_TRUE(bitmap.PriorBitsSet(value, count, 2));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(count, 2);
}

TEST(Bitmap, CapacityGrowsInStepsOfEightWords) {
  TZODAVEBitmap bitmap;
  // One bitmap runs through the sizes in order, so the last two cases check that capacity also
  // shrinks. A word holds 32 bits: 257 bits need 9 words, rounded up to 16, and 1000 bits need
  // exactly 32.
  const std::pair<int32_t, int32_t> cases[] = {{1, 8}, {256, 8}, {257, 16}, {1000, 32}, {40, 8}, {0, 0}};
  for (auto [bits, words] : cases) {
    bitmap.SetBitCount(bits);
    EXPECT_EQ(bitmap.Capacity(), words) << bits;
  }
}

TEST(Bitmap, MatchesAVectorOfBoolUnderRandomOperations) {
  // The fixed seed makes every run draw the same sequence, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int32_t bits = 1 + static_cast<int32_t>(rng() % 300);
    TZODAVEBitmap a(bits), b(bits);
    // Sized bits + 1 so that bit numbers index the model directly; element 0 stays unused.
    std::vector<bool> ma(bits + 1), mb(bits + 1);
    // Draws may repeat, so fewer than bits / 2 distinct bits can be set, and with one bit both
    // bitmaps stay empty.
    for (int32_t i = 0; i < bits / 2; ++i) {
      const int32_t x = 1 + static_cast<int32_t>(rng() % bits), y = 1 + static_cast<int32_t>(rng() % bits);
      a.SetBit(x), ma[x] = true;
      b.SetBit(y), mb[y] = true;
    }
    switch (rng() % 4) {
      case 0: a.AndBits(b); for (int32_t v = 1; v <= bits; ++v) ma[v] = ma[v] && mb[v]; break;
      case 1: a.OrBits(b); for (int32_t v = 1; v <= bits; ++v) ma[v] = ma[v] || mb[v]; break;
      case 2: a.XorBits(b); for (int32_t v = 1; v <= bits; ++v) ma[v] = ma[v] != mb[v]; break;
      case 3: a.NotBits(); for (int32_t v = 1; v <= bits; ++v) ma[v] = !ma[v]; break;
    }
    std::vector<int32_t> expected;
    for (int32_t v = 1; v <= bits; ++v) {
      if (ma[v]) expected.push_back(v);
    }
    ASSERT_EQ(SetBits(a), expected) << "round " << round;
    ASSERT_EQ(a.TotalBitsSet(), static_cast<int32_t>(expected.size()));
    // Includes 0 and bits + 1, the positions just outside the bitmap, from which a search can
    // still reach the first or last bit.
    for (int32_t start = 0; start <= bits + 1; ++start) {
      int32_t next = start, prior = start;
      int32_t want_next = start + 1;
      while (want_next <= bits && ma[want_next]) ++want_next;
      const bool next_found = a.NextBitClear(next);
      ASSERT_EQ(next_found, start < bits && want_next <= bits) << start;
      if (next_found) {
        ASSERT_EQ(next, want_next);
      }
      int32_t want_prior = start - 1;
      while (want_prior >= 1 && !ma[want_prior]) --want_prior;
      const bool prior_found = a.PriorBitSet(prior);
      ASSERT_EQ(prior_found, start > 1 && want_prior >= 1) << start;
      if (prior_found) {
        ASSERT_EQ(prior, want_prior);
      }
    }
    // Starts without any bits, so Assign has to bring over the size as well as the contents.
    TZODAVEBitmap copy;
    copy.Assign(a);
    ASSERT_EQ(SetBits(copy), expected);
  }
}

}  // namespace
}  // namespace orvelle::db
