#include "platform/rtl/format_datetime.h"

#include <array>
#include <charconv>

#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

constexpr int kMaxNesting = 1;  // Level of the deepest format expanded (the pattern itself is level 0).

struct Parts {
  int year = 0, month = 0, day = 0;
  int hour = 0, min = 0, sec = 0, msec = 0;
  int day_of_week = 1;  // 1 = Sunday
};

void AppendNumber(std::string& out, int value, int min_digits) {
  std::array<char, 16> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  int len = static_cast<int>(end - buffer.data());
  if (len < min_digits) out.append(static_cast<std::size_t>(min_digits - len), '0');
  out.append(buffer.data(), end);
}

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

class DateTimeWriter {
 public:
  DateTimeWriter(const Parts& parts, const FormatSettings& fs, bool has_time)
      : parts_(parts), fs_(fs), has_time_(has_time) {}

  void Append(std::string_view pattern, int level) {
    if (level > kMaxNesting) return;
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
        std::size_t count = 1;
        while (i < pattern.size() && pattern[i] == starter) {
          ++count;
          ++i;
        }
        return count;
      };
      switch (token) {
        case 'Y': {
          std::size_t count = run();
          if (count <= 2) {
            AppendNumber(out_, parts_.year % 100, 2);
          } else {
            AppendNumber(out_, parts_.year, 4);
          }
          break;
        }
        case 'M': {
          std::size_t count = run();
          if (count <= 2) {
            AppendNumber(out_, parts_.month, static_cast<int>(count));
          } else if (parts_.month >= 1) {
            out_ += count == 3 ? fs_.ShortMonthNames[static_cast<std::size_t>(parts_.month - 1)]
                               : fs_.LongMonthNames[static_cast<std::size_t>(parts_.month - 1)];
          }
          break;
        }
        case 'D': {
          std::size_t count = run();
          switch (count) {
            case 1:
            case 2:
              AppendNumber(out_, parts_.day, static_cast<int>(count));
              break;
            case 3:
              // Outside the calendar (month 0) there is no weekday to name, as there is no month.
              if (parts_.month >= 1) out_ += fs_.ShortDayNames[static_cast<std::size_t>(parts_.day_of_week - 1)];
              break;
            case 4:
              if (parts_.month >= 1) out_ += fs_.LongDayNames[static_cast<std::size_t>(parts_.day_of_week - 1)];
              break;
            case 5:
              Append(fs_.ShortDateFormat, level + 1);
              break;
            default:
              Append(fs_.LongDateFormat, level + 1);
              break;
          }
          break;
        }
        case 'H': {
          const std::size_t start = i - 1;
          std::size_t count = run();
          int hour = parts_.hour;
          if (Uses12HourClock(pattern, start, i)) {
            if (hour == 0) {
              hour = 12;
            } else if (hour > 12) {
              hour -= 12;
            }
          }
          AppendNumber(out_, hour, count >= 2 ? 2 : 0);
          break;
        }
        case 'N': {
          std::size_t count = run();
          AppendNumber(out_, parts_.min, count >= 2 ? 2 : 0);
          break;
        }
        case 'S': {
          std::size_t count = run();
          AppendNumber(out_, parts_.sec, count >= 2 ? 2 : 0);
          break;
        }
        case 'Z': {
          std::size_t count = run();
          AppendNumber(out_, parts_.msec, count >= 3 ? 3 : 0);
          break;
        }
        case 'T': {
          std::size_t count = run();
          Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
          break;
        }
        case 'C':
          run();
          Append(fs_.ShortDateFormat, level + 1);
          if (has_time_) {
            out_ += ' ';
            Append(fs_.LongTimeFormat, level + 1);
          }
          break;
        case 'A': {
          const std::size_t at = i - 1;
          const bool pm = parts_.hour >= 12;
          if (StartsWithNoCase(pattern, at, "am/pm")) {
            out_.append(pattern.substr(pm ? at + 3 : at, 2));
            i = at + 5;
          } else if (StartsWithNoCase(pattern, at, "a/p")) {
            out_.append(pattern.substr(pm ? at + 2 : at, 1));
            i = at + 3;
          } else if (StartsWithNoCase(pattern, at, "ampm")) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            i = at + 4;
          } else {
            out_ += starter;
          }
          break;
        }
        case '/':
          out_ += fs_.DateSeparator;
          break;
        case ':':
          out_ += fs_.TimeSeparator;
          break;
        case '"':
        case '\'': {
          std::size_t close = pattern.find(starter, i);
          if (close == std::string_view::npos) close = pattern.size();
          out_.append(pattern.substr(i, close - i));
          i = close < pattern.size() ? close + 1 : close;
          break;
        }
        default:
          out_ += starter;
          break;
      }
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  const Parts& parts_;
  const FormatSettings& fs_;
  bool has_time_;  // The value has a time other than midnight (for "c").
  std::string out_;
};

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const FormatSettings& settings) {
  Parts parts;
  DecodeDateTime(value, parts.year, parts.month, parts.day, parts.hour, parts.min, parts.sec, parts.msec);
  parts.day_of_week = DayOfWeek(value);
  const bool has_time = parts.hour != 0 || parts.min != 0 || parts.sec != 0 || parts.msec != 0;
  DateTimeWriter writer(parts, settings, has_time);
  writer.Append(pattern.empty() ? std::string_view("c") : pattern, 0);
  return writer.Take();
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
