/*
 * Converts field contents between text and date, time, timestamp, float and BCD values, mostly in
 * place in one field buffer. A date or time format is first reduced to a sequence of field letters
 * and one separator, and the text is then cut into parts in that order. The plain text readers
 * raise an error on bad input. The buffer functions catch runtime exceptions instead, leave a zero
 * value or an empty text behind and return false. They leave other data types untouched and return
 * true. Since input and output share the buffer, the old content is read out before anything is
 * written.
 */
#include "db/lib/text/import_texts.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/text/neutral_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// toupper is defined only for EOF and values that fit an unsigned char, hence the cast before the
// call.
char UpperAscii(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The fields and the separator a format text describes.
template <std::size_t kMaxFields>
struct FormatLayout {
  std::array<char, kMaxFields> fields{};  // Upper-case field letters; 0 for a field the format does not name.
  std::size_t field_count = 0;            // Fields opened so far.
  std::optional<char> separator;          // The first character that is no field letter and no blank.
  bool twelve_hour = false;               // An AM or PM was found (time formats only).

  // A field letter: continues the current field or opens the next one (later different letters are ignored).
  void AddLetter(char letter) {
    // A run of one letter is one field, so "dd/mm/yyyy" gives D, M, Y. Only the latest field is
    // compared.
    if (field_count > 0 && fields[field_count - 1] == letter) return;
    if (field_count < kMaxFields) fields[field_count++] = letter;
  }
  void AddOther(char c) {
    // Later separators are dropped: "hh:mm:ss.zzz" keeps ':' and the point is left to CutPart.
    if (!separator) separator = c;
  }
};

FormatLayout<3> ScanDateFormat(std::string_view format) {
  FormatLayout<3> layout;
  for (char c : format) {
    const char up = UpperAscii(c);
    if (c == ' ') continue;
    if (up == 'D' || up == 'M' || up == 'Y') {
      layout.AddLetter(up);
    } else {
      layout.AddOther(c);
    }
  }
  return layout;
}

FormatLayout<4> ScanTimeFormat(std::string_view format) {
  FormatLayout<4> layout;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char up = UpperAscii(c);
    if (up == 'A' || up == 'P') {
      // "AM" / "PM": the 12-hour form; neither letter is a field or the separator.
      if (i + 1 < format.size() && UpperAscii(format[i + 1]) == 'M') {
        layout.twelve_hour = true;
        // Steps over the M of the marker. Otherwise "hh:mm:ss AM" would open a fourth field, a
        // second M for minutes.
        ++i;
      }
      continue;
    }
    if (c == ' ') continue;
    if (up == 'H' || up == 'M' || up == 'S' || up == 'Z') {
      layout.AddLetter(up);
    } else {
      layout.AddOther(c);
    }
  }
  return layout;
}

// Cuts the next part off `rest` at the first `separator` (the whole rest when there is none or no separator).
std::string_view CutPart(std::string_view& rest, std::optional<char> separator, bool or_at_point = false) {
  std::size_t at = separator ? rest.find(*separator) : std::string_view::npos;
  // The point counts only once the separator no longer occurs: "10:20:30.5" is cut into "10",
  // "20", "30" and "5".
  if (at == std::string_view::npos && or_at_point) at = rest.find('.');
  if (at == std::string_view::npos) {
    const std::string_view part = rest;
    // With the rest emptied, further cuts give empty parts, so a text with too few parts hands an
    // empty part to the fields left over.
    rest = {};
    return part;
  }
  const std::string_view part = rest.substr(0, at);
  // The extra byte is the separator, which belongs to neither part.
  rest.remove_prefix(at + 1);
  return part;
}

// Removes the first occurrence of `marker` (compared without ASCII case) from `part`.
std::string RemoveFirstWithoutCase(std::string_view part, std::string_view marker) {
  // The marker must be given in upper case. The offset found in the upper-cased copy is used on
  // the original text, so both must have the same length.
  const std::string upper = rtl::UpperCaseAscii(part);
  const std::size_t at = upper.find(marker);
  std::string result(part);
  if (at != std::string::npos) result.erase(at, marker.size());
  return result;
}

[[noreturn]] void RaiseInvalid(std::string_view what, std::string_view text) {
  RaiseConversionError("'%s' is not a valid " + std::string(what), std::string(text));
}

