// MD5 digests (md5.h) of several buffers of one length at once, computed side by side in the lanes of vector
// registers: for a writer that hashes many short records, a fraction of the time of one digest each.
//
// Nothing here fails, raises or allocates; thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/lib/crypto/md5.h"

namespace orvelle::db {

// The most buffers MD5EqualLengthBuffers digests side by side. Each step of the transform depends on the step
// before it, so the time of a block is that chain's length: sixteen lanes (four chains of 128-bit registers, two of
// 256-bit ones) keep the vector units busy where eight left them waiting on the chain.
inline constexpr std::size_t kMD5Lanes = 16;

// The vector units a pass over the lanes runs on: 128-bit registers (every x86-64 processor, and the portable
// build elsewhere), AVX2's 256-bit ones, or AVX-512's 512-bit ones with their rotate and three-input logic
// instructions (all sixteen lanes in one register). Each gives the same digests.
enum class MD5LaneUnits { kPortable, kAvx2, kAvx512 };

// The widest units this processor has, which MD5EqualLengthBuffers uses (found once).
MD5LaneUnits MD5WidestLaneUnits();

// digests[i] := the digest MD5Buffer gives of the `count` bytes at buffers[i], for `lanes` buffers.
// REQUIRES: lanes <= kMD5Lanes; buffers and digests hold `lanes` entries (nothing happens for 0).
void MD5EqualLengthBuffers(const uint8_t* const* buffers, std::size_t lanes, std::size_t count, TMD5Digest* digests);
// The same on the given units (to compare them in tests).
// REQUIRES: as above, and units no wider than MD5WidestLaneUnits().
void MD5EqualLengthBuffersOn(MD5LaneUnits units, const uint8_t* const* buffers, std::size_t lanes, std::size_t count,
                             TMD5Digest* digests);

}  // namespace orvelle::db
