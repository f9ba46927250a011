/*
 * Matches keywords first, then parses the text with the caller's settings and writes it back in
 * neutral form. The result starts as a copy of the input, and the three helpers overwrite it only
 * after a successful parse, so a failed attempt leaves the original text for the next parser or
 * for the return.
 */
#include "db/engine/cursor/old_value_text.h"

#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/neutral_text.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr bool kMilitaryTime = true;

// The neutral date of a date text, or nothing.
bool ConvertDate(std::string_view text, const rtl::FormatSettings& settings, std::string& result) {
  rtl::TDateTime value = 0;
  if (!rtl::TryStrToDate(text, value, settings)) return false;
  result = DateToAnsiString(value);
  return true;
}

bool ConvertTime(std::string_view text, const rtl::FormatSettings& settings, std::string& result) {
  rtl::TDateTime value = 0;
  if (!rtl::TryStrToTime(text, value, settings)) return false;
  result = TimeToAnsiString(kMilitaryTime, value);
  return true;
}

bool ConvertDateTime(std::string_view text, const rtl::FormatSettings& settings, std::string& result) {
  rtl::TDateTime value = 0;
  if (!rtl::TryStrToDateTime(text, value, settings)) return false;
  result = DateTimeToAnsiString(kMilitaryTime, value);
  return true;
}

}  // namespace

std::string ConvertOldValueText(std::string_view text, uint8_t data_type, const rtl::FormatSettings& settings) {
  std::string result(text);
  // Leaves before the switch, so an empty float or BCD text never reaches the number parsers,
  // which raise for text that is not a number.
  if (text.empty()) return result;
  switch (data_type) {
    case kDataTypeDate:
      if (rtl::SameText(text, "DATE")) return "CURRENT_DATE";
      // The returned bool can be ignored because a refused text is still in result. With day-first
      // settings and "/" as separator, "31/12/1999" gives "1999-12-31".
      ConvertDate(text, settings, result);
      return result;
    case kDataTypeFloat:
      return FloatToAnsiString(rtl::StrToFloat(text, settings));
    case kDataTypeBcd:
      return CurrencyToAnsiString(rtl::StrToCurr(text, settings));
    case kDataTypeTime:
      if (rtl::SameText(text, "TIME")) return "CURRENT_TIME";
      ConvertTime(text, settings, result);
      return result;
    case kDataTypeTimeStamp:
      if (rtl::SameText(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (rtl::SameText(text, "DATE")) return "CURRENT_DATE";
      if (rtl::SameText(text, "TIME")) return "CURRENT_TIME";
      // A date alone or a time alone keeps its own neutral form; only a date with a time becomes a date and time.
      if (!ConvertDate(text, settings, result) && !ConvertTime(text, settings, result)) {
        // Reached only after both single parsers refused the text; if this one fails too, the
        // input is returned unchanged.
        ConvertDateTime(text, settings, result);
      }
      return result;
    default:
      return result;
  }
}

}  // namespace orvelle::db
