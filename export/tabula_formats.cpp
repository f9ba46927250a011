/*
 * Keeps the patterns, boolean words and separators an export formats with, and turns them into
 * runtime format settings. Shared defaults are built once from the runtime's settings; a
 * TTabulaFormats copies them, and most of its setters return to them on an empty value.
 * SettingsPtr offers the separators as a private settings object, while ApplyParams writes them
 * into the runtime's defaults, to be undone by RestoreSeparators or a SeparatorGuard. The free
 * functions guess a column type from text, convert characters to and from setting text, and build
 * time-stamped file names.
 */
#include "export/tabula_formats.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "export/wide_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::tabula {

namespace {

struct DefaultsHolder {
  std::once_flag once;
  TTabulaDefaultFormats formats;
  bool initialised = false;
};

DefaultsHolder& Defaults() {
  // Created on the first call, so it is ready even when another static object asks for the
  // defaults during start-up.
  static DefaultsHolder holder;
  return holder;
}

TTabulaDefaultFormats MakeDefaults(const rtl::FormatSettings& s) {
  TTabulaDefaultFormats d;
  d.DateFormat = s.ShortDateFormat;
  d.TimeFormat = s.ShortTimeFormat;
  // Joins the short date with the long time, so "dd.mm.yyyy" and "hh:nn:ss" become "dd.mm.yyyy
  // hh:nn:ss", although TimeFormat alone uses the short time.
  d.DateTimeFormat = s.ShortDateFormat + " " + s.LongTimeFormat;
  // The code places the currency text before or after the float pattern, without or with a space.
  // With "EUR" and "0.00", 0 gives "EUR0.00" and 3 gives "0.00 EUR". Another code keeps the
  // struct's initial pattern.
  switch (s.CurrencyFormat) {
    case 0: d.CurrencyFormat = s.CurrencyString + d.FloatFormat; break;
    case 1: d.CurrencyFormat = d.FloatFormat + s.CurrencyString; break;
    case 2: d.CurrencyFormat = s.CurrencyString + " " + d.FloatFormat; break;
    case 3: d.CurrencyFormat = d.FloatFormat + " " + s.CurrencyString; break;
    default: break;
  }
  return d;
}

void SetSeparators(char32_t decimal, char32_t thousand, char32_t date, char32_t time) {
  // Starts from a copy of the current defaults so that month names, patterns and other settings
  // survive; only the four separators change.
  rtl::FormatSettings s = rtl::DefaultFormatSettings();
  s.DecimalSeparator = CharText(decimal);
  s.ThousandSeparator = CharText(thousand);
  s.DateSeparator = CharText(date);
  s.TimeSeparator = CharText(time);
  rtl::SetDefaultFormatSettings(std::move(s));
}

}  // namespace

void InitTabulaDefaultFormats(const rtl::FormatSettings& settings) {
  DefaultsHolder& h = Defaults();
  // Uses up the flag with an empty call, so a later TabulaDefaultFormats skips its own build and
  // does not overwrite the formats set here. A further call replaces them again, but
  // TTabulaFormats objects already built keep their copies.
  std::call_once(h.once, [] {});
  h.formats = MakeDefaults(settings);
  h.initialised = true;
}

const TTabulaDefaultFormats& TabulaDefaultFormats() {
  DefaultsHolder& h = Defaults();
  std::call_once(h.once, [&h] {
    if (!h.initialised) h.formats = MakeDefaults(rtl::DefaultFormatSettings());
    h.initialised = true;
  });
  return h.formats;
}

// ---------------------------------------------------------------------------------------------------------------
// TTabulaFormats

TTabulaFormats::TTabulaFormats() {
  ResetFormats();
  keep_original_format_ = false;
  // Remembers the separators in force at construction; RestoreSeparators returns to these, not to
  // those in force when ApplyParams was called.
  StoreSeparators();
}

