/*
 * Writes and reads length-prefixed texts, holding both directions to the slot width; bytes after a
 * written text stay untouched, so the caller zero-fills the record beforehand.
 */
#include "db/engine/definitions/record_text.h"

#include <cstring>

#include "platform/rtl/text.h"

namespace orvelle::db {

void PutRecordText(uint8_t* dest, std::string_view text, uint8_t width) {
  const std::string cut = rtl::CutAtCharBoundary(text, width);
  dest[0] = static_cast<uint8_t>(cut.size());
  std::memcpy(dest + 1, cut.data(), cut.size());
}

std::string GetRecordText(const uint8_t* source, uint8_t width, bool& overlong) {
  uint8_t length = source[0];
  if (length > width) {
    length = width;
    overlong = true;
  }
  return std::string(reinterpret_cast<const char*>(source + 1), length);
}

}  // namespace orvelle::db
