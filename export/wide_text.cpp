/*
 * Measures, cuts, pads, quotes and searches UTF-8 text, stepping from character to character with
 * the rtl helpers so that no sequence is split. The three padding functions share one cutting step
 * and differ in where they put the fill. Searching and quoting work on bytes for speed, and
 * positions are turned into character counts at the end. Nothing here keeps state between calls.
 */
#include "export/wide_text.h"

#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::tabula {

namespace {

// For code 0 CharText gives "", so the result is empty whatever `n` is, and padding with code 0
// leaves a short text as it is.
std::string Repeat(char32_t ch, std::size_t n) {
  const std::string one = CharText(ch);
  std::string out;
  out.reserve(one.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += one;
  return out;
}

// Returns true and the cut text in `out` when `s` has at least `count` characters.
bool CutTo(std::string_view s, int count, std::size_t& length, std::string& out) {
  // Set on every path, because the padding functions compute their surplus from it after a false
  // return.
  length = CharLength(s);
  // Must come before the cast below, which would turn a negative count into a huge one.
  if (count <= 0) {
    out.clear();
    return true;
  }
  if (length >= static_cast<std::size_t>(count)) {
    out = LeftChars(s, static_cast<std::size_t>(count));
    return true;
  }
  return false;
}

}  // namespace

std::size_t CharLength(std::string_view s) {
  // ASCII fast path: every byte below 0x80 is one character.
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      pos = rtl::NextChar(s, pos);
    }
    ++n;
  }
  return n;
}

std::string LeftChars(std::string_view s, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < s.size(); ++n) pos = rtl::NextChar(s, pos);
  return std::string(s.substr(0, pos));
}

std::string CharText(char32_t ch) {
  std::string out;
  if (ch != 0) rtl::AppendUtf8(out, ch);
  return out;
}

char32_t FirstChar(std::string_view s) { return s.empty() ? 0 : rtl::CodePointAt(s, 0); }

std::string PadL(std::string_view s, char32_t ch, int count) {
  std::size_t length = 0;
  std::string out;
  if (CutTo(s, count, length, out)) return out;
  return Repeat(ch, static_cast<std::size_t>(count) - length) + std::string(s);
}

std::string PadR(std::string_view s, char32_t ch, int count) {
  std::size_t length = 0;
  std::string out;
  if (CutTo(s, count, length, out)) return out;
  return std::string(s) + Repeat(ch, static_cast<std::size_t>(count) - length);
}

std::string PadC(std::string_view s, char32_t ch, int count) {
  std::size_t length = 0;
  std::string out;
  if (CutTo(s, count, length, out)) return out;
  const std::size_t surplus = static_cast<std::size_t>(count) - length;
  // Integer division leaves the odd character for the right: a surplus of 3 gives 1 on the left
  // and 2 on the right.
  const std::size_t left = surplus / 2;
  return Repeat(ch, left) + std::string(s) + Repeat(ch, surplus - left);
}

std::string WideTextQuote(std::string_view s, char32_t quote) {
  std::string out;
  // Eight extra bytes hold the two outer quotes even at four bytes each; doubled quotes inside may
  // still make the text grow.
  out.reserve(s.size() + 8);
  AppendQuoted(out, s, quote);
  return out;
}

void AppendQuoted(std::string& out, std::string_view s, char32_t quote) {
  char one[4];
  // Views either `one` or `wide`, which are declared outside the branches so that they live as
  // long as the view.
  std::string_view q;
  std::string wide;
  if (quote != 0 && quote < 0x80) {
    one[0] = static_cast<char>(quote);
    q = std::string_view(one, 1);
  } else {
    wide = CharText(quote);
    q = wide;
  }
  out += q;
  if (q.size() == 1) {
    // The usual case, one byte per quote character: copy runs between quotes.
    const char qc = q[0];
    std::size_t from = 0;
    for (std::size_t at = s.find(qc); at != std::string_view::npos; at = s.find(qc, from)) {
      // Copies up to and including the quote found, then adds the second one: O'Neil is appended
      // as O' then ' then Neil.
      out.append(s.data() + from, at + 1 - from);
      out += qc;
      from = at + 1;
    }
    // An empty quote also means an empty search text, which find would match at every position
    // without moving on, so that case has its own branch below.
    out.append(s.data() + from, s.size() - from);
  } else if (q.empty()) {
    out += s;
  } else {
    std::size_t from = 0;
    for (std::size_t at = s.find(q); at != std::string_view::npos; at = s.find(q, from)) {
      out.append(s.substr(from, at + q.size() - from));
      out += q;
      from = at + q.size();
    }
    out.append(s.substr(from));
  }
  out += q;
}

std::size_t WideTextPos(std::string_view sub, std::string_view s) {
  if (sub.empty() || s.empty()) return 0;
  const std::size_t at = s.find(sub);
  if (at == std::string_view::npos) return 0;
  // `at` is a byte offset, so the characters before it are counted: "äbcde=f" gives 5 + 1 = 6.
  return CharLength(s.substr(0, at)) + 1;
}

std::string WideTextDelete(std::string_view s, std::size_t index, std::size_t count) {
  // Positions start at 1; for 0 the subtraction below would wrap around and take the whole text as
  // head.
  if (index == 0) return std::string(s);
  const std::string head = LeftChars(s, index - 1);
  // `head` is a byte-exact prefix of `s`, so its size is the offset of the first character to
  // remove. An index past the end leaves `rest` empty and the text unchanged.
  std::string_view rest = s.substr(head.size());
  const std::string removed = LeftChars(rest, count);
  return head + std::string(rest.substr(removed.size()));
}

int WideTextCompare(std::string_view a, std::string_view b) { return rtl::AnsiCompareStr(a, b); }
int WideTextCompareNoCase(std::string_view a, std::string_view b) { return rtl::AnsiCompareText(a, b); }
std::string WideTextUpper(std::string_view s) { return rtl::AnsiUpperCase(s); }

}  // namespace orvelle::tabula