void TTabulaFormats::ResetFormats() {
  const TTabulaDefaultFormats& d = TabulaDefaultFormats();
  integer_format_ = d.IntegerFormat;
  float_format_ = d.FloatFormat;
  date_format_ = d.DateFormat;
  time_format_ = d.TimeFormat;
  date_time_format_ = d.DateTimeFormat;
  currency_format_ = d.CurrencyFormat;
  boolean_true_ = "true";
  boolean_false_ = "false";
  // Separators come from the runtime's settings of this moment, while the patterns above come from
  // the shared defaults, which may have been built earlier. The null text and
  // keep_original_format_ are left as they are.
  const auto s = rtl::DefaultFormatSettingsSnapshot();
  decimal_separator_ = FirstChar(s->DecimalSeparator);
  thousand_separator_ = FirstChar(s->ThousandSeparator);
  date_separator_ = FirstChar(s->DateSeparator);
  time_separator_ = FirstChar(s->TimeSeparator);
  settings_.reset();
}

void TTabulaFormats::StoreSeparators() {
  const auto s = rtl::DefaultFormatSettingsSnapshot();
  old_decimal_separator_ = FirstChar(s->DecimalSeparator);
  old_thousand_separator_ = FirstChar(s->ThousandSeparator);
  old_date_separator_ = FirstChar(s->DateSeparator);
  old_time_separator_ = FirstChar(s->TimeSeparator);
}

void TTabulaFormats::ApplyParams() const {
  // Changes the runtime's default settings rather than this object, so other code that formats
  // with the defaults sees the new separators until they are put back.
  SetSeparators(decimal_separator_, thousand_separator_, date_separator_, time_separator_);
}

void TTabulaFormats::RestoreSeparators() const {
  SetSeparators(old_decimal_separator_, old_thousand_separator_, old_date_separator_, old_time_separator_);
}

void TTabulaFormats::Assign(const rtl::Persistent& source) {
  const auto* other = dynamic_cast<const TTabulaFormats*>(&source);
  if (other == nullptr) {
    rtl::Persistent::Assign(source);
    return;
  }
  // Copying through the setters drops the cached settings when a separator differs. The separators
  // remembered for RestoreSeparators are not copied and stay those of this object.
  SetIntegerFormat(other->integer_format_);
  SetFloatFormat(other->float_format_);
  SetDateFormat(other->date_format_);
  SetTimeFormat(other->time_format_);
  SetDateTimeFormat(other->date_time_format_);
  SetCurrencyFormat(other->currency_format_);
  SetBooleanTrue(other->boolean_true_);
  SetBooleanFalse(other->boolean_false_);
  SetNULLString(other->null_string_);
  SetDecimalSeparator(other->decimal_separator_);
  SetThousandSeparator(other->thousand_separator_);
  SetDateSeparator(other->date_separator_);
  SetTimeSeparator(other->time_separator_);
  keep_original_format_ = other->keep_original_format_;
}

std::shared_ptr<const rtl::FormatSettings> TTabulaFormats::SettingsPtr() const {
  auto base = rtl::DefaultFormatSettingsSnapshot();
  // The cache is rebuilt when a separator setter has cleared it or when the runtime's defaults
  // have been replaced since. A new object is made instead of changing the old one, so a caller
  // still holding an earlier pointer keeps consistent settings.
  if (!settings_ || base != settings_base_) {
    auto s = std::make_shared<rtl::FormatSettings>(*base);
    s->DecimalSeparator = CharText(decimal_separator_);
    s->ThousandSeparator = CharText(thousand_separator_);
    s->DateSeparator = CharText(date_separator_);
    s->TimeSeparator = CharText(time_separator_);
    settings_ = std::move(s);
    settings_base_ = std::move(base);
  }
  return settings_;
}

void TTabulaFormats::SetDecimalSeparator(char32_t value) {
  // Zero stands for the runtime's current separator. The date and time setters have no such rule
  // and store zero as given.
  if (value == 0) value = FirstChar(rtl::DefaultFormatSettingsSnapshot()->DecimalSeparator);
  if (value == decimal_separator_) return;
  decimal_separator_ = value;
  settings_.reset();
}

