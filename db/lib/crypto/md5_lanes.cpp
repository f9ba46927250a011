// MD5 of several buffers of one length side by side: each of the kMD5Lanes 32-bit lanes of a vector word carries one
// message, so that one pass of the 64 steps transforms a block of every message. The messages share their length,
// hence their padding and block count; a lane with no buffer repeats the first one, and its digest is not kept.
#include "db/lib/crypto/md5_lanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "db/lib/crypto/md5_rounds.h"

namespace orvelle::db {
namespace {

// kMD5Lanes 32-bit lanes; the compiler maps the operations onto the widest vector registers it may use.
using LaneWords = uint32_t __attribute__((vector_size(4 * kMD5Lanes)));

constexpr std::size_t kLaneBlockBytes = 64;
// Up to this many buffers are digested one by one: a pass over all lanes costs about as much as four single
// digests.
constexpr std::size_t kScalarLanes = kMD5Lanes / 4;
// The padding's 0x80 byte and the message length in bits.
constexpr std::size_t kLanePaddingBytes = 1 + 8;

void LaneBroadcast(uint32_t value, LaneWords& words) {
  for (std::size_t lane = 0; lane < kMD5Lanes; ++lane) words[lane] = value;
}

// The padding of block `block` of a message of `count` bytes, alike for every message of that length: zeros, the
// 0x80 byte behind the message's last byte when it falls into the block, and the bit length (little-endian) in the
// last block's last eight bytes. The message's own bytes are laid over it lane by lane.
void LanePadding(std::size_t count, std::size_t block, std::size_t blocks, uint8_t* padding) {
  const std::size_t start = block * kLaneBlockBytes;
  std::memset(padding, 0, kLaneBlockBytes);
  if (start <= count && count < start + kLaneBlockBytes) padding[count - start] = 0x80;
  if (block + 1 == blocks) {
    const uint64_t bits = static_cast<uint64_t>(count) << 3;
    for (std::size_t i = 0; i < 8; ++i) padding[kLaneBlockBytes - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

// The little-endian 32-bit word of the four bytes at `bytes`.
uint32_t LaneWord(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  // The words are little-endian: swapped on a big-endian machine.
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

// The pass over all lanes, written once: each of the functions below compiles it, everything it calls inlined, for
// its own vector units.
inline __attribute__((always_inline)) void DigestLanes(const uint8_t* const* buffers, std::size_t lanes,
                                                       std::size_t count, TMD5Digest* digests) {
  LaneWords a;
  LaneWords b;
  LaneWords c;
  LaneWords d;
  LaneBroadcast(md5_rounds::kInitialState[0], a);
  LaneBroadcast(md5_rounds::kInitialState[1], b);
  LaneBroadcast(md5_rounds::kInitialState[2], c);
  LaneBroadcast(md5_rounds::kInitialState[3], d);
  const std::size_t blocks = (count + kLanePaddingBytes + kLaneBlockBytes - 1) / kLaneBlockBytes;
  uint8_t padding[kLaneBlockBytes];
  LaneWords x[16];
  for (std::size_t block = 0; block < blocks; ++block) {
    // Only the words holding message bytes differ between the lanes; the words of the padding alone are the same
    // in every lane.
    const std::size_t start = block * kLaneBlockBytes;
    const std::size_t message_bytes = count > start ? std::min(count - start, kLaneBlockBytes) : 0;
    const std::size_t whole_words = message_bytes / 4;
    const std::size_t lane_words = (message_bytes + 3) / 4;
    if (message_bytes < kLaneBlockBytes) {
      LanePadding(count, block, blocks, padding);
      for (std::size_t word = lane_words; word < 16; ++word) LaneBroadcast(LaneWord(padding + 4 * word), x[word]);
    }
    for (std::size_t lane = 0; lane < kMD5Lanes && lane_words > 0; ++lane) {
      const uint8_t* bytes = buffers[lane < lanes ? lane : 0] + start;
      for (std::size_t word = 0; word < whole_words; ++word) x[word][lane] = LaneWord(bytes + 4 * word);
      if (whole_words < lane_words) {
        // The word the message ends in: its last bytes, then the padding's.
        uint8_t last[4];
        std::memcpy(last, padding + 4 * whole_words, sizeof(last));
        std::memcpy(last, bytes + 4 * whole_words, message_bytes - 4 * whole_words);
        x[whole_words][lane] = LaneWord(last);
      }
    }
    md5_rounds::TransformBlock(a, b, c, d, x);
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    digests[lane].A = static_cast<int32_t>(a[lane]);
    digests[lane].B = static_cast<int32_t>(b[lane]);
    digests[lane].C = static_cast<int32_t>(c[lane]);
    digests[lane].D = static_cast<int32_t>(d[lane]);
  }
}

__attribute__((flatten)) void DigestLanesPortable(const uint8_t* const* buffers, std::size_t lanes, std::size_t count,
                                                  TMD5Digest* digests) {
  DigestLanes(buffers, lanes, count, digests);
}

#if defined(__x86_64__)
__attribute__((target("avx2"), flatten)) void DigestLanesAvx2(const uint8_t* const* buffers, std::size_t lanes,
                                                              std::size_t count, TMD5Digest* digests) {
  DigestLanes(buffers, lanes, count, digests);
}

__attribute__((target("avx512f"), flatten)) void DigestLanesAvx512(const uint8_t* const* buffers, std::size_t lanes,
                                                                   std::size_t count, TMD5Digest* digests) {
  DigestLanes(buffers, lanes, count, digests);
}
#endif

MD5LaneUnits FindWidestLaneUnits() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") != 0) return MD5LaneUnits::kAvx512;
  if (__builtin_cpu_supports("avx2") != 0) return MD5LaneUnits::kAvx2;
#endif
  return MD5LaneUnits::kPortable;
}

}  // namespace

MD5LaneUnits MD5WidestLaneUnits() {
  static const MD5LaneUnits widest = FindWidestLaneUnits();
  return widest;
}

void MD5EqualLengthBuffers(const uint8_t* const* buffers, std::size_t lanes, std::size_t count, TMD5Digest* digests) {
  MD5EqualLengthBuffersOn(MD5WidestLaneUnits(), buffers, lanes, count, digests);
}

void MD5EqualLengthBuffersOn(MD5LaneUnits units, const uint8_t* const* buffers, std::size_t lanes, std::size_t count,
                             TMD5Digest* digests) {
  if (lanes == 0) return;
  if (lanes <= kScalarLanes) {
    for (std::size_t lane = 0; lane < lanes; ++lane) MD5Buffer(buffers[lane], count, digests[lane]);
    return;
  }
  switch (units) {
#if defined(__x86_64__)
    case MD5LaneUnits::kAvx512:
      return DigestLanesAvx512(buffers, lanes, count, digests);
    case MD5LaneUnits::kAvx2:
      return DigestLanesAvx2(buffers, lanes, count, digests);
#endif
    default:
      return DigestLanesPortable(buffers, lanes, count, digests);
  }
}

}  // namespace orvelle::db
