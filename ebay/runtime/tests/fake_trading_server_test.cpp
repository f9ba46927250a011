// The fake Trading server that the call tests talk to: replies by call name in turn, status 500 for a call without
// replies, requests recorded with their header lines in order, held replies, and response documents that Python's
// XML parser reads as eBay's.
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
using testing::TradingReply;

class FakeTradingServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeHttpTransport(); }

  // Posts `body` as the call `call_name` (no call-name line when empty); returns the status text and body received,
  // or the error code.
  static std::string Post(const std::string& url, const std::string& call_name, const std::string& body) {
    TeBayCurlHTTPLayer layer;
    if (!call_name.empty()) layer.RequestHeaderList().Add("X-EBAY-API-CALL-NAME: " + call_name);
    layer.RequestHeaderList().Add("X-EBAY-API-SITEID: 77");
    rtl::MemoryStream source(body);
    layer.RequestStream().LoadFromStream(source);
    TQuvoError err;
    if (!layer.Call(url, "POST", false, 30, 1, err, nullptr)) return "error " + err.ECode;
    return std::string(layer.ResponseStream().Bytes());
  }
};

TEST_F(FakeTradingServerTest, RepliesByCallNameInTurn) {
  FakeTradingServer server;
  server.SetReplies("GetSellerTransactions", {{.body = "page 1"}, {.body = "page 2"}});
  server.SetReply("GetUser", {.body = "user"});
  server.SetReply("", {.body = "picture"});
  struct Case {
    std::string call;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"GetSellerTransactions", "page 1"}, {"GetUser", "user"},   {"GetSellerTransactions", "page 2"},
      {"GetSellerTransactions", "page 2"}, {"GetItem", "error 500"}, {"", "picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Post(server.TradingUrl(), c.call, "<x/>"), c.expected);
  }
  EXPECT_EQ(server.CallNames(), (std::vector<std::string>{"GetSellerTransactions", "GetUser", "GetSellerTransactions",
                                                          "GetSellerTransactions", "GetItem", ""}));
  const testing::RecordedRequest first = server.Requests().at(0);
  EXPECT_EQ(first.request_line, "POST /ws/api.dll HTTP/1.1");
  EXPECT_EQ(first.body, "<x/>");
  // The header lines in the order they were sent: the call name before the site.
  const auto& lines = first.header_lines;
  const auto call = std::find(lines.begin(), lines.end(), "X-EBAY-API-CALL-NAME: GetSellerTransactions");
  const auto site = std::find(lines.begin(), lines.end(), "X-EBAY-API-SITEID: 77");
  ASSERT_NE(call, lines.end());
  ASSERT_NE(site, lines.end());
  EXPECT_LT(call, site);
  EXPECT_EQ(testing::HeaderValue(first, "x-ebay-api-siteid"), "77");
}

TEST_F(FakeTradingServerTest, HeldReplyGoesWhenReleased) {
  FakeTradingServer server;
  server.SetReply("GetUser", {.body = "late", .hold = true});
  std::string received;
  std::thread client([&] { received = Post(server.TradingUrl(), "GetUser", ""); });
  ASSERT_TRUE(server.WaitForHeld(1));
  server.Release();
  client.join();
  EXPECT_EQ(received, "late");
}

TEST_F(FakeTradingServerTest, ResponseDocumentsReadByPython) {
  const std::string failure = testing::TradingResponseXml(
      "GetUser", "Failure",
      testing::TradingErrorXml(TradingErrorSpec{.short_message = "Auth token is invalid.",
                                                .long_message = "Validation of the authentication token failed.",
                                                .code = "931"}));
  const std::string no_ack = testing::TradingResponseXml("GetItem", "");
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

}  // namespace
}  // namespace orvelle::ebay
