// The Trading component without network: its call views and the objects they ensure, the request and response
// accessors with their class test, the setters that free only what the component owns, and platform notifications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/trading_request_text.h"
#include "ebay/schema/trading_in_use.h"
#include "ebay/schema/trading_registry.h"
#include "ebay/schema/trading_schema.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {
namespace {

class TradingComponentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTradingSchema();
    RegisterPictureUploadClasses();
  }
};

TEST_F(TradingComponentTest, ViewsEnsureTheCallsObjects) {
  TeBayTrading trading;
  EXPECT_EQ(trading.Version(), "4.59.1331");
  EXPECT_EQ(trading.APIVersion(), "1331");
  // A new component has no objects.
  EXPECT_EQ(trading.Request(), nullptr);
  EXPECT_EQ(trading.Response(), nullptr);

  // GetUser.Request makes both objects; a second read gives the same object with its values.
  TeBayT_GetUserRequest* request = trading.GetUser().Request();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->ClassName(), "TeBayT_GetUserRequest");
  ASSERT_NE(trading.Response(), nullptr);
  EXPECT_EQ(trading.Response()->ClassName(), "TeBayT_GetUserResponse");
  request->UserID()->SetValue("mueller-handel");
  TeBayT_GetUserResponse* response = trading.GetUser().Response();
  EXPECT_EQ(trading.GetUser().Request(), request);
  EXPECT_EQ(trading.GetUser().Request()->UserID()->GetValue(), "mueller-handel");
  EXPECT_EQ(trading.Request(), request);
  EXPECT_EQ(trading.Response(), response);

  // GetItem.Response leaves GetItem objects; the GetUser ones are freed (the leak checker sees any that is not).
  TeBayT_GetItemResponse* item_response = trading.GetItem().Response();
  EXPECT_EQ(item_response->ClassName(), "TeBayT_GetItemResponse");
  EXPECT_EQ(trading.Request()->ClassName(), "TeBayT_GetItemRequest");
  EXPECT_EQ(trading.Response(), item_response);

  // Every view belongs to the one component.
  EXPECT_EQ(&trading.GetUser().Owner(), &trading);
  EXPECT_EQ(&trading.GeteBayOfficialTime().Owner(), &trading.EPS().Owner());

  // The picture upload's view.
  EXPECT_EQ(trading.EPS().Request()->ClassName(), "TeBayT_EPSRequestType");
  EXPECT_EQ(trading.Response()->ClassName(), "TeBayT_EPSResponseType");
}

