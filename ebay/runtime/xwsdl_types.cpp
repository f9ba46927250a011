/*
 * Turns the W3C text of a schema value into C++ numbers, booleans, date-times and duration parts,
 * and back. The text held by TXWSDLType is the shared state: typed setters format their argument
 * and pass it to SetW3CStringValue, while typed getters fetch it through W3CStringValue and parse
 * it again on each call. That fetch throws when there is no text, so the TryGetValue forms test
 * IsNull first. Durations add a layer: Decode and FormatDuration map between text and
 * TDurationParts, and the date arithmetic works on those parts.
 */
#include "ebay/runtime/xwsdl_types.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "ebay/runtime/xwsdl_number_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {

// Each record names its class and points to the record of its C++ base, so TXWSDLInteger leads to
// TXWSDLInt and then to TXWSDLType; a base changed in the header must change here too. With
// constinit the pointers are in place before any dynamic initialization runs.
constinit const XWSDLClassInfo TXWSDLType::kClassInfo{
    {"TXWSDLType", &TXWSDLClass::kClassInfo, nullptr, &TXWSDLType::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLString::kClassInfo{
    {"TXWSDLString", &TXWSDLType::kClassInfo, nullptr, &TXWSDLString::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLAnyURI::kClassInfo{
    {"TXWSDLAnyURI", &TXWSDLString::kClassInfo, nullptr, &TXWSDLAnyURI::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLToken::kClassInfo{
    {"TXWSDLToken", &TXWSDLString::kClassInfo, nullptr, &TXWSDLToken::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLTime::kClassInfo{
    {"TXWSDLTime", &TXWSDLString::kClassInfo, nullptr, &TXWSDLTime::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLDate::kClassInfo{
    {"TXWSDLDate", &TXWSDLString::kClassInfo, nullptr, &TXWSDLDate::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLBoolean::kClassInfo{
    {"TXWSDLBoolean", &TXWSDLType::kClassInfo, nullptr, &TXWSDLBoolean::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLInt::kClassInfo{
    {"TXWSDLInt", &TXWSDLType::kClassInfo, nullptr, &TXWSDLInt::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLInteger::kClassInfo{
    {"TXWSDLInteger", &TXWSDLInt::kClassInfo, nullptr, &TXWSDLInteger::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLPositiveInteger::kClassInfo{
    {"TXWSDLPositiveInteger", &TXWSDLInt::kClassInfo, nullptr, &TXWSDLPositiveInteger::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLLong::kClassInfo{
    {"TXWSDLLong", &TXWSDLType::kClassInfo, nullptr, &TXWSDLLong::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLSingle::kClassInfo{
    {"TXWSDLSingle", &TXWSDLType::kClassInfo, nullptr, &TXWSDLSingle::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLFloat::kClassInfo{
    {"TXWSDLFloat", &TXWSDLSingle::kClassInfo, nullptr, &TXWSDLFloat::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLDouble::kClassInfo{
    {"TXWSDLDouble", &TXWSDLType::kClassInfo, nullptr, &TXWSDLDouble::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLDecimal::kClassInfo{
    {"TXWSDLDecimal", &TXWSDLDouble::kClassInfo, nullptr, &TXWSDLDecimal::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLDateTime::kClassInfo{
    {"TXWSDLDateTime", &TXWSDLType::kClassInfo, nullptr, &TXWSDLDateTime::kClassInfo}};
constinit const XWSDLClassInfo TXWSDLDuration::kClassInfo{
    {"TXWSDLDuration", &TXWSDLString::kClassInfo, nullptr, &TXWSDLDuration::kClassInfo}};

// ---- TXWSDLType

std::string TXWSDLType::W3CStringValue() const {
  if (!w3c_value_) RaiseNull();
  return *w3c_value_;
}

void TXWSDLType::SetW3CStringValue(std::string_view value) {
  // Null means that no string is allocated. Blank input trims to an empty string, which is still
  // allocated, so the value then counts as present.
  if (w3c_value_) {
    *w3c_value_ = rtl::Trim(value);
  } else {
    w3c_value_ = std::make_unique<std::string>(rtl::Trim(value));
  }
}

void TXWSDLType::Clear() {
  SetValueIsXMLFlag(false);
  w3c_value_.reset();
  const std::size_t count = ElementCount();
  for (std::size_t i = 0; i < count; ++i) {
    // Elements for which ElementIfMade gives null are skipped; the others clear themselves through
    // their own virtual Clear.
    if (TXWSDLClass* attribute = ElementIfMade(i)) attribute->Clear();
  }
}

void TXWSDLType::RaiseNull() const { throw rtl::Exception(std::string(ClassName()) + " is Null"); }

// ---- TXWSDLString

bool TXWSDLString::TryGetValue(std::string& v, std::string_view default_value) const {
  if (IsNull()) {
    v.assign(default_value);
    return false;
  }
  v = GetValue();
  return true;
}

std::string TXWSDLString::TryGetValue(std::string_view default_value) const {
  return IsNull() ? std::string(default_value) : GetValue();
}

// ---- The number and boolean values. Each TryGetValue pair follows one pattern.

namespace {

// Shared by the two-argument TryGetValue of the boolean, integer and floating-point classes.
// Value() converts before v is assigned, so an exception from malformed text leaves v as it was.
template <class Self, class T>
bool TryGet(const Self& self, T& v, T default_value) {
  if (self.IsNull()) {
    v = default_value;
    return false;
  }
  v = self.Value();
  return true;
}

template <class Int>
std::string IntegerText(Int value) {
  // The longest 64-bit text, -9223372036854775808, has 20 characters, so to_chars cannot run out
  // of room. It writes no terminating zero, hence the string is built from the range up to end.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace

bool TXWSDLBoolean::Value() const { return rtl::LowerCaseAscii(W3CStringValue()) == "true"; }
void TXWSDLBoolean::SetValue(bool value) { SetW3CStringValue(value ? "true" : "false"); }
bool TXWSDLBoolean::TryGetValue(bool& v, bool default_value) const { return TryGet(*this, v, default_value); }
// The returned bool is the value itself here, whereas the two-argument form returns whether a
// value was present.
bool TXWSDLBoolean::TryGetValue(bool default_value) const { return IsNull() ? default_value : Value(); }

std::int32_t TXWSDLInt::Value() const { return W3CStringToInt32(W3CStringValue()); }
void TXWSDLInt::SetValue(std::int32_t value) { SetW3CStringValue(IntegerText(value)); }
bool TXWSDLInt::TryGetValue(std::int32_t& v, std::int32_t default_value) const {
  return TryGet(*this, v, default_value);
}
std::int32_t TXWSDLInt::TryGetValue(std::int32_t default_value) const { return IsNull() ? default_value : Value(); }

std::int64_t TXWSDLLong::Value() const { return W3CStringToInt64(W3CStringValue()); }
void TXWSDLLong::SetValue(std::int64_t value) { SetW3CStringValue(IntegerText(value)); }
bool TXWSDLLong::TryGetValue(std::int64_t& v, std::int64_t default_value) const {
  return TryGet(*this, v, default_value);
}
std::int64_t TXWSDLLong::TryGetValue(std::int64_t default_value) const {
  return IsNull() ? default_value : Value();
}

float TXWSDLSingle::Value() const { return W3CStringToSingle(W3CStringValue()); }
void TXWSDLSingle::SetValue(float value) { SetW3CStringValue(FloatToW3CString(static_cast<double>(value))); }
bool TXWSDLSingle::TryGetValue(float& v, float default_value) const { return TryGet(*this, v, default_value); }
float TXWSDLSingle::TryGetValue(float default_value) const { return IsNull() ? default_value : Value(); }

double TXWSDLDouble::Value() const { return W3CStringToFloat(W3CStringValue()); }
void TXWSDLDouble::SetValue(double value) { SetW3CStringValue(FloatToW3CString(value)); }
bool TXWSDLDouble::TryGetValue(double& v, double default_value) const { return TryGet(*this, v, default_value); }
double TXWSDLDouble::TryGetValue(double default_value) const { return IsNull() ? default_value : Value(); }

// ---- TXWSDLDateTime

TDateTime TXWSDLDateTime::AsGMTDateTime() const { return W3CStringToDateTime(W3CStringValue()); }
void TXWSDLDateTime::SetAsGMTDateTime(TDateTime value) { SetW3CStringValue(DateTimeToW3CString(value)); }
TDateTime TXWSDLDateTime::AsLocalDateTime() const { return GMTToLocalDateTime(AsGMTDateTime()); }
void TXWSDLDateTime::SetAsLocalDateTime(TDateTime value) { SetAsGMTDateTime(LocalToGMTDateTime(value)); }

bool TXWSDLDateTime::TryGetGMTValue(TDateTime& v, TDateTime default_value) const {
  if (IsNull()) {
    v = default_value;
    return false;
  }
  v = AsGMTDateTime();
  return true;
}
TDateTime TXWSDLDateTime::TryGetGMTValue(TDateTime default_value) const {
  return IsNull() ? default_value : AsGMTDateTime();
}
bool TXWSDLDateTime::TryGetLocalValue(TDateTime& v, TDateTime default_value) const {
  if (IsNull()) {
    // The default is returned as given, with no shift from GMT, so the caller passes one that is
    // already local.
    v = default_value;
    return false;
  }
  v = AsLocalDateTime();
  return true;
}
TDateTime TXWSDLDateTime::TryGetLocalValue(TDateTime default_value) const {
  return IsNull() ? default_value : AsLocalDateTime();
}

// ---- TXWSDLDuration

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits (and "." when `with_point`) that ends right before the first `letter` of `part`.
std::string_view NumberBefore(std::string_view part, char letter, bool with_point) {
  const std::size_t pos = part.find(letter);
  if (pos == std::string_view::npos) return {};
  // Walks back from the letter over its digits: for "P12Y3M" and 'M', pos is 5 and begin stops at
  // 4, which gives "3".
  std::size_t begin = pos;
  while (begin > 0 && (IsDigit(part[begin - 1]) || (with_point && part[begin - 1] == '.'))) --begin;
  return part.substr(begin, pos - begin);
}

std::uint16_t DurationNumber(std::string_view digits) {
  if (digits.empty()) return 0;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing into the wider unsigned lets 70000 be read and then refused, where a bare cast would
  // wrap it to 4464. A number too large even for unsigned sets ec, and end must reach the last
  // character so that nothing is left unread.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > std::numeric_limits<std::uint16_t>::max()) {
    throw rtl::EConvertError("'" + std::string(digits) + "' is not a valid duration number");
  }
  return static_cast<std::uint16_t>(value);
}

void AppendNumber(std::string& out, unsigned value) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

}  // namespace

// Splits the text at 'T', then looks up each unit by its letter; a missing letter gives an empty
// view and so 0. "-P1DT2H" gives Sign 1, Day 1 and Hour 2, with the rest 0.
TDurationParts TXWSDLDuration::Decode() const {
  const std::string text = rtl::UpperCaseAscii(W3CStringValue());
  std::string date_text = text;
  std::string time_text;
  // The split keeps the two meanings of 'M' apart: months before the 'T', minutes after it.
  // Without a 'T' the time text stays empty and the time parts are 0.
  if (const std::size_t t = text.find('T'); t != std::string::npos) {
    date_text = rtl::Trim(std::string_view(text).substr(0, t));
    time_text = rtl::Trim(std::string_view(text).substr(t + 1));
  }
  // The views point into date_text and time_text, which must stay unchanged until the parts are
  // read.
  std::string_view date_part = date_text;
  const std::string_view time_part = time_text;
  TDurationParts p;
  if (!date_part.empty() && date_part.front() == '-') {
    p.Sign = 1;
    date_part.remove_prefix(1);
  }
  if (date_part.empty() || date_part.front() != 'P') throw rtl::Exception("Unknown W3C Duration Format");
  p.Year = DurationNumber(NumberBefore(date_part, 'Y', false));
  p.Month = DurationNumber(NumberBefore(date_part, 'M', false));
  p.Day = DurationNumber(NumberBefore(date_part, 'D', false));
  p.Hour = DurationNumber(NumberBefore(time_part, 'H', false));
  p.Minute = DurationNumber(NumberBefore(time_part, 'M', false));
  const std::string_view seconds = NumberBefore(time_part, 'S', true);
  if (!seconds.empty()) {
    const std::size_t point = seconds.find('.');
    const std::string_view whole = seconds.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : seconds.substr(point + 1);
    // A second point or a point alone is refused, but one side may be empty: ".5S" gives 0 seconds
    // and 500 milliseconds, "5.S" gives 5 seconds.
    if (fraction.find('.') != std::string_view::npos || (whole.empty() && fraction.empty())) {
      throw rtl::EConvertError("'" + std::string(seconds) + "' is not a valid floating point value");
    }
    p.Second = DurationNumber(whole);
    // The milliseconds are the first three fraction digits, read as text (truncated, never rounded).
    unsigned ms = 0;
    // Missing digits count as 0, which scales short fractions: "3" goes 3, 30, 300, while "3456"
    // stops at 345. Subtracting '0' is valid because NumberBefore admits only digits and points,
    // and a second point was refused above.
    for (std::size_t i = 0; i < 3; ++i) ms = ms * 10 + (i < fraction.size() ? unsigned(fraction[i] - '0') : 0u);
    p.MilliSecond = static_cast<std::uint16_t>(ms);
  }
  return p;
}

std::string TXWSDLDuration::FormatDuration(const TDurationParts& p) {
  std::string out;
  if (p.Sign != 0) out += '-';
  out += 'P';
  // The comma operator keeps both appends under the one if, so a zero part leaves neither number
  // nor letter.
  if (p.Year != 0) AppendNumber(out, p.Year), out += 'Y';
  if (p.Month != 0) AppendNumber(out, p.Month), out += 'M';
  if (p.Day != 0) AppendNumber(out, p.Day), out += 'D';
  // Written even without hours or minutes, since Decode looks for the seconds only after a 'T'.
  out += 'T';
  if (p.Hour != 0) AppendNumber(out, p.Hour), out += 'H';
  if (p.Minute != 0) AppendNumber(out, p.Minute), out += 'M';
  AppendNumber(out, p.Second);
  if (p.MilliSecond != 0) {
    out += '.';
    // Pads to three digits because Decode reads the fraction by position: 5 must become ".005", as
    // ".5" would be read as 500. This relies on MilliSecond being below 1000.
    if (p.MilliSecond < 100) out += '0';
    if (p.MilliSecond < 10) out += '0';
    AppendNumber(out, p.MilliSecond);
  }
  out += 'S';
  return out;
}

void TXWSDLDuration::Encode(const TDurationParts& parts) { SetW3CStringValue(FormatDuration(parts)); }

TDateTime TXWSDLDuration::AddToDateTime(TDateTime dt) const {
  const TDurationParts p = Decode();
  const int s = p.Sign == 1 ? -1 : 1;
  TDateTime result = IncMonth(dt, s * p.Year * 12);
  result = IncMonth(result, s * p.Month);
  // The cast makes the whole sum a double; 65535 days in milliseconds would overflow a 32-bit int.
  // One day and two hours give 26 hours, 1560 minutes, 93,600 seconds and 93,600,000 ms.
  const double ms = ((((static_cast<double>(p.Day) * 24 + p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000) +
                    p.MilliSecond;
  return MillisecondsToDateTime(DateTimeToMilliseconds(result) + s * ms);
}

void TXWSDLDuration::FromDateTimeDiff(TDateTime from_dt, TDateTime to_dt) {
  // Both ends must be dates of the calendar: the year and day counts below are whole numbers that only such a span
  // keeps in range.
  DateTimeParts check;
  if (!TryDecodeDateTime(from_dt, check) || !TryDecodeDateTime(to_dt, check)) {
    throw rtl::EConvertError("Invalid argument to date encode");
  }
  // Every length is counted in whole milliseconds: a TDateTime holds most milliseconds only approximately, and a
  // truncated difference of two such values may come out one short.
  const auto ms_of = [](TDateTime value) { return std::llround(DateTimeToMilliseconds(value)); };
  TDurationParts p;
  TDateTime lo = from_dt;
  TDateTime hi = to_dt;
  // From here on lo is not after hi, and the direction lives in Sign alone; equal ends count as
  // positive.
  if (ms_of(to_dt) < ms_of(from_dt)) {
    p.Sign = 1;
    lo = to_dt;
    hi = from_dt;
  }
  const std::int64_t hi_ms = ms_of(hi);
  constexpr double kMsPerDay = 86'400'000.0;
  // Whole calendar years and months, estimated with average lengths and corrected so that lo never passes hi.
  auto calendar_steps = [&](double average_days, int months_per_step) {
    // The estimate is truncated, then lowered while that many steps would pass hi. From 1 January
    // to 31 January 23:00, 30.96 / 30.4375 gives 1 month, but 1 February lies beyond hi, so n
    // becomes 0.
    int n = static_cast<int>(static_cast<double>(hi_ms - ms_of(lo)) / kMsPerDay / average_days);
    while (n > 0 && ms_of(IncMonth(lo, n * months_per_step)) > hi_ms) --n;
    lo = IncMonth(lo, n * months_per_step);
    return static_cast<std::uint16_t>(n);
  };
  // Years must come before months, because each call moves lo forward and leaves only the
  // uncovered span. 15 January 2020 to 20 March 2021 is 430 days: 1 year, then the remaining 64
  // days give 2 months, and 5 days are left.
  p.Year = calendar_steps(365.25, 12);
  p.Month = calendar_steps(30.4375, 1);
  std::int64_t rest = hi_ms - ms_of(lo);
  // Each division peels off one unit, smallest first: 93,784,005 ms gives 5 ms, 4 s, 3 min, 2 h
  // and 1 day.
  p.MilliSecond = static_cast<std::uint16_t>(rest % 1000);
  rest /= 1000;
  p.Second = static_cast<std::uint16_t>(rest % 60);
  rest /= 60;
  p.Minute = static_cast<std::uint16_t>(rest % 60);
  rest /= 60;
  p.Hour = static_cast<std::uint16_t>(rest % 24);
  p.Day = static_cast<std::uint16_t>(rest / 24);
  // Storing comes last, so an exception above leaves the old text in place.
  Encode(p);
}

}  // namespace orvelle::ebay
