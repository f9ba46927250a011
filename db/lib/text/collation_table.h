// The table that maps a table's Windows locale identifier to the ICU locale whose collation orders its texts.
//
// A locale identifier holds the language identifier in bits 0..15 and the sort identifier in bits 16..19; a
// language identifier holds the primary language in bits 0..9 and the sub-language in bits 10..15. Sort variants
// have entries of their own (0x10407 German phonebook, 0x040A Spanish traditional; 0x0C0A is modern Spanish).
//
// Thread safety: constant data and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvelle::db {

struct TZODAVECollationLocale {
  uint32_t locale_id;     // Windows locale identifier.
  const char* icu_name;   // ICU locale name with its collation keyword where the sort differs.
};

// Every locale identifier the engine knows, in ascending order of locale_id.
std::span<const TZODAVECollationLocale> CollationLocales() noexcept;

// The ICU locale name of a locale identifier; nullopt for 0 and for identifiers not in the table.
std::optional<std::string_view> IcuLocaleName(uint32_t locale_id) noexcept;

constexpr uint32_t MakeLocaleID(uint16_t language_id, uint16_t sort_id) noexcept {
  return (static_cast<uint32_t>(sort_id) << 16) | language_id;
}
constexpr uint16_t MakeLanguageID(uint16_t primary, uint16_t sub) noexcept {
  return static_cast<uint16_t>((sub << 10) | primary);
}
constexpr uint16_t PrimaryLanguageID(uint16_t language_id) noexcept { return language_id & 0x3FF; }
constexpr uint16_t SubLanguageID(uint16_t language_id) noexcept { return (language_id >> 10) & 0x3F; }

}  // namespace orvelle::db
