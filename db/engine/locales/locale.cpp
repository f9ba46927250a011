// Character maps of the engine's locales.
#include "db/engine/locales/locale.h"

#include <algorithm>

#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

namespace {

constexpr int kFirstSorted = 32;   // Positions below map to themselves under every locale.
constexpr int kFirstNonAscii = 128;  // Positions from here on hold the bytes in byte order.

constexpr TZODAVELocaleCharMap MakeIdentityMap() {
  TZODAVELocaleCharMap map{};
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i);
  return map;
}

constexpr TZODAVELocaleCharMap kIdentityMap = MakeIdentityMap();

// A strict weak order over ASCII characters: the locale's case-sensitive order, equal characters (and a failing
// collator) by byte value.
bool SortsBefore(uint32_t locale_id, uint8_t a, uint8_t b) {
  const char ca = static_cast<char>(a);
  const char cb = static_cast<char>(b);
  const int r = CompareLocaleChar(locale_id, std::string_view(&ca, 1), std::string_view(&cb, 1));
  if (r == -1 || r == 1) return r < 0;
  return a < b;
}

}  // namespace

const TZODAVELocaleCharMap& IdentityCharMap() noexcept { return kIdentityMap; }

TZODAVELocaleCharMap BuildLocaleCharMap(uint32_t locale_id) {
  TZODAVELocaleCharMap map = kIdentityMap;
  if (locale_id == 0) return map;
  std::sort(map.begin() + kFirstSorted, map.begin() + kFirstNonAscii,
            [locale_id](uint8_t a, uint8_t b) { return SortsBefore(locale_id, a, b); });
  return map;
}

const TZODAVELocaleCharMap& TZODAVELocale::GetCharMap() const {
  std::call_once(char_map_built_, [this] { char_map_ = BuildLocaleCharMap(id_); });
  return char_map_;
}

}  // namespace orvelle::db
