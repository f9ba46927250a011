// The Trading component while a call runs in another thread: accessors and views refuse with "TeBay is Busy" and
// change nothing; a started call fires at most one typed event with the component as sender.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/tests/calls/trading_test_support.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using testing::TradingErrorSpec;
using testing::TradingErrorXml;
using testing::TradingReply;
using testing::TradingXmlReply;

// Puts the test thread in the role of the main thread, so that completions of started calls run
// when a test processes the queue. Tests set a reply that the fake server holds back, wait until
// the request has arrived there, and only then act on the busy component, so no check depends on
// timing.
class TradingThreadsTest : public test::TradingServerTest {
 protected:
  // This hides the base fixture's static function of the same name, so the base setup has to be
  // called explicitly or the schema would stay unregistered.
  static void SetUpTestSuite() {
    TradingServerTest::SetUpTestSuite();
    rtl::SetMainThread();
  }

  // Runs the main thread's queued calls until the component is no longer busy; false after a generous limit.
  bool ServeUntilIdle(const TeBay& component) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (component.Busy()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      rtl::WaitForPending(100);
      rtl::ProcessPending();
    }
    // A call queued just as the component became idle would be missed by the loop; this last pass
    // delivers it before the caller looks at the events.
    rtl::ProcessPending();
    return true;
  }
};

TEST_F(TradingThreadsTest, AccessorsRefuseWhileACallRuns) {
  server_.SetReply("GetUser", {.body = testing::TradingResponseXml("GetUser", "Success"), .hold = true});
  TeBayT_GetUserRequest* request = trading_.GetUser().Request();
  TeBayT_AbstractResponseType* response = trading_.Response();
  request->UserID()->SetValue("mueller-handel");
  bool result = false;
  // Call blocks until the reply comes, so it needs its own thread. The result is written there and
  // read only after the join.
  std::thread caller([&] { result = trading_.Call(); });
  ASSERT_TRUE(server_.WaitForHeld(1));
  ASSERT_TRUE(trading_.Busy());

  struct Case {
    const char* name;
    std::function<void()> operation;
  };
  // Some operations would only read, others would replace an object, such as the GetItem view or
  // the null request; both kinds must be refused.
  const std::vector<Case> cases = {
      {"GetUser.Request", [&] { trading_.GetUser().Request(); }},
      {"GetItem.Response", [&] { trading_.GetItem().Response(); }},
      {"EPS.Request", [&] { trading_.EPS().Request(); }},
      {"Request", [&] { trading_.Request(); }},
      {"Response", [&] { trading_.Response(); }},
      {"SetRequest borrowed", [&] { trading_.SetRequest(nullptr); }},
      {"SetResponse owned", [&] { trading_.SetResponse(std::make_unique<TeBayT_GetItemResponse>()); }},
      {"SetOnError", [&] { trading_.SetOnError([](TeBayTrading&) {}); }},
      {"OnSuccess", [&] { trading_.OnSuccess(); }},
      {"notification", [&] {
         trading_.InitFromEbayNotificationXML("<soapenv:Body><GetItemResponse/></soapenv:Body>");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.operation();
      ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& e) {
      EXPECT_STREQ(e.what(), "TeBay is Busy");
    }
  }
  server_.Release();
  caller.join();
  EXPECT_TRUE(result);
  // Unchanged pointers show that no refused operation swapped the pair, and that the call filled
  // the response object that already existed.
  EXPECT_EQ(trading_.Request(), request);
  EXPECT_EQ(trading_.Response(), response);
  EXPECT_EQ(request->UserID()->GetValue(), "mueller-handel");
}

TEST_F(TradingThreadsTest, StartedCallsFireOneTypedEvent) {
  std::vector<std::string> events;  // "success" or "error", with the error record's type.
  trading_.SetOnSuccess([&](TeBayTrading& sender) {
    EXPECT_EQ(&sender, &trading_);
    events.push_back("success " + std::to_string(sender.Error().EType));
  });
  trading_.SetOnError([&](TeBayTrading& sender) {
    EXPECT_EQ(&sender, &trading_);
    events.push_back("error " + std::to_string(sender.Error().EType));
  });
  // The component keeps this request between calls, so it is filled once for all cases.
  trading_.GetUser().Request()->UserID()->SetValue("mueller-handel");
  struct Case {
    const char* name;
    TradingReply reply;
    bool abort;
    std::vector<std::string> events;
  };
  // The number is the error record's type after the call. A warning sets type 1 but still counts
  // as success, giving "success 1", while an abort ends in the error event with type 5.
  const std::vector<Case> cases = {
      {"success", TradingXmlReply("GetUser", "Success"), false, {"success 0"}},
      {"warning", TradingXmlReply("GetUser", "Warning", TradingErrorXml({.short_message = "w", .code = "1"})), false,
       {"success 1"}},
      {"failure", TradingXmlReply("GetUser", "Failure"), false, {"error 2"}},
      {"aborted", {.body = testing::TradingResponseXml("GetUser", "Success"), .hold = true}, true, {"error 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    server_.SetReply("GetUser", c.reply);
    ASSERT_TRUE(trading_.Start());
    if (c.abort) {
      ASSERT_TRUE(server_.WaitForHeld(1));
      trading_.Abort();  // Waits for the call and runs its completion here.
      EXPECT_FALSE(trading_.Busy());
    }
    ASSERT_TRUE(ServeUntilIdle(trading_));
    // Comparing the whole list also catches a second event, not just a wrong one.
    EXPECT_EQ(events, c.events);
  }
  // A synchronous call fires neither event.
  events.clear();
  // The aborted case left a held reply for GetUser, which would block this synchronous call. The
  // failure set here also serves the last started call below.
  server_.SetReply("GetUser", TradingXmlReply("GetUser", "Failure"));
  EXPECT_FALSE(trading_.Call());
  rtl::ProcessPending();
  EXPECT_TRUE(events.empty());
  // Without handlers a started call just ends.
  trading_.SetOnSuccess(nullptr);
  trading_.SetOnError(nullptr);
  ASSERT_TRUE(trading_.Start());
  ASSERT_TRUE(ServeUntilIdle(trading_));
  EXPECT_TRUE(events.empty());
}

TEST_F(TradingThreadsTest, NoEventDuringDestruction) {
  server_.SetReply("GetUser", {.body = testing::TradingResponseXml("GetUser", "Success"), .hold = true});
  int events = 0;
  {
    // A local component is used so that it is destroyed while the server still holds the reply;
    // the session and the counter outlive it.
    TeBayTrading trading;
    trading.SetSession(&session_);
    trading.SetOnSuccess([&](TeBayTrading&) { ++events; });
    trading.SetOnError([&](TeBayTrading&) { ++events; });
    trading.GetUser().Request();
    ASSERT_TRUE(trading.Start());
    ASSERT_TRUE(server_.WaitForHeld(1));
  }  // The destructor aborts the call and waits for it.
  // A completion left in the queue by the destroyed component would run here and be counted.
  rtl::ProcessPending();
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace orvelle::ebay
