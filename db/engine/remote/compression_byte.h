// The compression byte of a message header, and the level a sender picks for a message's body.
//
//   byte c     body compressed at    sender's own level (the level it asks the peer to use)
//   0 .. 9     level c (0: plain)    c
//   10 .. 99   level c mod 10        c div 10 (the adaptive choice below picked a lower body level)
//   100 .. 255 no valid message: it names a sender's level above 9
//
// So a sender at level 6 marks a plain body 60, a body at level 1 61, and a body at its own level 6.
//
// The adaptive choice: a peer of version 4.11 or later (41100) gets bodies of at most 16 bytes plain and bodies of at
// most 1,024 bytes at level 1 (in the compression byte), larger ones at the sender's level; an older peer always
// gets the sender's level.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>

namespace orvelle::db {

// The first version whose peers get the adaptive levels.
inline constexpr int64_t kAdaptiveCompressionVersion = 41100;
// The highest zlib level.
inline constexpr uint8_t kMaxCompressionLevel = 9;

struct TZODAVECompressionLevels {
  uint8_t body = 0;    // The level the body was compressed at; 0 plain.
  uint8_t sender = 0;  // The sender's own level.
};

// The levels a compression byte names; nothing for a byte above 99.
std::optional<TZODAVECompressionLevels> ReadCompressionByte(uint8_t value) noexcept;

// The compression byte for a body at `body` sent by a sender at `sender`. REQUIRES: both at most 9.
uint8_t MakeCompressionByte(uint8_t body, uint8_t sender) noexcept;

// The body level of a message with param_size parameter bytes to a peer of peer_version. REQUIRES: sender <= 9.
uint8_t ChooseBodyLevel(int64_t peer_version, uint8_t sender, int64_t param_size) noexcept;

}  // namespace orvelle::db
