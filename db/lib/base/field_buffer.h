// Reading and writing values in field buffers (the forms of data_type_codes.h, in the machine's byte order), and the
// values a failed date-time conversion leaves.
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace orvelle::db {

// The zero date-time (1899-12-30 00:00) as a day number and as a time stamp.
inline constexpr int32_t kZeroDateDayNumber = rtl::kDateDelta;
inline constexpr double kZeroDateTimeStamp = double{rtl::kDateDelta} * rtl::kMSecsPerDay;

// REQUIRES: `buffer` holds sizeof(T) bytes.
template <typename T>
T LoadFieldValue(const uint8_t* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}
template <typename T>
void StoreFieldValue(uint8_t* buffer, T value) {
  std::memcpy(buffer, &value, sizeof(T));
}

// The text of a field buffer: up to its terminator, never beyond `size` bytes.
inline std::string_view FieldBufferText(const uint8_t* buffer, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(buffer);
  return {text, strnlen(text, size)};
}

}  // namespace orvelle::db
