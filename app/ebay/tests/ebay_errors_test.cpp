// The error line of a failed eBay call: the error record, the function named after the request's class, the
// call's own additions (member name, item number), a second line naming the server after a transport failure, and
// the error dialog of a failed token fetch.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api_test_env.h"
#include "ebay/runtime/tests/http_test_server.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_in_use.h"
#include "platform/rtl/format.h"

namespace orvelle::app {
namespace {

using ebay::testing::kAlphaAccount;
using ebay::testing::TradingFault;
using testing::ApiTestEnv;

// Initialising this constant performs the registration during static initialisation, ahead of the
// test bodies. Nothing reads the pointer afterwards, so the declaration looks unused but has to
// stay.
const ::testing::Environment* const kEbayErrorsEnvironment = testing::RegisterApplicationEnvironment();

constexpr char kConnectionLine[] =
    "Keine Verbindung zum eBay-Server »127.0.0.1«. Bitte Netzwerk- und Proxy-Einstellungen prüfen.";
// Expected as the second line after code 0x3C, where kConnectionLine is expected after 0x7.
constexpr char kCertificateLine[] =
    "Das Zertifikat des eBay-Servers »127.0.0.1« wurde nicht anerkannt. Bitte Datum und Uhrzeit des Rechners und die "
    "Zertifikate des Systems prüfen.";

// Prepares one call on a component of `api` and returns that component.
using CallSetup = std::function<ebay::TeBayTrading&(TDMApi& api)>;

// Sets both an item number and a member name, so the expected line carries both additions. For
// this request they follow a "\r" and stand in the order item, member; the rows for the other
// requests expect a blank there instead.
ebay::TeBayTrading& GetUserCall(TDMApi& api) {
  // Clear has to come before the two setters, since afterwards it would drop the IDs that the
  // error line is expected to repeat.
  api.eBayUsers().GetUser().Request()->Clear();
  api.eBayUsers().GetUser().Request()->ItemID()->SetValue("220022220001");
  api.eBayUsers().GetUser().Request()->UserID()->SetValue("kaeufer_1");
  return api.eBayUsers();
}

// The transaction ID belongs to the request but is not expected in the error line, which ends with
// the item number 220022220001.
ebay::TeBayTrading& GetItemTransactionsCall(TDMApi& api) {
  api.eBayItems().GetItemTransactions().Request()->Clear();
  api.eBayItems().GetItemTransactions().Request()->ItemID()->SetValue("220022220001");
  api.eBayItems().GetItemTransactions().Request()->TransactionID()->SetValue("3001000001");
  return api.eBayItems();
}

// Has neither an item nor a member to report, so the expected line ends with the function name.
ebay::TeBayTrading& GetSellerTransactionsCall(TDMApi& api) {
  api.eBay().GetSellerTransactions().Request()->Clear();
  return api.eBay();
}

ebay::TeBayTrading& GetMyeBayBuyingCall(TDMApi& api) {
  api.eBay().GetMyeBayBuying().Request()->Clear();
  return api.eBay();
}

// The member name in this call's error line comes from the session's admin user name, not from a
// field of the request, which gets just the session ID.
ebay::TeBayTrading& FetchTokenCall(TDMApi& api) {
  // The test sets the row's token before it runs this setup, so the token is blanked here and the
  // call goes out without one.
  api.eBaySession().SetToken("");
  api.eBaySession().SetAdminUsername("mueller-handel");
  api.eBay().FetchToken().Request()->SessionID()->SetValue("SID-4711");
  return api.eBay();
}

TEST(EbayErrors, EachFailedCallGivesItsLine) {
  // The defaults describe the plain case: the fake server is reachable and alpha's token is known
  // to it. A row names only what differs. Should a row set both closed_port and untrusted_tls,
  // closed_port would decide the address.
  struct Case {
    const char* name;
    CallSetup call;
    std::function<void(ebay::testing::FakeTradingServer&)> fault;
    std::string token = std::string(kAlphaAccount.token);
    bool closed_port = false;
    bool untrusted_tls = false;  // The endpoint is an HTTPS server whose certificate nobody trusts.
    std::vector<std::string> lines;
    std::optional<std::string> dialog{};  // the error dialog's text, when one is shown
  };
  // An eBay or HTTP error expects one line, a transport failure two. Only the FetchToken rows
  // expect a dialog, and its text is the same lines joined by "\r". The rows with a transport
  // failure leave the fault function empty because their call never reaches the fake server.
  const Case cases[] = {
      {.name = "GetUser, eBay error",
       .call = GetUserCall,
       .fault = [](auto& s) { s.SetFault("GetUser", "kaeufer_1", TradingFault::kAckFailure); },
       .lines = {"Fehlercode 10007 - EBAY Error : Internal error to the application. Funktion: GetUserRequest\r"
                 "Artikelnummer: 220022220001 Mitgliedsname: kaeufer_1"}},
      {.name = "GetItemTransactions, HTTP 500",
       .call = GetItemTransactionsCall,
       .fault = [](auto& s) { s.SetFault("GetItemTransactions", "", TradingFault::kHttp500); },
       .lines = {"Fehlercode 500 - HTTP Error : HTTP Response Code Funktion: GetItemTransactionsRequest "
                 "Artikelnummer: 220022220001"}},
      {.name = "GetSellerTransactions, unknown token",
       .call = GetSellerTransactionsCall,
       .fault = [](auto&) {},
       .token = "AgAAAA**unknown",
       .lines = {"Fehlercode 931 - EBAY Error : Auth token is invalid. Funktion: GetSellerTransactionsRequest"}},
      {.name = "FetchToken, eBay error",
       .call = FetchTokenCall,
       .fault = [](auto& s) {
         // Message and code given here must reappear in the line, which shows that both are taken
         // from the server's answer. The GetUser row gives none and expects code 10007 with the
         // fake's own message.
         s.SetFault("FetchToken", "", TradingFault::kAckFailure,
                    {.short_message = "Die Sitzung ist abgelaufen.", .code = "21916017"});
       },
       .lines = {"Fehlercode 21916017 - EBAY Error : Die Sitzung ist abgelaufen. Funktion: FetchTokenRequest "
                 "Mitgliedsname: mueller-handel"},
       .dialog = "Fehlercode 21916017 - EBAY Error : Die Sitzung ist abgelaufen. Funktion: FetchTokenRequest "
                 "Mitgliedsname: mueller-handel"},
      {.name = "GetMyeBayBuying, connection refused",
       .call = GetMyeBayBuyingCall,
       .fault = [](auto&) {},
       .closed_port = true,
       .lines = {"Fehlercode 0x7 - HTTP Layer Error : HttpSendRequest Funktion: GetMyeBayBuyingRequest",
                 kConnectionLine}},
      {.name = "GetUser, connection refused",
       .call = GetUserCall,
       .fault = [](auto&) {},
       .closed_port = true,
       .lines = {"Fehlercode 0x7 - HTTP Layer Error : HttpSendRequest Funktion: GetUserRequest\r"
                 "Artikelnummer: 220022220001 Mitgliedsname: kaeufer_1",
                 kConnectionLine}},
      {.name = "FetchToken, connection refused",
       .call = FetchTokenCall,
       .fault = [](auto&) {},
       .closed_port = true,
       .lines = {"Fehlercode 0x7 - HTTP Layer Error : HttpSendRequest Funktion: FetchTokenRequest Mitgliedsname: "
                 "mueller-handel",
                 kConnectionLine},
       .dialog = "Fehlercode 0x7 - HTTP Layer Error : HttpSendRequest Funktion: FetchTokenRequest Mitgliedsname: "
                 "mueller-handel\r" +
                 std::string(kConnectionLine)},
      {.name = "GetSellerTransactions, certificate not trusted",
       .call = GetSellerTransactionsCall,
       .fault = [](auto&) {},
       .untrusted_tls = true,
       .lines = {"Fehlercode 0x3C - HTTP Layer Error : HttpSendRequest Funktion: GetSellerTransactionsRequest",
                 kCertificateLine}},
      {.name = "FetchToken, certificate not trusted",
       .call = FetchTokenCall,
       .fault = [](auto&) {},
       .untrusted_tls = true,
       .lines = {"Fehlercode 0x3C - HTTP Layer Error : HttpSendRequest Funktion: FetchTokenRequest Mitgliedsname: "
                 "mueller-handel",
                 kCertificateLine},
       .dialog = "Fehlercode 0x3C - HTTP Layer Error : HttpSendRequest Funktion: FetchTokenRequest Mitgliedsname: "
                 "mueller-handel\r" +
                 std::string(kCertificateLine)},
  };
  // One identity serves the whole table. It is declared outside the loop because the HTTPS servers
  // receive a pointer to it and so must be destroyed first.
  ebay::testing::TlsIdentity tls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each row starts with no collected errors, log lines or dialogs, so
    // the exact comparisons below see this row's output alone.
    ApiTestEnv env;
    std::optional<ebay::testing::HttpTestServer> untrusted;
    // The list of scripted answers is empty because the call is expected to fail over the
    // certificate, before an answer is needed.
    if (c.untrusted_tls) untrusted.emplace(std::vector<ebay::testing::ScriptedAnswer>{}, &tls);
    const std::string url =
        c.closed_port     ? rtl::Format("http://127.0.0.1:%d/ws/api.dll", testing::ClosedLoopbackPort())
        : c.untrusted_tls ? untrusted->Url("/ws/api.dll")
                          : env.server.TradingUrl();
    // The address reaches the session through the keys section, as in a real start. An empty
    // result means that no key is missing; otherwise the call would fail for that reason and not
    // for the row's fault.
    ASSERT_EQ(env.LoadKeys(testing::KeysSection(url)), "");
    c.fault(env.server);
    // Must precede the row's setup, because FetchTokenCall replaces the token with an empty one.
    env.api->eBaySession().SetToken(c.token);
    ebay::TeBayTrading& component = c.call(*env.api);
    // Switched on by hand so that the check after the failure proves it was switched off, and not
    // merely that it was never on.
    env.seams.cursor.SetHourglass(true);

    // The failed call leaves its error record in the component, and eBayError builds the lines
    // from there. A call that succeeded would make the remaining checks pointless, hence ASSERT.
    ASSERT_FALSE(component.Call());
    env.api->eBayError(component);

    // Comparing the whole list also checks the order and that no further line was reported.
    EXPECT_EQ(env.errors, c.lines);
    EXPECT_TRUE(env.log.empty());
    EXPECT_FALSE(env.seams.cursor.hourglass);
    if (c.dialog) {
      // ASSERT on the count guards the accesses to shown[0] that follow.
      ASSERT_EQ(env.seams.dialogs.shown.size(), 1u);
      EXPECT_EQ(env.seams.dialogs.shown[0].kind, DialogKind::Error);
      EXPECT_EQ(env.seams.dialogs.shown[0].text, *c.dialog);
      EXPECT_EQ(env.seams.dialogs.shown[0].buttons, std::vector<DialogButton>{DialogButton::Ok});
    } else {
      EXPECT_TRUE(env.seams.dialogs.shown.empty());
    }
    // No debug protocol unless asked for.
    EXPECT_EQ(testing::ModeOf(env.DataFolder() + "Debug-Protokoll"), -1);
  }
}

TEST(EbayErrors, WithoutHandlerNothingIsSaid) {
  ApiTestEnv env;
  env.LoadServerKeys();
  // An empty function takes the place of the handler that fills env.errors. Invoking an empty
  // std::function throws std::bad_function_call, so eBayError has to test it before reporting.
  env.api->SetOnEbayError({});
  env.server.SetFault("GetUser", "", TradingFault::kHttp500);
  ebay::TeBayTrading& component = GetUserCall(*env.api);
  ASSERT_FALSE(component.Call());
  env.api->eBayError(component);
  EXPECT_TRUE(env.errors.empty());
}

}  // namespace
}  // namespace orvelle::app
