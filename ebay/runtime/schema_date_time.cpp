/*
 * Converts between TDateTime, calendar parts, W3C text and a linear count of milliseconds, and
 * shifts values between local time and GMT. Calendar and time-zone rules come from the rtl
 * library, while the text format and the millisecond arithmetic are handled here. Reading a text
 * takes digits from fixed positions, encodes them, moves to the linear scale to add the fraction
 * and subtract the offset, checks the range there and converts back. No state is kept between
 * calls.
 */
#include "ebay/runtime/schema_date_time.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/time_zone.h"

namespace orvelle::ebay {

namespace {

constexpr double kMsPerDay = 86'400'000.0;

// Appends the decimal digits of v >= 0, with leading zeros up to `width` digits.
void AppendPadded(std::string& out, int v, int width) {
  // Twelve characters hold any 32-bit int with its sign, so to_chars cannot run out of room and
  // its error code is dropped.
  std::array<char, 12> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  (void)ec;
  const auto len = static_cast<int>(end - buf.data());
  // A number longer than the width is written in full; 7 with width 3 gives 007.
  if (len < width) out.append(static_cast<std::size_t>(width - len), '0');
  out.append(buf.data(), end);
}

// Reads exactly `count` digits. A short text or a non-digit clears `ok` and gives 0; `ok` is never
// set back to true, so one flag collects the outcome of several calls.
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
  return rtl::TryEncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond, out);
}

bool TryDecodeDateTime(TDateTime value, DateTimeParts& parts) {
  if (!std::isfinite(value)) return false;
  int year = 0;
  int month = 0;
  int day = 0;
  // `parts` is not written before this check has passed, so a false result leaves it unchanged.
  if (!rtl::TryDecodeDate(value, year, month, day)) return false;
  // Both decodings round to the same millisecond, so a time that rounds to 24:00 is 00:00 of the day decoded.
  rtl::DecodeTime(value, parts.hour, parts.minute, parts.second, parts.millisecond);
  parts.year = year;
  parts.month = month;
  parts.day = day;
  return true;
}

double DateTimeToMilliseconds(TDateTime value) {
  // The fraction counts forward even on negative days: -1.25 splits into day -1 and time 0.25,
  // giving -86,400,000 + 21,600,000 = -64,800,000.
  const double day = std::trunc(value);
  const double time = std::fabs(value - day);
  return day * kMsPerDay + time * kMsPerDay;
}

TDateTime MillisecondsToDateTime(double milliseconds) {
  // floor keeps the time part from going negative: -64,800,000 gives day -1 and time 0.25, and
  // subtracting that time from the negative day restores -1.25.
  const double day = std::floor(milliseconds / kMsPerDay);
  const double time = (milliseconds - day * kMsPerDay) / kMsPerDay;
  return day >= 0 ? day + time : day - time;
}

TDateTime IncMonth(TDateTime value, int months) {
  // The value model reports its conversion failures with the English text of the schema runtime.
  if (!std::isfinite(value)) throw rtl::EConvertError("Invalid argument to date encode");
  try {
    return rtl::IncMonth(value, months);
  } catch (const rtl::EConvertError&) {
    throw rtl::EConvertError("Invalid argument to date encode");
  }
}

// The value is not shifted: Z is appended to whatever time is passed, so the caller must supply
// GMT.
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
    // Short fractions are scaled up to milliseconds: .5 is read as 5 and becomes 500.
    for (int i = digits; i < 3; ++i) fraction_ms *= 10;
    // The fourth digit alone decides the rounding. .9996 becomes 1000, which carries into the
    // seconds when it is added to the linear value below.
    if (next_digit >= 5) ++fraction_ms;
  }
  std::int64_t offset_ms = 0;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    const int oh = ParseDigits(s, pos + 1, 2, ok);
    const int om = ParseDigits(s, pos + 4, 2, ok);
    // `ok` must be tested first: it proves that the text reaches past pos + 3, so the index is in
    // range.
    if (!ok || s[pos + 3] != ':' || oh > 14 || om > 59) return 0;
    // +02:30 gives 9,000,000 ms.
    offset_ms = sign * (static_cast<std::int64_t>(oh) * 60 + om) * 60'000;
  }
  TDateTime whole = 0;
  TDateTime first = 0;
  TDateTime last = 0;
  if (!TryEncodeDateTime(p, whole) || !TryEncodeDateTime({1, 1, 1}, first) ||
      !TryEncodeDateTime({9999, 12, 31, 23, 59, 59, 999}, last)) {
    return 0;
  }
  // The offset says how far the written time is ahead of GMT. A carried fraction or an offset may move the value
  // out of the calendar (9999-12-31T23:59:59.9995Z, 0001-01-01T00:00:00+01:00): such a text is not a date-time.
  const std::int64_t ms = std::llround(DateTimeToMilliseconds(whole)) + fraction_ms - offset_ms;
  const std::int64_t first_ms = std::llround(DateTimeToMilliseconds(first));
  const std::int64_t last_ms = std::llround(DateTimeToMilliseconds(last));
  if (ms < first_ms || ms > last_ms) return 0;
  return MillisecondsToDateTime(static_cast<double>(ms));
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
