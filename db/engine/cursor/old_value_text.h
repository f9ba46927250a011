// The minimum, maximum and default texts of an old table's field definitions, which the old formats stored in the
// table locale's own formats, in today's neutral form (db/lib/text/neutral_text.h):
//
//   data type      result
//   2 date         "DATE" (any case) gives "CURRENT_DATE"; a date in the locale's format gives yyyy-mm-dd
//   7 float        the number in neutral form ("." as decimal separator)
//   8 BCD          the currency value in neutral form
//   10 time        "TIME" gives "CURRENT_TIME"; a time gives its 24-hour neutral form
//   11 timestamp   "NOW" gives "CURRENT_TIMESTAMP", "DATE" "CURRENT_DATE", "TIME" "CURRENT_TIME"; a date gives the
//                  neutral date, a time the neutral 24-hour time, a date with a time the neutral date and time
//   other types    unchanged
// The empty text stays empty, and so does a date or time text that is none in the locale's format.
//
// The texts are parsed with `settings` passed explicitly (never the process-wide settings or the process locale).
// Raises rtl::EConvertError for a float or BCD text that is not a number in those settings.
// Thread safety: pure function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace orvelle::db {

std::string ConvertOldValueText(std::string_view text, uint8_t data_type, const rtl::FormatSettings& settings);

}  // namespace orvelle::db
