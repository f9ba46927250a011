// The orders of the engine's sorted lists. Each routine gives -1, 0 or 1 and is a strict weak order over its
// items (irreflexive, antisymmetric, transitive, with a transitive equivalence), so the lists may be sorted and
// searched with the standard algorithms through OrderLess:
//
//   routine                     list                                       order
//   CompareLocaleCharacters     characters of a locale's character map     the locale's comparison of single
//                                                                          characters, ties by byte value
//   CompareTrimmedNames         files of the engine, open tables of a      surrounding blanks trimmed, then
//                               database                                   CompareNames (without case)
//   CompareLockOffsets          byte-range locks of a shared file          signed 64-bit
//   CompareBlockNumbers         cached blocks of a buffered file           signed 32-bit
//
// The numeric orders compare rather than subtract, so no difference can overflow.
// Thread safety: as the comparisons they call (db/lib/text/locale_compare.h): any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvelle::db {

// c1 and c2 are one UTF-8 sequence each (or single bytes). Characters the locale compares as equal are ordered by
// their bytes, so only identical characters compare equal.
int CompareLocaleCharacters(uint32_t locale, std::string_view c1, std::string_view c2);

int CompareTrimmedNames(std::string_view a, std::string_view b);

constexpr int CompareLockOffsets(int64_t a, int64_t b) { return a < b ? -1 : (b < a ? 1 : 0); }
constexpr int CompareBlockNumbers(int32_t a, int32_t b) { return a < b ? -1 : (b < a ? 1 : 0); }

// "Less than" of a three-way order, for std::sort, std::lower_bound and the ordered containers:
//   std::sort(names.begin(), names.end(), OrderLess<CompareTrimmedNames>{});
template <auto Compare>
struct OrderLess {
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return Compare(a, b) < 0;
  }
};

}  // namespace orvelle::db
