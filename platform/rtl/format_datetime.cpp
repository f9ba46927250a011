#include "platform/rtl/format_datetime.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

constexpr int kMaxNesting = 1;  // Level of the deepest format expanded (the pattern itself is level 0).

struct Parts {
  int year = 0, month = 0, day = 0;
  int hour = 0, min = 0, sec = 0, msec = 0;
  int day_of_week = 1;  // 1 = Sunday
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.size() - pos >= prefix.size() && SameText(text.substr(pos, prefix.size()), prefix);
}

bool IsAmPmAt(std::string_view pattern, std::size_t p) {
  return StartsWithNoCase(pattern, p, "am/pm") || StartsWithNoCase(pattern, p, "a/p") ||
         StartsWithNoCase(pattern, p, "ampm");
}

// Whether the hour specifier that starts at `start` and ends before `end` is on the 12-hour clock: an am/pm
// specifier follows it before the next hour specifier (the platform's rule), or, failing that, one precedes it
// after the previous hour specifier ("ampm h:mm:ss", the form of locales that put the marker first).
bool Uses12HourClock(std::string_view pattern, std::size_t start, std::size_t end) {
  char quote = 0;
  for (std::size_t p = end; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == 'A' || c == 'a') {
      if (IsAmPmAt(pattern, p)) return true;
      break;  // Another "a" ends the search, as on the platform.
    }
    if (c == 'H' || c == 'h') break;
    if (c == '"' || c == '\'') quote = c;
  }
  bool marker = false;
  quote = 0;
  for (std::size_t p = 0; p < start; ++p) {
    char c = pattern[p];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == 'H' || c == 'h') marker = false;
    if ((c == 'A' || c == 'a') && IsAmPmAt(pattern, p)) marker = true;
    if (c == '"' || c == '\'') quote = c;
  }
  return marker;
}

// --- Prepared patterns ------------------------------------------------------------------------------------------
//
// A pattern is read once into a list of steps; writing a value walks the steps. The steps do not depend on the
// settings: separators, names and the nested formats are looked up when a value is written.

enum class StepKind : std::uint8_t {
  kLiteral,       // text
  kYear,          // width 2 (two digits of the year) or 4
  kMonth,         // width 1 or 2
  kMonthName,     // width 3 (short) or 4 (long)
  kDay,           // width 1 or 2
  kDayName,       // width 3 (short) or 4 (long)
  kHour,          // width 0 or 2; twelve: the 12-hour clock
  kMinute,        // width 0 or 2
  kSecond,        // width 0 or 2
  kMilli,         // width 0 or 3
  kNested,        // nested: which of the settings' formats
  kDateAndTime,   // "c": the short date, and the long time unless the time is midnight
  kAmPm,          // text: "am" text, pm_text: "pm" text (from the pattern)
  kAmPmSettings,  // the settings' TimeAMString or TimePMString
  kDateSeparator,
  kTimeSeparator,
};

enum class Nested : std::uint8_t { kShortDate, kLongDate, kShortTime, kLongTime };

struct Step {
  explicit Step(StepKind k) : kind(k) {}

  StepKind kind;
  int width = 0;
  bool twelve = false;
  Nested nested = Nested::kShortDate;
  std::string text;     // kLiteral, kAmPm: the text (the am text)
  std::string pm_text;  // kAmPm: the pm text
};

struct PreparedDateTime {
  std::string text;         // The pattern as given.
  std::vector<Step> steps;  // What writing a value does, in order.
  bool names_day = false;   // A step may write the weekday's name (its own or a nested format's).
};

void AddLiteral(std::vector<Step>& steps, std::string_view text) {
  if (text.empty()) return;
  if (!steps.empty() && steps.back().kind == StepKind::kLiteral) {
    steps.back().text.append(text);
    return;
  }
  Step step(StepKind::kLiteral);
  step.text.assign(text);
  steps.push_back(std::move(step));
}

