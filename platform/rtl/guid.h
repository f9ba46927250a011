// Globally unique identifiers: 16 bytes, written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, upper
// case) as the record identifiers of the application are.
//
// Byte order: like the Windows GUID structure, the first three groups of the text are the little-endian fields
// Data1 (4 bytes), Data2 (2) and Data3 (2); the last two groups are the eight bytes of Data4 in order. Guid::bytes
// holds the 16 bytes as that structure lays them out in memory (Data1 low byte first), which is also the form a
// GUID field of a record stores.
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle::rtl {

struct Guid {
  std::array<std::uint8_t, 16> bytes{};  // Memory layout of the Windows GUID structure (see above).

  friend bool operator==(const Guid&, const Guid&) = default;
  // True for the all-zero GUID.
  bool IsNull() const;
};

// The length of GuidToString's text.
inline constexpr std::size_t kGuidTextLength = 38;

// A new random GUID (version 4, RFC 4122 variant) from the kernel's random source (getrandom). Raises EOSError when
// the random source fails.
Guid NewGuid();

// "{8-4-4-4-12}" in upper-case hexadecimal, 38 characters.
std::string GuidToString(const Guid& guid);
// GuidToString(NewGuid()): a new record identifier.
std::string NewGuidString();
// The GUID of a text in the form GuidToString writes; hexadecimal digits in either case. Anything else raises
// EConvertError.
Guid StringToGuid(std::string_view text);
// As StringToGuid, std::nullopt instead of the exception.
std::optional<Guid> TryStringToGuid(std::string_view text);

}  // namespace orvelle::rtl
