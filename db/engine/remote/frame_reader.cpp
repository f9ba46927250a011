/*
 * Walks a borrowed area of length-prefixed parameters with a single read position. The reads that
 * consume a parameter go through one length check, which moves past the length bytes; the caller
 * then takes the data and moves past it, so order of reading must match order of packing.
 */
#include "db/engine/remote/frame_reader.h"

#include <cassert>
#include <cstring>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

void TZODAVEFrameReader::Reset(const uint8_t* params, int32_t size) noexcept {
  assert(size >= 0);
  params_ = params;
  size_ = size;
  pos_ = 0;
}

// Callers continue without a return after this call, so it must not come back.
void TZODAVEFrameReader::RaiseOverrun() { engine_.TZODAVEEngineManager::RaiseError(ZODAVE_UNCOMPRESS); }

int32_t TZODAVEFrameReader::NextLength(size_t room) {
  if (Remaining() < 4) RaiseOverrun();
  const int32_t length = GetLittleEndian<int32_t>(params_ + pos_);
  pos_ += 4;
  // The length bytes are already consumed, so Remaining() counts only what follows. In a 10-byte
  // area a first length of 6 fits exactly and 7 raises.
  if (length < 0 || length > Remaining() || static_cast<size_t>(length) > room) RaiseOverrun();
  return length;
}

int32_t TZODAVEFrameReader::Unpack(void* dest, size_t dest_size) {
  const int32_t length = NextLength(dest_size);
  // Only the room the parameter leaves is zeroed: a key's destination holds 4 KiB for a parameter of a few bytes.
  auto* bytes = static_cast<uint8_t*>(dest);
  const auto copied = static_cast<size_t>(length);
  if (copied > 0) std::memcpy(bytes, params_ + pos_, copied);
  if (dest_size > copied) std::memset(bytes + copied, 0, dest_size - copied);
  pos_ += length;
  return length;
}

int32_t TZODAVEFrameReader::UnpackString(std::string& text) {
  // Remaining() is taken before the length is read and so is 4 too large as a bound; the area
  // check in NextLength is the one that limits the string.
  const int32_t length = NextLength(static_cast<size_t>(Remaining()));
  text.assign(reinterpret_cast<const char*>(params_ + pos_), static_cast<size_t>(length));
  pos_ += length;
  return length;
}

int32_t TZODAVEFrameReader::SkipUnpack() {
  const int32_t length = NextLength(static_cast<size_t>(Remaining()));
  pos_ += length;
  return length;
}

double TZODAVEFrameReader::UnpackDouble() {
  uint8_t bytes[8];
  Unpack(bytes, sizeof bytes);
  return GetLittleEndianDouble(bytes);
}

}  // namespace orvelle::db
