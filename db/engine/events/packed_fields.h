// Packing records field by field: a cursor over a record's bytes that writes or reads its fields in order,
// little-endian, without padding.
//
// A length-prefixed text of width W is one length byte and W - 1 bytes of text, the unused rest zero; a longer
// text is cut at a character boundary to W - 1 bytes. Reading takes at most W - 1 bytes whatever the length byte
// says.
//
// REQUIRES: the record's buffer holds every field written or read. Thread safety: a cursor belongs to one caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/lib/base/little_endian.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

// Writes `text` as a length-prefixed text of `width` bytes at `dest` (zero-filled beforehand).
inline void PutShortString(uint8_t* dest, int width, std::string_view text) {
  const std::string cut = rtl::CutAtCharBoundary(text, static_cast<size_t>(width - 1));
  dest[0] = static_cast<uint8_t>(cut.size());
  std::memcpy(dest + 1, cut.data(), cut.size());
}

inline std::string GetShortString(const uint8_t* source, int width) {
  const size_t length = std::min<size_t>(source[0], static_cast<size_t>(width - 1));
  return std::string(reinterpret_cast<const char*>(source + 1), length);
}

class TZODAVEFieldWriter {
 public:
  explicit TZODAVEFieldWriter(uint8_t* bytes) : p_(bytes) {}
  void Double(double v) { PutLittleEndianDouble(p_, v); p_ += 8; }
  template <class T>
  void Int(T v) { PutLittleEndian<T>(p_, v); p_ += sizeof(T); }
  void Bool(bool v) { *p_++ = v ? 1 : 0; }
  void Text(std::string_view v, int width) { PutShortString(p_, width, v); p_ += width; }

 private:
  uint8_t* p_;  // The next field's first byte.
};

class TZODAVEFieldReader {
 public:
  explicit TZODAVEFieldReader(const uint8_t* bytes) : p_(bytes) {}
  double Double() { const double v = GetLittleEndianDouble(p_); p_ += 8; return v; }
  template <class T>
  T Int() { const T v = GetLittleEndian<T>(p_); p_ += sizeof(T); return v; }
  bool Bool() { return *p_++ != 0; }
  std::string Text(int width) { std::string v = GetShortString(p_, width); p_ += width; return v; }

 private:
  const uint8_t* p_;  // The next field's first byte.
};

}  // namespace orvelle::db
