// Buffer kernels of the expression string functions.
#include "db/lib/text/text_kernels.h"

#include <cstring>

#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Position of the first occurrence of sub in s at or after `from` that starts on a character boundary; npos when
// none.
size_t FindAtBoundary(std::string_view s, std::string_view sub, size_t from) {
  // Going on at p + 1 also finds a hit that overlaps a rejected one.
  for (size_t p = s.find(sub, from); p != std::string_view::npos; p = s.find(sub, p + 1)) {
    if (rtl::IsCharBoundary(s, p)) return p;
  }
  return std::string_view::npos;
}

// Clamps to the length, else moves back to a character start: 1 in "\xC3\xA4x" gives 0.
size_t BoundaryAtOrBefore(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  return rtl::CutAtCharBoundary(s, pos).size();
}

}  // namespace

void TrimLeadingChar(char* text, std::string_view c) {
  // An empty c would match without advancing start, and the loop would not end.
  if (c.empty()) return;
  const std::string_view s(text);
  size_t start = 0;
  while (s.substr(start, c.size()) == c) start += c.size();
  // Source and target overlap, hence memmove; the + 1 takes the terminator along.
  if (start != 0) std::memmove(text, text + start, s.size() - start + 1);
}

void TrimTrailingChar(char* text, std::string_view c) {
  if (c.empty()) return;
  const std::string_view s(text);
  size_t end = s.size();
  // The length test comes first because the subtraction is unsigned; the boundary test keeps c
  // from matching the tail bytes of a longer character.
  while (end >= c.size() && s.substr(end - c.size(), c.size()) == c && rtl::IsCharBoundary(s, end - c.size()))
    end -= c.size();
  text[end] = '\0';
}

void TrimBothChar(char* text, std::string_view c) {
  TrimLeadingChar(text, c);
  TrimTrailingChar(text, c);
}

void StrLeft(const char* source, int32_t count, char* dest) {
  const std::string_view s(source);
  // count is in bytes; a negative one must be caught before the cast makes it huge.
  const size_t n = count <= 0 ? 0 : BoundaryAtOrBefore(s, static_cast<size_t>(count));
  std::memcpy(dest, source, n);
  dest[n] = '\0';
}

void StrRight(const char* source, int32_t count, char* dest) {
  const std::string_view s(source);
  if (count <= 0 || static_cast<size_t>(count) > s.size()) {
    dest[0] = '\0';
    return;
  }
  // The start moves forward off a split character, so the result can be shorter than count: 1 byte
  // of "\xC3\xA4" gives an empty text.
  size_t start = s.size() - static_cast<size_t>(count);
  while (start < s.size() && !rtl::IsCharBoundary(s, start)) ++start;
  std::memcpy(dest, source + start, s.size() - start + 1);
}

// dest needs room for strlen(source) * max(count, 1) + 1 bytes and must not overlap source.
void StrRepeat(const char* source, int32_t count, char* dest) {
  const size_t n = std::strlen(source);
  const int32_t times = count <= 1 ? 1 : count;
  for (int32_t i = 0; i < times; ++i) std::memcpy(dest + n * static_cast<size_t>(i), source, n);
  dest[n * static_cast<size_t>(times)] = '\0';
}

// Returns a 1-based byte position, 0 for no match: "b" in "abcb" is at index 1, so 2.
int32_t StrPosition(const char* sub, const char* s) {
  const std::string_view needle(sub), text(s);
  if (needle.empty() || text.empty()) return 0;
  const size_t p = FindAtBoundary(text, needle, 0);
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p) + 1;
}

int32_t StrOccurs(const char* sub, const char* s) {
  const std::string_view needle(sub), text(s);
  if (needle.empty()) return 0;
  int32_t n = 0;
  for (size_t p = FindAtBoundary(text, needle, 0); p != std::string_view::npos;
       p = FindAtBoundary(text, needle, p + needle.size()))
    ++n;
  return n;
}

// Must skip the same cases and count the same matches as StrReplace, since the result sizes its
// buffer; the terminator is not included. "aaaa" with "aa" to "a" gives 4 + 2 * (1 - 2) = 2.
int32_t StrReplacedSize(const char* s, const char* old_text, const char* new_text) {
  const auto length = static_cast<int32_t>(std::strlen(s));
  if (old_text[0] == '\0' || std::strcmp(old_text, new_text) == 0) return length;
  const auto old_length = static_cast<int32_t>(std::strlen(old_text));
  const auto new_length = static_cast<int32_t>(std::strlen(new_text));
  return length + StrOccurs(old_text, s) * (new_length - old_length);
}

void StrReplace(const char* s, const char* old_text, const char* new_text, char* dest) {
  const std::string_view text(s), old_sv(old_text), new_sv(new_text);
  if (old_sv.empty() || old_sv == new_sv) {
    std::memcpy(dest, s, text.size() + 1);
    return;
  }
  // `from` is the first source byte not yet copied. Inserted text is not searched again, so "a" to
  // "aa" in "aaa" ends with six letters.
  size_t out = 0, from = 0;
  for (size_t p = FindAtBoundary(text, old_sv, 0); p != std::string_view::npos;
       p = FindAtBoundary(text, old_sv, from)) {
    std::memcpy(dest + out, s + from, p - from);
    out += p - from;
    std::memcpy(dest + out, new_text, new_sv.size());
    out += new_sv.size();
    from = p + old_sv.size();
  }
  std::memcpy(dest + out, s + from, text.size() - from + 1);
}

}  // namespace orvelle::db
