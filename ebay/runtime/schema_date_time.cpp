#include "ebay/runtime/schema_date_time.h"

#include <array>
#include <cmath>
#include <algorithm>
#include <charconv>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/time_zone.h"

namespace orvelle::ebay {

namespace {

constexpr double kMsPerDay = 86'400'000.0;
constexpr std::int64_t kMsPerDayInt = 86'400'000;
// Day number of 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25'569;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 0001-01-01 to 9999-12-31 as TDateTime day numbers.
const std::int64_t kMinDay = DaysFromCivil(1, 1, 1) + kUnixEpochDay;
const std::int64_t kMaxDay = DaysFromCivil(9999, 12, 31) + kUnixEpochDay;

// Appends the decimal digits of v >= 0, with leading zeros up to `width` digits.
void AppendPadded(std::string& out, int v, int width) {
  std::array<char, 12> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  (void)ec;
  const auto len = static_cast<int>(end - buf.data());
  if (len < width) out.append(static_cast<std::size_t>(width - len), '0');
  out.append(buf.data(), end);
}

int ParseDigits(std::string_view s, std::size_t pos, std::size_t count, bool& ok) {
  int v = 0;
  if (pos + count > s.size()) {
    ok = false;
    return 0;
  }
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& out) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return false;
  }
  const std::int64_t day = DaysFromCivil(p.year, p.month, p.day) + kUnixEpochDay;
  const std::int64_t ms = ((static_cast<std::int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 +
                          p.millisecond;
  out = MillisecondsToDateTime(static_cast<double>(day * kMsPerDayInt + ms));
  return true;
}

bool TryDecodeDateTime(TDateTime value, DateTimeParts& parts) {
  if (!std::isfinite(value)) return false;
  const double line = DateTimeToMilliseconds(value);
  if (std::fabs(line) > 1e15) return false;
  const auto total = static_cast<std::int64_t>(std::llround(line));
  const std::int64_t day = FloorDiv(total, kMsPerDayInt);
  if (day < kMinDay || day > kMaxDay) return false;
  std::int64_t ms = total - day * kMsPerDayInt;
  std::int64_t y = 0;
  CivilFromDays(day - kUnixEpochDay, y, parts.month, parts.day);
  parts.year = static_cast<int>(y);
  parts.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  parts.second = static_cast<int>(ms % 60);
  ms /= 60;
  parts.minute = static_cast<int>(ms % 60);
  parts.hour = static_cast<int>(ms / 60);
  return true;
}

double DateTimeToMilliseconds(TDateTime value) {
  const double day = std::trunc(value);
  const double time = std::fabs(value - day);
  return day * kMsPerDay + time * kMsPerDay;
}

TDateTime MillisecondsToDateTime(double milliseconds) {
  const double day = std::floor(milliseconds / kMsPerDay);
  const double time = (milliseconds - day * kMsPerDay) / kMsPerDay;
  return day >= 0 ? day + time : day - time;
}

TDateTime IncMonth(TDateTime value, int months) {
  const double line = DateTimeToMilliseconds(value);
  const double day = std::floor(line / kMsPerDay);
  const double time_ms = line - day * kMsPerDay;
  if (!std::isfinite(day) || day < static_cast<double>(kMinDay) || day > static_cast<double>(kMaxDay)) {
    throw rtl::EConvertError("Invalid argument to date encode");
  }
  std::int64_t y = 0;
  int m = 0;
  int d = 0;
  CivilFromDays(static_cast<std::int64_t>(day) - kUnixEpochDay, y, m, d);
  std::int64_t month_index = y * 12 + (m - 1) + months;
  const std::int64_t ny = FloorDiv(month_index, 12);
  const int nm = static_cast<int>(month_index - ny * 12) + 1;
  if (ny < 1 || ny > 9999) throw rtl::EConvertError("Invalid argument to date encode");
  const int nd = std::min(d, DaysInMonth(static_cast<int>(ny), nm));
  const auto new_day = static_cast<double>(DaysFromCivil(ny, nm, nd) + kUnixEpochDay);
  return MillisecondsToDateTime(new_day * kMsPerDay + time_ms);
}

std::string DateTimeToW3CString(TDateTime value) {
  DateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return {};
  std::string out;
  out.reserve(24);
  AppendPadded(out, p.year, 4);
  out += '-';
  AppendPadded(out, p.month, 2);
  out += '-';
  AppendPadded(out, p.day, 2);
  out += 'T';
  AppendPadded(out, p.hour, 2);
  out += ':';
  AppendPadded(out, p.minute, 2);
  out += ':';
  AppendPadded(out, p.second, 2);
  out += '.';
  AppendPadded(out, p.millisecond, 3);
  out += 'Z';
  return out;
}

TDateTime W3CStringToDateTime(std::string_view s) {
  const std::size_t first_t = s.find('T');
  const std::size_t first_z = s.find('Z');
  if (!(s.size() == 24 || first_t == 10 || first_z == 23)) return 0;
  // Fixed positions; the separators are not looked at.
  bool ok = true;
  DateTimeParts p;
  p.year = ParseDigits(s, 0, 4, ok);
  p.month = ParseDigits(s, 5, 2, ok);
  p.day = ParseDigits(s, 8, 2, ok);
  p.hour = ParseDigits(s, 11, 2, ok);
  p.minute = ParseDigits(s, 14, 2, ok);
  p.second = ParseDigits(s, 17, 2, ok);
  if (!ok) return 0;
  std::size_t pos = 19;
  // The fraction, rounded half up to the millisecond.
  std::int64_t fraction_ms = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    int digits = 0;
    int next_digit = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 3) {
        fraction_ms = fraction_ms * 10 + (s[pos] - '0');
      } else if (digits == 3) {
        next_digit = s[pos] - '0';
      }
      ++digits;
      ++pos;
    }
    if (pos == start) return 0;
    for (int i = digits; i < 3; ++i) fraction_ms *= 10;
    if (next_digit >= 5) ++fraction_ms;
  }
  std::int64_t offset_ms = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    const int oh = ParseDigits(s, pos + 1, 2, ok);
    const int om = ParseDigits(s, pos + 4, 2, ok);
    if (!ok || s[pos + 3] != ':' || oh > 14 || om > 59) return 0;
    offset_ms = sign * (static_cast<std::int64_t>(oh) * 60 + om) * 60'000;
  }
  TDateTime whole = 0;
  if (!TryEncodeDateTime(p, whole)) return 0;
  // The offset says how far the written time is ahead of GMT.
  return MillisecondsToDateTime(DateTimeToMilliseconds(whole) + static_cast<double>(fraction_ms - offset_ms));
}

TDateTime LocalToGMTDateTime(TDateTime local) {
  if (!std::isfinite(local)) return local;
  return rtl::LocalToUtc(local);
}

TDateTime GMTToLocalDateTime(TDateTime gmt) {
  if (!std::isfinite(gmt)) return gmt;
  return rtl::UtcToLocal(gmt);
}

}  // namespace orvelle::ebay
