// The built program as a user or cron starts it: "/start" "-EXIT" under TZ=UTC, reading against the fake Trading
// server in this test process, each run bounded (a program that does not end by itself is killed and the test
// fails).
//
// The main run reads two prepared accounts and writes one file per kind. The fixtures are written against the day
// 2024-05-03; the program runs on the real clock, so the server moves every date of its documents by the whole days
// from then to today, and the golden files' date cells (written in Europe/Berlin) are read as Berlin times, taken to
// UTC and moved by the same days (Python's zoneinfo). The files then equal their golden bytes (but the new Ids).
//
// The other runs, one table: a table newer than the program ends it with status 1 before any request and without
// writing the settings; a copy of the program beside a "Pfad.ini" holding "*", started without keys and without a
// display, runs offscreen, makes no request, says what is missing and keeps its settings and database beside it; a
// closed server port gives the connection line; without a display and without the switches the program refuses with
// its message.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/database/dm_database.h"
#include "app/tests/support/controller_harness.h"
#include "app/window/display_choice.h"
#include "app/window/tests/support/program_run.h"
#include "app/window/tests/support/window_harness.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/table/table.h"
#include "db/components/engine/unit_globals.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::window {
namespace {

namespace fs = std::filesystem;
using app::testing::AccountRow;
using app::testing::ControllerHarness;
using ebay::testing::FakeTradingServer;
using ebay::testing::kAlphaAccount;
using ebay::testing::kBetaAccount;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::RunProgram;

const ::testing::Environment *const kProcessEnvironment = testing::RegisterWindowEnvironment();

constexpr std::int64_t kDayMs = 86'400'000;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Program() {
  const char *program = std::getenv("ORVELLE_PROGRAM");
  return program == nullptr ? std::string() : std::string(program);
}

fs::path SourceDir() {
  const char *source = std::getenv("ORVELLE_SOURCE_DIR");
  return source == nullptr ? fs::path("../../..") : fs::path(source);
}

// Whole days from the fixtures' day (2024-05-03) to today in UTC.
int DaysSinceFixtures() {
  using namespace std::chrono;
  const sys_days today = floor<days>(system_clock::now());
  const sys_days fixtures = year{2024} / May / 3;
  return static_cast<int>((today - fixtures).count());
}

// Today's date in UTC as a TDateTime day.
rtl::TDateTime TodayUtc() {
  using namespace std::chrono;
  const year_month_day today{floor<days>(system_clock::now())};
  return rtl::EncodeDateTime(static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                             static_cast<unsigned>(today.day()), 0, 0, 0, 0);
}

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// The file with every GUID in brace form written "{GUID}" (the Ids are new on every run).
std::string WithoutGuids(const std::string &text) {
  static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  return std::regex_replace(text, guid, "{GUID}");
}

// A golden file's date cells ("dd.mm.yyyy hh:mm" in Europe/Berlin) in UTC, moved by argv[2] days; every other byte
// as it is.
constexpr const char *kMoveGolden = R"PY(
import datetime, re, sys, zoneinfo
berlin = zoneinfo.ZoneInfo('Europe/Berlin')
days = int(sys.argv[2])
text = open(sys.argv[1], 'rb').read().decode('utf-8')
def move(match):
    local = datetime.datetime.strptime(match.group(0), '%d.%m.%Y %H:%M').replace(tzinfo=berlin)
    moved = local.astimezone(datetime.timezone.utc) + datetime.timedelta(days=days)
    return moved.strftime('%d.%m.%Y %H:%M')
text = re.sub(r'(?<![0-9])[0-3][0-9]\.[01][0-9]\.[0-9]{4} [0-2][0-9]:[0-5][0-9](?![0-9])', move, text)
sys.stdout.buffer.write(text.encode('utf-8'))
)PY";