void TTabulaFormats::SetThousandSeparator(char32_t value) {
  if (value == 0) value = FirstChar(rtl::DefaultFormatSettingsSnapshot()->ThousandSeparator);
  if (value == thousand_separator_) return;
  thousand_separator_ = value;
  settings_.reset();
}

void TTabulaFormats::SetDateSeparator(char32_t value) {
  if (value == date_separator_) return;
  date_separator_ = value;
  settings_.reset();
}

void TTabulaFormats::SetTimeSeparator(char32_t value) {
  if (value == time_separator_) return;
  time_separator_ = value;
  settings_.reset();
}

void TTabulaFormats::SetIntegerFormat(std::string_view value) {
  // An empty pattern means the shared default, so this and the following pattern setters cannot
  // leave a pattern empty unless the default is. The boolean setters fall back to "true" and
  // "false" in the same way.
  integer_format_ = value.empty() ? TabulaDefaultFormats().IntegerFormat : std::string(value);
}
void TTabulaFormats::SetFloatFormat(std::string_view value) {
  float_format_ = value.empty() ? TabulaDefaultFormats().FloatFormat : std::string(value);
}
void TTabulaFormats::SetDateFormat(std::string_view value) {
  date_format_ = value.empty() ? TabulaDefaultFormats().DateFormat : std::string(value);
}
void TTabulaFormats::SetTimeFormat(std::string_view value) {
  time_format_ = value.empty() ? TabulaDefaultFormats().TimeFormat : std::string(value);
}
void TTabulaFormats::SetDateTimeFormat(std::string_view value) {
  date_time_format_ = value.empty() ? TabulaDefaultFormats().DateTimeFormat : std::string(value);
}
void TTabulaFormats::SetCurrencyFormat(std::string_view value) {
  currency_format_ = value.empty() ? TabulaDefaultFormats().CurrencyFormat : std::string(value);
}
void TTabulaFormats::SetBooleanTrue(std::string_view value) {
  boolean_true_ = value.empty() ? "true" : std::string(value);
}
void TTabulaFormats::SetBooleanFalse(std::string_view value) {
  boolean_false_ = value.empty() ? "false" : std::string(value);
}
// Unlike the setters above, an empty text is kept, so null values can be shown as nothing.
// Surrounding blanks are removed.
void TTabulaFormats::SetNULLString(std::string_view value) { null_string_ = rtl::Trim(value); }

SeparatorGuard::SeparatorGuard() {
  const auto s = rtl::DefaultFormatSettingsSnapshot();
  // Keeps the separators as whole texts, not just their first characters as StoreSeparators does.
  decimal_ = s->DecimalSeparator;
  thousand_ = s->ThousandSeparator;
  date_ = s->DateSeparator;
  time_ = s->TimeSeparator;
}

SeparatorGuard::~SeparatorGuard() {
  // Works on a fresh copy of the defaults, so other settings changed during the guard's life are
  // kept. If the separators are unchanged, nothing is written.
  rtl::FormatSettings s = rtl::DefaultFormatSettings();
  if (s.DecimalSeparator == decimal_ && s.ThousandSeparator == thousand_ && s.DateSeparator == date_ &&
      s.TimeSeparator == time_) {
    return;
  }
  s.DecimalSeparator = decimal_;
  s.ThousandSeparator = thousand_;
  s.DateSeparator = date_;
  s.TimeSeparator = time_;
  rtl::SetDefaultFormatSettings(std::move(s));
}

// ---------------------------------------------------------------------------------------------------------------
// Unit routines

std::string FormatLargeInt(std::string_view pattern, std::int64_t value, const rtl::FormatSettings& settings) {
  // The runtime's int64 form of FormatFloat is exact at every width.
  return rtl::FormatFloat(pattern, value, settings);
}

