// The Blowfish block cipher in CBC mode, one 8-byte block per call, and a keyless byte scrambler of older layouts.
//
// The engine encrypts table blocks and message bodies with it, with keys derived from MD5 digests and a zero
// initial chaining value that every buffer starts from again. The form is fixed by the stored files and the wire;
// it is not a protection to rely on.
//
// TBlowfishContext layout (4,184 bytes, the size the engine allocates and reports per key):
//   offset  size   field
//   0       8      initial chaining value
//   8       8      current chaining value
//   16      4096   the four S-boxes, 4 x 256 unsigned 32-bit words
//   4112    72     the P-array, 18 unsigned 32-bit words
//
// Blocks and key bytes are read as big-endian 32-bit words: bytes 0..3 are the left word, 4..7 the right word, the
// first byte the most significant. None of these routines allocates; only BlowfishInitKey raises (an empty key).
// A context is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "db/lib/crypto/blowfish_tables.h"

namespace orvelle::db {

inline constexpr std::size_t kBlowfishBlockSize = 8;
// The engine error an empty key raises: ZODAVE_INVALIDPASSWORD, as keys derive from passwords.
inline constexpr uint16_t kBlowfishEmptyKeyError = 10015;

struct TBlowfishContext {
  std::array<uint8_t, kBlowfishBlockSize> initial_chain{};  // Chaining value BlowfishResetIV restores.
  std::array<uint8_t, kBlowfishBlockSize> chain{};          // Chaining value of the next block.
  std::array<std::array<uint32_t, 256>, 4> s_boxes{};       // The keyed S-boxes.
  std::array<uint32_t, kBlowfishRounds + 2> p_array{};      // The keyed P-array.
};
inline constexpr std::size_t kBlowfishContextSize = 4184;
static_assert(sizeof(TBlowfishContext) == kBlowfishContextSize);

// Key schedule: the standard tables keyed with `key_length` bytes at `key`, used cyclically.
// `initial_chain` (8 bytes) becomes both chaining values; nullptr gives zero bytes.
// An empty key (key_length 0 or no key) would leave the standard tables unkeyed: it raises EZODAVEEngineError
// kBlowfishEmptyKeyError in every build, and the context is left as it was.
void BlowfishInitKey(TBlowfishContext& context, const uint8_t* key, std::size_t key_length,
                     const uint8_t* initial_chain = nullptr);

// Encrypts one 8-byte block: output := E(input XOR chain); chain := output. `input` may equal `output`.
void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output);

// Decrypts one 8-byte block: output := D(input) XOR chain; chain := input. `input` may equal `output`.
void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output);

// Restores the current chaining value from the initial one.
void BlowfishResetIV(TBlowfishContext& context);

// XORs byte i with (down_seed - i) and with (up_seed + i), both modulo 256. Applying it twice restores the bytes.
void ScrambleBuffer(uint8_t* buffer, std::size_t length, uint8_t up_seed, uint8_t down_seed);

}  // namespace orvelle::db
