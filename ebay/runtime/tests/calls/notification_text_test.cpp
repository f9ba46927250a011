// The reading of a platform notification's text: its body, root name, class names and call name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ebay/runtime/notification_text.h"

namespace orvelle::ebay {
namespace {

// Checks how a notification's text is taken apart: FindNotificationBody cuts the first element out
// of the SOAP body and gives its root name, and three further functions derive the request class,
// the response class and the call name from such a root name. The work is done on plain text
// without an XML parser, so the tables pin down exact cuts, blanks and letter case.
TEST(NotificationTextTest, BodyAndRootName) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> root;  // None: no body.
    std::string xml;
  };
  // The XML starts at the first "<" inside the body, so blanks before it are dropped, while what
  // follows the element up to the body's end tag is kept, as the trailing \r\n of the first row
  // shows. A tab does not end the root name, so the attribute stays in it.
  const std::vector<Case> cases = {
      {"namespaced root",
       "<?xml version=\"1.0\"?><soapenv:Envelope><soapenv:Header/><soapenv:Body>\r\n"
       "  <GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack></GetItemResponse>\r\n"
       "</soapenv:Body></soapenv:Envelope>",
       "GetItemResponse",
       "<GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack></GetItemResponse>\r\n"},
      {"plain root", "<soapenv:Body><GetUserResponse><Ack>Warning</Ack></GetUserResponse></soapenv:Body>",
       "GetUserResponse", "<GetUserResponse><Ack>Warning</Ack></GetUserResponse>"},
      {"first body only", "<soapenv:Body><A>1</A></soapenv:Body><soapenv:Body><B/></soapenv:Body>", "A", "<A>1</A>"},
      {"root cut at the first blank only", "<soapenv:Body><X\ty=\"1\">v</X></soapenv:Body>", "X\ty=\"1\"",
       "<X\ty=\"1\">v</X>"},
      {"no body", "<soapenv:Envelope><GetItemResponse/></soapenv:Envelope>", std::nullopt, ""},
      {"body not closed", "<soapenv:Body><GetItemResponse/>", std::nullopt, ""},
      {"body without element", "<soapenv:Body>text only</soapenv:Body>", std::nullopt, ""},
      {"element not closed", "<soapenv:Body>x <GetItemResponse</soapenv:Body>", std::nullopt, ""},
      {"other prefix", "<soap:Body><GetItemResponse/></soap:Body>", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NotificationBody> body = FindNotificationBody(c.text);
    ASSERT_EQ(body.has_value(), c.root.has_value());
    // Both sides agree by now, so going on here also keeps *c.root below from being read when it
    // is empty.
    if (!body) continue;
    EXPECT_EQ(body->root_name, *c.root);
    EXPECT_EQ(body->xml, c.xml);
  }
}

TEST(NotificationTextTest, NamesOfRoot) {
  struct Case {
    const char* root;
    const char* request_class;
    const char* response_class;
    const char* call;
  };
  // The class names replace a trailing "Response" in any letter case, while the call name drops
  // the first "Response" spelled exactly so. GetItemRESPONSE therefore gives the class for GetItem
  // but keeps its full text as call name, and ResponseXResponse gives ResponseXRequest but
  // XResponse. A root without that ending gets class names that end in three dots.
  const Case cases[] = {
      {"GetItemResponse", "TeBayT_GetItemRequest", "TeBayT_GetItemResponse", "GetItem"},
      {"GetItemTransactionsResponse", "TeBayT_GetItemTransactionsRequest", "TeBayT_GetItemTransactionsResponse",
       "GetItemTransactions"},
      {"GetItemRESPONSE", "TeBayT_GetItemRequest", "TeBayT_GetItemResponse", "GetItemRESPONSE"},
      {"GetItem", "TeBayT_GetItem...", "TeBayT_GetItem...", "GetItem"},
      {"ResponseXResponse", "TeBayT_ResponseXRequest", "TeBayT_ResponseXResponse", "XResponse"},
      {"", "TeBayT_...", "TeBayT_...", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(NotificationRequestClassName(c.root), c.request_class);
    EXPECT_EQ(NotificationResponseClassName(c.root), c.response_class);
    EXPECT_EQ(NotificationCallName(c.root), c.call);
  }
}

}  // namespace
}  // namespace orvelle::ebay