// The [eBay] section of the test keys with `trading_url`.
std::string KeysSection(const std::string &trading_url) {
  return "[eBay]\nAppID=Orvelle-Test-App-0001\nDevID=Orvelle-Test-Dev-0001\nCertID=Orvelle-Test-Cert-0001\n"
         "RuName=Orvelle_Test-RuName-1\nTradingUrl=" +
         trading_url + "\n";
}

// Both export pages with fixed formats (the golden files' own) and `folder` as target; no update check.
std::string PagesSection(const std::string &folder) {
  std::string text = "[FrmMain]\nChkAutoCheckUpdates=0\n";
  for (const char *suffix : {"", "Buy"}) {
    const std::string s = suffix;
    text += "CbxExportDelimiter" + s + "=;\nCbxExportDecimalSeparator" + s + "=,\nCbxExportDateFormat" + s +
            "=dd.MM.yyyy\nCbxExportTimeFormat" + s + "=hh:mm\nEdtExportPath" + s + "=" + folder + "\n";
  }
  return text;
}

// The data folder of a harness: its database with the two fixture accounts (tokens valid for a year from today),
// made by the controller in this process, which then lets go of the database (the engine closed), so that the
// program finds it as it would after an earlier session.
class PreparedData {
 public:
  explicit PreparedData(bool too_new = false) {
    harness_.Create();
    const std::int64_t valid_ms = (DaysSinceFixtures() + 365) * kDayMs;
    harness_.AddAccount(
        AccountRow{.name = "alpha", .token = std::string(kAlphaAccount.token), .token_expires_ms = valid_ms});
    harness_.AddAccount(
        AccountRow{.name = "beta", .token = std::string(kBetaAccount.token), .token_expires_ms = valid_ms});
    if (too_new) harness_.ReplaceAccountsByNewerTable();
    Release();
  }
  ~PreparedData() { harness_.Destroy(); }

  ControllerHarness &Harness() { return harness_; }
  std::string SettingsFile() const { return harness_.SettingsFile(); }
  std::string ExportFolder() const { return harness_.ExportFolder(); }

  // The controller over the data folder again (after the program ran), to read what the program stored.
  ControllerHarness &Reopen() {
    harness_.Create();
    return harness_;
  }
  void Release() {
    harness_.Destroy();
    if (db::TZODAVEEngineInstance *instance = db::GetEngineInstance()) instance->SetActive(false);
  }

 private:
  ControllerHarness harness_;
};

// The child's environment: UTC, a UTF-8 C locale, no display but Qt's offscreen platform.
std::map<std::string, std::optional<std::string>> ChildEnvironment() {
  return {{"TZ", "UTC"},
          {"LC_ALL", "C.UTF-8"},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}};
}