// A date from its day, month and year parts. Raises any runtime error on a part that does not read.
rtl::TDateTime ReadDate(std::string_view text, const FormatLayout<3>& layout) {
  int day = 0;
  int month = 0;
  int year = 0;
  // Starts at 4 so that a format without a year field skips the century step below.
  std::size_t year_length = 4;
  std::string_view rest = text;
  for (char field : layout.fields) {
    const std::string_view part = CutPart(rest, layout.separator);
    if (field == 'D') day = rtl::StrToInt(part);
    if (field == 'M') month = rtl::StrToInt(part);
    if (field == 'Y') {
      year = rtl::StrToInt(part);
      // The length as written decides, not the value: "99" gets a century, while "0099" stays year
      // 99.
      year_length = part.size();
    }
  }
  if (year_length <= 2) {
    const int window = rtl::DefaultFormatSettings().TwoDigitYearCenturyWindow;
    // A two-digit year is placed in the hundred years starting here. If the current year were 2024
    // and the window 50, the start would be 1974 and the base 1900: "99" becomes 1999, while "30"
    // becomes 1930, lies before the start and moves to 2030. With a window of 0 the current
    // century is used as it is.
    const int century_start = rtl::CurrentYear() - window;
    year += century_start / 100 * 100;
    if (window != 0 && year < century_start) year += 100;
  }
  return rtl::EncodeDate(year, month, day);
}

rtl::TDateTime ReadTime(std::string_view text, const FormatLayout<4>& layout) {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  // Kept across the parts, because the marker usually comes after the hour has been read: in
  // "02:30 PM" the hour is 2, and "30 PM" then sets 12, which gives 14:30.
  int addition = 0;
  std::string_view rest = text;
  for (char field : layout.fields) {
    std::string part(CutPart(rest, layout.separator, /*or_at_point=*/true));
    if (layout.twelve_hour) {
      const std::string upper = rtl::UpperCaseAscii(part);
      if (upper.find("AM") != std::string::npos) {
        part = RemoveFirstWithoutCase(part, "AM");
        addition = 0;
      } else if (upper.find("PM") != std::string::npos) {
        part = RemoveFirstWithoutCase(part, "PM");
        addition = 12;
      }
      // Taking the marker out leaves its blank behind, as in "30 ", which is removed before the
      // number is read.
      part = rtl::Trim(part);
    }
    if (field == 'H') hour = rtl::StrToInt(part);
    if (field == 'M') minute = rtl::StrToInt(part);
    if (field == 'S') second = rtl::StrToInt(part);
    if (field == 'Z') millisecond = rtl::StrToInt(part);
  }
  if (layout.twelve_hour) {
    // Twelve is the exception on the 12-hour clock: 12 AM is hour 0 and 12 PM stays 12. Adding 12
    // there would give 24.
    if (hour == 12) {
      if (addition == 0) hour = 0;
    } else {
      hour += addition;
    }
  }
  return rtl::EncodeTime(hour, minute, second, millisecond);
}

// The process-wide settings with `decimal_separator` as the decimal separator.
rtl::FormatSettings WithDecimalSeparator(char decimal_separator) {
  // Changes a local copy, so the process-wide settings keep their own separator.
  rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  settings.DecimalSeparator = std::string(1, decimal_separator);
  return settings;
}

// A date and a time of day as one value; before 1899-12-30 the time counts away from the date, as the runtime
// encodes such values.
rtl::TDateTime CombineDateAndTime(rtl::TDateTime date, rtl::TDateTime time) {
  // Date -1 with a time of 0.25 gives -1.25, not -0.75, which would fall on another day.
  return date < 0 ? date - time : date + time;
}

