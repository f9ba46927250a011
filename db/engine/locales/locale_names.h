// The names under which tables and SQL know the engine's locales (LOCALE 'German (Germany)').
//
// A checked-in table, not the platform's display names, so that a name stored in a script or typed in SQL keeps
// naming the same locale whatever collation library the machine has. Names are ASCII and unique; a name is compared
// without case.
//
// Thread safety: constant data and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvelle::db {

struct TZODAVELocaleName {
  uint32_t locale_id;      // Windows locale identifier (0: the engine's own locale).
  std::string_view name;   // The locale's constant, e.g. "German (Germany)".
  std::string_view short_name;  // Abbreviated language name, e.g. "DEU".
};

// The engine's own locale: plain byte order, built-in English formats with ISO dates.
inline constexpr TZODAVELocaleName kAnsiStandardLocale{0, "ANSI Standard", "ANSI"};
// German (Germany) with the phone-book sort order (ä sorts as ae).
inline constexpr uint32_t kGermanPhoneBookLocaleID = 0x10407;

// Every named locale identifier, in ascending order of locale_id, "ANSI Standard" (0) first.
std::span<const TZODAVELocaleName> LocaleNames() noexcept;

// The entry of a locale identifier; nullopt when the table has no name for it.
std::optional<TZODAVELocaleName> FindLocaleName(uint32_t locale_id) noexcept;

}  // namespace orvelle::db
