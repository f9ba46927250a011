// The token actions of the page "eBay-Einstellungen" over the eBay module and the fake Trading server: the refused
// cases (blank account name, no session id yet), "Token erzeugen" (SID stored; the sign-in address opened and put on
// the clipboard, the same text; after a failed session id request the error line in protocol and dialog, no SID and
// nothing opened), "Token einlesen" (Token and DatTokenExp stored in local time, a summer and a winter expiry; a
// failed fetch leaves the record unchanged and the account's name out of the session).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/database/dm_database.h"
#include "app/tests/support/ebay_harness.h"
#include "db/components/table/table.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/session_settings.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"

namespace orvelle::app {
namespace {

using ebay::testing::ElementText;
using ebay::testing::TradingFault;
using ebay::testing::TradingXmlReply;
using testing::AccountRow;
using testing::EbayHarness;

::testing::Environment* const token_actions_application_environment = testing::RegisterApplicationEnvironment();

// The two asterisks matter: they are not unreserved characters, so the sign-in address must show
// them as "%2A" while the SID field keeps them as they are.
constexpr const char* kSessionId = "XUUAAA**fake-session-0001";
constexpr const char* kFetchedToken = "AgAAAA**AQAAAA**fetched-token-9876";
constexpr const char* kRuName = "Orvelle_Test-RuName-1";

// The account record as the actions leave it.
struct AccountState {
  // The optionals keep a null field apart from one that holds an empty text. Comparing plain
  // strings would let a cleared SID pass for an empty one.
  std::optional<std::string> sid;
  std::optional<std::string> token;
  std::optional<std::int64_t> token_expiry_ms;  // DatTokenExp in linear milliseconds (local time)
  std::string token_exists;                     // the calculated TokenExists
};

std::optional<std::string> TextOf(const data::TField& field) {
  return field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString());
}

// Reading the state selects the account and so moves the table's current record. The actions work
// on that record, which is why the tests select the account themselves before they run an action.
AccountState StateOf(EbayHarness& h, const std::string& account) {
  h.SelectAccount(account);
  db::TZODAVETable& accounts = h.Form().DMDB().TblAccounts();
  const data::TField& expiry = accounts.FieldByName("DatTokenExp");
  return {TextOf(accounts.FieldByName("SID")), TextOf(accounts.FieldByName("Token")),
          expiry.IsNull() ? std::nullopt : std::optional<std::int64_t>(rtl::DateTimeToLinearMs(expiry.AsDateTime())),
          accounts.FieldByName("TokenExists").AsString()};
}

// Leaves `account` selected and writes through Edit and Post, the same way the actions store their
// values.
void SetSid(EbayHarness& h, const std::string& account, const std::string& sid) {
  h.SelectAccount(account);
  db::TZODAVETable& accounts = h.Form().DMDB().TblAccounts();
  accounts.Edit();
  accounts.FieldByName("SID").SetAsString(sid);
  accounts.Post();
}

// Does no time zone conversion: the arguments are already the local wall-clock time, put into the
// same linear milliseconds that StateOf reads from DatTokenExp.
std::int64_t LocalMs(int year, int month, int day, int hour, int minute) {
  return rtl::DateTimeToLinearMs(rtl::EncodeDateTime(year, month, day, hour, minute, 0, 0));
}

// The error line the module writes for the failed call of its component `eBay`.
std::string ErrorLine(EbayHarness& h, const std::string& function) {
  // Takes the error from the component at the moment of the call, so it has to run after the
  // failed action and before another request could replace that error.
  const ebay::TQuvoError error = h.Api().eBay().Error();
  return rtl::Format("Fehlercode %s - %s Funktion: %s", error.ECode, error.EStr, function);
}

TEST(TokenActions, RefusedWithoutAccountNameOrSessionId) {
  struct Case {
    const char* name;
    const char* account;
    // Without a value the account keeps the SID that AddAccount gave it, and SetSid is not called.
    std::optional<std::string> sid;
    bool create;  // "Token erzeugen", else "Token einlesen"
    const char* header;
    const char* text;
  };
  const Case cases[] = {
      {"create with blanks only", "   ", std::nullopt, true, "Accountname fehlt",
       "Vor dem Erzeugen eines Tokens muss eine gültiger Accountname eingegeben werden."},
      {"fetch with blanks only", "   ", std::string(kSessionId), false, "Accountname fehlt",
       "Vor dem Einlesen eines Tokens muss eine gültiger Accountname eingegeben und für diesen Account ein Token "
       "erzeugt werden."},
      {"fetch right after entering a new account", "neu_angelegt", std::nullopt, false,
       "Token wurde noch nicht erzeugt", "Vor dem Einlesen eines Tokens muss dieser erzeugt werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EbayHarness h;
    h.Create();
    h.Harness().AddAccount(AccountRow{.name = c.account, .token = std::nullopt, .token_expires_ms = std::nullopt});
    // The fetch action looks at the SID before the account name. The blank-name case needs a
    // stored session id, or it would end in the "Token wurde noch nicht erzeugt" dialog and never
    // reach the name check.
    if (c.sid) SetSid(h, c.account, *c.sid);
    h.SelectAccount(c.account);
    // Taken before the action, so that the comparison below shows the refusal wrote neither the
    // SID nor the token.
    const AccountState before = StateOf(h, c.account);
    if (c.create) {
      h.Form().ActCreateTokenExecute();
    } else {
      h.Form().ActFetchTokenExecute();
    }
    // An ASSERT, because front() on an empty list is undefined; a missing dialog has to end the
    // test here.
    ASSERT_EQ(h.Harness().fakes.dialogs.shown.size(), 1u);
    const auto& shown = h.Harness().fakes.dialogs.shown.front();
    EXPECT_EQ(shown.kind, DialogKind::Error);
    EXPECT_EQ(shown.header, c.header);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.buttons, std::vector<DialogButton>{DialogButton::Ok});
    // A refusal must come before any effect: no request to the server, no program started and no
    // write to the clipboard.
    EXPECT_TRUE(h.Server().Requests().empty());
    EXPECT_TRUE(h.Harness().started_programs.empty());
    EXPECT_EQ(h.Harness().fakes.clipboard.writes, 0);
    const AccountState after = StateOf(h, c.account);
    EXPECT_EQ(after.sid, before.sid);
    EXPECT_EQ(after.token, before.token);
    EXPECT_TRUE(h.Harness().exceptions.empty());
  }
}

TEST(TokenActions, CreateTokenStoresTheSessionIdAndOpensTheSignInPage) {
  EbayHarness h;
  h.Create();
  h.Harness().AddAccount(AccountRow{.name = "mueller-handel", .token = std::nullopt, .token_expires_ms = std::nullopt});
  h.SelectAccount("mueller-handel");
  h.Form().ActCreateTokenExecute();

  // The expected text is spelled out and not built with SignInAddress, so a mistake in the
  // encoding cannot cancel itself out. Each "*" (0x2A) becomes "%2A", while the hyphens, and the
  // underscore in the RuName, stay.
  const std::string address =
      std::string("https://signin.ebay.de/ws/eBayISAPI.dll?SignIn&runame=") + kRuName +
      "&SessID=XUUAAA%2A%2Afake-session-0001";
  ASSERT_EQ(h.Harness().started_programs.size(), 1u);
  // The address is one single argument of the started program, so its "&" characters are not split
  // or interpreted by a shell.
  EXPECT_EQ(h.Harness().started_programs.front(), (std::vector<std::string>{"xdg-open", address}));
  EXPECT_EQ(h.Harness().fakes.clipboard.text, address);
  EXPECT_EQ(h.Harness().fakes.clipboard.writes, 1);
  EXPECT_TRUE(h.Harness().fakes.dialogs.shown.empty());
  // The SID is stored in its raw form; only the address carries the encoded one.
  EXPECT_EQ(StateOf(h, "mueller-handel").sid, std::optional<std::string>(kSessionId));
  // The request names the application's RuName and carries no user token.
  const auto requests = h.Server().RequestsOf("GetSessionID");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ElementText(requests.front().body, "RuName"), kRuName);
  EXPECT_EQ(ElementText(requests.front().body, "eBayAuthToken"), "");
  // Counts the requests of all kinds: creating a token asks for the session id and does not go on
  // to fetch the token.
  EXPECT_EQ(h.Server().Requests().size(), 1u);
  EXPECT_TRUE(h.Harness().exceptions.empty());
}

