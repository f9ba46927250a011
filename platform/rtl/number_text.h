// Reading number texts in the user's form: the common step of StrToFloat and StrToCurr.
//
// Internal to the runtime library: not for use outside platform/rtl.
#pragma once

#include <string_view>

#include "platform/rtl/format_float_digits.h"

namespace orvelle::rtl::detail {

// Reads blanks, an optional sign, digits with at most one `decimal_separator`, an optional exponent ("E"/"e", sign,
// digits) and blanks, exactly. No thousand separators; a "." is accepted only when it is the decimal separator.
// False on any other text.
bool ParseNumberText(std::string_view text, std::string_view decimal_separator, DecimalNumber& result);

}  // namespace orvelle::rtl::detail
