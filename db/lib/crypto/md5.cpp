#include "db/lib/crypto/md5.h"

#include <bit>
#include <cstring>
#include <utility>

#include <string.h>

namespace orvelle::db {
namespace {

// Per-step constants: floor(abs(sin(i + 1)) * 2^32).
constexpr std::array<uint32_t, 64> kSineTable = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Left-rotation amounts, four per round.
constexpr std::array<std::array<int, 4>, 4> kShifts = {{{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}}};

constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

uint32_t LoadLittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The message word that step `step` (0..63) adds.
constexpr int StepWord(int step) {
  switch (step / 16) {
    case 0:
      return step;
    case 1:
      return (5 * step + 1) % 16;
    case 2:
      return (3 * step + 5) % 16;
    default:
      return (7 * step) % 16;
  }
}

// One step: a := b + ((a + F(b, c, d) + x[word] + T[step]) <<< shift), with the round's function F written in its
// cheaper equivalent forms. Everything but the four words is known when the step is compiled.
template <int Step>
void TransformStep(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* x) {
  constexpr int kRound = Step / 16;
  uint32_t f = 0;
  if constexpr (kRound == 0) {
    f = d ^ (b & (c ^ d));  // (b & c) | (~b & d)
  } else if constexpr (kRound == 1) {
    f = c ^ (d & (b ^ c));  // (b & d) | (c & ~d)
  } else if constexpr (kRound == 2) {
    f = b ^ c ^ d;
  } else {
    f = c ^ (b | ~d);
  }
  a = b + std::rotl(a + f + x[StepWord(Step)] + kSineTable[Step], kShifts[kRound][Step % 4]);
}

// Four steps; the words take each other's roles in turn instead of moving.
template <int Group>
void TransformGroup(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
  TransformStep<4 * Group>(a, b, c, d, x);
  TransformStep<4 * Group + 1>(d, a, b, c, x);
  TransformStep<4 * Group + 2>(c, d, a, b, x);
  TransformStep<4 * Group + 3>(b, c, d, a, x);
}

template <int... Groups>
void TransformAllGroups(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x,
                        std::integer_sequence<int, Groups...> /*groups*/) {
  (TransformGroup<Groups>(a, b, c, d, x), ...);
}

}  // namespace

void MD5Transform(std::array<uint32_t, 4>& state, const uint8_t* block) {
  std::array<uint32_t, 16> x;
  for (int i = 0; i < 16; ++i) x[i] = LoadLittleEndian32(block + 4 * i);
  uint32_t a = state[0];
  uint32_t b = state[1];
  uint32_t c = state[2];
  uint32_t d = state[3];
  TransformAllGroups(a, b, c, d, x.data(), std::make_integer_sequence<int, 16>{});
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  // The working copy of the block may hold key material; explicit_bzero is not optimised away.
  explicit_bzero(x.data(), sizeof(x));
}

void MD5Init(TMD5Context& context) {
  context = TMD5Context{};
  context.state = kInitialState;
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
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, data, count);
  MD5Final(digest, context);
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
