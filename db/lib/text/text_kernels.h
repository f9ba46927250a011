// The kernels behind the string functions of filters and SQL (TRIM, LEFT, RIGHT, REPEAT, POS, OCCURS, REPLACE).
//
// They work on zero-terminated UTF-8 buffers. The destination is owned and sized by the caller (the evaluator
// computes the size); a kernel writes its result and the terminator there and allocates nothing. Counts and
// positions are bytes; a count that would cut a character moves back to the character boundary. Searches match
// case-sensitively and only at character boundaries.
//
// REQUIRES (all): every text argument is zero-terminated; dest holds the result and its terminator (at most the
// source's length for StrLeft/StrRight, strlen(source) * max(count, 1) for StrRepeat, StrReplacedSize for
// StrReplace); dest does not overlap a source.
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvelle::db {

// TRIM LEADING / TRAILING / BOTH: removes every occurrence of the character `c` (one UTF-8 sequence) at the start,
// the end, or both, in place. An empty c removes nothing.
void TrimLeadingChar(char* text, std::string_view c);
void TrimTrailingChar(char* text, std::string_view c);
void TrimBothChar(char* text, std::string_view c);

// LEFT: at most `count` bytes of source (fewer when source is shorter).
void StrLeft(const char* source, int32_t count, char* dest);
// RIGHT: the last `count` bytes; when count exceeds the length of source, dest becomes empty.
void StrRight(const char* source, int32_t count, char* dest);
// REPEAT: source `count` times (once for count <= 1).
void StrRepeat(const char* source, int32_t count, char* dest);
// POS: 1-based byte position of sub in s; 0 when absent or when either text is empty.
int32_t StrPosition(const char* sub, const char* s);
// OCCURS: non-overlapping occurrences of sub in s, left to right; 0 for an empty sub.
int32_t StrOccurs(const char* sub, const char* s);
// REPLACE: the length of s with every occurrence of old_text replaced by new_text (without the terminator).
int32_t StrReplacedSize(const char* s, const char* old_text, const char* new_text);
// REPLACE: dest := s with every occurrence of old_text replaced by new_text, left to right, the search continuing
// after each inserted text; s unchanged when old_text is empty or equal to new_text.
void StrReplace(const char* s, const char* old_text, const char* new_text, char* dest);

}  // namespace orvelle::db
