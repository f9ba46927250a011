// The debug protocol: one private file per request and response named after the time and the class, the user
// token masked in every file (searched as bytes) while the files stay well-formed XML (read back by Python's
// xml.dom.minidom), a failed call writes only its request, nothing without the switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api_test_env.h"
#include "app/util/globals.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_in_use.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::app {
namespace {

using ebay::testing::kAlphaAccount;
using ebay::testing::TradingFault;
using testing::ApiTestEnv;

// Checks the debug protocol by running real API calls against the environment's fake server and
// inspecting the files they leave on disk. Each test that makes calls builds its own ApiTestEnv,
// loads keys and sets the switch, then drives a call either through a helper that writes both
// documents explicitly or into a failure reported through eBayError. File names derive from the
// test clock, so the tests can spell them out exactly, and moving the clock separates one call's
// files from the next. The last test needs no environment and feeds text straight to the masking
// function.
const ::testing::Environment* const kEbayDebugProtocolEnvironment = testing::RegisterApplicationEnvironment();

// The token expected in the FetchToken response. Its last four characters, 9876, are the part that
// the masked file still shows.
constexpr char kFetchedToken[] = "AgAAAA**AQAAAA**fetched-token-9876";

// Every file of the debug folder by name, sorted.
std::vector<std::string> DebugFiles(const ApiTestEnv& env) {
  // Call this only once something has been written: directory_iterator throws when the folder is
  // missing, so tests that expect no folder check ModeOf for -1 instead.
  std::vector<std::string> names;
  const std::string folder = env.DataFolder() + "Debug-Protokoll";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so only sorted names can be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs GetUser for a buyer of the alpha account and writes its request and response as a reading does.
void GetUserAndWrite(ApiTestEnv& env) {
  env.api->eBaySession().SetToken(kAlphaAccount.token);
  auto& users = env.api->eBayUsers();
  // The request object belongs to the API object and outlives a single call, so it is emptied
  // before the new fields are set.
  users.GetUser().Request()->Clear();
  users.GetUser().Request()->ItemID()->SetValue("220022220001");
  users.GetUser().Request()->UserID()->SetValue("kaeufer_1");
  // A failed ASSERT in a helper returns from the helper alone; the calling test carries on and
  // then fails on the files it misses.
  ASSERT_TRUE(users.Call());
  // The flag picks the document: true writes the request, false the response. Both are written
  // after the call, since the response exists only then.
  env.api->WriteDebugProtocol(users, /*request=*/true);
  env.api->WriteDebugProtocol(users, /*request=*/false);
}

// Fetches the token of a sign-in session and writes its request and response.
void FetchTokenAndWrite(ApiTestEnv& env) {
  // Signing in happens before a user token exists, so the session's token is emptied and the
  // request has none to mask.
  env.api->eBaySession().SetToken("");
  auto& ebay = env.api->eBay();
  ebay.FetchToken().Request()->SessionID()->SetValue("SID-4711");
  ASSERT_TRUE(ebay.Call());
  env.api->WriteDebugProtocol(ebay, /*request=*/true);
  env.api->WriteDebugProtocol(ebay, /*request=*/false);
}

// Requires the UTF-8 byte order mark directly before the XML declaration and cuts off its three
// bytes before parsing. The wildcard namespace finds token elements whatever their namespace. Each
// file gives one line: name, root element and the comma-joined token texts, which leaves a
// trailing space when there is no token.
constexpr char kParseScript[] = R"(
import sys
from xml.dom import minidom
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        data = f.read()
    assert data.startswith(b'\xef\xbb\xbf<?xml'), path
    doc = minidom.parseString(data[3:])
    tokens = [n.firstChild.data if n.firstChild else '' for n in doc.getElementsByTagNameNS('*', 'eBayAuthToken')]
    print(path.rsplit('/', 1)[1], doc.documentElement.localName, ','.join(tokens))
)";

TEST(EbayDebugProtocol, FilesArePrivateNamedAndMasked) {
  ApiTestEnv env;
  env.LoadServerKeys();
  env.api->SetDebugProtocol(true);
  GetUserAndWrite(env);
  // Moves the clock on by 1.123 seconds, so the second pair of files is named 14_05_10_123 and
  // sorts after the first.
  rtl::SetTestClock(rtl::EncodeDateTime(2024, 5, 3, 14, 5, 10, 123));
  FetchTokenAndWrite(env);

  const std::string folder = env.DataFolder() + "Debug-Protokoll";
  EXPECT_EQ(testing::ModeOf(folder), 0700);
  const std::vector<std::string> expected = {
      "2024-05-03 14_05_09_000 GetUserRequest.xml",
      "2024-05-03 14_05_09_000 GetUserResponse.xml",
      "2024-05-03 14_05_10_123 FetchTokenRequest.xml",
      "2024-05-03 14_05_10_123 FetchTokenResponse.xml",
  };
  // Has to be an ASSERT, because the loop and the Python script below open exactly these names.
  ASSERT_EQ(DebugFiles(env), expected);

  std::vector<std::string> paths;
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    paths.push_back(path);
    EXPECT_EQ(testing::ModeOf(path), 0600);
    const std::string bytes = test_support::ReadFileBytes(path);
    EXPECT_EQ(bytes.find(kAlphaAccount.token), std::string::npos);
    EXPECT_EQ(bytes.find(kFetchedToken), std::string::npos);
    // The searches for whole tokens would miss a file that kept a longer piece than the
    // four-character tail; these fragments catch that.
    EXPECT_EQ(bytes.find("alpha-token"), std::string::npos);
    EXPECT_EQ(bytes.find("fetched-token"), std::string::npos);
  }
  // Python reads each file; the request of GetUser carried the account's token, the FetchToken response the new
  // one: both masked. The token-less FetchToken request and the GetUser response carry none.
  const std::string out = test_support::PythonOutput(kParseScript, "", paths);
  EXPECT_EQ(out,
            "2024-05-03 14_05_09_000 GetUserRequest.xml GetUserRequest ***4711\n"
            "2024-05-03 14_05_09_000 GetUserResponse.xml GetUserResponse \n"
            "2024-05-03 14_05_10_123 FetchTokenRequest.xml FetchTokenRequest \n"
            "2024-05-03 14_05_10_123 FetchTokenResponse.xml FetchTokenResponse ***9876\n");
  // The rest of the response stays.
  EXPECT_NE(test_support::ReadFileBytes(paths[3]).find("<HardExpirationTime>2025-11-04T09:30:00.000Z"),
            std::string::npos);
}

