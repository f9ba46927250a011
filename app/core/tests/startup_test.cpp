// Start-up and shut-down of the application without its window: the user's locale reaches the process-wide
// format settings and the export engine's default patterns, SIGPIPE is ignored while the program runs, and the
// database components exist exactly between the two. The settings file, made after start-up, writes its
// date-times in the user's form.
#include "app/core/startup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/main_model.h"
#include "app/database/engine_caches.h"
#include "app/settings/settings.h"

#include "db/components/engine/engine_instance.h"
#include "db/components/engine/unit_globals.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/xwsdl_class.h"
#include "export/tabula_formats.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/date_time.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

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
    const char* settings_line;      // how the settings file writes 2024-05-03 14:05:09
  };
  const Case cases[] = {
      {"en_US.UTF-8", "M/d/yyyy", ".", "M/d/yyyy h:mm:ss ampm", "DatLastUpdateCheck=5/3/2024 2:05:09 PM"},
      {"C", "dd.MM.yyyy", ",", "dd.MM.yyyy hh:mm:ss", "DatLastUpdateCheck=03.05.2024 14:05:09"},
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
      // The settings file is made after start-up, so its date-times take the user's form.
      test_support::TempDir folder("app-startup");
      MainModel model;
      model.FDatLastUpdateCheck = rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0);
      const std::string file = folder / "Orvelle.ini";
      SaveSettings(file, model);
      std::ifstream in(file);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
      }
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.settings_line), lines.end());
    }
    EXPECT_EQ(db::GetDefaultSession(), nullptr);
    EXPECT_FALSE(SigpipeIgnored());
  }
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
}

TEST(StartUp, TheEbayTransportAndClassesExistBetweenStartAndEnd) {
  ASSERT_FALSE(ebay::HttpTransportInitialized());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      ApplicationScope application;
      EXPECT_TRUE(ebay::HttpTransportInitialized());
      // The Trading schema's classes and the call engine's picture-service classes are known by name.
      EXPECT_NE(ebay::TXWSDLClass::FindClass("TeBayT_GetSellerTransactionsRequest"), nullptr);
      EXPECT_NE(ebay::TXWSDLClass::FindClass("TeBayT_FetchTokenResponse"), nullptr);
      EXPECT_NE(ebay::TXWSDLClass::FindClass("TeBayT_EPSResponseType"), nullptr);
    }
    EXPECT_FALSE(ebay::HttpTransportInitialized());
  }
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
}

// The engine's table caches take the program's limits before it starts: a table keeps its records and index
// pages up to those bytes (the counts do not bind), where the engine's defaults held 32 KB and 64 KB.
TEST(StartUp, TheEngineKeepsThePagesOfTheProgramsTables) {
  {
    ApplicationScope application;
    const db::TZODAVEEngineInstance& engine = *db::GetEngineInstance();
    EXPECT_EQ(engine.MaxTableDataBufferSize(), kTableDataCacheBytes);
    EXPECT_EQ(engine.MaxTableIndexBufferSize(), kTableIndexCacheBytes);
    // One buffer per record of 32 bytes, or per index page: the counts hold at least the bytes' worth.
    EXPECT_GE(engine.MaxTableDataBufferCount(), kTableDataCacheBytes / 32);
    EXPECT_GE(engine.MaxTableIndexBufferCount(), kTableIndexCacheBytes / 4096);
  }
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
}

TEST(StartUp, ExitStatusIsOneOnlyWhenStartUpAskedToEnd) {
  EXPECT_EQ(ExitStatus(/*terminate_requested=*/true), 1);
  EXPECT_EQ(ExitStatus(/*terminate_requested=*/false), 0);
}

}  // namespace
}  // namespace orvelle::app
