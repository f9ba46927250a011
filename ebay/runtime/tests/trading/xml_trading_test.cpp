// The XML mapping on the generated Trading bindings: request envelopes byte for byte, and a GetSellerTransactions
// response read, written back and read again.
//
// This program builds objects of the generated classes only (the test schema shares their TypeIds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/tests/xml_test_support.h"
#include "ebay/runtime/xwsdl_xml.h"
#include "ebay/schema/trading_in_use.h"
#include "ebay/schema/trading_registry.h"
#include "platform/rtl/streams.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::ebay {
namespace {

using test::ErrorOf;
using test::MinidomVerdicts;

// Serialises request objects and compares the bytes with literal envelopes, loads a stored
// response and checks its values, then feeds damaged copies of that response to the loader. The
// test class registers the schema before its first test and reads the response file for the two
// tests that use it. Python serves as a second XML reader: minidom parses the written envelopes,
// and Leaves turns a document into sorted text lines, so a response that was loaded and saved can
// be compared with its source.
constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr char kTradingRoot[] = R"(<GetUserRequest xmlns="urn:ebay:apis:eBLBaseComponents">)";

class XmlTradingTest : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of the suite, so the tests share one registration.
  static void SetUpTestSuite() { RegisterTradingSchema(); }

  static std::string Fixture() {
    return test_support::ReadFileBytes(test_support::TestDataPath("get_seller_transactions.xml"));
  }
};

TEST_F(XmlTradingTest, GetUserEnvelopes) {
  TeBayT_GetUserRequest request;
  request.DetailLevel()->New()->set_ReturnAll();
  request.ErrorLanguage()->SetValue("de_DE");
  request.Version()->SetValue("1331");
  request.UserID()->SetValue("mueller-handel");
  // The tail shared by the three envelopes. The comparison is exact, so element order and the lack
  // of whitespace between elements are part of what is checked.
  const std::string elements =
      "<DetailLevel>ReturnAll</DetailLevel><ErrorLanguage>de_DE</ErrorLanguage><Version>1331</Version>"
      "<UserID>mueller-handel</UserID></GetUserRequest>";
  struct Case {
    std::string name;
    std::string token;
    std::string oauth;
    std::string expected;
  };
  // The cases fix when credentials are written. A token with outer spaces goes out untrimmed, a
  // token of spaces only counts as no token, and a non-empty OAuth value drops the
  // RequesterCredentials element even though a token is given too.
  const std::vector<Case> cases = {
      {"with the token as stored", " AgAAAA**AQAAAA**aAAAAA**x+y/z== ", "",
       kDeclaration + std::string(kTradingRoot) +
           "<RequesterCredentials><eBayAuthToken> AgAAAA**AQAAAA**aAAAAA**x+y/z== </eBayAuthToken>"
           "</RequesterCredentials>" + elements},
      {"with OAuth", "AgAAAA**AQAAAA**", "v^1.1#i^1#r^0#p^3#I^3#f^0#t^H4sI",
       kDeclaration + std::string(kTradingRoot) + elements},
      {"with a blank token", "   ", "", kDeclaration + std::string(kTradingRoot) + elements},
  };
  std::vector<std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    written.push_back(test::EnvelopeOf(TeBayApi::kTrading, request, "GetUser", c.token, c.oauth));
    EXPECT_EQ(written.back(), c.expected);
  }
  // A request with nothing set: only the root and the credentials.
  TeBayT_GetUserRequest empty;
  // This time the request goes through TQuvoXml with a session that has only a token, rather than
  // through the EnvelopeOf helper.
  TeBaySession session;
  session.SetToken("T");
  rtl::MemoryStream out;
  TQuvoXml().TradingXWSDLRequestObjectToXMLRequestStream(session, empty, "GetUser", out, nullptr, nullptr);
  EXPECT_EQ(out.Bytes(), kDeclaration + std::string(kTradingRoot) +
                             "<RequesterCredentials><eBayAuthToken>T</eBayAuthToken></RequesterCredentials>"
                             "</GetUserRequest>");
  // Kept with the three envelopes above, so that one Python run judges all four documents.
  written.emplace_back(out.Bytes());
  for (const std::string& verdict : MinidomVerdicts(written)) EXPECT_EQ(verdict, "ok");
}

// Python's view of a document: every element that holds a value (text without child elements, or attributes) as its
// path of names, its attributes and its stripped text, sorted. Two documents with the same values in another element
// order give the same lines; an empty element holds no value.
std::string Leaves(const std::string& document) {
  // Node types 3 and 4 are text and CDATA, 1 is an element. An AmountPaid of 25.9 with currencyID
  // EUR gives a path ending in /AmountPaid, the pair ('currencyID', 'EUR') and '25.9'. Namespace
  // declarations are left out, and repr keeps a value with a line break on one line, so sorting
  // cannot tear it apart.
  static const char kScript[] = R"(import sys, xml.dom.minidom
def walk(node, path, out):
    path = path + "/" + node.localName
    text = "".join(c.data for c in node.childNodes if c.nodeType in (3, 4)).strip()
    kids = [c for c in node.childNodes if c.nodeType == 1]
    attrs = sorted((k, v) for k, v in node.attributes.items() if not k.startswith("xmlns"))
    if (not kids and text) or attrs:
        out.append(repr((path, attrs, text)))
    for c in kids:
        walk(c, path, out)
out = []
walk(xml.dom.minidom.parseString(sys.stdin.buffer.read()).documentElement, "", out)
print("\n".join(sorted(out)))
)";
  return test::RunPython(kScript, document);
}