PreparedDateTime PrepareDateTime(std::string_view pattern) {
  PreparedDateTime prepared;
  prepared.text.assign(pattern);
  std::vector<Step>& steps = prepared.steps;
  char last_token = 0;  // Upper-case letter of the previous specifier; "m" after "H" means minutes.
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char starter = pattern[i];
    char token = Upper(starter);
    ++i;
    if (IsLetter(starter)) {
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    // The run of the same character forms one specifier.
    auto run = [&]() {
      int count = 1;
      while (i < pattern.size() && pattern[i] == starter) {
        ++count;
        ++i;
      }
      return count;
    };
    auto add = [&steps](StepKind kind, int width) {
      Step step(kind);
      step.width = width;
      steps.push_back(std::move(step));
    };
    auto nested = [&steps](Nested which) {
      Step step(StepKind::kNested);
      step.nested = which;
      steps.push_back(std::move(step));
    };
    switch (token) {
      case 'Y':
        add(StepKind::kYear, run() <= 2 ? 2 : 4);
        break;
      case 'M': {
        const int count = run();
        if (count <= 2) {
          add(StepKind::kMonth, count);
        } else {
          add(StepKind::kMonthName, count == 3 ? 3 : 4);
        }
        break;
      }
      case 'D': {
        const int count = run();
        if (count <= 2) {
          add(StepKind::kDay, count);
        } else if (count <= 4) {
          add(StepKind::kDayName, count);
        } else {
          nested(count == 5 ? Nested::kShortDate : Nested::kLongDate);
        }
        break;
      }
      case 'H': {
        const std::size_t start = i - 1;
        const int count = run();
        add(StepKind::kHour, count >= 2 ? 2 : 0);
        steps.back().twelve = Uses12HourClock(pattern, start, i);
        break;
      }
      case 'N':
        add(StepKind::kMinute, run() >= 2 ? 2 : 0);
        break;
      case 'S':
        add(StepKind::kSecond, run() >= 2 ? 2 : 0);
        break;
      case 'Z':
        add(StepKind::kMilli, run() >= 3 ? 3 : 0);
        break;
      case 'T':
        nested(run() == 1 ? Nested::kShortTime : Nested::kLongTime);
        break;
      case 'C':
        run();
        add(StepKind::kDateAndTime, 0);
        break;
      case 'A': {
        const std::size_t at = i - 1;
        Step step(StepKind::kAmPm);
        if (StartsWithNoCase(pattern, at, "am/pm")) {
          step.text.assign(pattern.substr(at, 2));
          step.pm_text.assign(pattern.substr(at + 3, 2));
          steps.push_back(std::move(step));
          i = at + 5;
        } else if (StartsWithNoCase(pattern, at, "a/p")) {
          step.text.assign(pattern.substr(at, 1));
          step.pm_text.assign(pattern.substr(at + 2, 1));
          steps.push_back(std::move(step));
          i = at + 3;
        } else if (StartsWithNoCase(pattern, at, "ampm")) {
          add(StepKind::kAmPmSettings, 0);
          i = at + 4;
        } else {
          AddLiteral(steps, pattern.substr(at, 1));
        }
        break;
      }
      case '/':
        add(StepKind::kDateSeparator, 0);
        break;
      case ':':
        add(StepKind::kTimeSeparator, 0);
        break;
      case '"':
      case '\'': {
        std::size_t close = pattern.find(starter, i);
        if (close == std::string_view::npos) close = pattern.size();
        AddLiteral(steps, pattern.substr(i, close - i));
        i = close < pattern.size() ? close + 1 : close;
        break;
      }
      default:
        AddLiteral(steps, pattern.substr(i - 1, 1));
        break;
    }
  }
  for (const Step& step : steps) {
    if (step.kind == StepKind::kDayName || step.kind == StepKind::kNested || step.kind == StepKind::kDateAndTime) {
      prepared.names_day = true;
    }
  }
  return prepared;
}