std::size_t CountOf(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(Process, StartAndExitReadTwoAccountsAgainstTheFakeServer) {
  ASSERT_FALSE(Program().empty()) << "ORVELLE_PROGRAM is not set";
  test_support::ScopedTimeZone utc("UTC");
  const int days = DaysSinceFixtures();
  FakeTradingServer server;
  server.AddFixtureAccounts();
  server.SetDayShift(days);

  PreparedData data;
  WriteFile(data.SettingsFile(), KeysSection(server.TradingUrl()) + PagesSection(data.ExportFolder()));
  const std::string settings_before = ReadFile(data.SettingsFile());
  const rtl::TDateTime first_day = TodayUtc();

  const ProgramResult result =
      RunProgram({.program = Program(), .args = {"/start", "-EXIT"}, .environment = ChildEnvironment()});
  ASSERT_TRUE(result.started) << result.problem;
  ASSERT_FALSE(result.killed) << testing::Describe(result);
  EXPECT_EQ(result.exit_status, 0) << testing::Describe(result);

  // The protocol on standard output: both accounts of both kinds, each run ending in "Fertig".
  EXPECT_EQ(CountOf(result.out, "Verarbeite Account »alpha«\n"), 2u) << result.out;
  EXPECT_EQ(CountOf(result.out, "Verarbeite Account »beta«\n"), 2u) << result.out;
  EXPECT_EQ(CountOf(result.out, "Fertig\n"), 2u) << result.out;

  // The files equal the golden ones moved to today (but the Ids).
  std::vector<std::string> files;
  for (const auto &entry : fs::directory_iterator(data.ExportFolder())) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files, (std::vector<std::string>{"Käufe.csv", "Verkäufe.csv"}));
  for (const auto &[file, golden] : {std::pair<std::string, std::string>{"Verkäufe.csv", "sales.csv"},
                                     std::pair<std::string, std::string>{"Käufe.csv", "purchases.csv"}}) {
    SCOPED_TRACE(file);
    const test_support::PythonResult moved = test_support::RunPython(
        {.script = kMoveGolden,
         .args = {(SourceDir() / "app/ebay/tests/golden" / golden).string(), std::to_string(days)}});
    ASSERT_TRUE(test_support::PythonSucceeded(moved));
    EXPECT_EQ(WithoutGuids(ReadFile(fs::path(data.ExportFolder()) / file)), moved.out);
  }

  // Each account's token in its own requests: both kinds read for both accounts.
  std::vector<std::string> paged;
  for (const auto &request : server.Requests()) {
    const std::string call = ebay::testing::HeaderValue(request, "X-EBAY-API-CALL-NAME");
    if (call != "GetSellerTransactions" && call != "GetMyeBayBuying") continue;
    const std::string token = ebay::testing::ElementText(request.body, "eBayAuthToken");
    paged.push_back(call + " " +
                    (token == kAlphaAccount.token  ? "alpha"
                     : token == kBetaAccount.token ? "beta"
                                                   : token));
  }
  EXPECT_EQ(paged,
            (std::vector<std::string>{"GetSellerTransactions alpha", "GetSellerTransactions alpha",
                                      "GetSellerTransactions beta", "GetMyeBayBuying alpha", "GetMyeBayBuying alpha",
                                      "GetMyeBayBuying alpha", "GetMyeBayBuying beta"}));

  // The settings were written at the close (the page "Exportieren" is the last one shown).
  const std::string settings = ReadFile(data.SettingsFile());
  EXPECT_NE(settings, settings_before);
  EXPECT_NE(settings.find("PageControl=4"), std::string::npos) << settings;
  EXPECT_NE(settings.find("TradingUrl=" + server.TradingUrl()), std::string::npos) << settings;

  // Both accounts' last-run times moved to the run's day (UTC).
  const rtl::TDateTime last_day = TodayUtc() + 1;
  ControllerHarness &after = data.Reopen();
  for (const char *account : {"alpha", "beta"}) {
    for (const char *field : {"DatLastSell", "DatLastBuy"}) {
      const std::optional<rtl::TDateTime> moved = after.LastRun(account, field);
      ASSERT_TRUE(moved.has_value()) << account << " " << field;
      EXPECT_GE(*moved, first_day) << account << " " << field;
      EXPECT_LT(*moved, last_day) << account << " " << field;
    }
  }
}

