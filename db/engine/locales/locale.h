// TZODAVELocale: one locale the engine offers, with its character map.
//
// The character map lists the 256 byte values in the locale's sort order, position -> byte. The cursors read
// position 0 as the lowest and position 255 as the highest byte when they fill the rest of a range key:
//
//   positions   locale 0                        any other locale
//   0 .. 31     bytes 0 .. 31                   bytes 0 .. 31
//   32 .. 127   bytes 32 .. 127                 the ASCII characters 32 .. 127 in the locale's order
//                                               (CompareLocaleChar, case-sensitive; equal ones by byte value)
//   128 .. 255  bytes 128 .. 255                bytes 128 .. 255 in byte order (in UTF-8 a single byte of a
//                                               multi-byte sequence is no character of its own)
//
// So position 0 is byte 0 and position 255 is byte 0xFF under every locale. A key that continues a prefix with 0x00
// bytes ends at the prefix; one that continues it with 0xFF bytes holds ill-formed UTF-8, which the collation reads
// as U+FFFD and sorts after every character but the non-character U+FFFF. Between the two lies every text that
// continues the prefix, except where the prefix ends inside a contraction of the locale's collation or before a
// combining mark: Czech sorts "ch" as one letter after "h", so "...ch..." sorts after "...c" + 0xFF bytes.
//
// Thread safety: ID, Name and ShortName are constant. GetCharMap may be called from any thread; the map is built
// once, on first use, and never changes afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "db/lib/base/base_object.h"

namespace orvelle::db {

// Sort position -> byte.
using TZODAVELocaleCharMap = std::array<uint8_t, 256>;

// The map of locale 0 and of every locale identifier the engine does not list: each byte in its own place.
const TZODAVELocaleCharMap& IdentityCharMap() noexcept;

// Computes the character map of a locale identifier (the table above). Every call computes it afresh.
TZODAVELocaleCharMap BuildLocaleCharMap(uint32_t locale_id);

class TZODAVELocale : public TZODAVEBaseObject {
 public:
  TZODAVELocale(uint32_t id, std::string_view name, std::string_view short_name)
      : id_(id), name_(name), short_name_(short_name) {}

  // The Windows locale identifier, 0 for "ANSI Standard".
  uint32_t ID() const noexcept { return id_; }
  // The constant by which tables and SQL name the locale.
  const std::string& Name() const noexcept { return name_; }
  // The abbreviated language name.
  const std::string& ShortName() const noexcept { return short_name_; }

  // The character map, built on first use (once, also when threads ask at the same time).
  const TZODAVELocaleCharMap& GetCharMap() const;

 private:
  const uint32_t id_;                        // Locale identifier.
  const std::string name_;                   // Display name.
  const std::string short_name_;             // Abbreviated language name.
  mutable std::once_flag char_map_built_;    // Guards the one build of char_map_.
  mutable TZODAVELocaleCharMap char_map_{};  // Sort position -> byte, once built.
};

}  // namespace orvelle::db
