// The fake Trading server that the call tests talk to: replies by call name in turn, status 500 for a call without
// replies, requests recorded with their header lines in order, held replies, and response documents that Python's
// XML parser reads as eBay's; the fixture accounts routed by token, page, user and item, their faults, their
// date-times moved by whole days, and the bound on the number of requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::ebay {
namespace {

using testing::FakeTradingServer;
using testing::TradingErrorSpec;
using testing::TradingFault;
using testing::TradingReply;

// A Trading request body as the call engine writes it: the token's credentials, then `elements`.
std::string RequestBody(std::string_view call, std::string_view token, std::string_view elements) {
  // The elements are inserted as given, so a case can place PageNumber or UserID at whatever depth
  // the real call has it; the server's text search finds it at any depth.
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + std::string(call) +
                     "Request xmlns=\"urn:ebay:apis:eBLBaseComponents\">";
  // Without a token the whole credentials block is left out, which is how the sign-in calls reach
  // the "signin" documents.
  if (!token.empty()) {
    body += "<RequesterCredentials><eBayAuthToken>" + std::string(token) + "</eBayAuthToken></RequesterCredentials>";
  }
  return body + std::string(elements) + "</" + std::string(call) + "Request>";
}

// Whether `text` holds `part`, for readable failures.
::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  // Shows only the first 600 characters, because a whole fixture document would bury the message.
  return ::testing::AssertionFailure() << "\"" << part << "\" not in:\n" << text.substr(0, 600);
}

// Gives the tests a real HTTP client for the fake server. Each test creates its own server, so
// replies, faults and recorded requests do not carry over from one test to the next.
class FakeTradingServerTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the transport is initialized before Post
  // creates a layer.
  static void SetUpTestSuite() { InitializeHttpTransport(); }

  // Posts `body` as the call `call_name` (no call-name line when empty); returns the status text and body received,
  // or the error code.
  static std::string Post(const std::string& url, const std::string& call_name, const std::string& body) {
    // A new layer for each request keeps header lines and streams of an earlier call out of this
    // one.
    TeBayCurlHTTPLayer layer;
    // The call name is added before the site line; RepliesByCallNameInTurn checks that this order
    // arrives at the server.
    if (!call_name.empty()) layer.RequestHeaderList().Add("X-EBAY-API-CALL-NAME: " + call_name);
    layer.RequestHeaderList().Add("X-EBAY-API-SITEID: 77");
    rtl::MemoryStream source(body);
    layer.RequestStream().LoadFromStream(source);
    TQuvoError err;
    // For an HTTP error the code text is the status, so a missing document shows up as "error
    // 404". The tests compare against this form instead of inspecting the error record.
    if (!layer.Call(url, "POST", false, 30, 1, err, nullptr)) return "error " + err.ECode;
    return std::string(layer.ResponseStream().Bytes());
  }
};

