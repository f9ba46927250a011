// Name masks: the matcher of the server's user and address masks and of the engine's file lists.
//
// File mode: "*" matches any run of characters (also none); every other character, "%", "_" and "?" included, is
// literal. SQL mode: "%" matches any run and "_" exactly one character; "*" is literal. `escape` is one character
// or empty; an escape followed by a character makes that character literal, and an escape at the very end of the
// mask stands for itself. Characters are UTF-8 sequences and
// compare without case unless case_sensitive (per-character upper-casing, as the user's locale maps case).
// A mask whose rest is only wildcards matches whatever text remains, the empty rest included ("a**" matches "a").
// An empty mask matches only an empty text.
//
// Runs in O(len(text) * len(mask)) at worst. Never raises. Thread safety: pure function.
#pragma once

#include <string_view>

namespace orvelle::db {

bool MatchWildcardMask(std::string_view text, std::string_view mask, bool sql_mode, std::string_view escape,
                       bool case_sensitive);

}  // namespace orvelle::db
