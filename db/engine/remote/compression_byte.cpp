/*
 * Converts between a pair of compression levels and the one byte that carries both, and picks a
 * body level that, paired with the sender's, survives the trip through MakeCompressionByte and
 * ReadCompressionByte unchanged.
 */
#include "db/engine/remote/compression_byte.h"

#include <cassert>

namespace orvelle::db {

namespace {

constexpr uint8_t kLevelsPerByte = 10;
constexpr int64_t kPlainUpTo = 16;     // Bodies up to this many bytes go plain to adaptive peers.
constexpr int64_t kLevelOneUpTo = 1024;  // ... and up to this many at level 1.

}  // namespace

std::optional<TZODAVECompressionLevels> ReadCompressionByte(uint8_t value) noexcept {
  if (value < kLevelsPerByte) return TZODAVECompressionLevels{.body = value, .sender = value};
  const uint8_t sender = value / kLevelsPerByte;
  if (sender > kMaxCompressionLevel) return std::nullopt;
  return TZODAVECompressionLevels{.body = static_cast<uint8_t>(value % kLevelsPerByte), .sender = sender};
}

uint8_t MakeCompressionByte(uint8_t body, uint8_t sender) noexcept {
  assert(body <= kMaxCompressionLevel && sender <= kMaxCompressionLevel);
  if (body == sender) return body;
  // At most 9 + 10 * 9 = 99, so the cast loses nothing.
  return static_cast<uint8_t>(body + kLevelsPerByte * sender);
}

uint8_t ChooseBodyLevel(int64_t peer_version, uint8_t sender, int64_t param_size) noexcept {
  assert(sender <= kMaxCompressionLevel);
  // Sender 0 must return here: body level 1 with sender 0 would make byte 1, which reads back as
  // sender level 1.
  if (peer_version < kAdaptiveCompressionVersion || sender == 0) return sender;
  if (param_size <= kPlainUpTo) return 0;
  if (param_size <= kLevelOneUpTo) return 1;
  return sender;
}

}  // namespace orvelle::db