TEST(TokenActions, AFailedSessionIdRequestIsShownAndOpensNothing) {
  EbayHarness h;
  h.Create();
  h.Harness().AddAccount(AccountRow{.name = "mueller-handel", .token = std::nullopt, .token_expires_ms = std::nullopt});
  // An older SID is stored first, so the test can tell a SID that the failure cleared from one
  // that was never there.
  SetSid(h, "mueller-handel", "XUUAAA**older-session");
  h.Server().SetFault("GetSessionID", "", TradingFault::kAckFailure);
  h.SelectAccount("mueller-handel");
  h.Form().ActCreateTokenExecute();

  const std::string line = ErrorLine(h, "GetSessionIDRequest");
  // Pins the code of the simulated failure. Without this check, `line` could be built from an
  // empty error and still match an equally empty message.
  EXPECT_EQ(h.Api().eBay().Error().ECode, "10007");
  const std::vector<std::string> protocol = h.Harness().Protocol();
  // Counts the matches and does not just search for one, so a line written twice to the protocol
  // fails too.
  EXPECT_EQ(std::count(protocol.begin(), protocol.end(), line), 1) << line;
  ASSERT_EQ(h.Harness().fakes.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.Harness().fakes.dialogs.shown.front().kind, DialogKind::Error);
  EXPECT_EQ(h.Harness().fakes.dialogs.shown.front().text, line);
  EXPECT_TRUE(h.Harness().started_programs.empty());
  EXPECT_EQ(h.Harness().fakes.clipboard.writes, 0);
  // The older session id is gone: "Token einlesen" now says that no token was requested.
  EXPECT_EQ(StateOf(h, "mueller-handel").sid, std::nullopt);
  // Removes the first action's error dialog, so that the size check below counts only what the
  // fetch action shows.
  h.Harness().fakes.dialogs.shown.clear();
  h.SelectAccount("mueller-handel");
  h.Form().ActFetchTokenExecute();
  ASSERT_EQ(h.Harness().fakes.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.Harness().fakes.dialogs.shown.front().header, "Token wurde noch nicht erzeugt");
  // The null SID stops the action before it reaches the server, so the older session id is not
  // sent again.
  EXPECT_TRUE(h.Server().RequestsOf("FetchToken").empty());
}

