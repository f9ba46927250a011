/*
 * Turns texts into integers, floats, dates, times and Booleans, all but the integers by the rules
 * of a FormatSettings. Each kind rests on a Try function that reports failure by returning false;
 * the raising forms throw EConvertError on it, and the Def forms return the caller's value
 * instead. Integers go through ParseInteger and floats through ParseNumberText and from_chars,
 * while dates and times share a Scanner whose position passes from ScanDate on to ScanTime.
 * Overloads without settings take a snapshot of the defaults, which has to stay alive until the
 * parse is over.
 */
#include "platform/rtl/parse.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

// Quotes the text unchanged, blanks included, so that the message shows just what was passed in.
[[noreturn]] void RaiseConvert(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' " + std::string(what));
}

constexpr std::string_view kInvalidInteger = "ist kein gültiger Integerwert";
constexpr std::string_view kInvalidFloat = "ist kein gültiger Gleitkommawert";
constexpr std::string_view kInvalidDate = "ist kein gültiges Datum";
constexpr std::string_view kInvalidTime = "ist keine gültige Zeit";
constexpr std::string_view kInvalidDateTime = "ist kein gültiges Datum und Zeit";
constexpr std::string_view kInvalidBoolean = "ist kein gültiger Boolescher Wert";

// Reads an integer of at most `bits` bits (32 or 64) by the platform's rules; see parse.h.
bool ParseInteger(std::string_view text, int bits, std::int64_t& value) {
  // Blanks are skipped in front only; one at the end makes the text fail at the end check below.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // The sign comes before the base prefix: "-$10" is -16, while "$-10" fails, because from_chars
  // takes no minus for an unsigned type.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing is left for an empty text, a lone sign or a lone prefix such as "$" or "0x".
  if (i >= text.size()) return false;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
  // Refuses a magnitude beyond 64 bits and any text after the digits; from_chars alone would stop
  // at the "x" of "12x" and report success.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (base == 16) {
    // A bit pattern of the type's width.
    if (bits == 32) {
      if (magnitude > 0xFFFFFFFFull) return false;
      // "$FFFFFFFF" becomes -1 and "-$FFFFFFFF" becomes 1: the negation wraps within 32 unsigned
      // bits before the pattern is taken as signed.
      auto pattern = static_cast<std::uint32_t>(magnitude);
      if (negative) pattern = 0u - pattern;
      value = static_cast<std::int32_t>(pattern);
    } else {
      auto pattern = static_cast<std::int64_t>(magnitude);
      // Negated as unsigned, since negating the signed value would overflow for the pattern
      // $8000000000000000.
      value = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(pattern)) : pattern;
    }
    return true;
  }
  const std::uint64_t max_positive =
      bits == 32 ? static_cast<std::uint64_t>(INT32_MAX) : static_cast<std::uint64_t>(INT64_MAX);
  // The negative range reaches one further: for 32 bits "-2147483648" passes and "2147483648"
  // fails.
  const std::uint64_t limit = max_positive + (negative ? 1 : 0);
  if (magnitude > limit) return false;
  // The subtraction wraps in unsigned arithmetic, so that a magnitude of 2^63 gives INT64_MIN
  // without a signed overflow.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// --- Date and time scanning -------------------------------------------------------------------------------------

enum class DateOrder { kMDY, kDMY, kYMD };

// The first d, m or y in the format decides, in either case: "dd.mm.yyyy" gives kDMY. A format
// with none of them counts as kMDY.
DateOrder DateOrderOf(std::string_view short_date_format) {
  for (char c : short_date_format) {
    switch (c) {
      case 'd':
      case 'D':
        return DateOrder::kDMY;
      case 'm':
      case 'M':
        return DateOrder::kMDY;
      case 'y':
      case 'Y':
        return DateOrder::kYMD;
      default:
        break;
    }
  }
  return DateOrder::kMDY;
}

