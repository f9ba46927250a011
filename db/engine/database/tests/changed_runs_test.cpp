// The changed runs of a block's two forms: chosen blocks as a table of cases, then random blocks of every length
// and start (scattered changes, and tails shifted by a few bytes) against a model that compares byte by byte, on
// both ways of comparing.
#include "db/engine/database/changed_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace orvelle::db {
namespace {

using ChangedRunList = std::vector<std::pair<int64_t, int64_t>>;

// The runs as the header defines them, from a byte-by-byte compare.
ChangedRunList ModelRuns(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t from, int64_t to) {
  ChangedRunList runs;
  int64_t last_chunk = -1;  // Start of the last differing chunk.
  for (int64_t chunk = from; chunk < to; chunk += kChangedRunChunk) {
    int64_t first = -1;
    int64_t last = -1;
    for (int64_t i = chunk; i < std::min(to, chunk + kChangedRunChunk); ++i) {
      if (a[static_cast<size_t>(i)] == b[static_cast<size_t>(i)]) continue;
      if (first < 0) first = i;
      last = i;
    }
    if (first < 0) continue;
    if (last_chunk >= 0 && chunk - last_chunk <= 2 * kChangedRunChunk) {
      runs.back().second = last + 1;
    } else {
      runs.emplace_back(first, last + 1);
    }
    last_chunk = chunk;
  }
  return runs;
}

ChangedRunList RunsOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int64_t from, int64_t to,
                      bool portable) {
  ChangedRunList runs{{-1, -1}};  // Emptied by the call.
  if (portable) {
    ChangedRunsPortable(a.data(), b.data(), from, to, runs);
  } else {
    ChangedRuns(a.data(), b.data(), from, to, runs);
  }
  return runs;
}

TEST(ChangedRuns, ChosenBlocks) {
  struct ChangedRunCase {
    const char* name;
    int64_t size;
    int64_t from;
    std::vector<int64_t> changed;  // Bytes that differ.
    ChangedRunList runs;
    ChangedRunList stretches{};    // Ranges of bytes that all differ, besides `changed`.
  };
  const ChangedRunCase cases[] = {
      {.name = "equal", .size = 4096, .from = 0, .changed = {}, .runs = {}},
      {.name = "one byte", .size = 4096, .from = 0, .changed = {1000}, .runs = {{1000, 1001}}},
      {.name = "first and last byte", .size = 4096, .from = 0, .changed = {0, 4095}, .runs = {{0, 1}, {4095, 4096}}},
      {.name = "one equal chunk between joins", .size = 4096, .from = 0, .changed = {10, 70}, .runs = {{10, 71}}},
      {.name = "two equal chunks between part",
       .size = 4096,
       .from = 0,
       .changed = {10, 100},
       .runs = {{10, 11}, {100, 101}}},
      {.name = "neighbouring chunks", .size = 4096, .from = 0, .changed = {31, 32}, .runs = {{31, 33}}},
      // From 16, bytes 20 and 100 lie in chunks 16 and 80: one equal chunk between (counted from 0, two).
      {.name = "chunks counted from `from`", .size = 4096, .from = 16, .changed = {20, 100}, .runs = {{20, 101}}},
      {.name = "short tail chunk", .size = 1000, .from = 0, .changed = {998}, .runs = {{998, 999}}},
      {.name = "range shorter than a chunk", .size = 20, .from = 3, .changed = {3, 19}, .runs = {{3, 20}}},
      // A record's block of 72 bytes ends in a chunk of 8; bytes just before it, or before `from`, stay out of it.
      {.name = "record block, change before the short chunk", .size = 72, .from = 0, .changed = {50},
       .runs = {{50, 51}}},
      {.name = "record block, changes before and in the short chunk", .size = 72, .from = 0, .changed = {63, 64, 71},
       .runs = {{63, 72}}},
      {.name = "record block, first byte of the short chunk", .size = 72, .from = 0, .changed = {0, 64},
       .runs = {{0, 65}}},
      {.name = "short range late in a block, change before `from`", .size = 40, .from = 20, .changed = {10, 19, 39},
       .runs = {{39, 40}}},
      {.name = "short range ending a chunk's length in", .size = 32, .from = 31, .changed = {30, 31},
       .runs = {{31, 32}}},
      {.name = "byte before `from` ignored", .size = 512, .from = 64, .changed = {63, 64}, .runs = {{64, 65}}},
      {.name = "across a four-chunk stride", .size = 512, .from = 0, .changed = {127, 128}, .runs = {{127, 129}}},
      {.name = "apart by more than a chunk",
       .size = 300,
       .from = 0,
       .changed = {0, 1, 150, 299},
       .runs = {{0, 2}, {150, 151}, {299, 300}}},
      // Stretches of four chunks and more that all differ, as a key inserted into a page leaves them.
      {.name = "every byte from 100 on", .size = 4096, .from = 0, .changed = {}, .runs = {{100, 4096}},
       .stretches = {{100, 4096}}},
      {.name = "four whole chunks alone", .size = 1024, .from = 0, .changed = {}, .runs = {{256, 384}},
       .stretches = {{256, 384}}},
      {.name = "four chunks after a chunk one chunk back", .size = 1024, .from = 0, .changed = {200},
       .runs = {{200, 384}}, .stretches = {{256, 384}}},
      {.name = "four chunks after a chunk two chunks back", .size = 1024, .from = 0, .changed = {170},
       .runs = {{170, 171}, {256, 384}}, .stretches = {{256, 384}}},
      {.name = "four chunks after a run ended", .size = 1024, .from = 0, .changed = {0, 5},
       .runs = {{0, 6}, {257, 383}}, .stretches = {{257, 383}}},
      {.name = "four chunks then one more after an equal one", .size = 1024, .from = 0, .changed = {290},
       .runs = {{128, 291}}, .stretches = {{128, 256}}},
      {.name = "four chunks then one more after two equal ones", .size = 1024, .from = 0, .changed = {322},
       .runs = {{128, 256}, {322, 323}}, .stretches = {{128, 256}}},
      {.name = "a stretch with an equal chunk inside", .size = 1024, .from = 0, .changed = {},
       .runs = {{0, 1024}}, .stretches = {{0, 64}, {96, 1024}}},
      {.name = "a stretch with two equal chunks inside", .size = 1024, .from = 0, .changed = {},
       .runs = {{0, 64}, {128, 1024}}, .stretches = {{0, 64}, {128, 1024}}},
  };
  for (const ChangedRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> a(static_cast<size_t>(c.size), 0x5A);
    std::vector<uint8_t> b = a;
    for (const int64_t at : c.changed) b[static_cast<size_t>(at)] ^= 0x01;
    for (const auto& [stretch_from, stretch_to] : c.stretches) {
      for (int64_t at = stretch_from; at < stretch_to; ++at) b[static_cast<size_t>(at)] ^= 0x01;
    }
    for (const bool portable : {false, true}) {
      SCOPED_TRACE(portable ? "portable" : "dispatched");
      EXPECT_EQ(RunsOf(a, b, c.from, c.size, portable), c.runs);
    }
  }
}

