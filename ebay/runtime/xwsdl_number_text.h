// The number texts of schema values: integers and floats as XML carries them, independent of any locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::ebay {

// The float text of a schema value: at most 15 significant digits, trailing zeros dropped, decimal point ".".
// Fixed notation when the rounded value has at most 15 digits before the point and is 0.00001 or more in magnitude;
// else scientific notation "<mantissa>E<exponent>" with the exponent written without "+" and leading zeros. A text
// without a decimal point gets ".0" (in scientific notation after the mantissa's digits: "1.0E20"), so every text is
// a valid schema float. Zero is "0.0"; infinities and NaN are written "INF", "-INF" and "NaN".
std::string FloatToW3CString(double value);

// The float of a text: optional sign, digits with an optional "." and an optional exponent, or "INF", "-INF", "NaN".
// Raises rtl::EConvertError "'<text>' is not a valid floating point value" for any other text and for a finite text
// whose value overflows a double.
double W3CStringToFloat(std::string_view text);
// As W3CStringToFloat, rounded to 32 bits. Also raises rtl::EConvertError when a finite value overflows a float.
float W3CStringToSingle(std::string_view text);

// The integer of a text: optional "+" or "-", then decimal digits only. Raises rtl::EConvertError
// "'<text>' is not a valid integer value" for any other text or a value outside the type's range.
std::int32_t W3CStringToInt32(std::string_view text);
std::int64_t W3CStringToInt64(std::string_view text);

}  // namespace orvelle::ebay
