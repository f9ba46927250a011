// MD5 of several buffers of one length side by side: each of the eight 32-bit lanes of a vector word carries one
// message, so that one pass of the 64 steps transforms a block of every message. The messages share their length,
// hence their padding and block count; a lane with no buffer repeats the first one, and its digest is not kept.
#include "db/lib/crypto/md5_lanes.h"

#include <bit>
#include <cstring>

#include "db/lib/crypto/md5_rounds.h"

namespace orvelle::db {
namespace {

// Eight 32-bit lanes; the compiler maps the operations onto the widest vector registers it may use.
using LaneWords = uint32_t __attribute__((vector_size(4 * kMD5Lanes)));

constexpr std::size_t kLaneBlockBytes = 64;
// The padding's 0x80 byte and the message length in bits.
constexpr std::size_t kLanePaddingBytes = 1 + 8;

void LaneBroadcast(uint32_t value, LaneWords& words) {
  for (std::size_t lane = 0; lane < kMD5Lanes; ++lane) words[lane] = value;
}

// Block `block` of the padded message of `count` bytes at `data`: the message bytes in place while the block lies
// inside them, otherwise assembled in `tail` (the message's last bytes, 0x80, zeros, the bit length little-endian).
const uint8_t* LanePaddedBlock(const uint8_t* data, std::size_t count, std::size_t block, std::size_t blocks,
                           uint8_t* tail) {
  const std::size_t start = block * kLaneBlockBytes;
  if (start + kLaneBlockBytes <= count) return data + start;
  std::memset(tail, 0, kLaneBlockBytes);
  if (start < count) std::memcpy(tail, data + start, count - start);
  if (start <= count) tail[count - start] = 0x80;
  if (block + 1 == blocks) {
    const uint64_t bits = static_cast<uint64_t>(count) << 3;
    for (std::size_t i = 0; i < 8; ++i) tail[kLaneBlockBytes - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  return tail;
}

}  // namespace

void MD5EqualLengthBuffers(const uint8_t* const* buffers, std::size_t lanes, std::size_t count, TMD5Digest* digests) {
  if (lanes == 0) return;
  if (lanes == 1) {
    MD5Buffer(buffers[0], count, digests[0]);
    return;
  }
  LaneWords a;
  LaneWords b;
  LaneWords c;
  LaneWords d;
  LaneBroadcast(md5_rounds::kInitialState[0], a);
  LaneBroadcast(md5_rounds::kInitialState[1], b);
  LaneBroadcast(md5_rounds::kInitialState[2], c);
  LaneBroadcast(md5_rounds::kInitialState[3], d);
  const std::size_t blocks = (count + kLanePaddingBytes + kLaneBlockBytes - 1) / kLaneBlockBytes;
  uint8_t tails[kMD5Lanes][kLaneBlockBytes];
  LaneWords x[16];
  for (std::size_t block = 0; block < blocks; ++block) {
    for (std::size_t lane = 0; lane < kMD5Lanes; ++lane) {
      const uint8_t* data = buffers[lane < lanes ? lane : 0];
      const uint8_t* bytes = LanePaddedBlock(data, count, block, blocks, tails[lane]);
      for (std::size_t word = 0; word < 16; ++word) {
        uint32_t value;
        std::memcpy(&value, bytes + 4 * word, sizeof(value));
        // The words are little-endian: swapped on a big-endian machine.
        if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
        x[word][lane] = value;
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

}  // namespace orvelle::db
