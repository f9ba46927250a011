// The minimum, maximum and default texts of old field definitions in today's neutral form, parsed with the
// settings passed (a German and an English locale), never with the process-wide ones.
#include "db/engine/cursor/old_value_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::db {
namespace {

// Runs a list of texts through ConvertOldValueText, each with its own locale settings and data
// type, and compares the outcome with the expected text or exception. The two settings builders
// feed the cases, and one loop picks the kind of check. The cases pin down two answers to text
// that does not parse: dates, times and timestamps come back unchanged, while floats and BCD
// values raise rtl::EConvertError.
rtl::FormatSettings German() {
  rtl::FormatSettings settings;
  settings.DecimalSeparator = ",";
  // The point groups thousands here and also separates date parts, so "24.12.2023" converts as a
  // date while "1.5" as a float must raise.
  settings.ThousandSeparator = ".";
  settings.DateSeparator = ".";
  settings.ShortDateFormat = "dd.MM.yyyy";
  settings.TimeSeparator = ":";
  return settings;
}

// The English cases rest on the constructor's defaults: changing those would shift results such as
// "12/24/2023" becoming "2023-12-24".
rtl::FormatSettings English() { return rtl::FormatSettings(); }  // "M/d/yyyy", "." as decimal separator.

struct TextCase {
  const char* name;
  rtl::FormatSettings settings;
  uint8_t data_type;
  std::string text;
  // An empty string is a real result, as in the first case, so a raised error needs the separate
  // std::nullopt.
  std::optional<std::string> result;  // Empty: rtl::EConvertError.
};

TEST(OldValueTextTest, ConvertsTextsOfTheTableLocale) {
  const std::vector<TextCase> cases = {
      {"empty text stays empty", German(), kDataTypeFloat, "", ""},
      {"string unchanged", German(), kDataTypeString, "1,5", "1,5"},
      {"integer unchanged", German(), kDataTypeInteger, "abc", "abc"},
      {"date keyword in lower case", German(), kDataTypeDate, "date", "CURRENT_DATE"},
      {"German date", German(), kDataTypeDate, "24.12.2023", "2023-12-24"},
      {"English date", English(), kDataTypeDate, "12/24/2023", "2023-12-24"},
      {"German date read in English order is none and stays", English(), kDataTypeDate, "24.12.2023", "24.12.2023"},
      {"no date stays", German(), kDataTypeDate, "morgen", "morgen"},
      {"float with the German decimal comma", German(), kDataTypeFloat, "1,5", "1.5"},
      {"negative float", German(), kDataTypeFloat, "-1234,25", "-1234.25"},
      {"English float", English(), kDataTypeFloat, "2.75", "2.75"},
      {"float with a point in the German locale", German(), kDataTypeFloat, "1.5", std::nullopt},
      {"float that is no number", German(), kDataTypeFloat, "viel", std::nullopt},
      {"BCD with the German decimal comma", German(), kDataTypeBcd, "12,3456", "12.3456"},
      {"BCD that is no number", English(), kDataTypeBcd, "12,5", std::nullopt},
      {"time keyword", German(), kDataTypeTime, "Time", "CURRENT_TIME"},
      {"time in 24 hours", German(), kDataTypeTime, "14:05:07", "14:05:07"},
      {"time in 12 hours", English(), kDataTypeTime, "2:05 PM", "14:05"},
      {"no time stays", German(), kDataTypeTime, "mittags", "mittags"},
      {"timestamp Now", German(), kDataTypeTimeStamp, "Now", "CURRENT_TIMESTAMP"},
      {"timestamp DATE", German(), kDataTypeTimeStamp, "DATE", "CURRENT_DATE"},
      {"timestamp time", German(), kDataTypeTimeStamp, "time", "CURRENT_TIME"},
      {"timestamp of a date and a time", German(), kDataTypeTimeStamp, "24.12.2023 14:05", "2023-12-24 14:05"},
      {"timestamp of a date alone", German(), kDataTypeTimeStamp, "24.12.2023", "2023-12-24"},
      {"timestamp of a time alone", German(), kDataTypeTimeStamp, "14:05:30", "14:05:30"},
      {"timestamp that is none stays", German(), kDataTypeTimeStamp, "gestern", "gestern"},
  };
  for (const TextCase& c : cases) {
    // All cases share the same two assertions, so a failure can be told apart only by this name.
    SCOPED_TRACE(c.name);
    if (c.result.has_value()) {
      // An exception escaping here ends the whole test and leaves the later cases unrun, whereas a
      // mere mismatch lets the loop go on.
      EXPECT_EQ(ConvertOldValueText(c.text, c.data_type, c.settings), *c.result);
    } else {
      EXPECT_THROW(ConvertOldValueText(c.text, c.data_type, c.settings), rtl::EConvertError);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
