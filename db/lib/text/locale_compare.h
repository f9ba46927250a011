// Text comparison and case mapping by a table's locale: the order of case-insensitive index keys, of string
// comparisons in filters and SQL, and of the engine's sorted name lists.
//
// Texts are UTF-8. A text ends at its first zero byte or at the end of the view, whichever comes first; the
// routines compare as if a terminator (byte 0) followed.
//
// Locale 0 compares unsigned bytes. A non-zero locale is a Windows locale identifier mapped to an ICU collator by
// collation_table.h: alternate handling non-ignorable (hyphens and blanks count), primary strength (accent-only
// differences compare equal), with a case level for case-sensitive comparisons and without one for
// case-insensitive comparisons. An identifier not in the table compares by ICU's root order.
//
// Case mapping is per character and never changes a byte length: a character whose mapping has another UTF-8
// length (Turkish dotted and dotless i, ß) stays as it is.
//
// Thread safety: every routine may be called from any thread. Collators are created once per (locale, case mode),
// kept for the life of the process and shared; only their const compare is called, which ICU allows from several
// threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

// -1, 0 or 1 as s1 sorts before, equal to or after s2; -2 when the collator fails. A `length` of 0 compares whole
// texts; otherwise each text is limited to its first `length` bytes (cut back to a character boundary when the
// limit falls inside a character).
int CompareLocaleStrings(uint32_t locale, std::string_view s1, std::string_view s2, uint32_t length,
                         bool case_insensitive);

// -1, 0 or 1: two characters (each one UTF-8 sequence) compared case-sensitively; as bytes with locale 0.
int CompareLocaleChar(uint32_t locale, std::string_view c1, std::string_view c2);
// The same; the entry the cursors' text search uses.
int CompareCharsForLocale(uint32_t locale, std::string_view c1, std::string_view c2);

// Maps `text` in place, keeping its byte length (see above). Locale 0 uses the default simple case mapping.
void UpperCaseLocale(uint32_t locale, std::string& text);
void LowerCaseLocale(uint32_t locale, std::string& text);

// -1, 0 or 1: file, table and object names compared without case by the user's collation locale.
int CompareNames(std::string_view a, std::string_view b);

// True when both lists exist, have the same count and each item equals its counterpart under
// CompareLocaleStrings(locale, ..., 0, case_insensitive = true). Two absent lists are equal.
bool SameStringLists(uint32_t locale, const rtl::StringList* list_a, const rtl::StringList* list_b);

// True when the locale identifier is in the collation table and ICU has data for that locale (it does not fall
// back to its root locale).
bool IsLocaleInstalled(uint32_t locale);

}  // namespace orvelle::db