TEST_F(XmlTradingTest, GetSellerTransactionsResponseRoundTrip) {
  std::vector<std::string> skipped;
  // The hook holds a reference to the local vector, so it is replaced by an empty one right after
  // the load, before the vector goes out of scope.
  SetXmlTagInvalidHook([&](std::string_view note) { skipped.emplace_back(note); });
  const std::string fixture = Fixture();
  TeBayT_GetSellerTransactionsResponse response;
  rtl::MemoryStream in(fixture);
  LoadFromStream(response, in);
  SetXmlTagInvalidHook({});
  EXPECT_EQ(skipped, std::vector<std::string>{});  // Every element of the fixture names a property.

  // ASSERT rather than EXPECT, because the Get(0) and Get(1) calls below rely on these items being
  // there.
  ASSERT_EQ(response.TransactionArray()->Transaction()->Count(), 3);
  const TeBayT_TransactionType& first = *response.TransactionArray()->Transaction()->Get(0);
  EXPECT_TRUE(response.Ack()->is_Success());
  EXPECT_EQ(first.AmountPaid()->Value(), 25.9);
  EXPECT_EQ(first.AmountPaid()->currencyID()->Value(), "EUR");
  EXPECT_EQ(first.Buyer()->BuyerInfo()->ShippingAddress()->Name_()->Value(), "Jürgen Weiß");
  EXPECT_TRUE(first.Buyer()->BuyerInfo()->ShippingAddress()->Street2()->IsNull());
  EXPECT_EQ(first.Item()->Title()->Value(), "Kaffeemühle & Zubehör \"Classic\" <neu>");
  EXPECT_EQ(first.Item()->PaymentMethods()->Count(), 2);
  EXPECT_EQ(first.ShippingDetails()->ShippingServiceOptions()->Count(), 2);
  EXPECT_EQ(first.ExternalTransaction()->Count(), 2);
  EXPECT_EQ(first.BuyerCheckoutMessage()->Value(), "Bitte vor 12 Uhr liefern.\nDanke!");
  EXPECT_EQ(first.MonetaryDetails()->Payments()->Payment()->Get(0)->Payer()->type_()->Value(), "eBayUser");
  const TeBayT_TransactionType& second = *response.TransactionArray()->Transaction()->Get(1);
  ASSERT_EQ(second.Variation()->VariationSpecifics()->NameValueList()->Count(), 2);
  EXPECT_EQ(second.Variation()->VariationSpecifics()->NameValueList()->Get(1)->Value()->Count(), 2);

  rtl::MemoryStream written;
  SaveToStream(response, written, "GetSellerTransactionsResponse", "urn:ebay:apis:eBLBaseComponents", "UTF-8",
               false);
  // Compared by values, not bytes, since the writer may order or indent elements differently from
  // the fixture.
  EXPECT_EQ(Leaves(std::string(written.Bytes())), Leaves(fixture));

  TeBayT_GetSellerTransactionsResponse again;
  // Writing leaves the position at the end of the stream, so it has to go back to the start before
  // the load.
  written.SetPosition(0);
  LoadFromStream(again, written);
  rtl::MemoryStream rewritten;
  SaveToStream(again, rewritten, "GetSellerTransactionsResponse", "urn:ebay:apis:eBLBaseComponents", "UTF-8", false);
  // Both texts come from the same writer, so here the bytes must match: nothing was lost or
  // changed by the second load.
  EXPECT_EQ(rewritten.Bytes(), written.Bytes());
}

TEST_F(XmlTradingTest, MalformedAndTruncatedResponsesFailCleanly) {
  const std::string fixture = Fixture();
  // The fixture has to contain this tag. If find gave npos, the first case would be the whole,
  // valid document.
  const std::size_t middle = fixture.find("<Variation>");
  struct Case {
    std::string name;
    std::string document;
  };
  // Adding 5 to the cut position keeps "<Vari", which ends inside a tag instead of between two.
  // The replaced lengths match the searched text: "</TransactionID>" has 16 characters and "&amp;"
  // has 5. The new end tag differs only in the case of one letter, and nbsp is an HTML entity that
  // XML does not predefine.
  const std::vector<Case> cases = {
      {"cut in the middle", fixture.substr(0, middle)},
      {"cut inside a tag", fixture.substr(0, middle + 5)},
      {"without the last end tag", fixture.substr(0, fixture.rfind("</GetSellerTransactionsResponse>"))},
      {"an end tag that does not match",
       std::string(fixture).replace(fixture.find("</TransactionID>"), 16, "</TransactionId>")},
      {"an undefined entity", std::string(fixture).replace(fixture.find("&amp;"), 5, "&nbsp;")},
      {"a second root", fixture + "<GetSellerTransactionsResponse/>"},
      {"not XML at all", "HTTP/1.1 502 Bad Gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeBayT_GetSellerTransactionsResponse response;
    rtl::MemoryStream in(c.document);
    // Each kind of damage must surface as this same message, whatever the parser found wrong.
    EXPECT_EQ(ErrorOf([&] { LoadFromStream(response, in); }), "XMLStreamToXWSDLObject : SAX Parsing Exception");
  }
}

}  // namespace
}  // namespace orvelle::ebay
