// Name masks, matched with one remembered any-run position (see wildcard.cpp for why one is enough).
#include "db/lib/os/file_mask.h"

#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

std::string_view CharAt(std::string_view s, size_t pos) { return s.substr(pos, rtl::NextChar(s, pos) - pos); }

bool SameChar(std::string_view a, std::string_view b, bool case_sensitive) {
  if (a == b) return true;
  if (case_sensitive || a.size() != b.size()) return false;
  return rtl::AnsiUpperCase(a) == rtl::AnsiUpperCase(b);
}

}  // namespace

bool MatchWildcardMask(std::string_view text, std::string_view mask, bool sql_mode, std::string_view escape,
                       bool case_sensitive) {
  const char any_run = sql_mode ? '%' : '*';
  const std::string_view escape_char = escape.empty() ? std::string_view() : CharAt(escape, 0);
  auto rest_is_only_wildcards = [&](size_t m) {
    if (m >= mask.size() || escape_char == std::string_view(&any_run, 1)) return false;
    return mask.find_first_not_of(any_run, m) == std::string_view::npos;
  };

  size_t t = 0, m = 0;
  bool have_run = false;
  size_t run_m = 0, run_t = 0;  // Mask position of the latest any-run wildcard and the text position it started at.
  for (;;) {
    bool mismatch = false;
    if (rest_is_only_wildcards(m)) return true;
    if (t == text.size()) {
      if (m == mask.size()) return true;
      mismatch = true;
    } else if (m == mask.size()) {
      mismatch = true;
    } else {
      const std::string_view mc = CharAt(mask, m);
      const std::string_view tc = CharAt(text, t);
      if (!escape_char.empty() && mc == escape_char) {
        // The escaped character is literal; an escape at the very end stands for itself, even a wildcard.
        const size_t literal_m = m + mc.size() < mask.size() ? m + mc.size() : m;
        const std::string_view literal = CharAt(mask, literal_m);
        if (SameChar(tc, literal, case_sensitive)) {
          t += tc.size();
          m = literal_m + literal.size();
        } else {
          mismatch = true;
        }
      } else if (mc.size() == 1 && mc[0] == any_run) {
        have_run = true;
        run_m = m;
        run_t = t;
        ++m;
      } else if (sql_mode && mc == "_") {
        t += tc.size();
        ++m;
      } else if (SameChar(tc, mc, case_sensitive)) {
        t += tc.size();
        m += mc.size();
      } else {
        mismatch = true;
      }
    }
    if (!mismatch) continue;
    if (!have_run || run_t >= text.size()) return false;
    run_t = rtl::NextChar(text, run_t);
    t = run_t;
    m = run_m + 1;
  }
}

}  // namespace orvelle::db
