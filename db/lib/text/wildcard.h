// SQL LIKE: pattern matching with "%" (any run of characters, also none) and "_" (exactly one character), with an
// optional escape character that makes the next pattern character literal.
//
// Characters are UTF-8 sequences; "_" and every step move one sequence. Characters compare with
// CompareLocaleChar under the table's locale (bytes with locale 0; with a locale, case-sensitive and accent-blind).
// A pattern whose rest is only "%" matches whatever text remains, the empty rest included ('a' LIKE 'a%%').
// The escape is one character: the first UTF-8 sequence of the escape text (an ESCAPE 'ä' is both bytes of ä);
// an empty escape text means none. An escape character at the very end of the pattern stands for itself. An empty pattern matches only an empty text.
//
// Runs in O(len(text) * len(pattern)) at worst; allocates nothing with locale 0. Never raises.
// Thread safety: pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvelle::db {

// True when `text` matches `pattern`. An empty `escape` means no escape character.
bool StrLike(uint32_t locale, std::string_view text, std::string_view pattern, std::string_view escape);

}  // namespace orvelle::db