TEST(ChangedRuns, RandomBlocksAgreeWithByteModel) {
  std::mt19937 random(66);
  int64_t runs_seen = 0;
  int64_t longest = 0;
  for (int round = 0; round < 3000; ++round) {
    const int64_t size = 1 + static_cast<int64_t>(random() % 5000);
    const int64_t from = static_cast<int64_t>(random() % static_cast<uint32_t>(size));
    std::vector<uint8_t> a(static_cast<size_t>(size));
    for (uint8_t& byte : a) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> b = a;
    // A few clusters of changes, some single bytes, some stretches; density varies from round to round.
    const int clusters = static_cast<int>(random() % 6);
    for (int k = 0; k < clusters; ++k) {
      const auto at = static_cast<int64_t>(random() % static_cast<uint32_t>(size));
      const int64_t length = std::min<int64_t>(size - at, 1 + static_cast<int64_t>(random() % 90));
      for (int64_t i = at; i < at + length; ++i) {
        uint8_t& byte = b[static_cast<size_t>(i)];
        if (random() % 3 != 0) byte = static_cast<uint8_t>(byte + 1 + random() % 255);
      }
    }
    // Every third round shifts the tail from some byte on by a few bytes, as a key inserted there does; the bytes
    // come from a small alphabet then, so that some shifted ones stay equal.
    if (round % 3 == 0) {
      for (uint8_t& byte : a) byte = static_cast<uint8_t>(random() % 3);
      b = a;
      const auto at = static_cast<int64_t>(random() % static_cast<uint32_t>(size));
      const int64_t shift = 1 + static_cast<int64_t>(random() % 40);
      for (int64_t i = size - 1; i >= at + shift; --i) b[static_cast<size_t>(i)] = a[static_cast<size_t>(i - shift)];
    }
    const ChangedRunList expected = ModelRuns(a, b, from, size);
    runs_seen += static_cast<int64_t>(expected.size());
    for (const auto& [run_from, run_to] : expected) longest = std::max(longest, run_to - run_from);
    ASSERT_EQ(RunsOf(a, b, from, size, /*portable=*/false), expected) << "round " << round;
    ASSERT_EQ(RunsOf(a, b, from, size, /*portable=*/true), expected) << "round " << round;
  }
  EXPECT_GT(runs_seen, 3000);  // The rounds found changes, not only equal blocks.
  EXPECT_GT(longest, 2000);    // And stretches of many chunks that all differ.
}

}  // namespace
}  // namespace orvelle::db
