// General string helpers, SQL quoting and character sets.
#include "db/lib/text/string_routines.h"

#include <array>

#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The largest position <= pos that is a character boundary of s.
size_t BoundaryAtOrBefore(std::string_view s, size_t pos) {
  // The end of s counts as a boundary, so a count beyond the text selects all of it.
  if (pos >= s.size()) return s.size();
  return rtl::CutAtCharBoundary(s, pos).size();
}

// The array size is part of the type: a 23rd word without a new size does not compile, and a
// removed one leaves an empty view at the end.
constexpr std::array<std::string_view, 22> kStopWords = {
    "A",  "AN", "AND", "BE",   "FOR",  "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

}  // namespace

std::string PadStringLeft(std::string_view s, int length, char c) {
  // Compared as int, so a negative length returns s here instead of becoming a huge size_t in the
  // subtraction below.
  if (length <= static_cast<int>(s.size())) return std::string(s);
  return std::string(static_cast<size_t>(length) - s.size(), c) + std::string(s);
}

std::string PadStringRight(std::string_view s, int length, char c) {
  if (length <= static_cast<int>(s.size())) return std::string(s);
  return std::string(s) + std::string(static_cast<size_t>(length) - s.size(), c);
}

std::string RepeatString(std::string_view s, int count) {
  std::string out;
  // Must come before the reserve, where a negative count would turn into a huge size.
  if (count <= 0) return out;
  out.reserve(s.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.append(s);
  return out;
}

std::string LeftString(std::string_view s, int count) {
  if (count <= 0) return {};
  return std::string(s.substr(0, BoundaryAtOrBefore(s, static_cast<size_t>(count))));
}

std::string RightString(std::string_view s, int count) {
  if (count <= 0) return {};
  if (static_cast<size_t>(count) >= s.size()) return std::string(s);
  size_t start = s.size() - static_cast<size_t>(count);
  while (start < s.size() && !rtl::IsCharBoundary(s, start)) ++start;
  return std::string(s.substr(start));
}

std::string SubString(std::string_view s, int position, int count) {
  // Raising the position does not shorten the count: position -2 with count 3 still gives the
  // first three bytes.
  if (position < 1) position = 1;
  if (count < 0 || static_cast<size_t>(position) > s.size()) return {};
  const size_t start = BoundaryAtOrBefore(s, static_cast<size_t>(position) - 1);
  const size_t end = BoundaryAtOrBefore(s, static_cast<size_t>(position) - 1 + static_cast<size_t>(count));
  return end > start ? std::string(s.substr(start, end - start)) : std::string();
}

int StringPos(std::string_view sub, std::string_view s) {
  // find would report an empty sub at offset 0, which would come out as position 1.
  if (sub.empty()) return 0;
  const size_t p = s.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int LastStringPos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const size_t p = s.rfind(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void CutFirstToken(std::string& text, std::string_view separator, std::string& token) {
  // An empty separator would match at offset 0 and remove nothing, and the loop in
  // SplitStringToList would not end; it is treated as absent.
  const size_t p = separator.empty() ? std::string::npos : text.find(separator);
  if (p == std::string::npos) {
    token = std::move(text);
    // A moved-from string has unspecified content, and the loop in SplitStringToList relies on it
    // being empty.
    text.clear();
    return;
  }
  token = text.substr(0, p);
  text.erase(0, p + separator.size());
}

void SplitStringToList(std::string_view text, std::string_view separator, rtl::StringList& list) {
  list.Clear();
  std::string rest(text), token;
  // Each pass shortens rest by at least the separator or empties it. "a,,b," yields "a", "" and
  // "b".
  while (!rest.empty()) {
    CutFirstToken(rest, separator, token);
    list.Add(token);
  }
}

std::string RemoveLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string UndoubleQuotes(char quote_char, std::string_view s) {
  auto collapses = [quote_char](char c) {
    if (quote_char == '"') return c == '"';
    if (quote_char == '\'') return c == '\'';
    return c == '"' || c == '\'';
  };
  std::string out(s);
  // Walk from the last character towards the second; a collapsed pair skips its partner.
  for (ptrdiff_t i = static_cast<ptrdiff_t>(out.size()) - 1; i >= 1;) {
    // The two bytes must be equal, so a single quote next to a double quote is no pair even when
    // both kinds collapse.
    if (collapses(out[i]) && out[i] == out[i - 1]) {
      out.erase(static_cast<size_t>(i), 1);
      // Steps over the partner so that it is not paired again: four quotes become two, and three
      // also become two.
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return out;
}

std::string QuoteSQLString(std::string_view s) {
  std::string out = "'";
  // True while the output stands outside quotes. A leading control character therefore follows an
  // empty literal: "\nx" gives ''+#10+'x'.
  bool previous_control = false;
  for (char c : s) {
    // Where char is signed, UTF-8 bytes from 128 up would be negative and pass for control
    // characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32) {
      if (!previous_control) out += '\'';
      out += "+#";
      out += std::to_string(b);
      previous_control = true;
      continue;
    }
    if (previous_control) out += "+'";
    if (c == '\'') out += "''"; else out += c;
    previous_control = false;
  }
  if (!previous_control) out += '\'';
  return out;
}

TZODAVECharSet StringToCharSet(std::string_view s) {
  TZODAVECharSet set;
  for (char c : s) set.Include(static_cast<uint8_t>(c));
  return set;
}

std::string CharSetToString(const TZODAVECharSet& set) {
  std::string out;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 1; b <= 255; ++b)
    if (set.Contains(static_cast<uint8_t>(b))) out += static_cast<char>(b);
  return out;
}

TZODAVECharSet DefaultTextIndexSpaceChars() {
  TZODAVECharSet set;
  for (int b = 1; b <= 255; ++b)
    if (b <= 32 || IsSymbolChar(static_cast<char>(b))) set.Include(static_cast<uint8_t>(b));
  return set;
}

TZODAVECharSet DefaultTextIndexIncludeChars() {
  TZODAVECharSet set;
  // Yields digits, ASCII letters, the underscore and bytes 128 to 254. None of them is in the
  // default space set.
  for (int b = 33; b <= 255; ++b)
    if (IsIdentChar(static_cast<char>(b))) set.Include(static_cast<uint8_t>(b));
  return set;
}

// The span refers to the static array, so it stays valid after the call and nothing is copied.
std::span<const std::string_view> DefaultTextIndexStopWords() { return kStopWords; }

}  // namespace orvelle::db