// The prepared form of `pattern`, from the calling thread's most recent patterns (an export writes every value of
// a column with one pattern, and the nested formats of the settings are patterns too). Shared, so that a pattern
// being written stays alive while its nested formats take slots.
std::shared_ptr<const PreparedDateTime> PreparedDateTimeFor(std::string_view pattern) {
  constexpr std::size_t kKept = 16;
  thread_local std::array<std::shared_ptr<const PreparedDateTime>, kKept> kept;
  thread_local std::size_t next = 0;  // The slot the next new pattern takes.
  for (const std::shared_ptr<const PreparedDateTime>& p : kept) {
    if (p && p->text == pattern) return p;
  }
  std::shared_ptr<const PreparedDateTime>& slot = kept[next];
  next = (next + 1) % kKept;
  slot = std::make_shared<const PreparedDateTime>(PrepareDateTime(pattern));
  return slot;
}

// Appends `value` with at least `min_digits` digits (leading zeros).
void AppendNumber(std::string& out, int value, int min_digits) {
  if (value >= 0 && value < 100 && min_digits <= 2) {
    if (value >= 10 || min_digits == 2) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
    return;
  }
  std::array<char, 16> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  int len = static_cast<int>(end - buffer.data());
  if (len < min_digits) out.append(static_cast<std::size_t>(min_digits - len), '0');
  out.append(buffer.data(), end);
}

void Render(const PreparedDateTime& prepared, const Parts& parts, const FormatSettings& fs, bool has_time,
            int level, std::string& out);

void RenderNested(std::string_view pattern, const Parts& parts, const FormatSettings& fs, bool has_time, int level,
                  std::string& out) {
  if (level > kMaxNesting) return;
  const std::shared_ptr<const PreparedDateTime> prepared = PreparedDateTimeFor(pattern);
  Render(*prepared, parts, fs, has_time, level, out);
}

const std::string& NestedFormat(Nested which, const FormatSettings& fs) {
  switch (which) {
    case Nested::kShortDate: return fs.ShortDateFormat;
    case Nested::kLongDate: return fs.LongDateFormat;
    case Nested::kShortTime: return fs.ShortTimeFormat;
    case Nested::kLongTime: break;
  }
  return fs.LongTimeFormat;
}

void Render(const PreparedDateTime& prepared, const Parts& parts, const FormatSettings& fs, bool has_time,
            int level, std::string& out) {
  for (const Step& step : prepared.steps) {
    switch (step.kind) {
      case StepKind::kLiteral:
        out += step.text;
        break;
      case StepKind::kYear:
        if (step.width == 2) {
          AppendNumber(out, parts.year % 100, 2);
        } else {
          AppendNumber(out, parts.year, 4);
        }
        break;
      case StepKind::kMonth:
        AppendNumber(out, parts.month, step.width);
        break;
      case StepKind::kMonthName:
        if (parts.month >= 1) {
          out += step.width == 3 ? fs.ShortMonthNames[static_cast<std::size_t>(parts.month - 1)]
                                 : fs.LongMonthNames[static_cast<std::size_t>(parts.month - 1)];
        }
        break;
      case StepKind::kDay:
        AppendNumber(out, parts.day, step.width);
        break;
      case StepKind::kDayName:
        // Outside the calendar (month 0) there is no weekday to name, as there is no month.
        if (parts.month >= 1) {
          out += step.width == 3 ? fs.ShortDayNames[static_cast<std::size_t>(parts.day_of_week - 1)]
                                 : fs.LongDayNames[static_cast<std::size_t>(parts.day_of_week - 1)];
        }
        break;
      case StepKind::kHour: {
        int hour = parts.hour;
        if (step.twelve) {
          if (hour == 0) {
            hour = 12;
          } else if (hour > 12) {
            hour -= 12;
          }
        }
        AppendNumber(out, hour, step.width);
        break;
      }
      case StepKind::kMinute:
        AppendNumber(out, parts.min, step.width);
        break;
      case StepKind::kSecond:
        AppendNumber(out, parts.sec, step.width);
        break;
      case StepKind::kMilli:
        AppendNumber(out, parts.msec, step.width);
        break;
      case StepKind::kNested:
        RenderNested(NestedFormat(step.nested, fs), parts, fs, has_time, level + 1, out);
        break;
      case StepKind::kDateAndTime:
        RenderNested(fs.ShortDateFormat, parts, fs, has_time, level + 1, out);
        if (has_time) {
          out += ' ';
          RenderNested(fs.LongTimeFormat, parts, fs, has_time, level + 1, out);
        }
        break;
      case StepKind::kAmPm:
        out += parts.hour >= 12 ? step.pm_text : step.text;
        break;
      case StepKind::kAmPmSettings:
        out += parts.hour >= 12 ? fs.TimePMString : fs.TimeAMString;
        break;
      case StepKind::kDateSeparator:
        out += fs.DateSeparator;
        break;
      case StepKind::kTimeSeparator:
        out += fs.TimeSeparator;
        break;
    }
  }
}