// Writes `text` and its terminator when they fit; else an empty text and false.
bool StoreFieldText(uint8_t* buffer, std::size_t size, std::string_view text) {
  // The terminator needs a byte too: "12/05/1999" has 10 characters and fits from a size of 11.
  if (text.size() + 1 > size) {
    if (size > 0) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

// Returns false even though storing the empty text succeeds, so callers can return it directly.
bool FailWithEmptyText(uint8_t* buffer, std::size_t size) {
  StoreFieldText(buffer, size, "");
  return false;
}


// Reads a date-time text by `parse` into a date, time or timestamp field.
template <typename Parse>
bool DateTimeTextToField(uint8_t* buffer, std::size_t size, uint8_t data_type, Parse parse) {
  if (data_type != kDataTypeDate && data_type != kDataTypeTime && data_type != kDataTypeTimeStamp) return true;
  // Checked before any store, because the failure path also writes a value of the full fixed size.
  if (size < static_cast<std::size_t>(FixedDataTypeSize(data_type))) return false;
  // Takes its own copy of the text, since the value is stored over the same bytes.
  const std::string text(FieldBufferText(buffer, size));
  try {
    const rtl::TDateTime value = parse(text);
    if (data_type == kDataTypeDate) StoreFieldValue(buffer, rtl::DateToDayNumber(value));
    if (data_type == kDataTypeTime) StoreFieldValue(buffer, rtl::TimeToMilliseconds(value));
    if (data_type == kDataTypeTimeStamp) StoreFieldValue(buffer, rtl::DateTimeToTimeStamp(value));
    return true;
  } catch (const rtl::Exception&) {
    // The text must not stay behind to be read as a binary value, so the type's zero value
    // replaces it. Exceptions of other types pass through, with the buffer not yet written.
    if (data_type == kDataTypeDate) StoreFieldValue(buffer, kZeroDateDayNumber);
    if (data_type == kDataTypeTime) StoreFieldValue(buffer, int32_t{0});
    if (data_type == kDataTypeTimeStamp) StoreFieldValue(buffer, kZeroDateTimeStamp);
    return false;
  }
}

// The process-wide settings with "/" and ":" as the date and time separators, so that a format's separators are
// written as they stand: the file then reads back with the same format, whose parser takes them literally.
rtl::FormatSettings LiteralSeparatorSettings() {
  rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  settings.DateSeparator = "/";
  settings.TimeSeparator = ":";
  return settings;
}

}  // namespace

rtl::TDateTime TextToDateWithFormat(std::string_view text, std::string_view date_format) {
  try {
    return ReadDate(text, ScanDateFormat(date_format));
  } catch (const rtl::Exception&) {
    // Replaces whatever the number or date routine reported with one message that quotes the whole
    // text.
    RaiseInvalid("date", text);
  }
}

rtl::TDateTime TextToTimeWithFormat(std::string_view text, std::string_view time_format) {
  try {
    return ReadTime(text, ScanTimeFormat(time_format));
  } catch (const rtl::Exception&) {
    RaiseInvalid("time", text);
  }
}

rtl::TDateTime TextToDateTimeWithFormats(std::string_view text, std::string_view date_format,
                                         std::string_view time_format) {
  // The first blank divides the text, so the date part cannot contain one, while the time part
  // may: "12/05/1999 02:30 PM" leaves "02:30 PM" for the time.
  const std::size_t blank = text.find(' ');
  const std::string_view date_part = text.substr(0, blank);
  // Without this test npos + 1 would wrap to 0 and the whole text would be taken as the time.
  const std::string_view time_part = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
  if (date_part.empty() || time_part.empty() || date_format.empty() || time_format.empty()) {
    RaiseInvalid("date and time", text);
  }
  // An error in one part is raised by its own reader and quotes that part alone, not the full
  // text.
  return CombineDateAndTime(TextToDateWithFormat(date_part, date_format),
                            TextToTimeWithFormat(time_part, time_format));
}

double TextToFloatWithSeparator(std::string_view text, char decimal_separator) {
  return rtl::StrToFloat(text, WithDecimalSeparator(decimal_separator));
}

rtl::Currency TextToCurrencyWithSeparator(std::string_view text, char decimal_separator) {
  return rtl::StrToCurr(text, WithDecimalSeparator(decimal_separator));
}

std::string FloatToTextWithSeparator(char decimal_separator, double value) {
  return rtl::FloatToStr(value, WithDecimalSeparator(decimal_separator));
}

std::string CurrencyToTextWithSeparator(char decimal_separator, rtl::Currency value) {
  return rtl::CurrToStr(value, WithDecimalSeparator(decimal_separator));
}

bool TextToDateTimeField(uint8_t* buffer, std::size_t size, uint8_t data_type, std::string_view date_format,
                         std::string_view time_format) {
  // The helper calls this only for the three date and time types, so the last return serves
  // timestamps.
  return DateTimeTextToField(buffer, size, data_type, [&](const std::string& text) {
    if (data_type == kDataTypeDate) return TextToDateWithFormat(text, date_format);
    if (data_type == kDataTypeTime) return TextToTimeWithFormat(text, time_format);
    return TextToDateTimeWithFormats(text, date_format, time_format);
  });
}

// Works like TextToDateTimeField, including the zero value on failure, but takes no formats from
// the caller.
bool AnsiTextToDateTimeField(uint8_t* buffer, std::size_t size, uint8_t data_type) {
  return DateTimeTextToField(buffer, size, data_type, [&](const std::string& text) {
    if (data_type == kDataTypeDate) return AnsiStringToDate(text);
    if (data_type == kDataTypeTime) return AnsiStringToTime(text);
    return AnsiStringToDateTime(text);
  });
}

bool DateTimeFieldToText(uint8_t* buffer, std::size_t size, uint8_t data_type, std::string_view date_format,
                         std::string_view time_format) {
  if (data_type != kDataTypeDate && data_type != kDataTypeTime && data_type != kDataTypeTimeStamp) return true;
  // The binary value is read at its full fixed size, so a smaller buffer is refused before the
  // read and left as it is.
  if (size < static_cast<std::size_t>(FixedDataTypeSize(data_type))) return false;
  std::string text;
  const rtl::FormatSettings settings = LiteralSeparatorSettings();
  try {
    if (data_type == kDataTypeDate) {
      const int32_t day = LoadFieldValue<int32_t>(buffer);
      // Day numbers count from 1, so 0 or a negative number has no date to show and leaves an
      // empty text.
      if (day < 1) return FailWithEmptyText(buffer, size);
      text = rtl::FormatDateTime(date_format, rtl::DayNumberToDate(day), settings);
    } else if (data_type == kDataTypeTime) {
      // Placed on day 1 (0001-01-01).
      const int32_t msecs = LoadFieldValue<int32_t>(buffer);
      // Only the milliseconds of one day are accepted, from 0 to kMSecsPerDay - 1. A larger value
      // would run into the next day and show a wrong time.
      if (msecs < 0 || msecs >= rtl::kMSecsPerDay) return FailWithEmptyText(buffer, size);
      // A full day is added before the conversion: 01:00, stored as 3600000, is passed on as
      // 90000000.
      text = rtl::FormatDateTime(
          time_format, rtl::CheckedTimeStampToDateTime(static_cast<double>(rtl::kMSecsPerDay + msecs)), settings);
    } else {
      // The single blank is where TextToDateTimeWithFormats divides the text when it is read back,
      // so a date format with a blank of its own would move that point.
      const std::string format = std::string(date_format) + " " + std::string(time_format);
      text = rtl::FormatDateTime(format, rtl::CheckedTimeStampToDateTime(LoadFieldValue<double>(buffer)), settings);
    }
  } catch (const rtl::Exception&) {
    return FailWithEmptyText(buffer, size);
  }
  // The text is often longer than the binary value it replaces, so the buffer must have room for
  // it; otherwise the field ends up empty and the result is false.
  return StoreFieldText(buffer, size, text);
}

bool TextToNumericField(uint8_t* buffer, std::size_t size, uint8_t data_type, uint8_t decimals,
                        char decimal_separator) {
  if (data_type != kDataTypeFloat && data_type != kDataTypeBcd) return true;
  if (size < static_cast<std::size_t>(FixedDataTypeSize(data_type))) return false;
  const std::string text(FieldBufferText(buffer, size));
  try {
    if (data_type == kDataTypeFloat) {
      StoreFieldValue(buffer, TextToFloatWithSeparator(text, decimal_separator));
    } else {
      // BCD values go through Currency rather than double, and the field's decimals are applied
      // when the bytes are written.
      CurrencyToBcdBytes(TextToCurrencyWithSeparator(text, decimal_separator), buffer, decimals);
    }
    return true;
  } catch (const rtl::Exception&) {
    if (data_type == kDataTypeFloat) {
      StoreFieldValue(buffer, 0.0);
    } else {
      // The zero is written with the same decimals as a real value, so the field stays a BCD value
      // of its own scale.
      CurrencyToBcdBytes(rtl::Currency{}, buffer, decimals);
    }
    return false;
  }
}

bool NumericFieldToText(uint8_t* buffer, std::size_t size, uint8_t data_type, char decimal_separator) {
  if (data_type != kDataTypeFloat && data_type != kDataTypeBcd) return true;
  if (size < static_cast<std::size_t>(FixedDataTypeSize(data_type))) return false;
  std::string text;
  try {
    // The number is read completely before StoreFieldText writes over the same bytes.
    text = data_type == kDataTypeFloat ? FloatToTextWithSeparator(decimal_separator, LoadFieldValue<double>(buffer))
                                   : CurrencyToTextWithSeparator(decimal_separator, BcdBytesToCurrency(buffer));
  } catch (const rtl::Exception&) {
    return FailWithEmptyText(buffer, size);
  }
  return StoreFieldText(buffer, size, text);
}

}  // namespace orvelle::db