// A cursor over a text it does not own, so the text must outlive it. Char and Word that do not
// match move past blanks only, which lets a caller try one alternative after another; a failed
// Number may have consumed digits, so its callers give up. The position never exceeds the text's
// size, which the substr calls and the subtraction in Word rely on.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  // One to four decimal digits after blanks; `length` receives the digit count. A run of more digits is no number
  // (it is never split: "20231" is not the year 2023 and a 1).
  bool Number(int& value, int& length) {
    SkipBlanks();
    std::size_t start = pos_;
    int v = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Stopping at the fifth digit also keeps the value at 9999 or less, so that it cannot
      // overflow.
      if (pos_ - start == 4) return false;
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    // The count includes leading zeros, by which ScanDate tells the year "0023" from the short
    // form "23".
    length = static_cast<int>(pos_ - start);
    if (length == 0) return false;
    value = v;
    return true;
  }
  // The separator after blanks; an empty separator never matches.
  bool Char(std::string_view separator) {
    SkipBlanks();
    if (separator.empty() || text_.substr(pos_, separator.size()) != separator) return false;
    pos_ += separator.size();
    return true;
  }
  // A word after blanks, without regard to case; an empty word never matches.
  bool Word(std::string_view word) {
    SkipBlanks();
    if (word.empty() || text_.size() - pos_ < word.size()) return false;
    if (!AnsiSameText(text_.substr(pos_, word.size()), word)) return false;
    pos_ += word.size();
    return true;
  }
  // Blanks are not skipped here, so ScanDate and ScanTime consume those at their end before they
  // return.
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The text read so far ends in a blank or in `separator`.
  bool AfterBlankOr(std::string_view separator) const {
    // Looks back at what was consumed, because the blanks after a date are already skipped when
    // this is asked.
    const std::string_view read = text_.substr(0, pos_);
    return (!read.empty() && read.back() == ' ') || (!separator.empty() && read.ends_with(separator));
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads two or three numbers with the date separator between them, and gives them their meaning by
// the order of ShortDateFormat. On failure the scanner may stand anywhere in the text, so another
// attempt needs a new one.
bool ScanDate(Scanner& s, const FormatSettings& fs, TDateTime& date) {
  int n1 = 0, n2 = 0, n3 = 0;
  int l1 = 0, l2 = 0, l3 = 0;
  if (!(s.Number(n1, l1) && s.Char(fs.DateSeparator) && s.Number(n2, l2))) return false;
  const DateOrder order = DateOrderOf(fs.ShortDateFormat);
  int year = 0, month = 0, day = 0;
  if (s.Char(fs.DateSeparator)) {
    if (!s.Number(n3, l3)) return false;
    int year_length = 0;
    switch (order) {
      case DateOrder::kMDY:
        year = n3, year_length = l3, month = n1, day = n2;
        break;
      case DateOrder::kDMY:
        year = n3, year_length = l3, month = n2, day = n1;
        break;
      case DateOrder::kYMD:
        year = n1, year_length = l1, month = n2, day = n3;
        break;
    }
    if (year_length <= 2) {
      // Puts a short year into the 100 years from century_base on. With 2025 as current year and a
      // window of 50 the base is 1975: "80" becomes 1980, and "23" first 1923, then 2023. With a
      // window of 0 the year stays in the current century.
      const int century_base = CurrentYear() - fs.TwoDigitYearCenturyWindow;
      year += century_base / 100 * 100;
      if (fs.TwoDigitYearCenturyWindow > 0 && year < century_base) year += 100;
    }
    s.Char(fs.DateSeparator);  // "03.12.2023." is accepted as the platform does.
  } else {
    year = CurrentYear();
    // Without a year, kMDY and kYMD both have the month first: "12/3" is the 3rd of December in
    // either.
    if (order == DateOrder::kDMY) {
      day = n1;
      month = n2;
    } else {
      month = n1;
      day = n2;
    }
  }
  s.SkipBlanks();
  return TryEncodeDate(year, month, day, date);
}

// Only the hour is required, so "10" reads as 10:00. The AM or PM marker may stand before or after
// the numbers; the settings' own words are tried first, then the English ones.
bool ScanTime(Scanner& s, const FormatSettings& fs, TDateTime& time) {
  int base_hour = -1;
  if (s.Word(fs.TimeAMString) || s.Word("AM")) {
    base_hour = 0;
  } else if (s.Word(fs.TimePMString) || s.Word("PM")) {
    base_hour = 12;
  }
  int hour = 0, min = 0, sec = 0, msec = 0;
  int length = 0;
  if (!s.Number(hour, length)) return false;
  if (s.Char(fs.TimeSeparator)) {
    if (!s.Number(min, length)) return false;
    if (s.Char(fs.TimeSeparator)) {
      if (!s.Number(sec, length)) return false;
      if (s.Char(fs.DecimalSeparator)) {
        // The digits are taken as a plain count of milliseconds, not as a decimal fraction: "5"
        // after the separator means 5, not 500.
        if (!s.Number(msec, length)) return false;
      }
    }
  }
  // A marker is looked for here only when none came first; a second one stays unread and fails the
  // caller's AtEnd check.
  if (base_hour < 0) {
    if (s.Word(fs.TimeAMString) || s.Word("AM")) {
      base_hour = 0;
    } else if (s.Word(fs.TimePMString) || s.Word("PM")) {
      base_hour = 12;
    }
  }
  if (base_hour >= 0) {
    // With a marker the hour is on the 12-hour clock, from 1 to 12. Twelve counts as 0 before the
    // offset is added: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  s.SkipBlanks();
  return TryEncodeTime(hour, min, sec, msec, time);
}

// The returned reference points into the snapshot that `holder` owns, so the caller must keep
// `holder` until it has finished with the settings.
const FormatSettings& Defaults(std::shared_ptr<const FormatSettings>& holder) {
  holder = DefaultFormatSettingsSnapshot();
  return *holder;
}

// Reads the whole of `text` with `scan` (ScanDate or ScanTime); `value` is left alone when it fails.
bool ScanWhole(std::string_view text, const FormatSettings& settings,
               bool (*scan)(Scanner&, const FormatSettings&, TDateTime&), TDateTime& value) {
  Scanner s(text);
  TDateTime scanned = 0;
  // Both scans accept a valid beginning, so AtEnd is what refuses leftovers such as the "x" in
  // "10:15 x".
  if (!scan(s, settings, scanned) || !s.AtEnd()) return false;
  value = scanned;
  return true;
}

// The value `try_parse` reads from `text` with `settings`; raises EConvertError "'<text>' <what>" where it fails.
template <typename T>
T ParsedOrRaise(std::string_view text, const FormatSettings& settings,
                bool (*try_parse)(std::string_view, T&, const FormatSettings&), std::string_view what) {
  T value{};
  if (!try_parse(text, value, settings)) RaiseConvert(text, what);
  return value;
}

}  // namespace

// --- Integers ----------------------------------------------------------------------------------------------------

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  std::int64_t v = 0;
  if (!ParseInteger(text, 32, v)) return false;
  // Loses nothing: with 32 bits ParseInteger yields only values within the range of int32_t.
  value = static_cast<std::int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) { return ParseInteger(text, 64, value); }

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value)) RaiseConvert(text, kInvalidInteger);
  return value;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) RaiseConvert(text, kInvalidInteger);
  return value;
}

