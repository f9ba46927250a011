// Speed of the value formatters against what a C programmer would call instead.
//
// Each line formats the same values many times with one pattern (as an export formats a column) and prints the
// rate in million values per second beside the rate of the C library doing the same job:
//   FormatFloat "0.00" of doubles           against snprintf "%.2f"
//   FormatFloat "#,##0.00 €" of doubles      against snprintf "%.2f" and the groups and the euro sign put in by hand
//   FormatCurr "0.00 €" of Currency values   against snprintf "%lld,%04lld" of the units, cut to two places
//   FormatFloat "0" of integers              against snprintf "%d"
//   FormatDateTime "dd/mm/yyyy hh:nn:ss"     against gmtime_r and strftime "%d.%m.%Y %H:%M:%S"
//   the same and FloatPattern "0.00 €" with the pattern read once (rtl::DateTimePattern, rtl::FloatPattern), as an
//   export formats its columns; FormatFloat, FormatCurr and FormatDateTime keep each thread's recent patterns read
// and the ratio formatter time / C time. Each figure is the best of three runs; ORVELLE_BENCH_VALUES sets the number
// of values (default 1,000,000). Checks the first values' texts against the C ones and exits with 1 if one differs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"

namespace {

using namespace orvelle;

int Count() {
  const char* text = std::getenv("ORVELLE_BENCH_VALUES");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 1000000;
}

double BestSeconds(const std::function<void()>& run) {
  double best = 1e100;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// "%.2f" with a decimal comma; returns the length.
int Fixed2(char* out, std::size_t size, double value) {
  const int n = std::snprintf(out, size, "%.2f", value);
  for (int i = n - 1; i >= 0; --i) {
    if (out[i] == '.') {
      out[i] = ',';
      break;
    }
  }
  return n;
}

// "%.2f" with thousand dots, a decimal comma and " €".
int Grouped2(char* out, std::size_t size, double value) {
  char plain[64];
  const int n = std::snprintf(plain, sizeof plain, "%.2f", value);
  const int sign = plain[0] == '-' ? 1 : 0;
  const int integer = n - 3 - sign;
  int used = 0;
  if (sign != 0) out[used++] = '-';
  for (int i = 0; i < integer; ++i) {
    out[used++] = plain[sign + i];
    const int remaining = integer - 1 - i;
    if (remaining > 0 && remaining % 3 == 0) out[used++] = '.';
  }
  out[used++] = ',';
  out[used++] = plain[n - 2];
  out[used++] = plain[n - 1];
  return used + std::snprintf(out + used, size - static_cast<std::size_t>(used), " €");
}

// gmtime_r and strftime "%d.%m.%Y %H:%M:%S" of `t` into `out`; the length.
int Strftime(std::time_t t, char* out) {
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  return static_cast<int>(std::strftime(out, 128, "%d.%m.%Y %H:%M:%S", &parts));
}

struct Line {
  const char* name;
  std::function<std::string(int)> ours;       // Our text of value i.
  std::function<int(int, char*)> c_library;   // The C text of value i into a buffer; its length.
};

bool Measure(const Line& line, int n) {
  bool same = true;
  for (int i = 0; i < std::min(n, 1000); ++i) {
    char buffer[128];
    const int len = line.c_library(i, buffer);
    if (line.ours(i) != std::string(buffer, static_cast<std::size_t>(len))) {
      std::printf("  %s: value %d differs: \"%s\" against \"%s\"\n", line.name, i, line.ours(i).c_str(), buffer);
      same = false;
      break;
    }
  }
  std::size_t sink = 0;
  const double ours = BestSeconds([&] {
    for (int i = 0; i < n; ++i) sink += line.ours(i).size();
  });
  const double c = BestSeconds([&] {
    char buffer[128];
    for (int i = 0; i < n; ++i) sink += static_cast<std::size_t>(line.c_library(i, buffer));
  });
  benchmark::DoNotOptimize(sink);
  std::printf("%-38s %6.2f M/s   C library %6.2f M/s   ratio %.2f\n", line.name, n / ours / 1e6, n / c / 1e6,
              ours / c);
  return same;
}

}  // namespace

int main() {
  const rtl::FormatSettings german = rtl::FormatSettings::GermanPreset();
  const int n = Count();
  std::vector<double> doubles(static_cast<std::size_t>(n));
  std::vector<std::int64_t> units(static_cast<std::size_t>(n));
  std::vector<rtl::TDateTime> stamps(static_cast<std::size_t>(n));
  std::vector<std::time_t> seconds(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    doubles[static_cast<std::size_t>(i)] = i * 1.37 + 0.004;
    units[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(i) * 13700;  // i x 1.37, whole cents
    // Whole seconds from 2020-01-01 on, about 31 s apart.
    const std::time_t t = 1577836800 + static_cast<std::time_t>(i) * 31;
    seconds[static_cast<std::size_t>(i)] = t;
    stamps[static_cast<std::size_t>(i)] = 25569.0 + static_cast<double>(t) / 86400.0;
  }
  std::printf("%d values each, German settings (decimal comma, thousand dot)\n", n);
  const rtl::DateTimePattern stamp_pattern("dd/mm/yyyy hh:nn:ss");
  const rtl::FloatPattern money_pattern("0.00 €");
  const Line lines[] = {
      {"FormatFloat \"0.00\" / snprintf",
       [&](int i) { return rtl::FormatFloat("0.00", doubles[static_cast<std::size_t>(i)], german); },
       [&](int i, char* out) { return Fixed2(out, 128, doubles[static_cast<std::size_t>(i)]); }},
      {"FormatFloat \"#,##0.00 €\" / snprintf",
       [&](int i) { return rtl::FormatFloat("#,##0.00 €", doubles[static_cast<std::size_t>(i)], german); },
       [&](int i, char* out) { return Grouped2(out, 128, doubles[static_cast<std::size_t>(i)]); }},
      {"FormatCurr \"0.00 €\" / snprintf",
       [&](int i) {
         return rtl::FormatCurr("0.00 €", rtl::Currency::FromUnits(units[static_cast<std::size_t>(i)]), german);
       },
       [&](int i, char* out) {
         const long long u = units[static_cast<std::size_t>(i)];
         return std::snprintf(out, 128, "%lld,%02lld €", u / 10000, u % 10000 / 100);
       }},
      {"FormatFloat \"0\" of integers / snprintf", [&](int i) { return rtl::FormatFloat("0", i, german); },
       [&](int i, char* out) { return std::snprintf(out, 128, "%d", i); }},
      {"FormatDateTime / strftime",
       [&](int i) {
         return rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", stamps[static_cast<std::size_t>(i)], german);
       },
       [&](int i, char* out) { return Strftime(seconds[static_cast<std::size_t>(i)], out); }},
      {"DateTimePattern (read once) / strftime",
       [&](int i) { return stamp_pattern.Format(stamps[static_cast<std::size_t>(i)], german); },
       [&](int i, char* out) { return Strftime(seconds[static_cast<std::size_t>(i)], out); }},
      {"FloatPattern \"0.00 €\" (read once) / snprintf",
       [&](int i) { return money_pattern.Format(doubles[static_cast<std::size_t>(i)], german); },
       [&](int i, char* out) {
         const int n = Fixed2(out, 128, doubles[static_cast<std::size_t>(i)]);
         return n + std::snprintf(out + n, 128 - static_cast<std::size_t>(n), " €");
       }},
  };
  bool ok = true;
  for (const Line& line : lines) ok = Measure(line, n) && ok;
  return ok ? 0 : 1;
}
