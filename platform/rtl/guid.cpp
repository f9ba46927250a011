#include "platform/rtl/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Order in which the 16 bytes of Guid::bytes appear in the text: Data1, Data2 and Data3 are little-endian in
// memory and written most significant byte first; Data4 is written in order.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Text offsets (after "{") where a dash stands.
constexpr bool IsDashAt(std::size_t i) { return i == 9 || i == 14 || i == 19 || i == 24; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool Guid::IsNull() const {
  for (const std::uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

Guid NewGuid() {
  Guid g;
  std::size_t filled = 0;
  while (filled < g.bytes.size()) {
    const ssize_t n = getrandom(g.bytes.data() + filled, g.bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      throw EOSError(std::string("Cannot create a GUID: ") + std::strerror(error), error);
    }
    filled += static_cast<std::size_t>(n);
  }
  // Version 4 in the high nibble of Data3 (its second memory byte), the RFC 4122 variant in Data4[0].
  g.bytes[7] = static_cast<std::uint8_t>((g.bytes[7] & 0x0F) | 0x40);
  g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);
  return g;
}

std::string GuidToString(const Guid& guid) {
  std::string out;
  out.reserve(kGuidTextLength);
  out.push_back('{');
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const std::uint8_t b = guid.bytes[kTextOrder[i]];
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  out.push_back('}');
  return out;
}

std::string NewGuidString() { return GuidToString(NewGuid()); }

std::optional<Guid> TryStringToGuid(std::string_view text) {
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return std::nullopt;
  Guid g;
  int index = 0;
  for (std::size_t i = 1; i + 1 < text.size();) {
    if (IsDashAt(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0 || IsDashAt(i + 1)) return std::nullopt;
    g.bytes[kTextOrder[index++]] = static_cast<std::uint8_t>((hi << 4) | lo);
    i += 2;
  }
  if (index != 16) return std::nullopt;
  return g;
}

Guid StringToGuid(std::string_view text) {
  const std::optional<Guid> g = TryStringToGuid(text);
  if (!g) throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
  return *g;
}

}  // namespace orvelle::rtl
