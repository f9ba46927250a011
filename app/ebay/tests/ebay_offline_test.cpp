// The program without eBay keys and without a network: it starts, says what is missing and reads nothing.
//
// With the placeholder keys (or no [eBay] section at all) start-up writes the missing-keys line to the protocol and
// to standard error; the unattended run ("/start" "-EXIT") sends no request, writes that line for each kind, writes
// no file, moves no time and ends with status 0; both token actions show the line in an error dialog. With keys
// whose TradingUrl is a closed port on 127.0.0.1, each reading gives the error line and the connection line, no file
// is written and no time moves; "Token erzeugen" opens nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/startup.h"
#include "app/tests/support/ebay_harness.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/format.h"

namespace orvelle::app {
namespace {

using testing::AccountRow;
using testing::EbayHarness;
using testing::EbayKeys;

::testing::Environment* const ebay_offline_application_environment = testing::RegisterApplicationEnvironment();

std::string MissingKeysLine(const std::string& settings_file) {
  return rtl::Format(
      "eBay-Zugangsdaten fehlen: AppID, DevID, CertID und RuName im Abschnitt [eBay] von »%s« eintragen.",
      settings_file);
}

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(EbayOffline, WithoutKeysNothingIsReadAndTheLineSaysWhy) {
  struct Case {
    const char* name;
    bool placeholder_section;  // the [eBay] section with the placeholder keys, else no settings file at all
  };
  const Case cases[] = {{"no [eBay] section", false}, {"the placeholder keys", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EbayHarness h;
    if (c.placeholder_section) {
      h.WriteKeys(EbayKeys{.app_id = std::string(kPlaceholderAppID),
                           .dev_id = std::string(kPlaceholderDevID),
                           .cert_id = std::string(kPlaceholderCertID),
                           .ru_name = std::string(kPlaceholderRuName)});
    } else {
      h.keys_written = true;
    }
    ::testing::internal::CaptureStderr();
    h.Create({"/start", "-EXIT"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = MissingKeysLine(h.Harness().SettingsFile());
    EXPECT_EQ(h.Api().MissingKeys(), line);
    EXPECT_EQ(h.Harness().Protocol(), std::vector<std::string>{line});
    EXPECT_EQ(CountOf(err, line + "\n"), 1u);
    h.AddBothAccounts();

    // Both token actions refuse with the line.
    h.SelectAccount("alpha");
    h.Form().ActCreateTokenExecute();
    h.Form().ActFetchTokenExecute();
    ASSERT_EQ(h.Harness().fakes.dialogs.shown.size(), 2u);
    for (const auto& shown : h.Harness().fakes.dialogs.shown) {
      EXPECT_EQ(shown.kind, DialogKind::Error);
      EXPECT_EQ(shown.header, "eBay-Zugangsdaten fehlen");
      EXPECT_EQ(shown.text, line);
    }
    EXPECT_TRUE(h.Harness().started_programs.empty());
    EXPECT_EQ(h.Harness().fakes.clipboard.writes, 0);

    // The unattended run: the line once per kind, nothing else.
    ::testing::internal::CaptureStdout();
    rtl::ProcessPending();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOf(out, line + "\n"), 2u) << out;
    EXPECT_EQ(h.Harness().Protocol(), std::vector<std::string>{line});
    EXPECT_TRUE(h.Server().Requests().empty());
    EXPECT_TRUE(h.Harness().ExportFiles().empty());
    EXPECT_TRUE(h.DebugFiles().empty());
    for (const char* account : {"alpha", "beta"}) {
      EXPECT_EQ(h.Harness().LastRun(account, "DatLastSell"), std::nullopt) << account;
      EXPECT_EQ(h.Harness().LastRun(account, "DatLastBuy"), std::nullopt) << account;
    }
    EXPECT_EQ(h.Harness().closes, 1);
    EXPECT_EQ(ExitStatus(h.Harness().Model().terminate_requested), 0);
    EXPECT_TRUE(h.Harness().exceptions.empty());
  }
}

TEST(EbayOffline, AClosedServerPortGivesTheErrorAndTheConnectionLine) {
  const int port = ClosedPort();
  ASSERT_NE(port, 0);
  EbayHarness h;
  h.WriteKeys(EbayKeys{.trading_url = rtl::Format("http://127.0.0.1:%d/ws/api.dll", port)});
  h.Create({"/start", "-EXIT"});
  EXPECT_EQ(h.Api().MissingKeys(), "");
  EXPECT_TRUE(h.Harness().Protocol().empty());
  h.AddBothAccounts();

  ::testing::internal::CaptureStdout();
  rtl::ProcessPending();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string connection = "Keine Verbindung zum eBay-Server »127.0.0.1";
  const std::string connection_end = "«. Bitte Netzwerk- und Proxy-Einstellungen prüfen.";
  // Each reading of each account: one error line of the transport failure, then the connection line.
  for (const char* function : {"GetSellerTransactionsRequest", "GetMyeBayBuyingRequest"}) {
    size_t errors = 0;
    size_t at = 0;
    for (size_t next; (next = out.find('\n', at)) != std::string::npos; at = next + 1) {
      const std::string line = out.substr(at, next - at);
      if (line.rfind("Fehlercode ", 0) == 0 && line.find("HTTP Layer Error") != std::string::npos &&
          line.size() > std::string(function).size() &&
          line.compare(line.size() - std::string(function).size(), std::string::npos, function) == 0) {
        ++errors;
        const size_t end = out.find('\n', next + 1);
        const std::string following = out.substr(next + 1, end == std::string::npos ? end : end - next - 1);
        EXPECT_EQ(following.rfind(connection, 0), 0u) << following;
        EXPECT_NE(following.find(connection_end), std::string::npos) << following;
      }
    }
    EXPECT_EQ(errors, 2u) << function << "\n" << out;
  }
  EXPECT_TRUE(h.Harness().ExportFiles().empty());
  for (const char* account : {"alpha", "beta"}) {
    EXPECT_EQ(h.Harness().LastRun(account, "DatLastSell"), std::nullopt) << account;
    EXPECT_EQ(h.Harness().LastRun(account, "DatLastBuy"), std::nullopt) << account;
  }
  EXPECT_EQ(h.Harness().closes, 1);
  EXPECT_TRUE(h.Harness().exceptions.empty());
}

TEST(EbayOffline, TokenCreationWithoutAServerOpensNothing) {
  const int port = ClosedPort();
  ASSERT_NE(port, 0);
  EbayHarness h;
  h.WriteKeys(EbayKeys{.trading_url = rtl::Format("http://127.0.0.1:%d/ws/api.dll", port)});
  h.Create();
  h.Harness().AddAccount(AccountRow{.name = "alpha", .token = std::nullopt, .token_expires_ms = std::nullopt});
  h.SelectAccount("alpha");
  h.Form().ActCreateTokenExecute();

  ASSERT_EQ(h.Harness().fakes.dialogs.shown.size(), 1u);
  const auto& shown = h.Harness().fakes.dialogs.shown.front();
  EXPECT_EQ(shown.kind, DialogKind::Error);
  // The dialog shows the protocol's two lines: the error of the call and the connection line.
  const std::vector<std::string> protocol = h.Harness().Protocol();
  ASSERT_EQ(protocol.size(), 2u);
  EXPECT_EQ(protocol[0].rfind("Fehlercode ", 0), 0u) << protocol[0];
  EXPECT_NE(protocol[0].find("HTTP Layer Error"), std::string::npos) << protocol[0];
  EXPECT_NE(protocol[0].find("Funktion: GetSessionIDRequest"), std::string::npos) << protocol[0];
  EXPECT_EQ(protocol[1].rfind("Keine Verbindung zum eBay-Server »127.0.0.1", 0), 0u) << protocol[1];
  EXPECT_EQ(shown.text, protocol[0] + "\r" + protocol[1]);
  EXPECT_TRUE(h.Harness().started_programs.empty());
  EXPECT_EQ(h.Harness().fakes.clipboard.writes, 0);
  EXPECT_TRUE(h.Server().Requests().empty());
  EXPECT_TRUE(h.Harness().exceptions.empty());
}

}  // namespace
}  // namespace orvelle::app