TEST_F(TradingComponentTest, EveryCallViewWorksOnTheOnePair) {
  TeBayTrading trading;
  std::vector<std::string> seen;
#define ORVELLE_VISIT_CALL(Call)                                                                  \
  {                                                                                               \
    SCOPED_TRACE(#Call);                                                                          \
    TeBayT_##Call##Request* request = trading.Call().Request();                                   \
    TeBayT_##Call##Response* response = trading.Call().Response();                                \
    EXPECT_EQ(request->ClassName(), "TeBayT_" #Call "Request");                                   \
    EXPECT_EQ(response->ClassName(), "TeBayT_" #Call "Response");                                 \
    EXPECT_EQ(static_cast<TXWSDLClass*>(trading.Request()), request);                            \
    EXPECT_EQ(static_cast<TXWSDLClass*>(trading.Response()), response);                          \
    EXPECT_EQ(TradingCallNameOf(request->ClassName()), #Call);                                    \
    seen.emplace_back(#Call);                                                                     \
  }
  ORVELLE_TRADING_CALLS(ORVELLE_VISIT_CALL)
#undef ORVELLE_VISIT_CALL
  EXPECT_EQ(seen.size(), 90u);
  EXPECT_EQ(seen.size(), TradingCalls().size());
}

TEST_F(TradingComponentTest, SettersFreeOnlyOwnedObjects) {
  TeBayTrading trading;
  // Borrowed objects stay the caller's: replacing them or destroying the component leaves them alive.
  TeBayT_GetUserRequest mine;
  TeBayT_GetUserResponse my_response;
  trading.SetRequest(&mine);
  trading.SetResponse(&my_response);
  EXPECT_EQ(trading.GetUser().Request(), &mine);  // The right class stays, borrowed.
  EXPECT_EQ(trading.GetUser().Response(), &my_response);
  trading.GetItem().Request();  // Replaced by owned objects; ours are not freed (the sanitizer would see it).
  mine.UserID()->SetValue("still here");
  EXPECT_EQ(mine.UserID()->GetValue(), "still here");

  // An owned object handed over is freed when replaced (the leak checker sees one that is not).
  trading.SetRequest(std::make_unique<TeBayT_FetchTokenRequest>());
  trading.SetRequest(std::make_unique<TeBayT_GetSessionIDRequest>());
  EXPECT_EQ(trading.Request()->ClassName(), "TeBayT_GetSessionIDRequest");
  // Setting the object already held keeps it.
  TeBayT_AbstractRequestType* held = trading.Request();
  trading.SetRequest(held);
  EXPECT_EQ(trading.Request(), held);
  trading.SetRequest(nullptr);
  EXPECT_EQ(trading.Request(), nullptr);

  // The component ends with a borrowed pair: it frees neither.
  trading.SetRequest(&mine);
  trading.SetResponse(&my_response);
}

// The component with the engine's untyped setters opened, to hold objects that are no Trading request or response.
class UntypedTrading : public TeBayTrading {
 public:
  using TeBay::SetRequestObject;
  using TeBay::SetResponseObject;
};

TEST_F(TradingComponentTest, AccessorsCheckTheClass) {
  UntypedTrading trading;
  trading.SetRequestObject(std::make_unique<TeBayT_UserType>());
  trading.SetResponseObject(std::make_unique<TeBayT_GetUserResponse>());
  EXPECT_THROW(trading.Request(), rtl::EInvalidCast);
  EXPECT_EQ(trading.Response()->ClassName(), "TeBayT_GetUserResponse");
  // The views go through the same accessors: nothing is swapped.
  EXPECT_THROW(trading.GetUser().Response(), rtl::EInvalidCast);
  EXPECT_THROW(trading.GetItem().Request(), rtl::EInvalidCast);
  EXPECT_EQ(trading.Response()->ClassName(), "TeBayT_GetUserResponse");

  trading.SetRequestObject(std::make_unique<TeBayT_GetUserRequest>());
  trading.SetResponseObject(std::make_unique<TeBayT_GetUserRequest>());
  EXPECT_EQ(trading.Request()->ClassName(), "TeBayT_GetUserRequest");
  try {
    trading.Response();
    ADD_FAILURE() << "no exception";
  } catch (const rtl::EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Ung\xC3\xBCltige Typumwandlung");
  }
}

constexpr char kGetItemNotification[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soapenv:Header><ebl:RequesterCredentials xmlns:ebl=\"urn:ebay:apis:eBLBaseComponents\"/></soapenv:Header>"
    "<soapenv:Body>\r\n"
    "<GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Timestamp>2024-03-04T09:15:27.512Z</Timestamp>"
    "<Ack>Success</Ack><NotificationEventName>ItemListed</NotificationEventName>"
    "<Item><ItemID>110012345678</ItemID><Title>Kaffeem\xC3\xBChle</Title></Item></GetItemResponse>\r\n"
    "</soapenv:Body></soapenv:Envelope>";

TEST_F(TradingComponentTest, NotificationCreatesTheCallsObjects) {
  TeBayTrading trading;
  TeBayT_GetUserRequest borrowed;
  trading.SetRequest(&borrowed);
  trading.GetUser().Response();
  EXPECT_EQ(trading.InitFromEbayNotificationXML(kGetItemNotification), "GetItem");
  EXPECT_EQ(trading.Request()->ClassName(), "TeBayT_GetItemRequest");
  auto* response = trading.GetItem().Response();
  EXPECT_TRUE(response->Ack()->is_Success());
  EXPECT_EQ(response->NotificationEventName()->GetValue(), "ItemListed");
  EXPECT_EQ(response->Item()->ItemID()->GetValue(), "110012345678");
  EXPECT_EQ(response->Item()->Title()->GetValue(), "Kaffeem\xC3\xBChle");
  EXPECT_EQ(trading.Error(), TQuvoError{});
  EXPECT_FALSE(trading.Busy());

  // The stream form reads any encoding the document declares.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><soapenv:Envelope><soapenv:Body>"
      "<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Warning</Ack>"
      "<User><UserID>m\xFCller</UserID></User></GetUserResponse></soapenv:Body></soapenv:Envelope>";
  rtl::MemoryStream stream(latin1);
  EXPECT_EQ(trading.InitFromEbayNotificationXML(stream), "GetUser");
  EXPECT_EQ(trading.GetUser().Response()->User()->UserID()->GetValue(), "m\xC3\xBCller");
  EXPECT_EQ(trading.Request()->ClassName(), "TeBayT_GetUserRequest");
}

TEST_F(TradingComponentTest, NotificationsThatChangeNothing) {
  struct Case {
    const char* name;
    std::string text;
    bool raises;
  };
  const std::vector<Case> cases = {
      {"no body", "<soapenv:Envelope><GetItemResponse/></soapenv:Envelope>", false},
      {"body not closed", "<soapenv:Body><GetItemResponse>", false},
      {"empty", "", false},
      {"no such call", "<soapenv:Body><GetNothingResponse/></soapenv:Body>", true},
      {"root not a response", "<soapenv:Body><GetItem/></soapenv:Body>", true},
      {"classes that are no call's", "<soapenv:Body><AbstractResponse/></soapenv:Body>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeBayTrading trading;
    TeBayT_GetUserRequest* request = trading.GetUser().Request();
    TeBayT_AbstractResponseType* response = trading.Response();
    request->UserID()->SetValue("kept");
    if (c.raises) {
      EXPECT_THROW(trading.InitFromEbayNotificationXML(c.text), rtl::Exception);
    } else {
      EXPECT_EQ(trading.InitFromEbayNotificationXML(c.text), "");
    }
    EXPECT_EQ(trading.Request(), request);
    EXPECT_EQ(trading.Response(), response);
    EXPECT_EQ(request->UserID()->GetValue(), "kept");
  }
}

TEST_F(TradingComponentTest, NotificationWithBrokenBodyKeepsTheNewObjects) {
  TeBayTrading trading;
  trading.GetUser().Request();
  EXPECT_THROW(trading.InitFromEbayNotificationXML("<soapenv:Body><GetItemResponse><Ack>Success</Ack>"
                                                   "</soapenv:Body>"),
               rtl::Exception);
  EXPECT_EQ(trading.Request()->ClassName(), "TeBayT_GetItemRequest");
  EXPECT_EQ(trading.Response()->ClassName(), "TeBayT_GetItemResponse");
}

}  // namespace
}  // namespace orvelle::ebay
