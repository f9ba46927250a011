// Where a locale's collation lets a text's leading part stand on its own.
//
// A collation reads a text as a sequence of collation elements, and some of them span several characters: a
// contraction (Czech and traditional Spanish "ch", Spanish "ll", Danish "aa", Swedish "a" + combining diaeresis,
// Cyrillic "и" + combining breve) maps two or more characters to one element that sorts elsewhere than its first
// character, and a combining mark can be reordered with the marks around it before the text is read. A text that
// begins with "c" therefore need not sort near "c": under Czech "chata" sorts after every "h...".
//
// A leading part is closed when its last character neither begins nor continues a contraction of the locale (it
// may end one) and neither is nor carries a combining mark. Every text that begins with a closed part P then sorts
// at or after P and before P continued by U+FFFD characters (a text continuing P with U+FFFF aside), which is what a
// range over an index needs of its bounds.
//
// Thread safety: may be called from any thread; each locale's set of characters is computed once and kept for the
// life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvelle::db {

// The byte length of the longest leading part of `text` that ends on a character boundary and is closed under the
// locale's collation (above): `text` itself unless its last characters may join what follows them, in which case
// those characters are dropped one by one from the end until the last one left may not (possibly all of them).
// Locale 0 compares bytes, so every leading part is closed there; so is every part when ICU has no collator.
std::size_t ClosedPrefixLength(uint32_t locale, std::string_view text);

}  // namespace orvelle::db
