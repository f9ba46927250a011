/*
 * Runs an 8-byte block cipher as two 32-bit halves and chains the blocks through the context.
 * BlowfishInitKey must come first, since it fills the tables that each block call reads.
 * Encryption and decryption both advance the same chaining value, so blocks go through in their
 * original order, and BlowfishResetIV is needed before switching direction or starting another
 * buffer. ScrambleBuffer stands apart and uses no context.
 */
#include "db/lib/crypto/blowfish.h"

#include <cstring>

#include "db/lib/base/engine_services.h"

namespace orvelle::db {
namespace {

// Each byte is widened to unsigned before its shift; as a promoted int, 0x80 or more shifted by 24
// would reach the sign bit.
uint32_t LoadBigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

void StoreBigEndian32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t F(const TBlowfishContext& context, uint32_t x) {
  const auto& s = context.s_boxes;
  return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

void EncryptWords(const TBlowfishContext& context, uint32_t& left, uint32_t& right) {
  const auto& p = context.p_array;
  for (int round = 0; round < kBlowfishRounds; ++round) {
    left ^= p[round];
    right ^= F(context, left);
    std::swap(left, right);
  }
  // Undoes the last round's swap, so that the two remaining P words meet the halves they belong
  // to.
  std::swap(left, right);
  right ^= p[kBlowfishRounds];
  left ^= p[kBlowfishRounds + 1];
}

// The same rounds with the P words taken from last to first; F itself never needs inverting.
void DecryptWords(const TBlowfishContext& context, uint32_t& left, uint32_t& right) {
  const auto& p = context.p_array;
  for (int round = kBlowfishRounds + 1; round > 1; --round) {
    left ^= p[round];
    right ^= F(context, left);
    std::swap(left, right);
  }
  std::swap(left, right);
  right ^= p[1];
  left ^= p[0];
}

}  // namespace

void BlowfishInitKey(TBlowfishContext& context, const uint8_t* key, std::size_t key_length,
                     const uint8_t* initial_chain) {
  if (key == nullptr || key_length == 0) {
    RaiseEngineError(kBlowfishEmptyKeyError, {.message = "The Blowfish key is empty"});
  }
  context.s_boxes = kBlowfishInitialS;
  context.p_array = kBlowfishInitialP;
  if (initial_chain != nullptr) {
    std::memcpy(context.initial_chain.data(), initial_chain, kBlowfishBlockSize);
  } else {
    context.initial_chain.fill(0);
  }
  context.chain = context.initial_chain;

  // With a 5-byte key the first word takes key bytes 0, 1, 2, 3 and the second 4, 0, 1, 2. The 18
  // words use at most 72 key bytes.
  std::size_t i = 0;
  for (uint32_t& word : context.p_array) {
    const uint8_t bytes[4] = {key[i % key_length], key[(i + 1) % key_length], key[(i + 2) % key_length],
                              key[(i + 3) % key_length]};
    word ^= LoadBigEndian32(bytes);
    i = (i + 4) % key_length;
  }

  // Each result is the next input and is encrypted under the tables replaced so far, so this
  // order, P-array before S-boxes, determines the key schedule.
  uint32_t left = 0;
  uint32_t right = 0;
  for (std::size_t j = 0; j < context.p_array.size(); j += 2) {
    EncryptWords(context, left, right);
    context.p_array[j] = left;
    context.p_array[j + 1] = right;
  }
  for (auto& box : context.s_boxes) {
    for (std::size_t j = 0; j < box.size(); j += 2) {
      EncryptWords(context, left, right);
      box[j] = left;
      box[j + 1] = right;
    }
  }
}

void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output) {
  uint8_t block[kBlowfishBlockSize];
  for (std::size_t i = 0; i < kBlowfishBlockSize; ++i) block[i] = input[i] ^ context.chain[i];
  uint32_t left = LoadBigEndian32(block);
  uint32_t right = LoadBigEndian32(block + 4);
  EncryptWords(context, left, right);
  StoreBigEndian32(left, output);
  StoreBigEndian32(right, output + 4);
  std::memcpy(context.chain.data(), output, kBlowfishBlockSize);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output) {
  // The ciphertext is kept because writing output may overwrite it, and it becomes the next
  // chaining value.
  uint8_t kept[kBlowfishBlockSize];
  std::memcpy(kept, input, kBlowfishBlockSize);
  uint32_t left = LoadBigEndian32(kept);
  uint32_t right = LoadBigEndian32(kept + 4);
  DecryptWords(context, left, right);
  StoreBigEndian32(left, output);
  StoreBigEndian32(right, output + 4);
  for (std::size_t i = 0; i < kBlowfishBlockSize; ++i) output[i] ^= context.chain[i];
  std::memcpy(context.chain.data(), kept, kBlowfishBlockSize);
}

void BlowfishResetIV(TBlowfishContext& context) { context.chain = context.initial_chain; }

void ScrambleBuffer(uint8_t* buffer, std::size_t length, uint8_t up_seed, uint8_t down_seed) {
  for (std::size_t i = 0; i < length; ++i) {
    // The step wraps, so the mask repeats every 256 bytes. With up_seed 1 and down_seed 4, byte 1
    // is XORed with 3 ^ 2 = 1.
    const auto step = static_cast<uint8_t>(i);
    buffer[i] ^= static_cast<uint8_t>(down_seed - step) ^ static_cast<uint8_t>(up_seed + step);
  }
}

}  // namespace orvelle::db