// Shows that each call name keeps its own position in its list: the GetUser request between two
// GetSellerTransactions requests does not advance the sales pages.
TEST_F(FakeTradingServerTest, RepliesByCallNameInTurn) {
  FakeTradingServer server;
  server.SetReplies("GetSellerTransactions", {{.body = "page 1"}, {.body = "page 2"}});
  server.SetReply("GetUser", {.body = "user"});
  server.SetReply("", {.body = "picture"});
  struct Case {
    std::string call;
    std::string expected;
  };
  // The order matters. The third sales request repeats "page 2", because the last reply serves all
  // further requests, and GetItem has no replies and no account to fall back on, so it gets status
  // 500.
  const std::vector<Case> cases = {
      {"GetSellerTransactions", "page 1"}, {"GetUser", "user"},   {"GetSellerTransactions", "page 2"},
      {"GetSellerTransactions", "page 2"}, {"GetItem", "error 500"}, {"", "picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Post(server.TradingUrl(), c.call, "<x/>"), c.expected);
  }
  // The GetItem request is listed although it was answered with an error, and the request without
  // a call-name line appears as an empty name.
  EXPECT_EQ(server.CallNames(), (std::vector<std::string>{"GetSellerTransactions", "GetUser", "GetSellerTransactions",
                                                          "GetSellerTransactions", "GetItem", ""}));
  // Taken as a copy, because Requests() returns a temporary vector and a reference into it would
  // dangle after this statement.
  const testing::RecordedRequest first = server.Requests().at(0);
  EXPECT_EQ(first.request_line, "POST /ws/api.dll HTTP/1.1");
  EXPECT_EQ(first.body, "<x/>");
  // The header lines in the order they were sent: the call name before the site.
  const auto& lines = first.header_lines;
  const auto call = std::find(lines.begin(), lines.end(), "X-EBAY-API-CALL-NAME: GetSellerTransactions");
  const auto site = std::find(lines.begin(), lines.end(), "X-EBAY-API-SITEID: 77");
  // Both lines must be found before their order is compared: a missing site line would give end(),
  // which lies behind every found line, and the comparison would pass.
  ASSERT_NE(call, lines.end());
  ASSERT_NE(site, lines.end());
  EXPECT_LT(call, site);
  // Asks in lower case for a header sent in upper case, to cover the case-insensitive match.
  EXPECT_EQ(testing::HeaderValue(first, "x-ebay-api-siteid"), "77");
}

TEST_F(FakeTradingServerTest, HeldReplyGoesWhenReleased) {
  FakeTradingServer server;
  server.SetReply("GetUser", {.body = "late", .hold = true});
  std::string received;
  // Post blocks until the answer arrives, so it needs a thread of its own while this one waits and
  // releases.
  std::thread client([&] { received = Post(server.TradingUrl(), "GetUser", ""); });
  // Waiting until the reply is really held proves that the request reached the server and that the
  // answer is being kept back, not merely slow.
  ASSERT_TRUE(server.WaitForHeld(1));
  server.Release();
  // The join must come before received is read, since the client thread writes it.
  client.join();
  EXPECT_EQ(received, "late");
}

// Has an independent parser read the generated XML, so a malformed document or a wrong namespace
// fails here instead of being hidden by the text search of ElementText.
TEST_F(FakeTradingServerTest, ResponseDocumentsReadByPython) {
  const std::string failure = testing::TradingResponseXml(
      "GetUser", "Failure",
      testing::TradingErrorXml(TradingErrorSpec{.short_message = "Auth token is invalid.",
                                                .long_message = "Validation of the authentication token failed.",
                                                .code = "931"}));
  // An empty ack leaves the element out altogether; the script prints "-" for it, and another "-"
  // for the error code.
  const std::string no_ack = testing::TradingResponseXml("GetItem", "");
  // Both documents go through one Python run, separated by a NUL character, which cannot occur in
  // XML. ElementTree puts the namespace in braces before each tag, so the lookups carry that
  // prefix and the script removes it before printing the root's name.
  const std::string out = test_support::PythonOutput(
      "import sys, xml.etree.ElementTree as ET\n"
      "ns = '{urn:ebay:apis:eBLBaseComponents}'\n"
      "for doc in sys.stdin.read().split('\\0'):\n"
      "    root = ET.fromstring(doc.encode())\n"
      "    ack = root.find(ns + 'Ack')\n"
      "    code = root.find(ns + 'Errors/' + ns + 'ErrorCode')\n"
      "    print(root.tag.replace(ns, ''), ack.text if ack is not None else '-', code.text if code is not None else '-')\n",
      failure + '\0' + no_ack);
  EXPECT_EQ(out, "GetUserResponse Failure 931\nGetItemResponse - -\n");
}

// Follows requests through the account lookup: token first, then the selector taken from the body,
// then the document name.
TEST_F(FakeTradingServerTest, AccountDocumentsByTokenAndSelector) {
  FakeTradingServer server;
  server.AddFixtureAccounts();
  const std::string alpha(testing::kAlphaAccount.token);
  const std::string beta(testing::kBetaAccount.token);
  struct Case {
    std::string name;
    std::string token;
    std::string call;
    std::string elements;
    std::vector<std::string> expected;  // Parts of the answer (or "error <status>").
  };
  // Page 3 of alpha's sales gives 404, because neither a page 3 document nor a plain
  // GetSellerTransactions one exists there. A user that alpha knows gives 404 with beta's token,
  // which shows that accounts do not share documents. The "user by id" request also carries an
  // ItemID, to show that GetUser goes by the UserID alone.
  const std::vector<Case> cases = {
      {"sales page 1", alpha, "GetSellerTransactions",
       "<Pagination><EntriesPerPage>50</EntriesPerPage><PageNumber>1</PageNumber></Pagination>",
       {"<HasMoreTransactions>true</HasMoreTransactions>", "<PageNumber>1</PageNumber>", "mueller-handel"}},
      {"sales page 2", alpha, "GetSellerTransactions", "<Pagination><PageNumber>2</PageNumber></Pagination>",
       {"<HasMoreTransactions>false</HasMoreTransactions>", "<PageNumber>2</PageNumber>"}},
      {"sales without page number", alpha, "GetSellerTransactions", "<DetailLevel>ReturnAll</DetailLevel>",
       {"<PageNumber>1</PageNumber>"}},
      {"sales past the last page", alpha, "GetSellerTransactions", "<Pagination><PageNumber>3</PageNumber></Pagination>",
       {"error 404"}},
      {"other account's sales", beta, "GetSellerTransactions", "<Pagination><PageNumber>1</PageNumber></Pagination>",
       {"<UserID>schmidt_antik</UserID>", "Biedermeier"}},
      {"purchases page 3", alpha, "GetMyeBayBuying",
       "<WonList><Include>true</Include><Pagination><EntriesPerPage>50</EntriesPerPage><PageNumber>3</PageNumber>"
       "</Pagination></WonList>",
       {"Krimi Sammelband", "<TotalNumberOfPages>3</TotalNumberOfPages>"}},
      {"user by id", alpha, "GetUser", "<ItemID>220022220004</ItemID><UserID>privat_verkauf</UserID>",
       {"<UserID>privat_verkauf</UserID>", "<SellerBusinessType>Private</SellerBusinessType>"}},
      {"user of another account", beta, "GetUser", "<UserID>kaeufer_1</UserID>", {"error 404"}},
      {"item transaction", alpha, "GetItemTransactions",
       "<ItemID>220022220004</ItemID><TransactionID>3001000004</TransactionID>",
       {"<TransactionPrice currencyID=\"EUR\">42.00</TransactionPrice>"}},
      {"empty item transactions", alpha, "GetItemTransactions",
       "<ItemID>220022220005</ItemID><TransactionID>3001000005</TransactionID>", {"<TransactionArray/>"}},
      {"unknown token", "AgAAAA**stranger", "GetSellerTransactions", "",
       {"<Ack>Failure</Ack>", "<ErrorCode>931</ErrorCode>", "<GetSellerTransactionsResponse"}},
      {"sign-in without token", "", "GetSessionID", "<RuName>Orvelle-RuName</RuName>",
       {"<SessionID>XUUAAA**fake-session-0001</SessionID>"}},
      {"token fetch without token", "", "FetchToken", "<SessionID>XUUAAA**fake-session-0001</SessionID>",
       {"<eBayAuthToken>AgAAAA**AQAAAA**fetched-token-9876</eBayAuthToken>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The requests run in the order of the table, and the token check below relies on that order.
    const std::string answer = Post(server.TradingUrl(), c.call, RequestBody(c.call, c.token, c.elements));
    for (const std::string& part : c.expected) EXPECT_TRUE(Holds(answer, part));
  }
  // Every request recorded with its own account's token.
  const std::vector<testing::RecordedRequest> sales = server.RequestsOf("GetSellerTransactions");
  // Six of the cases are sales calls: four with alpha's token, one with beta's and one with the
  // unknown token. An assertion is needed here because sales[1] is read further down.
  ASSERT_EQ(sales.size(), 6u);
  std::vector<std::string> tokens;
  for (const auto& request : sales) tokens.push_back(testing::ElementText(request.body, "eBayAuthToken"));
  EXPECT_EQ(tokens, (std::vector<std::string>{alpha, alpha, alpha, alpha, beta, "AgAAAA**stranger"}));
  // The second sales request asked for page 2, so the recorded body is the one that was sent and
  // the filter kept the order.
  EXPECT_EQ(testing::ElementText(sales[1].body, "PageNumber"), "2");
}

// Each fault is tried three ways: on the request it names, on another request of the same call,
// and again on the first request once the faults are cleared.
TEST_F(FakeTradingServerTest, FaultsByCallAndSelector) {
  const std::string alpha(testing::kAlphaAccount.token);
  const std::string page1 = "<Pagination><PageNumber>1</PageNumber></Pagination>";
  const std::string page2 = "<Pagination><PageNumber>2</PageNumber></Pagination>";
  struct Case {
    std::string name;
    std::string call;
    // Written the way AccountReply builds it, for example "220022220002.3001000002" for an item
    // and its transaction; any other spelling would never match.
    std::string selector;
    TradingFault fault;
    std::string hit_elements;     // A request the fault applies to.
    std::string miss_elements;    // A request of the same call it leaves alone.
    std::vector<std::string> hit;  // Parts of the faulty answer.
  };
  const std::vector<Case> cases = {
      {"Ack Failure on sales page 2", "GetSellerTransactions", "2", TradingFault::kAckFailure, page2, page1,
       {"<Ack>Failure</Ack>", "<ErrorCode>10007</ErrorCode>", "<ShortMessage>Internal error to the application."}},
      {"status 500 on purchases page 2", "GetMyeBayBuying", "2", TradingFault::kHttp500,
       "<WonList>" + page2 + "</WonList>", "<WonList>" + page1 + "</WonList>", {"error 500"}},
      {"Ack Failure for one user", "GetUser", "kaeufer_2", TradingFault::kAckFailure, "<UserID>kaeufer_2</UserID>",
       "<UserID>kaeufer_1</UserID>", {"<GetUserResponse", "<Ack>Failure</Ack>"}},
      {"status 500 for one item transaction", "GetItemTransactions", "220022220002.3001000002",
       TradingFault::kHttp500, "<ItemID>220022220002</ItemID><TransactionID>3001000002</TransactionID>",
       "<ItemID>220022220001</ItemID><TransactionID>3001000001</TransactionID>", {"error 500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps a fault of one case from reaching the next.
    FakeTradingServer server;
    server.AddFixtureAccounts();
    // No error is passed, so the Ack Failure cases get the default one, which is where the
    // expected code 10007 comes from.
    server.SetFault(c.call, c.selector, c.fault);
    const std::string hit = Post(server.TradingUrl(), c.call, RequestBody(c.call, alpha, c.hit_elements));
    for (const std::string& part : c.hit) EXPECT_TRUE(Holds(hit, part));
    // Success here shows that the fault is tied to its selector and does not hit the whole call.
    const std::string miss = Post(server.TradingUrl(), c.call, RequestBody(c.call, alpha, c.miss_elements));
    EXPECT_TRUE(Holds(miss, "<Ack>Success</Ack>"));
    // The same request succeeds after clearing, so the earlier failure came from the fault and not
    // from a missing fixture.
    server.ClearFaults();
    EXPECT_TRUE(Holds(Post(server.TradingUrl(), c.call, RequestBody(c.call, alpha, c.hit_elements)),
                      "<Ack>Success</Ack>"));
  }
}

TEST_F(FakeTradingServerTest, LateAnswerWaitsForRelease) {
  FakeTradingServer server;
  server.AddFixtureAccounts();
  // The empty selector sets the fault for every GetUser request, although this one carries a
  // UserID and therefore has a selector of its own.
  server.SetFault("GetUser", "", TradingFault::kLate);
  std::string received;
  std::thread client([&] {
    received = Post(server.TradingUrl(), "GetUser",
                    RequestBody("GetUser", testing::kAlphaAccount.token, "<UserID>kaeufer_1</UserID>"));
  });
  ASSERT_TRUE(server.WaitForHeld(1));
  // The client thread assigns received only when Post returns, and Post is still waiting for the
  // held reply.
  EXPECT_TRUE(received.empty());
  server.Release();
  client.join();
  // A late answer is the normal account document; only its sending is delayed.
  EXPECT_TRUE(Holds(received, "<UserID>kaeufer_1</UserID>"));
}

// Tests the date arithmetic on short strings first, then the same move on a fixture document sent
// by the server.
TEST_F(FakeTradingServerTest, DateTimesMoveByWholeDays) {
  struct Case {
    std::string xml;
    int days;
    std::string expected;
  };
  // The first cases cross a month end, a leap day and a year end. Moving by -366 takes 2024-02-29
  // to 2023-02-28 and 2024-03-01 to 2023-03-01, because both spans contain one leap day. Time,
  // fraction and zone must come through unchanged, even where the zone is +02:00.
  const std::vector<Case> cases = {
      {"<a>2024-03-31T01:30:00.000Z</a>", 1, "<a>2024-04-01T01:30:00.000Z</a>"},
      {"<a>2024-02-29T12:00:00Z</a><b>2024-03-01T00:00:00.5+02:00</b>", -366,
       "<a>2023-02-28T12:00:00Z</a><b>2023-03-01T00:00:00.5+02:00</b>"},
      {"<a>2024-12-31T23:59:59.999Z</a>", 1, "<a>2025-01-01T23:59:59.999Z</a>"},
      {"<a>2024-05-03T14:05:09.000Z</a>", 0, "<a>2024-05-03T14:05:09.000Z</a>"},
      // Not an xs:dateTime element text: a date alone, an attribute, an impossible date, plain text.
      {"<a>2024-05-03</a><b t=\"2024-05-03T00:00:00Z\"/><c>2024-13-01T00:00:00Z</c><d>am 2024-05-03T00:00:00Z</d>", 7,
       "<a>2024-05-03</a><b t=\"2024-05-03T00:00:00Z\"/><c>2024-13-01T00:00:00Z</c><d>am 2024-05-03T00:00:00Z</d>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(testing::MoveDateTimes(c.xml, c.days), c.expected);
  }

  // Through the server: every date-time of the document moves, the rest stays.
  FakeTradingServer server;
  server.AddFixtureAccounts();
  // The shift is applied when a document is served, not when it is loaded, so it can be set after
  // the accounts are added.
  server.SetDayShift(-30);
  const std::string page = Post(server.TradingUrl(), "GetSellerTransactions",
                                RequestBody("GetSellerTransactions", testing::kAlphaAccount.token,
                                            "<Pagination><PageNumber>2</PageNumber></Pagination>"));
  // The fixture holds 2023-09-20 here, and 30 days earlier is 2023-08-21.
  EXPECT_TRUE(Holds(page, "<CreatedDate>2023-08-21T10:00:00.000Z</CreatedDate>"));
  EXPECT_TRUE(Holds(page, "<PaidTime>2024-04-03T06:10:00.000Z</PaidTime>"));
  EXPECT_TRUE(Holds(page, "<Timestamp>2024-04-03T12:05:11.482Z</Timestamp>"));
  // An amount without a date must not change.
  EXPECT_TRUE(Holds(page, "<AmountPaid currencyID=\"EUR\">39.99</AmountPaid>"));
}

// The limit counts requests over the life of the server, whatever their call or outcome.
TEST_F(FakeTradingServerTest, AnswersABoundedNumberOfRequests) {
  FakeTradingServer server;
  server.AddFixtureAccounts();
  server.SetRequestLimit(2);
  const std::string body = RequestBody("GetUser", testing::kAlphaAccount.token, "<UserID>kaeufer_1</UserID>");
  std::vector<std::string> answers;
  // The three requests are identical, so only their number can make the third answer differ.
  for (int i = 0; i < 3; ++i) answers.push_back(Post(server.TradingUrl(), "GetUser", body));
  EXPECT_TRUE(Holds(answers[0], "<Ack>Success</Ack>"));
  EXPECT_TRUE(Holds(answers[1], "<Ack>Success</Ack>"));
  EXPECT_EQ(answers[2], "error 503");
  EXPECT_EQ(server.Requests().size(), 3u);  // Still recorded.
}

TEST_F(FakeTradingServerTest, FixturesParseAsTradingResponses) {
  // Every fixture parses with Python's minidom; its root is the call's response with Ack Success, and the file name
  // agrees with what the document holds (page number, user id, item and transaction id).
  const std::string out = test_support::PythonOutput(
      "import os, sys, xml.dom.minidom\n"
      "root = sys.stdin.read()\n"
      "def text(doc, name):\n"
      "    nodes = doc.getElementsByTagName(name)\n"
      "    return ''.join(n.data for n in nodes[0].childNodes if n.nodeType in (n.TEXT_NODE, n.CDATA_SECTION_NODE)) "
      "if nodes else None\n"
      "for folder in sorted(os.listdir(root)):\n"
      "    if not os.path.isdir(os.path.join(root, folder)): continue\n"
      "    for name in sorted(os.listdir(os.path.join(root, folder))):\n"
      "        if not name.endswith('.xml'): continue\n"
      "        doc = xml.dom.minidom.parse(os.path.join(root, folder, name))\n"
      "        parts = name[:-4].split('.')\n"
      "        tag = doc.documentElement.tagName\n"
      "        ok = tag == parts[0] + 'Response' and text(doc, 'Ack') == 'Success'\n"
      "        ok = ok and doc.documentElement.getAttribute('xmlns') == 'urn:ebay:apis:eBLBaseComponents'\n"
      "        if parts[0] == 'GetSellerTransactions': ok = ok and 'page' + text(doc, 'PageNumber') == parts[1]\n"
      "        if parts[0] == 'GetUser': ok = ok and text(doc, 'UserID') == parts[1]\n"
      "        if parts[0] == 'GetItemTransactions': ok = ok and text(doc, 'ItemID') == parts[1]\n"
      "        if not ok: print('wrong', folder, name)\n"
      "        print(folder, name[:-4])\n",
      FakeTradingServer::FixtureRoot().string());
  EXPECT_EQ(out.find("wrong"), std::string::npos) << out;
  // The loop in the script checks only the files it finds, so this list is what notices a fixture
  // that has disappeared. Other documents may be added without touching it.
  for (const char* document :
       {"alpha GetSellerTransactions.page1", "alpha GetSellerTransactions.page2", "alpha GetMyeBayBuying.page1",
        "alpha GetMyeBayBuying.page2", "alpha GetMyeBayBuying.page3", "alpha GetUser.privat_verkauf",
        "alpha GetItemTransactions.220022220005.3001000005", "beta GetSellerTransactions.page1",
        "beta GetMyeBayBuying.page1", "signin GetSessionID", "signin FetchToken"}) {
    // The line break at the end makes the name match as a whole: without it, "page1" would also be
    // found in "page10".
    EXPECT_TRUE(Holds(out, std::string(document) + "\n"));
  }

  // What the fixtures are written to show, read by Python from the documents themselves.
  const std::string facts = test_support::PythonOutput(
      "import os, sys, xml.dom.minidom\n"
      "root = sys.stdin.read()\n"
      "def doc(f): return xml.dom.minidom.parse(os.path.join(root, f))\n"
      "def texts(d, name): return [''.join(c.data for c in n.childNodes if c.nodeType in (c.TEXT_NODE, "
      "c.CDATA_SECTION_NODE)) for n in d.getElementsByTagName(name)]\n"
      "s1 = doc('alpha/GetSellerTransactions.page1.xml')\n"
      "s2 = doc('alpha/GetSellerTransactions.page2.xml')\n"
      "print('more', texts(s1, 'HasMoreTransactions'), texts(s2, 'HasMoreTransactions'))\n"
      "print('title &', 'Kaffeem\\u00fchle K\\u00f6nigin & Mahlwerk aus Gu\\u00dfeisen' in texts(s1, 'Title'))\n"
      "print('cdata', texts(s1, 'BuyerCheckoutMessage')[0].count('\\n'))\n"
      "print('invalid', texts(s1, 'Email').count('Invalid Request'))\n"
      "print('pui', texts(s1, 'PaymentInstrument'), 'IBAN: \"DE88' in texts(s1, 'BuyerPackageEnclosure')[0])\n"
      "print('variation', texts(s1, 'Value'))\n"
      "print('external', texts(s1, 'ExternalTransactionID'))\n"
      "print('cancel', texts(s1, 'CancelStatus'))\n"
      "print('old', texts(s2, 'CreatedDate')[0], [len(t) for t in texts(s2, 'Title')])\n"
      "b1 = doc('alpha/GetMyeBayBuying.page1.xml')\n"
      "o = b1.getElementsByTagName('Order')[0]\n"
      "print('order', len(o.getElementsByTagName('Transaction')), set(texts(o, 'UserID')))\n"
      "print('no name', texts(doc('alpha/GetUser.privat_verkauf.xml'), 'Name'))\n"
      "print('empty', len(doc('alpha/GetItemTransactions.220022220005.3001000005.xml')"
      ".getElementsByTagName('Transaction')))\n"
      "print('best offer', texts(doc('alpha/GetMyeBayBuying.page2.xml'), 'CurrentPrice'), "
      "texts(doc('alpha/GetItemTransactions.220022220004.3001000004.xml'), 'TransactionPrice'))\n",
      FakeTradingServer::FixtureRoot().string());
  // Compared as one block, so the order of the print calls counts. "old" shows a sale from 2023
  // and two titles of 21 and 85 characters; "order" shows three transactions that all name the
  // same user; "best offer" shows a current price of 49.00 beside a transaction price of 42.00.
  // The two hex escapes are the UTF-8 bytes of the sharp s that Python prints.
  EXPECT_EQ(facts,
            "more ['true'] ['false']\n"
            "title & True\n"
            "cdata 2\n"
            "invalid 1\n"
            "pui ['PayUponInvoice'] True\n"
            "variation ['Schwarz', 'Gro\xC3\x9F']\n"
            "external ['9TX12345AB6789012', '3RF98765ZY4321098']\n"
            "cancel ['CancelComplete']\n"
            "old 2023-09-20T10:00:00.000Z [21, 85]\n"
            "order 3 {'elektro-kontor'}\n"
            "no name []\n"
            "empty 0\n"
            "best offer ['49.00'] ['42.00']\n");
}

}  // namespace
}  // namespace orvelle::ebay
