/*
 * Reduces text comparisons to -1, 0 or 1 for sorted lists; characters the locale ties are split by
 * their bytes, while names that tie after trimming stay equal.
 */
#include "db/engine/definitions/list_orders.h"

#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

int CompareLocaleCharacters(uint32_t locale, std::string_view c1, std::string_view c2) {
  const int by_locale = CompareLocaleChar(locale, c1, c2);
  if (by_locale != 0) return by_locale < 0 ? -1 : 1;
  const int by_bytes = c1.compare(c2);
  return by_bytes < 0 ? -1 : (by_bytes > 0 ? 1 : 0);
}

int CompareTrimmedNames(std::string_view a, std::string_view b) {
  const int result = CompareNames(rtl::Trim(a), rtl::Trim(b));
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace orvelle::db