// Appends `value` written by the read pattern `prepared`.
void AppendDateTimeBy(const PreparedDateTime& prepared, TDateTime value, const FormatSettings& settings,
                      std::string& out) {
  Parts parts;
  DecodeDateTime(value, parts.year, parts.month, parts.day, parts.hour, parts.min, parts.sec, parts.msec);
  if (prepared.names_day) parts.day_of_week = DayOfWeek(value);
  const bool has_time = parts.hour != 0 || parts.min != 0 || parts.sec != 0 || parts.msec != 0;
  Render(prepared, parts, settings, has_time, 0, out);
}

std::string FormatDateTimeBy(const PreparedDateTime& prepared, TDateTime value, const FormatSettings& settings) {
  std::string out;
  AppendDateTimeBy(prepared, value, settings, out);
  return out;
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const FormatSettings& settings) {
  const std::shared_ptr<const PreparedDateTime> prepared =
      PreparedDateTimeFor(pattern.empty() ? std::string_view("c") : pattern);
  return FormatDateTimeBy(*prepared, value, settings);
}

struct DateTimePattern::Prepared {
  std::string text;       // The pattern as given.
  PreparedDateTime form;  // Its steps ("c" for the empty pattern).
};

namespace {

std::shared_ptr<const DateTimePattern::Prepared> MakePreparedDateTime(std::string_view pattern) {
  auto p = std::make_shared<DateTimePattern::Prepared>();
  p->text.assign(pattern);
  p->form = PrepareDateTime(pattern.empty() ? std::string_view("c") : pattern);
  return p;
}

}  // namespace

DateTimePattern::DateTimePattern() : prepared_(MakePreparedDateTime({})) {}
DateTimePattern::DateTimePattern(std::string_view pattern) : prepared_(MakePreparedDateTime(pattern)) {}
DateTimePattern::~DateTimePattern() = default;
DateTimePattern::DateTimePattern(const DateTimePattern&) = default;
DateTimePattern& DateTimePattern::operator=(const DateTimePattern&) = default;

const std::string& DateTimePattern::Pattern() const { return prepared_->text; }

std::string DateTimePattern::Format(TDateTime value, const FormatSettings& settings) const {
  return FormatDateTimeBy(prepared_->form, value, settings);
}

void DateTimePattern::AppendTo(std::string& out, TDateTime value, const FormatSettings& settings) const {
  AppendDateTimeBy(prepared_->form, value, settings, out);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  return FormatDateTime(pattern, value, *DefaultFormatSettingsSnapshot());
}

std::string DateToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime("ddddd", value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, *DefaultFormatSettingsSnapshot()); }

std::string TimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime("tt", value, settings);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, *DefaultFormatSettingsSnapshot()); }

std::string DateTimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, *DefaultFormatSettingsSnapshot()); }

}  // namespace orvelle::rtl
