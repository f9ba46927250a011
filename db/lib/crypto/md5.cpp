#include "db/lib/crypto/md5.h"
#include "db/lib/crypto/md5_unwiped.h"

#include <array>
#include <cstring>

#include <string.h>

#include "db/lib/crypto/md5_rounds.h"

namespace orvelle::db {
namespace {

uint32_t LoadLittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A block's words read from its bytes as a step asks for them: no copy of the block is made (the rounds' loads
// take the bytes where they are).
struct BlockWords {
  const uint8_t* bytes;
  uint32_t operator[](int word) const { return LoadLittleEndian32(bytes + 4 * word); }
};

// The length in bits after the message's last byte, the padding before it (see MD5Buffer).
void PutLengthInBits(std::size_t count, uint8_t* tail_end) {
  const uint64_t bits = uint64_t{count} << 3;
  StoreLittleEndian32(static_cast<uint32_t>(bits), tail_end - 8);
  StoreLittleEndian32(static_cast<uint32_t>(bits >> 32), tail_end - 4);
}

// One pass without a context (a record hash per record written takes this path): the whole blocks straight from
// the input, then the rest with the padding and the length in bits in one block, or in two when fewer than 8 bytes
// of the rest's block are left for the length. `transform` runs the steps over one block; the rest's copy of the
// message stays in `tail` for the caller to wipe or not.
template <typename Transform>
void HashInOnePass(const uint8_t* input, std::size_t count, std::array<uint8_t, 128>& tail, TMD5Digest& digest,
                   Transform transform) {
  std::array<uint32_t, 4> state = md5_rounds::kInitialState;
  std::size_t offset = 0;
  for (; offset + 64 <= count; offset += 64) transform(state, input + offset);
  const std::size_t rest = count - offset;
  if (rest > 0) std::memcpy(tail.data(), input + offset, rest);
  tail[rest] = 0x80;
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  PutLengthInBits(count, tail.data() + tail_size);
  transform(state, tail.data());
  if (tail_size == 128) transform(state, tail.data() + 64);
  digest.A = static_cast<int32_t>(state[0]);
  digest.B = static_cast<int32_t>(state[1]);
  digest.C = static_cast<int32_t>(state[2]);
  digest.D = static_cast<int32_t>(state[3]);
}

}  // namespace

void MD5Transform(std::array<uint32_t, 4>& state, const uint8_t* block) {
  std::array<uint32_t, 16> x;
  for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian32(block + 4 * i);
  md5_rounds::TransformBlock(state[0], state[1], state[2], state[3], x.data());
  // The working copy of the block may hold key material; explicit_bzero is not optimised away.
  explicit_bzero(x.data(), sizeof(x));
}

void MD5Init(TMD5Context& context) {
  context = TMD5Context{};
  context.state = md5_rounds::kInitialState;
}

void MD5Update(TMD5Context& context, const void* data, std::size_t count) {
  const auto* input = static_cast<const uint8_t*>(data);
  const std::size_t used = (context.count[0] >> 3) & 63;
  const uint64_t bits = (uint64_t{context.count[1]} << 32 | context.count[0]) + (uint64_t{count} << 3);
  context.count[0] = static_cast<uint32_t>(bits);
  context.count[1] = static_cast<uint32_t>(bits >> 32);

  std::size_t offset = 0;
  if (used > 0) {
    const std::size_t room = 64 - used;
    if (count < room) {
      std::memcpy(context.buffer.data() + used, input, count);
      return;
    }
    std::memcpy(context.buffer.data() + used, input, room);
    MD5Transform(context.state, context.buffer.data());
    offset = room;
  }
  for (; offset + 64 <= count; offset += 64) MD5Transform(context.state, input + offset);
  if (offset < count) std::memcpy(context.buffer.data(), input + offset, count - offset);
}

void MD5Final(TMD5Digest& digest, TMD5Context& context) {
  std::array<uint8_t, 8> length;
  StoreLittleEndian32(context.count[0], length.data());
  StoreLittleEndian32(context.count[1], length.data() + 4);
  const std::size_t used = (context.count[0] >> 3) & 63;
  const std::size_t padding = used < 56 ? 56 - used : 120 - used;
  static constexpr std::array<uint8_t, 64> kPadding = {0x80};
  MD5Update(context, kPadding.data(), padding);
  MD5Update(context, length.data(), length.size());
  digest.A = static_cast<int32_t>(context.state[0]);
  digest.B = static_cast<int32_t>(context.state[1]);
  digest.C = static_cast<int32_t>(context.state[2]);
  digest.D = static_cast<int32_t>(context.state[3]);
  context = TMD5Context{};
}

void MD5Buffer(const void* data, std::size_t count, TMD5Digest& digest) {
  std::array<uint8_t, 128> tail{};
  HashInOnePass(static_cast<const uint8_t*>(data), count, tail, digest,
                [](std::array<uint32_t, 4>& state, const uint8_t* block) { MD5Transform(state, block); });
  // As MD5Final leaves no context behind, the tail's copy of the message is not left on the stack.
  explicit_bzero(tail.data(), tail.size());
}

void MD5BufferUnwiped(const void* data, std::size_t count, TMD5Digest& digest) {
  // MD5Buffer's steps with the words read in place and nothing wiped.
  std::array<uint8_t, 128> tail{};
  HashInOnePass(static_cast<const uint8_t*>(data), count, tail, digest,
                [](std::array<uint32_t, 4>& state, const uint8_t* block) {
                  md5_rounds::TransformBlock(state[0], state[1], state[2], state[3], BlockWords{block});
                });
}

void MD5String(std::string_view text, TMD5Digest& digest) { MD5Buffer(text.data(), text.size(), digest); }

std::array<uint8_t, 16> MD5DigestBytes(const TMD5Digest& digest) {
  std::array<uint8_t, 16> bytes;
  const int32_t words[4] = {digest.A, digest.B, digest.C, digest.D};
  for (int i = 0; i < 4; ++i) StoreLittleEndian32(static_cast<uint32_t>(words[i]), bytes.data() + 4 * i);
  return bytes;
}

std::string MD5DigestToHex(const TMD5Digest& digest) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : MD5DigestBytes(digest)) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 15]);
  }
  return text;
}

bool SameMD5Digest(const TMD5Digest& left, const TMD5Digest& right) {
  return left.A == right.A && left.B == right.B && left.C == right.C && left.D == right.D;
}

}  // namespace orvelle::db