TEST(EbayDebugProtocol, FailedCallWritesOnlyItsRequest) {
  ApiTestEnv env;
  env.LoadServerKeys();
  env.api->SetDebugProtocol(true);
  // The fault is tied to GetUser and this member name, so the call below reaches the server and
  // comes back as a failure.
  env.server.SetFault("GetUser", "kaeufer_1", TradingFault::kAckFailure);
  env.api->eBaySession().SetToken(kAlphaAccount.token);
  auto& users = env.api->eBayUsers();
  users.GetUser().Request()->ItemID()->SetValue("220022220001");
  users.GetUser().Request()->UserID()->SetValue("kaeufer_1");
  ASSERT_FALSE(users.Call());
  // The test never calls WriteDebugProtocol, so the request file must come from the failure
  // handling itself.
  env.api->eBayError(users);

  EXPECT_EQ(DebugFiles(env), std::vector<std::string>{"2024-05-03 14_05_09_000 GetUserRequest.xml"});
  const std::string bytes =
      test_support::ReadFileBytes(env.DataFolder() + "Debug-Protokoll/2024-05-03 14_05_09_000 GetUserRequest.xml");
  EXPECT_EQ(bytes.find(kAlphaAccount.token), std::string::npos);
  // Finding the masked element shows that the token was sent and then masked; its absence alone
  // would also fit a request without a token.
  EXPECT_NE(bytes.find("<eBayAuthToken>***4711</eBayAuthToken>"), std::string::npos);
  EXPECT_NE(bytes.find("<UserID>kaeufer_1</UserID>"), std::string::npos);
  EXPECT_EQ(env.errors.size(), 1u);
}

TEST(EbayDebugProtocol, CallWithoutDocumentWritesNothing) {
  ApiTestEnv env;
  env.LoadServerKeys();
  env.api->SetDebugProtocol(true);
  // No AppID: the session check fails the call before a request is written.
  env.api->eBaySession().SetAppID("");
  auto& users = env.api->eBayUsers();
  users.GetUser().Request()->ItemID()->SetValue("220022220001");
  users.GetUser().Request()->UserID()->SetValue("kaeufer_1");
  ASSERT_FALSE(users.Call());
  env.api->eBayError(users);
  // The message joins its two parts with a bare carriage return, and the second part names the
  // item and member taken from the request.
  EXPECT_EQ(env.errors, std::vector<std::string>{"Fehlercode 3 - EBAY Session is NOT valid Funktion: GetUserRequest\r"
                                                 "Artikelnummer: 220022220001 Mitgliedsname: kaeufer_1"});
  // -1 means that not even the folder was created.
  EXPECT_EQ(testing::ModeOf(env.DataFolder() + "Debug-Protokoll"), -1);
  // An empty request list shows that the call ended before anything was sent.
  EXPECT_TRUE(env.server.Requests().empty());
}