TEST(TokenActions, FetchTokenStoresTokenAndExpiryInLocalTime) {
  struct Case {
    const char* name;
    std::optional<std::string> expiry_utc;  // a canned HardExpirationTime; none: the fixture's 2025-11-04T09:30Z
    std::string token;
    // The expected local time of the expiry, which differs from the UTC text by one hour in winter
    // and by two in summer.
    std::int64_t expiry_local_ms;
  };
  // 09:30 UTC on 4 November is 10:30 CET, and 09:30 UTC on 1 July is 11:30 CEST. The pair catches
  // a conversion with a fixed offset, which could be right for only one of the two. The numbers
  // hold only when the tests run in a Central European time zone.
  const Case cases[] = {
      {"winter expiry (CET)", std::nullopt, kFetchedToken, LocalMs(2025, 11, 4, 10, 30)},
      {"summer expiry (CEST)", std::string("2025-07-01T09:30:00.000Z"), "AgAAAA**AQAAAA**summer-token-1234",
       LocalMs(2025, 7, 1, 11, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EbayHarness h;
    // Only the summer case replaces the reply; the winter case relies on the fixture's own token
    // and expiry, which is why its row names kFetchedToken.
    if (c.expiry_utc) {
      h.Server().SetReply("FetchToken",
                          TradingXmlReply("FetchToken", "Success",
                                          "<eBayAuthToken>" + c.token + "</eBayAuthToken><HardExpirationTime>" +
                                              *c.expiry_utc + "</HardExpirationTime>"));
    }
    h.Create();
    // The account's name is taken as typed (with its trailing blank) for the error text.
    h.Harness().AddAccount(AccountRow{.name = "Händler 1 ", .token = std::nullopt, .token_expires_ms = std::nullopt});
    SetSid(h, "Händler 1 ", kSessionId);
    // Read before the fetch as well, so the later "Token vorhanden" proves that the calculated
    // field follows the stored token.
    EXPECT_EQ(StateOf(h, "Händler 1 ").token_exists, "Kein Token vorhanden");
    h.SelectAccount("Händler 1 ");
    h.Form().ActFetchTokenExecute();

    const AccountState state = StateOf(h, "Händler 1 ");
    EXPECT_EQ(state.token, std::optional<std::string>(c.token));
    EXPECT_EQ(state.token_expiry_ms, std::optional<std::int64_t>(c.expiry_local_ms));
    // A successful fetch writes the token and its expiry only; the SID stays on the record.
    EXPECT_EQ(state.sid, std::optional<std::string>(kSessionId));
    EXPECT_EQ(state.token_exists, "Token vorhanden");
    EXPECT_TRUE(h.Harness().fakes.dialogs.shown.empty());
    const auto requests = h.Server().RequestsOf("FetchToken");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(ElementText(requests.front().body, "SessionID"), kSessionId);
    EXPECT_EQ(ElementText(requests.front().body, "eBayAuthToken"), "");
    // The account name must not remain in the session after the call, whether the fetch succeeds,
    // as here, or fails, as in the next test.
    EXPECT_EQ(h.Api().eBaySession().AdminUsername(), "");
    EXPECT_FALSE(h.Harness().fakes.cursor.hourglass);
    EXPECT_TRUE(h.Harness().exceptions.empty());
  }
}

TEST(TokenActions, AFailedFetchLeavesTheRecordUnchanged) {
  EbayHarness h;
  h.Create();
  // The record starts with a token and an expiry that are not null, 10 * 86,400,000 = 864,000,000
  // ms, so a failure that cleared the fields would show up as a difference.
  h.Harness().AddAccount(AccountRow{.name = "mueller-handel", .token = "AgAAAA**older-token",
                                    .token_expires_ms = std::int64_t{10} * 86'400'000});
  SetSid(h, "mueller-handel", kSessionId);
  const AccountState before = StateOf(h, "mueller-handel");
  h.Server().SetFault("FetchToken", "", TradingFault::kAckFailure);
  h.SelectAccount("mueller-handel");
  h.Form().ActFetchTokenExecute();

  // For this call the error line ends with the member name, which the action passes along with the
  // session id.
  const std::string line = ErrorLine(h, "FetchTokenRequest") + " Mitgliedsname: mueller-handel";
  const std::vector<std::string> protocol = h.Harness().Protocol();
  EXPECT_EQ(std::count(protocol.begin(), protocol.end(), line), 1) << line;
  ASSERT_EQ(h.Harness().fakes.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.Harness().fakes.dialogs.shown.front().kind, DialogKind::Error);
  EXPECT_EQ(h.Harness().fakes.dialogs.shown.front().text, line);
  const AccountState after = StateOf(h, "mueller-handel");
  // The action returns on the failure before it opens the record for editing, so token, expiry and
  // SID must all equal the snapshot.
  EXPECT_EQ(after.token, before.token);
  EXPECT_EQ(after.token_expiry_ms, before.token_expiry_ms);
  EXPECT_EQ(after.sid, before.sid);
  EXPECT_EQ(h.Api().eBaySession().AdminUsername(), "");
  // The wait cursor has to be reset on the failure path too, not only after a successful fetch.
  EXPECT_FALSE(h.Harness().fakes.cursor.hourglass);
  EXPECT_TRUE(h.Harness().exceptions.empty());
}

}  // namespace
}  // namespace orvelle::app