TEST(Process, RunsThatEndWithoutReading) {
  ASSERT_FALSE(Program().empty()) << "ORVELLE_PROGRAM is not set";
  test_support::ScopedTimeZone utc("UTC");
  FakeTradingServer server;
  server.AddFixtureAccounts();
  const int closed_port = ClosedPort();
  ASSERT_NE(closed_port, 0);
  const std::string closed_url = rtl::Format("http://127.0.0.1:%d/ws/api.dll", closed_port);

  enum class Keys { kNone, kFakeServer, kClosedPort };
  struct Case {
    const char *name;
    bool too_new = false;
    Keys keys = Keys::kNone;
    bool copied_beside_redirect = false;  // the program copied beside a "Pfad.ini" holding "*"
    bool display_variables = true;        // QT_QPA_PLATFORM set (else no display at all)
    std::vector<std::string> args = {"/start", "-EXIT"};
    int status = 0;
    std::vector<std::string> out{};  // parts of standard output
    std::vector<std::string> err{};  // parts of standard error
    bool settings_written = true;
  };
  const std::string missing = "eBay-Zugangsdaten fehlen: AppID, DevID, CertID und RuName im Abschnitt [eBay] von »";
  const Case cases[] = {
      {.name = "table newer than the program",
       .too_new = true,
       .keys = Keys::kFakeServer,
       .status = 1,
       .settings_written = false},
      {.name = "closed server port",
       .keys = Keys::kClosedPort,
       .out = {"Keine Verbindung zum eBay-Server »127.0.0.1", "«. Bitte Netzwerk- und Proxy-Einstellungen prüfen.",
               "Fertig\n"}},
      {.name = "no keys, no display, copied beside Pfad.ini",
       .copied_beside_redirect = true,
       .display_variables = false,
       .args = {"/START", "/EXIT"},
       .out = {missing, "Orvelle.ini« eintragen.\n"}},
      {.name = "no display, no switches",
       .display_variables = false,
       .args = {},
       .status = kNoDisplayStatus,
       .err = {kNoDisplayMessage},
       .settings_written = false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PreparedData data(c.too_new);
    if (c.keys != Keys::kNone) {
      WriteFile(data.SettingsFile(), KeysSection(c.keys == Keys::kFakeServer ? server.TradingUrl() : closed_url) +
                                         PagesSection(data.ExportFolder()));
    }
    const std::optional<std::string> settings_before =
        fs::exists(data.SettingsFile()) ? std::optional<std::string>(ReadFile(data.SettingsFile())) : std::nullopt;
    const std::size_t requests_before = server.Requests().size();

    test_support::TempDir copy_dir("orvelle-copy");
    ProgramRun run{.program = Program(), .args = c.args, .environment = ChildEnvironment()};
    fs::path settings_file = data.SettingsFile();
    if (c.copied_beside_redirect) {
      ASSERT_TRUE(copy_dir.ok());
      const fs::path program = fs::path(copy_dir.path()) / "orvelle";
      fs::copy_file(Program(), program);
      WriteFile(fs::path(copy_dir.path()) / "Pfad.ini", "[Pfad]\nIni=*\n");
      run.program = program.string();
      settings_file = fs::path(copy_dir.path()) / "Orvelle.ini";
    }
    if (!c.display_variables) run.environment["QT_QPA_PLATFORM"] = std::nullopt;

    const ProgramResult result = RunProgram(run);
    ASSERT_TRUE(result.started) << result.problem;
    ASSERT_FALSE(result.killed) << testing::Describe(result);
    EXPECT_EQ(result.exit_status, c.status) << testing::Describe(result);
    for (const std::string &part : c.out)
      EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << testing::Describe(result);
    for (const std::string &part : c.err)
      EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << testing::Describe(result);
    EXPECT_EQ(server.Requests().size(), requests_before);
    EXPECT_FALSE(fs::exists(data.ExportFolder()));

    if (c.copied_beside_redirect) {
      // Settings and database beside the copy; nothing in the user's data folder.
      EXPECT_NE(ReadFile(settings_file).find("PageControl=4"), std::string::npos);
      EXPECT_TRUE(fs::exists(fs::path(copy_dir.path()) / "zodave.lck"));
      EXPECT_EQ(result.out.find(missing + settings_file.string() + "« eintragen."), result.out.find(missing))
          << result.out;
      EXPECT_EQ(settings_before, std::nullopt);
      EXPECT_FALSE(fs::exists(data.SettingsFile()));
    } else if (c.settings_written) {
      EXPECT_TRUE(fs::exists(settings_file));
      EXPECT_NE(ReadFile(settings_file).find("PageControl=4"), std::string::npos);
    } else {
      const std::optional<std::string> settings_after =
          fs::exists(settings_file) ? std::optional<std::string>(ReadFile(settings_file)) : std::nullopt;
      EXPECT_EQ(settings_after, settings_before);
    }
  }
}

}  // namespace
}  // namespace orvelle::app::window
