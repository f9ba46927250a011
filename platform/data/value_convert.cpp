// Texts are written and read locale-independently with "." as the decimal point until the runtime's formatters
// (with the process-wide FormatSettings) are linked into the build; dates use ISO 8601 ("2023-12-03",
// "14:05:09", "2023-12-03 14:05:09").
#include "platform/data/value_convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::data::convert {

namespace {

constexpr std::int64_t kDateDelta = 693594;   // Day number of 1899-12-30.
constexpr std::int64_t kMsPerDay = 86400000;

// Milliseconds on a continuous time line (day number x ms per day + ms of day) of a date-time: the whole days
// count from 1899-12-30, the fraction is always the time of that day (also for negative values).
std::int64_t ToTimeLine(double date_time) {
  double days = std::trunc(date_time);
  double frac = std::fabs(date_time - days);
  auto ms = static_cast<std::int64_t>(std::llround(frac * static_cast<double>(kMsPerDay)));
  return (static_cast<std::int64_t>(days) + kDateDelta) * kMsPerDay + ms;
}

double FromTimeLine(std::int64_t line) {
  std::int64_t day = line / kMsPerDay;
  std::int64_t ms = line % kMsPerDay;
  if (ms < 0) {
    ms += kMsPerDay;
    --day;
  }
  double days = static_cast<double>(day - kDateDelta);
  double frac = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  return days >= 0 ? days + frac : days - frac;
}

// Civil date of a day number (0001-01-01 = 1), proleptic Gregorian.
void CivilFromDayNumber(std::int64_t n, int& y, int& m, int& d) {
  std::int64_t z = n + 305;                           // 0001-01-01 is day 1 -> days since 0000-03-01 is n + 305
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::int64_t DayNumberFromCivil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 305;
}

[[noreturn]] void BadText(std::string_view text, std::string_view kind) {
  throw rtl::EConvertError("'" + std::string(text) + "' ist kein gültiger " + std::string(kind));
}

bool ParseInt(std::string_view s, std::int64_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

bool ParseFixedInt(std::string_view s, std::size_t& pos, std::size_t digits, int& out) {
  if (pos + digits > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

bool ParseDate(std::string_view s, std::size_t& pos, std::int64_t& day_number) {
  int y = 0, m = 0, d = 0;
  if (!ParseFixedInt(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' || !ParseFixedInt(s, pos, 2, m) ||
      pos >= s.size() || s[pos++] != '-' || !ParseFixedInt(s, pos, 2, d)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + ((m == 2 && leap) ? 1 : 0)) return false;
  day_number = DayNumberFromCivil(y, m, d);
  return true;
}

bool ParseTime(std::string_view s, std::size_t& pos, std::int64_t& ms) {
  int h = 0, n = 0, sec = 0, z = 0;
  if (!ParseFixedInt(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':' || !ParseFixedInt(s, pos, 2, n)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!ParseFixedInt(s, pos, 2, sec)) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      if (!ParseFixedInt(s, pos, 3, z)) return false;
    }
  }
  if (h > 23 || n > 59 || sec > 59) return false;
  ms = ((h * 60 + n) * 60 + sec) * 1000LL + z;
  return true;
}

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::int32_t DateTimeToDayNumber(double date_time) {
  return static_cast<std::int32_t>(ToTimeLine(date_time) / kMsPerDay);
}

std::int32_t DateTimeToTimeMs(double date_time) {
  return static_cast<std::int32_t>(ToTimeLine(date_time) % kMsPerDay);
}

double DateTimeToTimeStampMs(double date_time) { return static_cast<double>(ToTimeLine(date_time)); }
double DayNumberToDateTime(std::int32_t day_number) { return FromTimeLine(std::int64_t{day_number} * kMsPerDay); }
double TimeMsToDateTime(std::int32_t ms) { return FromTimeLine(kDateDelta * kMsPerDay + (ms % kMsPerDay)); }
double TimeStampMsToDateTime(double ms) { return FromTimeLine(std::llround(ms)); }

std::string IntegerToText(std::int64_t value) { return std::to_string(value); }
std::string UnsignedToText(std::uint64_t value) { return std::to_string(value); }

std::string FloatToText(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  std::string s(buffer, p);
  // Trim zeros of the mantissa ("1.50000" -> "1.5"), keep the exponent.
  std::size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  std::string exp = e == std::string::npos ? std::string() : s.substr(e + 1);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  if (exp.empty()) return mant;
  int x = std::stoi(exp);
  return mant + "E" + (x < 0 ? "-" : "+") + std::to_string(std::abs(x));
}

std::string CurrencyToText(rtl::Currency value) {
  std::int64_t u = value.Units;
  bool neg = u < 0;
  std::uint64_t mag = neg ? (~static_cast<std::uint64_t>(u) + 1) : static_cast<std::uint64_t>(u);
  std::string text = (neg ? "-" : "") + std::to_string(mag / 10000);
  std::string frac = std::to_string(mag % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) text += "." + frac;
  return text;
}

std::string DateToText(double date_time) {
  int y = 0, m = 0, d = 0;
  CivilFromDayNumber(DateTimeToDayNumber(date_time), y, m, d);
  std::string year = std::to_string(y);
  year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
  return year + "-" + Two(m) + "-" + Two(d);
}

std::string TimeToText(double date_time) {
  std::int32_t ms = DateTimeToTimeMs(date_time);
  int s = ms / 1000;
  return Two(s / 3600) + ":" + Two(s / 60 % 60) + ":" + Two(s % 60);
}

std::string DateTimeToText(double date_time) {
  if (DateTimeToTimeMs(date_time) == 0) return DateToText(date_time);
  return DateToText(date_time) + " " + TimeToText(date_time);
}

std::int64_t TextToInteger(std::string_view text) {
  std::string t = rtl::Trim(text);
  std::int64_t v = 0;
  if (!ParseInt(t, v)) BadText(text, "Integerwert");
  return v;
}

double TextToFloat(std::string_view text) {
  std::string t = rtl::Trim(text);
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || t.empty()) BadText(text, "Gleitkommawert");
  return v;
}

rtl::Currency TextToCurrency(std::string_view text) {
  double v = TextToFloat(text);
  if (!(std::fabs(v) < 9.2e14)) BadText(text, "Gleitkommawert");
  return rtl::Currency::FromUnits(static_cast<std::int64_t>(std::nearbyint(v * 10000.0)));
}

double TextToDate(std::string_view text) {
  std::string t = rtl::Trim(text);
  std::size_t pos = 0;
  std::int64_t day = 0;
  if (!ParseDate(t, pos, day) || pos != t.size()) BadText(text, "Datumswert");
  return FromTimeLine(day * kMsPerDay);
}

double TextToTime(std::string_view text) {
  std::string t = rtl::Trim(text);
  std::size_t pos = 0;
  std::int64_t ms = 0;
  if (!ParseTime(t, pos, ms) || pos != t.size()) BadText(text, "Zeitwert");
  return FromTimeLine(kDateDelta * kMsPerDay + ms);
}

double TextToDateTime(std::string_view text) {
  std::string t = rtl::Trim(text);
  std::size_t pos = 0;
  std::int64_t day = 0;
  std::int64_t ms = 0;
  if (!ParseDate(t, pos, day)) BadText(text, "Datums- und Zeitwert");
  if (pos < t.size()) {
    if (t[pos] != ' ' && t[pos] != 'T') BadText(text, "Datums- und Zeitwert");
    ++pos;
    if (!ParseTime(t, pos, ms) || pos != t.size()) BadText(text, "Datums- und Zeitwert");
  }
  return FromTimeLine(day * kMsPerDay + ms);
}

std::string BooleanToText(bool value) { return value ? "Wahr" : "Falsch"; }

bool TextToBoolean(std::string_view text) {
  std::string t = rtl::Trim(text);
  for (const char* yes : {"Wahr", "True", "T", "J", "Ja", "Y", "Yes", "1"}) {
    if (rtl::SameText(t, yes)) return true;
  }
  for (const char* no : {"Falsch", "False", "F", "N", "Nein", "No", "0"}) {
    if (rtl::SameText(t, no)) return false;
  }
  BadText(text, "Boolescher Wert");
}

}  // namespace orvelle::data::convert
