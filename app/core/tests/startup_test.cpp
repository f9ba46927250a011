// Start-up and shut-down of the application without its window: the user's locale reaches the process-wide
// format settings and the export engine's default patterns, SIGPIPE is ignored while the program runs, and the
// database components exist exactly between the two.
#include "app/core/startup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "db/components/unit_globals.h"
#include "export/tabula_formats.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app {
namespace {

using test_support::ScopedEnv;

bool SigpipeIgnored() {
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

TEST(StartUp, TheLocaleReachesFormatSettingsAndExportDefaults) {
  struct Case {
    const char* lc_all;
    const char* short_date;
    const char* decimal;
    const char* date_time_pattern;  // the export engine's default date-time pattern
  };
  const Case cases[] = {
      {"en_US.UTF-8", "M/d/yyyy", ".", "M/d/yyyy h:mm:ss ampm"},
      {"C", "dd.MM.yyyy", ",", "dd.MM.yyyy hh:mm:ss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lc_all);
    ScopedEnv lc_all("LC_ALL", c.lc_all);
    ScopedEnv lang("LANG", nullptr);
    ScopedEnv lc_time("LC_TIME", nullptr);
    ScopedEnv lc_numeric("LC_NUMERIC", nullptr);
    ScopedEnv lc_monetary("LC_MONETARY", nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(db::GetDefaultSession(), nullptr);
    {
      ApplicationScope application;
      const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
      EXPECT_EQ(settings.ShortDateFormat, c.short_date);
      EXPECT_EQ(settings.DecimalSeparator, c.decimal);
      EXPECT_EQ(tabula::TabulaDefaultFormats().DateFormat, c.short_date);
      EXPECT_EQ(tabula::TabulaDefaultFormats().DateTimeFormat, c.date_time_pattern);
      EXPECT_TRUE(SigpipeIgnored());
      ASSERT_NE(db::GetDefaultSession(), nullptr);
      EXPECT_NE(db::GetEngine(), nullptr);
    }
    EXPECT_EQ(db::GetDefaultSession(), nullptr);
    EXPECT_FALSE(SigpipeIgnored());
  }
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
}

TEST(StartUp, ExitStatusIsOneOnlyWhenStartUpAskedToEnd) {
  EXPECT_EQ(ExitStatus(/*terminate_requested=*/true), 1);
  EXPECT_EQ(ExitStatus(/*terminate_requested=*/false), 0);
}

}  // namespace
}  // namespace orvelle::app
