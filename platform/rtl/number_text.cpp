/*
 * Rewrites a number text from the user's form into C form and leaves the check of sign, digits and
 * exponent to ParseDecimal.
 */
#include "platform/rtl/number_text.h"

#include <string>

namespace orvelle::rtl::detail {

bool ParseNumberText(std::string_view text, std::string_view decimal_separator, DecimalNumber& result) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 4096) return false;
  // Rewrite into C form: the decimal separator becomes ".", any other "." is refused.
  std::string c_form;
  c_form.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Tested before the "." check below: with "." as separator "1.5" passes, with "," it is
    // refused at the dot.
    if (!decimal_separator.empty() && text.substr(i, decimal_separator.size()) == decimal_separator) {
      c_form += '.';
      i += decimal_separator.size();
      continue;
    }
    char c = text[i];
    if (c == '.') return false;
    c_form += c;
    ++i;
  }
  return ParseDecimal(c_form, result);
}

}  // namespace orvelle::rtl::detail
