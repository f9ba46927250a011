// Value texts of delimited-text imports and exports: dates, times and numbers in the formats the user chose for
// the file, converted to and from the engine's field values.
//
// Date formats: the letters D, M and Y (either case), each run of one letter one field, at most three fields; the
// first character that is neither such a letter nor a blank is the separator ("dd.mm.yyyy", "yyyy-mm-dd",
// "mm/dd/yy"). A year of at most two digits is placed by the user's two-digit-year century window.
// Time formats: the letters H, M, S and Z (hours, minutes, seconds, milliseconds), at most four fields; "AM" or
// "PM" (either case) selects the 12-hour form and are no fields; the first other character that is not a blank is
// the separator ("hh:mm:ss.zzz", "hh:mm AM/PM"). A part of the text without the separator but with a "." is cut at
// the ".". Milliseconds are read as a count ("5" is 5 ms).
// Texts are written with the runtime's date-time formatting letters (format_datetime.h) and the process-wide
// format settings, except that a format's "/" and ":" are written as they stand (not as the user's date and time
// separators): one rule on both sides, so a file written with a format reads back with it. Numbers are written
// with the chosen decimal separator, whatever the user's one is.
//
// The text parsers raise rtl::EConvertError: "'<text>' is not a valid date" ("time", "date and time").
// The field-buffer routines never raise: they report false and leave the documented default value or an empty
// text. They read a text up to its terminator within `size` bytes, and write a text only when it fits with its
// terminator into `size` bytes (else an empty text and false). Types other than those named are left alone (true).
// Thread safety: pure functions; they read the process-wide format settings and the clock (CurrentYear).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace orvelle::db {

rtl::TDateTime TextToDateWithFormat(std::string_view text, std::string_view date_format);
rtl::TDateTime TextToTimeWithFormat(std::string_view text, std::string_view time_format);
// The date part before the first blank and the time part after it. An empty part or format raises
// "'<text>' is not a valid date and time"; the parts raise their own messages.
rtl::TDateTime TextToDateTimeWithFormats(std::string_view text, std::string_view date_format,
                                         std::string_view time_format);

// Numbers with `decimal_separator` in place of the user's decimal separator; raise the runtime's conversion error.
double TextToFloatWithSeparator(std::string_view text, char decimal_separator);
rtl::Currency TextToCurrencyWithSeparator(std::string_view text, char decimal_separator);
// The general float text and the currency text (format_float.h, currency.h) with `decimal_separator`.
std::string FloatToTextWithSeparator(char decimal_separator, double value);
std::string CurrencyToTextWithSeparator(char decimal_separator, rtl::Currency value);

// Date (2), time (10) and timestamp (11) fields. On a text that does not convert: false, and the value of the
// zero date-time (day 693,594; 0 ms; 59,926,521,600,000 ms). A buffer too small for the value: false, unchanged.
bool TextToDateTimeField(uint8_t* buffer, std::size_t size, uint8_t data_type, std::string_view date_format,
                         std::string_view time_format);
// The same with the neutral texts (neutral_text.h).
bool AnsiTextToDateTimeField(uint8_t* buffer, std::size_t size, uint8_t data_type);
// A date with `date_format`, a time with `time_format`, a timestamp with both joined by a blank.
bool DateTimeFieldToText(uint8_t* buffer, std::size_t size, uint8_t data_type, std::string_view date_format,
                         std::string_view time_format);

// Float (7) and BCD (8, written with `decimals` places) fields. On a text that does not convert: false and 0 (a
// BCD 0 with `decimals` places).
bool TextToNumericField(uint8_t* buffer, std::size_t size, uint8_t data_type, uint8_t decimals,
                        char decimal_separator);
bool NumericFieldToText(uint8_t* buffer, std::size_t size, uint8_t data_type, char decimal_separator);

}  // namespace orvelle::db
