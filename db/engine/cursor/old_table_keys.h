// The two scrambler seeds of encrypted tables of the old formats (versions 0 to 5). Such a table keeps the
// characters of its header's password and description strings scrambled under the header seed, and its field
// definition area, records, index header, index pages, BLOB header and BLOB blocks under the data seed, each unit
// as one run from its first byte (ScrambleBuffer, db/lib/crypto/blowfish.h; applying it again restores the bytes).
//
// The values the original program used are not known here: these are the port's own. Tables written with other
// seeds unscramble to garbage, which the upgrade's bounds checks refuse as a damaged file (see README.md).
#pragma once

#include <cstdint>

namespace orvelle::db {

// One two-byte seed: the up and the down byte of ScrambleBuffer.
struct TOldScrambleSeed {
  uint8_t up;
  uint8_t down;
};

// The header's password and description characters.
inline constexpr TOldScrambleSeed kOldHeaderSeed{0x5B, 0xA7};
// Everything else that an old encrypted table scrambles.
inline constexpr TOldScrambleSeed kOldDataSeed{0x3D, 0xC1};

}  // namespace orvelle::db