TEST(EbayDebugProtocol, LaterFileOfTheSameNameReplacesTheOlder) {
  ApiTestEnv env;
  env.LoadServerKeys();
  env.api->SetDebugProtocol(true);
  const std::string folder = env.DataFolder() + "Debug-Protokoll";
  const std::string request = folder + "/2024-05-03 14_05_09_000 GetUserRequest.xml";
  // The folder must exist before the older file can be placed in it, as no call has created it
  // yet.
  ForcePrivateFolders(folder);
  // An older, readable file of that name.
  test_support::WriteFileBytes(request, "older");
  // Sets the mode explicitly so that it does not depend on the umask. The 0600 expected below can
  // then come only from the write under test.
  ASSERT_EQ(::chmod(request.c_str(), 0644), 0);
  GetUserAndWrite(env);
  EXPECT_NE(test_support::ReadFileBytes(request).find("<UserID>kaeufer_1</UserID>"), std::string::npos);
  EXPECT_EQ(testing::ModeOf(request), 0600);
  // No temporary file stays behind.
  EXPECT_EQ(DebugFiles(env), (std::vector<std::string>{"2024-05-03 14_05_09_000 GetUserRequest.xml",
                                                       "2024-05-03 14_05_09_000 GetUserResponse.xml"}));
}

TEST(EbayDebugProtocol, NothingWithoutTheSwitch) {
  ApiTestEnv env;
  env.LoadServerKeys();
  EXPECT_FALSE(env.api->DebugProtocol());
  // The helper asks for both files explicitly, so this shows that WriteDebugProtocol itself obeys
  // the switch.
  GetUserAndWrite(env);
  env.server.SetFault("GetUser", "", TradingFault::kHttp500);
  auto& users = env.api->eBayUsers();
  // Reuses the request fields left by the helper; with the fault set, this covers the failure path
  // with the switch off as well.
  ASSERT_FALSE(users.Call());
  env.api->eBayError(users);
  EXPECT_EQ(testing::ModeOf(env.DataFolder() + "Debug-Protokoll"), -1);
  // The environment does not create the data folder, so its absence shows that nothing was written
  // beneath it.
  EXPECT_EQ(testing::ModeOf(env.DataFolder()), -1);
}

// A masked token becomes "***" plus its last four characters, so "AgAAAA**abcdefgh" turns into
// "***efgh". A token of just four characters becomes "***" alone, as the tail would reveal all of
// it.
TEST(EbayDebugProtocol, MaskTokensKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string xml;
    std::string expected;
  };
  // The edge cases fix what counts as a token element: a prefix, attributes holding markup and a
  // CDATA wrapper are kept around the masked text, while longer names, comments and an element
  // without an end tag pass through unchanged. The tail "äöüß" is four characters but eight bytes
  // in UTF-8, so counting bytes would keep only "üß".
  const Case cases[] = {
      {"plain", "<a><eBayAuthToken>AgAAAA**abcdefgh</eBayAuthToken></a>",
       "<a><eBayAuthToken>***efgh</eBayAuthToken></a>"},
      {"prefixed", "<ns:eBayAuthToken>AgAAAA**abc/d=xy</ns:eBayAuthToken >",
       "<ns:eBayAuthToken>***d=xy</ns:eBayAuthToken >"},
      {"attributes with markup",
       "<eBayAuthToken a=\"x>\" b='</eBayAuthToken>'>0123456789</eBayAuthToken>",
       "<eBayAuthToken a=\"x>\" b='</eBayAuthToken>'>***6789</eBayAuthToken>"},
      {"every element", "<r><eBayAuthToken>first-1111</eBayAuthToken><x/><eBayAuthToken>second-2222</eBayAuthToken></r>",
       "<r><eBayAuthToken>***1111</eBayAuthToken><x/><eBayAuthToken>***2222</eBayAuthToken></r>"},
      {"characters, not bytes", "<eBayAuthToken>tokenäöüß</eBayAuthToken>", "<eBayAuthToken>***äöüß</eBayAuthToken>"},
      {"CDATA", "<eBayAuthToken><![CDATA[secret-token-5555]]></eBayAuthToken>",
       "<eBayAuthToken><![CDATA[***5555]]></eBayAuthToken>"},
      {"short token masked whole", "<eBayAuthToken>abcd</eBayAuthToken>", "<eBayAuthToken>***</eBayAuthToken>"},
      {"empty element", "<eBayAuthToken></eBayAuthToken><eBayAuthToken/>",
       "<eBayAuthToken></eBayAuthToken><eBayAuthToken/>"},
      {"other names", "<eBayAuthTokenX>abcdefgh</eBayAuthTokenX><T>eBayAuthToken</T><!-- <eBayAuthToken> -->",
       "<eBayAuthTokenX>abcdefgh</eBayAuthTokenX><T>eBayAuthToken</T><!-- <eBayAuthToken> -->"},
      {"unterminated", "<eBayAuthToken>abcdefgh", "<eBayAuthToken>abcdefgh"},
      {"declaration and mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<R>\r\n  <eBayAuthToken>1234567890</eBayAuthToken>\r\n</R>",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<R>\r\n  <eBayAuthToken>***7890</eBayAuthToken>\r\n</R>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TDMApi::MaskTokens(c.xml), c.expected);
  }
}

}  // namespace
}  // namespace orvelle::app
