#include "db/server/config/secret_compare.h"

#include <algorithm>
#include <cstddef>

namespace orvelle::db {

namespace {

unsigned Folded(unsigned c, bool ignore_ascii_case) noexcept {
  // Without a branch on the byte: 0x20 is added to upper-case letters only.
  const unsigned is_upper = static_cast<unsigned>((c - 'A') < 26u);
  return ignore_ascii_case ? c | (is_upper << 5) : c;
}

}  // namespace

bool SameSecret(std::string_view a, std::string_view b, bool ignore_ascii_case) noexcept {
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    difference |= Folded(x, ignore_ascii_case) ^ Folded(y, ignore_ascii_case);
  }
  return difference == 0;
}

}  // namespace orvelle::db
