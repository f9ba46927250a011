// MD5 message digests (RFC 1321) and the engine's helpers on them.
//
// A digest serves the engine as the signature of file and message headers, as the key derived from a password and
// as the check value of a stored password. It is a checksum, not a protection: nothing here keeps a secret.
//
// TMD5Context layout (88 bytes, the form the engine keeps in memory):
//   offset  size  field
//   0       16    state: four 32-bit words A, B, C, D
//   16      8     message length in bits: two 32-bit words, low word first
//   24      64    input buffer (the bytes of the incomplete block)
//
// None of these routines fails, raises or allocates. A context is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::db {

// A digest: the 16 digest bytes in standard order, read as four little-endian signed 32-bit words.
struct TMD5Digest {
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = 0;
  int32_t D = 0;
};

struct TMD5Context {
  std::array<uint32_t, 4> state{};   // The running digest words A, B, C, D.
  std::array<uint32_t, 2> count{};   // Message length in bits, low word first.
  std::array<uint8_t, 64> buffer{};  // Bytes of the block not yet processed.
};
static_assert(sizeof(TMD5Context) == 88);

// Starts a digest: zero-fills the context, then sets the initial state.
void MD5Init(TMD5Context& context);

// Adds `count` bytes at `data` to the digest.
void MD5Update(TMD5Context& context, const void* data, std::size_t count);

// Completes the digest into `digest` and zero-fills the whole context.
void MD5Final(TMD5Digest& digest, TMD5Context& context);

// Processes one 64-byte block into `state`.
void MD5Transform(std::array<uint32_t, 4>& state, const uint8_t* block);

// Digest of `count` bytes at `data`.
void MD5Buffer(const void* data, std::size_t count, TMD5Digest& digest);

// Digest of the bytes of `text` (no terminator); the empty text gives the digest of no input.
void MD5String(std::string_view text, TMD5Digest& digest);

// The 16 digest bytes in standard order.
std::array<uint8_t, 16> MD5DigestBytes(const TMD5Digest& digest);

// 32 characters: two upper-case hexadecimal digits per digest byte, in byte order.
std::string MD5DigestToHex(const TMD5Digest& digest);

// True when the four words are equal pairwise.
bool SameMD5Digest(const TMD5Digest& left, const TMD5Digest& right);

}  // namespace orvelle::db
