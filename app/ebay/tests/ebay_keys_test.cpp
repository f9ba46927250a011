// The application's eBay keys come from the settings file's [eBay] section: empty or placeholder keys give the
// missing-keys line, endpoint addresses are taken only when https (or http to this machine), and the file is
// never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "api_test_env.h"
#include "app/ebay/endpoint_url.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_in_use.h"
#include "platform/rtl/format.h"

namespace orvelle::app {
namespace {

using testing::ApiTestEnv;

const ::testing::Environment* const kEbayKeysEnvironment = testing::RegisterApplicationEnvironment();

// The line quotes the path of the settings file, so it has to be built for each environment. It
// names all four keys, whichever of them is missing.
std::string MissingLine(const std::string& settings_file) {
  return "eBay-Zugangsdaten fehlen: AppID, DevID, CertID und RuName im Abschnitt [eBay] von »" + settings_file +
         "« eintragen.";
}

// One empty, absent or placeholder key is enough for the line. Each row checks what LoadKeys
// returns, what the session holds afterwards, and whether a call then gets as far as the server.
TEST(EbayKeys, MissingOrPlaceholderKeysGiveTheLine) {
  const std::string complete = "AppID=app-1\nDevID=dev-2\nCertID=cert-3\nRuName=ru-4\n";
  struct Case {
    const char* name;
    // Differs from an empty text: with no value the file is not created, and the test later checks
    // that LoadKeys did not create it either.
    std::optional<std::string> file;  // none: no settings file at all
    bool missing;
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, true},
      {"no [eBay] section", "[Einstellungen]\nAutoCheckUpdates=1\n", true},
      {"complete", "[eBay]\n" + complete, false},
      {"complete, blanks around", "[eBay]\nAppID =  app-1 \nDevID=dev-2\nCertID=cert-3\nRuName=ru-4\n", false},
      {"AppID empty", "[eBay]\nAppID=\nDevID=dev-2\nCertID=cert-3\nRuName=ru-4\n", true},
      {"DevID missing", "[eBay]\nAppID=app-1\nCertID=cert-3\nRuName=ru-4\n", true},
      {"CertID placeholder",
       "[eBay]\nAppID=app-1\nDevID=dev-2\nCertID=" + std::string(kPlaceholderCertID) + "\nRuName=ru-4\n", true},
      {"RuName placeholder",
       "[eBay]\nAppID=app-1\nDevID=dev-2\nCertID=cert-3\nRuName=" + std::string(kPlaceholderRuName) + "\n", true},
      {"all placeholders",
       "[eBay]\nAppID=" + std::string(kPlaceholderAppID) + "\nDevID=" + std::string(kPlaceholderDevID) +
           "\nCertID=" + std::string(kPlaceholderCertID) + "\nRuName=" + std::string(kPlaceholderRuName) + "\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiTestEnv env;
    // Has to happen before LoadKeys, which reads the file at this path.
    if (c.file) test_support::WriteFileBytes(env.SettingsFile(), *c.file);
    const std::string line = env.api->LoadKeys(env.SettingsFile());
    EXPECT_EQ(line, c.missing ? MissingLine(env.SettingsFile()) : "");
    // LoadKeys returns the line and the module also keeps it, so later callers can ask again
    // without reading the file.
    EXPECT_EQ(env.api->MissingKeys(), line);
    // The row with blanks expects the same values as the complete one: "  app-1 " is read as
    // "app-1".
    if (!c.missing) {
      EXPECT_EQ(env.api->eBaySession().AppID(), "app-1");
      EXPECT_EQ(env.api->eBaySession().DevID(), "dev-2");
      EXPECT_EQ(env.api->eBaySession().CertID(), "cert-3");
      EXPECT_EQ(env.api->RuName(), "ru-4");
    }
    // Never written: no settings file appears, an existing one keeps its bytes.
    EXPECT_EQ(test_support::ReadFileBytes(env.SettingsFile()), c.file.value_or(""));
    // The session's fixed values, also without keys.
    EXPECT_EQ(env.api->eBaySession().SiteID(), 77);
    EXPECT_TRUE(env.api->eBaySession().EPSURL().starts_with("https://"));
    EXPECT_TRUE(env.api->eBaySession().Token().empty());
    // While keys are missing no request leaves the program, whatever calls it.
    env.api->eBaySession().SetTradingUrl(env.server.TradingUrl());
    // With a known token and the fake server's address in place, the keys are the one thing left
    // that can decide whether the call succeeds.
    env.api->eBaySession().SetToken(ebay::testing::kAlphaAccount.token);
    env.api->eBayUsers().GetUser().Request()->UserID()->SetValue("kaeufer_1");
    EXPECT_EQ(env.api->eBayUsers().Call(), !c.missing);
    // Counting at the server shows that the refusal happens before sending: 0 requests with
    // missing keys, exactly 1 with complete ones.
    EXPECT_EQ(env.server.Requests().size(), c.missing ? 0u : 1u);
    if (c.missing) {
      // The text comes from the session's own check, not from an HTTP or eBay error.
      EXPECT_EQ(env.api->eBayUsers().Error().EStr, "EBAY Session is NOT valid");
    }
  }
}

TEST(EbayKeys, EndpointsMustBeHttpsOrLoopbackHttp) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://api.sandbox.ebay.com/ws/api.dll", true},
      {"HTTPS://api.ebay.com/ws/api.dll", true},
      {"http://127.0.0.1:8080/ws/api.dll", true},
      {"http://127.8.9.10/ws/api.dll", true},
      {"http://localhost:1234/ws/api.dll", true},
      {"http://LOCALHOST/ws", true},
      {"http://[::1]:9/ws/api.dll", true},
      {"http://api.ebay.com/ws/api.dll", false},
      {"http://128.0.0.1/ws/api.dll", false},
      {"http://127.0.0.1.example.com/ws/api.dll", false},
      {"http://127.0.0.1@example.com/ws/api.dll", false},
      {"http://[::2]/ws", false},
      {"ftp://127.0.0.1/ws/api.dll", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"api.ebay.com/ws/api.dll", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ApiTestEnv env;
    ::testing::internal::CaptureStderr();
    // Both settings get the same address, so each row tests the two together and a refused address
    // must produce two messages.
    const std::string line = env.LoadKeys(
        "[eBay]\nAppID=a\nDevID=d\nCertID=c\nRuName=r\nTradingUrl=" + c.url + "\nSignInUrl=" + c.url + "\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A refused address does not count as a missing key, so LoadKeys still reports nothing.
    EXPECT_EQ(line, "");
    EXPECT_EQ(IsAcceptedEndpoint(c.url), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(env.api->eBaySession().TradingUrl(), c.url);
      EXPECT_EQ(env.api->SignInUrl(), c.url);
      EXPECT_EQ(err, "");
    } else {
      // Ignored: the defaults stay, one line for each of the two settings.
      EXPECT_EQ(env.api->eBaySession().TradingUrl(), kDefaultTradingUrl);
      EXPECT_EQ(env.api->SignInUrl(), kDefaultSignInUrl);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
      EXPECT_NE(err.find("TradingUrl="), std::string::npos) << err;
      EXPECT_NE(err.find("SignInUrl="), std::string::npos) << err;
    }
  }
}

// Absent addresses lead to the defaults silently, whereas refused ones lead to the same defaults
// with a message each.
TEST(EbayKeys, DefaultsWithoutSettings) {
  ApiTestEnv env;
  ::testing::internal::CaptureStderr();
  env.LoadKeys("[eBay]\nAppID=a\nDevID=d\nCertID=c\nRuName=r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The addresses are spelled out instead of using kDefaultTradingUrl and kDefaultSignInUrl, so a
  // changed constant fails here.
  EXPECT_EQ(env.api->eBaySession().TradingUrl(), "https://api.ebay.com/ws/api.dll");
  EXPECT_EQ(env.api->SignInUrl(), "https://signin.ebay.de/ws/eBayISAPI.dll");
}

TEST(EbayKeys, HostOfAnAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://api.ebay.com/ws/api.dll", "api.ebay.com"},
      {"http://127.0.0.1:4711/ws/api.dll", "127.0.0.1"},
      {"http://user:pw@host.example:80/", "host.example"},
      {"http://[::1]:9/ws", "::1"},
      {"https://signin.ebay.de?x=1", "signin.ebay.de"},
      {"no address", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(UrlHost(url), host) << url;
  // Blanks and control characters never reach the transport.
  EXPECT_FALSE(IsAcceptedEndpoint("https://api.ebay.com/ws/api.dll\r\nX-Injected: 1"));
  // An https scheme and a valid host are not sufficient: a single blank in the path refuses the
  // whole address.
  EXPECT_FALSE(IsAcceptedEndpoint("https://api.ebay.com/ws/api dll"));
}

}  // namespace
}  // namespace orvelle::app