// A number out of range, such as "2147483648", gives the default just as a text that is no number
// does.
std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : default_value;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t default_value) {
  std::int64_t value = 0;
  return TryStrToInt64(text, value) ? value : default_value;
}

// --- Floats ------------------------------------------------------------------------------------------------------

bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings) {
  detail::DecimalNumber n;
  if (!detail::ParseNumberText(text, settings.DecimalSeparator, n)) return false;
  if (n.IsZero()) {
    // Keeps the sign of zero, as the branch for tiny values below does.
    value = n.negative ? -0.0 : 0.0;
    return true;
  }
  // Beyond any double: overflow fails, underflow is zero.
  if (n.exponent > 310) return false;
  // Such a value is below 1e-331, far under the smallest double (about 4.9e-324), so it is zero
  // whatever its digits are.
  if (n.exponent < -330) {
    value = n.negative ? -0.0 : 0.0;
    return true;
  }
  // Rebuild a C text "0.<digits>e<exponent>" and let from_chars round it once.
  std::string c_text = "0." + n.digits + "e" + std::to_string(n.exponent);
  // Digits "125" with exponent 2 make "0.125e2", which is 12.5. The text has no sign; it is
  // applied to the result at the end.
  double v = 0;
  auto [end, ec] = std::from_chars(c_text.data(), c_text.data() + c_text.size(), v);
  // from_chars reports too large and too small alike and leaves `v` unchanged; the sign of the
  // exponent tells which it was.
  if (ec == std::errc::result_out_of_range) {
    if (n.exponent > 0) return false;
    v = 0;
  } else if (ec != std::errc() || end != c_text.data() + c_text.size()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  value = n.negative ? -v : v;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) {
  // The temporary snapshot lives until the end of the full expression, and so through the whole
  // call.
  return TryStrToFloat(text, value, *DefaultFormatSettingsSnapshot());
}

double StrToFloat(std::string_view text, const FormatSettings& settings) {
  // Of the overloads only the one with settings fits the pointer parameter, which also fixes T as
  // double.
  return ParsedOrRaise(text, settings, TryStrToFloat, kInvalidFloat);
}

double StrToFloat(std::string_view text) { return StrToFloat(text, *DefaultFormatSettingsSnapshot()); }

double StrToFloatDef(std::string_view text, double default_value, const FormatSettings& settings) {
  double value = 0;
  return TryStrToFloat(text, value, settings) ? value : default_value;
}

double StrToFloatDef(std::string_view text, double default_value) {
  return StrToFloatDef(text, default_value, *DefaultFormatSettingsSnapshot());
}

// --- Dates and times ---------------------------------------------------------------------------------------------

bool TryStrToDate(std::string_view text, TDateTime& value, const FormatSettings& settings) {
  // Takes a date alone: a time after it is left unread and makes the text fail.
  return ScanWhole(text, settings, ScanDate, value);
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  std::shared_ptr<const FormatSettings> holder;
  return TryStrToDate(text, value, Defaults(holder));
}

TDateTime StrToDate(std::string_view text, const FormatSettings& settings) {
  return ParsedOrRaise(text, settings, TryStrToDate, kInvalidDate);
}

TDateTime StrToDate(std::string_view text) {
  std::shared_ptr<const FormatSettings> holder;
  return StrToDate(text, Defaults(holder));
}

bool TryStrToTime(std::string_view text, TDateTime& value, const FormatSettings& settings) {
  return ScanWhole(text, settings, ScanTime, value);
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  std::shared_ptr<const FormatSettings> holder;
  return TryStrToTime(text, value, Defaults(holder));
}

TDateTime StrToTime(std::string_view text, const FormatSettings& settings) {
  return ParsedOrRaise(text, settings, TryStrToTime, kInvalidTime);
}

TDateTime StrToTime(std::string_view text) {
  std::shared_ptr<const FormatSettings> holder;
  return StrToTime(text, Defaults(holder));
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings) {
  Scanner s(text);
  TDateTime date = 0;
  if (ScanDate(s, settings, date)) {
    TDateTime time = 0;
    // The time is apart from the date: after a blank or the date separator.
    if (s.AtEnd() ||
        (s.AfterBlankOr(settings.DateSeparator) && ScanTime(s, settings, time) && s.AtEnd())) {
      // For a date before day 0 the time is counted away from zero: day -1 at 06:00 is -1.25, not
      // -0.75.
      value = date >= 0 ? date + time : date - time;
      return true;
    }
  }
  // Starts over with a new scanner and reads the whole text as a time, as for "10:15" where ":" is
  // not the date separator. `value` is still untouched here.
  return TryStrToTime(text, value, settings);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  std::shared_ptr<const FormatSettings> holder;
  return TryStrToDateTime(text, value, Defaults(holder));
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings) {
  return ParsedOrRaise(text, settings, TryStrToDateTime, kInvalidDateTime);
}

TDateTime StrToDateTime(std::string_view text) {
  std::shared_ptr<const FormatSettings> holder;
  return StrToDateTime(text, Defaults(holder));
}

// --- Booleans ----------------------------------------------------------------------------------------------------

bool TryStrToBool(std::string_view text, bool& value, const FormatSettings& settings) {
  // Numbers come first: zero is false and any other value true, so the "-1" and "0" of BoolToStr
  // read back correctly.
  double number = 0;
  if (TryStrToFloat(text, number, settings)) {
    value = number != 0;
    return true;
  }
  // The number path skips blanks by itself; the words need them removed before the comparison.
  std::string trimmed = Trim(text);
  if (SameText(trimmed, "True")) {
    value = true;
    return true;
  }
  if (SameText(trimmed, "False")) {
    value = false;
    return true;
  }
  return false;
}

bool TryStrToBool(std::string_view text, bool& value) {
  return TryStrToBool(text, value, *DefaultFormatSettingsSnapshot());
}

bool StrToBool(std::string_view text, const FormatSettings& settings) {
  return ParsedOrRaise(text, settings, TryStrToBool, kInvalidBoolean);
}

bool StrToBool(std::string_view text) { return StrToBool(text, *DefaultFormatSettingsSnapshot()); }

bool StrToBoolDef(std::string_view text, bool default_value) {
  bool value = false;
  return TryStrToBool(text, value) ? value : default_value;
}

std::string BoolToStr(bool value, bool use_bool_strs) {
  if (use_bool_strs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

}  // namespace orvelle::rtl