TTabulaColType ColTypeOfText(std::string_view text, std::string_view boolean_true, std::string_view boolean_false) {
  // The tests run from narrow to wide and the first match wins. "2147483647" is ectInteger and
  // "2147483648" is ectBigint. The boolean words go first, so with "1" as the true word the text
  // "1" is ectBoolean.
  if (text.empty()) return ectString;
  if (rtl::AnsiSameText(text, boolean_true) || rtl::AnsiSameText(text, boolean_false)) return ectBoolean;
  std::int32_t i32 = 0;
  if (rtl::TryStrToInt(text, i32)) return ectInteger;
  std::int64_t i64 = 0;
  if (rtl::TryStrToInt64(text, i64)) return ectBigint;
  double d = 0;
  if (rtl::TryStrToFloat(text, d)) return ectFloat;
  rtl::TDateTime dt = 0;
  if (rtl::TryStrToDateTime(text, dt)) {
    // The whole part is the day and the fraction the time: 2.0 gives ectDate, 0.5 gives ectTime
    // and 2.5 gives ectDateTime. A fraction that rounds up to a full day counts as no time, and a
    // value of exactly 0 is a date because that test comes first.
    const double days = std::floor(dt);
    const std::int64_t msecs = std::llround((dt - days) * static_cast<double>(rtl::kMSecsPerDay));
    if (msecs == 0 || msecs == rtl::kMSecsPerDay) return ectDate;
    if (days == 0) return ectTime;
    return ectDateTime;
  }
  return ectString;
}

std::string CharToSettingText(char32_t ch) {
  // Characters outside 33 to 127 are written as a number, so a tab becomes "#9" and a space "#32".
  if (ch >= 33 && ch <= 127) return std::string(1, static_cast<char>(ch));
  return "#" + std::to_string(static_cast<std::uint32_t>(ch));
}

char32_t CharFromSettingText(std::string_view text) {
  if (text.empty()) return 0;
  // Tested before the "#" form, so a lone "#" reads as that character and CharToSettingText's
  // output for it converts back.
  if (CharLength(text) == 1) return FirstChar(text);
  if (text[0] != '#') return 0;
  std::uint32_t code = 0;
  const char* first = text.data() + 1;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, code);
  // The digits must fill the rest of the text and lie within the Unicode range: "#9" gives a tab,
  // while "#9x", a number too large or "#" followed by a letter gives 0, the same result as for
  // empty text.
  if (ec != std::errc() || ptr != last || code > 0x10FFFF) return 0;
  return static_cast<char32_t>(code);
}

char32_t DefaultListSeparator() {
  const char32_t ch = FirstChar(rtl::DefaultFormatSettingsSnapshot()->ListSeparator);
  // A comma stands in when the runtime has no list separator.
  return ch == 0 ? U',' : ch;
}

std::string DateTimeStampFormat() {
  const auto s = rtl::DefaultFormatSettingsSnapshot();
  std::string pattern = "_" + s->ShortDateFormat + "_" + s->ShortTimeFormat;
  // Removing the separators keeps characters such as ":" out of a file name: "dd.mm.yyyy" and
  // "hh:nn" give "_ddmmyyyy_hhnn". An empty separator is skipped, as there is nothing to search
  // for.
  for (const std::string& sep : {s->TimeSeparator, s->DateSeparator}) {
    if (!sep.empty()) pattern = rtl::StringReplace(pattern, sep, "", rtl::ReplaceFlags::ReplaceAll);
  }
  return pattern;
}

std::string FileExtension(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder, so "data.old/list" has no extension, while
  // "a/b.tar.gz" gives ".gz". The dot is part of the result.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(file_name.substr(dot));
}

std::string AddDateTimeStamp(std::string_view file_name) {
  const std::string stamp = rtl::FormatDateTime(DateTimeStampFormat(), rtl::Now());
  const std::string ext = FileExtension(file_name);
  // The stamp goes between the base name and the extension, or at the end when there is none. The
  // folder part is kept because only the extension's length is cut off.
  return std::string(file_name.substr(0, file_name.size() - ext.size())) + stamp + ext;
}

}  // namespace orvelle::tabula
