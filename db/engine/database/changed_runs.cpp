#include "db/engine/database/changed_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvelle::db {
namespace {

// The bytes the AVX2 walk skips at once while both forms are equal: four chunks, so that chunks stay in place.
constexpr int64_t kChangedRunStride = 4 * kChangedRunChunk;
// Chunks from one differing chunk to the next that still join them into one run: one equal chunk between.
constexpr int64_t kChangedRunJoin = 2 * kChangedRunChunk;

static_assert(kChangedRunChunk == 32, "a chunk's byte mask is 32 bits");

// Gathers differing chunks into runs (see the header), chunk by chunk in ascending order.
class ChangedRunBuilder {
 public:
  explicit ChangedRunBuilder(std::vector<std::pair<int64_t, int64_t>>& runs) : runs_(runs) { runs_.clear(); }
  // The chunk at `at` with `mask` its differing bytes (bit i: byte at + i); nothing when 0.
  void Chunk(int64_t at, uint32_t mask) {
    if (mask == 0) return;
    const int64_t end = at + kChangedRunChunk - std::countl_zero(mask);
    if (open_ && at - last_at_ <= kChangedRunJoin) {
      end_ = end;
    } else {
      Finish();
      open_ = true;
      start_ = at + std::countr_zero(mask);
      end_ = end;
    }
    last_at_ = at;
  }
  // Four chunks from `at` on that all differ, `last_mask` the differing bytes of the fourth: as four Chunk calls,
  // in one step (a key inserted into a page shifts everything after it, so most chunks of a changed page differ).
  void FourChunks(int64_t at, uint32_t first_mask, uint32_t last_mask) {
    if (!open_ || at - last_at_ > kChangedRunJoin) {
      Finish();
      open_ = true;
      start_ = at + std::countr_zero(first_mask);
    }
    last_at_ = at + 3 * kChangedRunChunk;
    end_ = last_at_ + kChangedRunChunk - std::countl_zero(last_mask);
  }
  // Ends the open run.
  void Finish() {
    if (open_) runs_.emplace_back(start_, end_);
    open_ = false;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>>& runs_;  // The caller's runs (borrowed).
  bool open_ = false;                               // A run is open: [start_, end_).
  int64_t start_ = 0;
  int64_t end_ = 0;
  int64_t last_at_ = 0;                             // Where the run's last differing chunk starts.
};

// The differing bytes of n < 32 (or any n <= 32) bytes, bit by byte.
uint32_t ChangedRunByteMask(const uint8_t* a, const uint8_t* b, int64_t n) {
  uint32_t mask = 0;
  for (int64_t i = 0; i < n; ++i) mask |= static_cast<uint32_t>(a[i] != b[i]) << i;
  return mask;
}

// Whether a whole chunk differs, compared by eight-byte words.
bool ChangedRunChunkDiffers(const uint8_t* a, const uint8_t* b) {
  uint64_t x[4];
  uint64_t y[4];
  std::memcpy(x, a, sizeof x);
  std::memcpy(y, b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) != 0;
}

#if defined(__x86_64__)
// The equal bytes of 32 bytes from a and b, bit by byte.
__attribute__((target("avx2"))) inline __m256i ChangedRunEqualAvx2(const uint8_t* a, const uint8_t* b) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
}

__attribute__((target("avx2"))) void ChangedRunsAvx2(const uint8_t* old_bytes, const uint8_t* new_bytes,
                                                     int64_t from, int64_t to,
                                                     std::vector<std::pair<int64_t, int64_t>>& runs) {
  constexpr int64_t k = kChangedRunChunk;
  ChangedRunBuilder builder(runs);
  int64_t at = from;
  for (; to - at >= kChangedRunStride; at += kChangedRunStride) {
    const uint8_t* a = old_bytes + at;
    const uint8_t* b = new_bytes + at;
    const __m256i e0 = ChangedRunEqualAvx2(a, b);
    const __m256i e1 = ChangedRunEqualAvx2(a + k, b + k);
    const __m256i e2 = ChangedRunEqualAvx2(a + 2 * k, b + 2 * k);
    const __m256i e3 = ChangedRunEqualAvx2(a + 3 * k, b + 3 * k);
    const __m256i all = _mm256_and_si256(_mm256_and_si256(e0, e1), _mm256_and_si256(e2, e3));
    if (static_cast<uint32_t>(_mm256_movemask_epi8(all)) == ~uint32_t{0}) continue;  // The four chunks are equal.
    const uint32_t m0 = ~static_cast<uint32_t>(_mm256_movemask_epi8(e0));
    const uint32_t m1 = ~static_cast<uint32_t>(_mm256_movemask_epi8(e1));
    const uint32_t m2 = ~static_cast<uint32_t>(_mm256_movemask_epi8(e2));
    const uint32_t m3 = ~static_cast<uint32_t>(_mm256_movemask_epi8(e3));
    if (m0 != 0 && m1 != 0 && m2 != 0 && m3 != 0) {
      builder.FourChunks(at, m0, m3);
      continue;
    }
    builder.Chunk(at, m0);
    builder.Chunk(at + k, m1);
    builder.Chunk(at + 2 * k, m2);
    builder.Chunk(at + 3 * k, m3);
  }
  for (; to - at >= k; at += k) {
    const __m256i equal = ChangedRunEqualAvx2(old_bytes + at, new_bytes + at);
    builder.Chunk(at, ~static_cast<uint32_t>(_mm256_movemask_epi8(equal)));
  }
  if (at < to) {
    // The short last chunk (a record's block ends in one) takes one compare as well when the forms hold 32 bytes
    // up to `to`: the compare of the 32 bytes that end there, its mask shifted down to the chunk's own bytes.
    uint32_t mask = 0;
    if (to >= k) {
      const __m256i equal = ChangedRunEqualAvx2(old_bytes + to - k, new_bytes + to - k);
      mask = ~static_cast<uint32_t>(_mm256_movemask_epi8(equal)) >> (k - (to - at));
    } else {
      mask = ChangedRunByteMask(old_bytes + at, new_bytes + at, to - at);
    }
    builder.Chunk(at, mask);
  }
  builder.Finish();
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

}  // namespace

void ChangedRunsPortable(const uint8_t* old_bytes, const uint8_t* new_bytes, int64_t from, int64_t to,
                         std::vector<std::pair<int64_t, int64_t>>& runs) {
  ChangedRunBuilder builder(runs);
  int64_t at = from;
  for (; to - at >= kChangedRunChunk; at += kChangedRunChunk) {
    // A chunk that differs has its bytes compared one by one; most chunks of a block are equal.
    if (ChangedRunChunkDiffers(old_bytes + at, new_bytes + at)) {
      builder.Chunk(at, ChangedRunByteMask(old_bytes + at, new_bytes + at, kChangedRunChunk));
    }
  }
  if (at < to) builder.Chunk(at, ChangedRunByteMask(old_bytes + at, new_bytes + at, to - at));
  builder.Finish();
}

void ChangedRuns(const uint8_t* old_bytes, const uint8_t* new_bytes, int64_t from, int64_t to,
                 std::vector<std::pair<int64_t, int64_t>>& runs) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    ChangedRunsAvx2(old_bytes, new_bytes, from, to, runs);
    return;
  }
#endif
  ChangedRunsPortable(old_bytes, new_bytes, from, to, runs);
}

}  // namespace orvelle::db
