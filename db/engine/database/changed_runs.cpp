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
__attribute__((target("avx2"))) inline uint32_t ChangedRunMaskAvx2(const uint8_t* a, const uint8_t* b) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
}

__attribute__((target("avx2"))) inline __m256i ChangedRunXorAvx2(const uint8_t* a, const uint8_t* b) {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
}

// Whether four chunks from a and b are all equal.
__attribute__((target("avx2"))) inline bool ChangedRunStrideEqualAvx2(const uint8_t* a, const uint8_t* b) {
  constexpr int64_t k = kChangedRunChunk;
  const __m256i low = _mm256_or_si256(ChangedRunXorAvx2(a, b), ChangedRunXorAvx2(a + k, b + k));
  const __m256i high =
      _mm256_or_si256(ChangedRunXorAvx2(a + 2 * k, b + 2 * k), ChangedRunXorAvx2(a + 3 * k, b + 3 * k));
  const __m256i any = _mm256_or_si256(low, high);
  return _mm256_testz_si256(any, any) != 0;
}

__attribute__((target("avx2"))) void ChangedRunsAvx2(const uint8_t* old_bytes, const uint8_t* new_bytes,
                                                     int64_t from, int64_t to,
                                                     std::vector<std::pair<int64_t, int64_t>>& runs) {
  ChangedRunBuilder builder(runs);
  int64_t at = from;
  for (; to - at >= kChangedRunStride; at += kChangedRunStride) {
    if (ChangedRunStrideEqualAvx2(old_bytes + at, new_bytes + at)) continue;
    for (int64_t c = at; c < at + kChangedRunStride; c += kChangedRunChunk) {
      builder.Chunk(c, ChangedRunMaskAvx2(old_bytes + c, new_bytes + c));
    }
  }
  for (; to - at >= kChangedRunChunk; at += kChangedRunChunk) {
    builder.Chunk(at, ChangedRunMaskAvx2(old_bytes + at, new_bytes + at));
  }
  if (at < to) builder.Chunk(at, ChangedRunByteMask(old_bytes + at, new_bytes + at, to - at));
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
