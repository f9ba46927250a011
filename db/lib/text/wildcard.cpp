// SQL LIKE with one remembered "%" position: on a mismatch the match resumes after the latest "%", one character
// further into the text. Remembering only the latest "%" is enough, because a later "%" can absorb whatever an
// earlier one would have.
#include "db/lib/text/wildcard.h"

#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

bool RestIsOnlyPercent(std::string_view pattern, size_t p, std::string_view escape) {
  if (p >= pattern.size() || escape == "%") return false;
  return pattern.find_first_not_of('%', p) == std::string_view::npos;
}

std::string_view CharAt(std::string_view s, size_t pos) { return s.substr(pos, rtl::NextChar(s, pos) - pos); }

// True when the pattern's character at p is the escape character.
bool IsEscapeAt(std::string_view pattern, size_t p, std::string_view escape) {
  return !escape.empty() && CharAt(pattern, p) == escape;
}

}  // namespace

bool StrLike(uint32_t locale, std::string_view text, std::string_view pattern, std::string_view escape_text) {
  const std::string_view escape = escape_text.empty() ? escape_text : CharAt(escape_text, 0);
  size_t t = 0, p = 0;
  bool have_percent = false;
  size_t percent_p = 0, percent_t = 0;  // Pattern position of the latest "%" and the text position it started at.
  for (;;) {
    bool mismatch = false;
    if (RestIsOnlyPercent(pattern, p, escape)) return true;
    if (t == text.size()) {
      if (p == pattern.size()) return true;
      mismatch = true;
    } else if (p == pattern.size()) {
      mismatch = true;
    } else {
      const char pc = pattern[p];
      if (IsEscapeAt(pattern, p, escape)) {
        // The escaped character is literal; an escape at the very end stands for itself, even where it is "%" or
        // "_".
        const size_t after = p + escape.size();
        const size_t literal_p = after < pattern.size() ? after : p;
        const std::string_view literal = CharAt(pattern, literal_p);
        const std::string_view current = CharAt(text, t);
        if (CompareLocaleChar(locale, current, literal) == 0) {
          t += current.size();
          p = literal_p + literal.size();
        } else {
          mismatch = true;
        }
      } else if (pc == '%') {
        have_percent = true;
        percent_p = p;
        percent_t = t;
        ++p;
      } else if (pc == '_') {
        t = rtl::NextChar(text, t);
        ++p;
      } else {
        const std::string_view wanted = CharAt(pattern, p);
        const std::string_view current = CharAt(text, t);
        if (CompareLocaleChar(locale, current, wanted) == 0) {
          t += current.size();
          p += wanted.size();
        } else {
          mismatch = true;
        }
      }
    }
    if (!mismatch) continue;
    if (!have_percent || percent_t >= text.size()) return false;
    percent_t = rtl::NextChar(text, percent_t);
    t = percent_t;
    p = percent_p + 1;
  }
}

}  // namespace orvelle::db
