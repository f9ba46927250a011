// TTestEngine: the smallest API component on the call engine, for the engine's tests. Its call posts the test
// schema's TTestT_GetItemRequest in a Trading envelope to the session's Trading URL with the call name "GetItem",
// reads the reply into a TTestT_PageType and succeeds when Ack is "Success"; any other Ack gives row 5, a reply that
// does not parse row 4. It counts its calls, notes the nice value of the thread that ran the last one, and can run a
// hook inside the call.
//
// Includes the test schema, so it is included by exactly one source file per program.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ebay/runtime/call_engine.h"
#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/tests/test_schema.h"

namespace orvelle::ebay::test {

class TTestEngine final : public TeBay {
 public:
  using TeBay::TeBay;
  ~TTestEngine() override { EndCalls(); }

  using TeBay::OwnsRequestObject;
  using TeBay::OwnsResponseObject;
  using TeBay::RequestObject;
  using TeBay::ResponseObject;
  using TeBay::SetErrorEvent;
  using TeBay::SetRequestObject;
  using TeBay::SetResponseObject;
  using TeBay::SetSuccessEvent;

  // Gives the component a fresh request and response of the test schema, owned by it.
  void MakeObjects() {
    SetRequestObject(std::make_unique<TTestT_GetItemRequest>());
    SetResponseObject(std::make_unique<TTestT_PageType>());
  }
  // Points the component's own session at `trading_url` with a token; one attempt per call.
  void UseServer(const std::string& trading_url) {
    Session()->SetTradingUrl(trading_url);
    Session()->SetToken("AgAAAA**test-token");
    HTTP()->SetRetries(1);
  }

  int ExecuteCount() const { return execute_count_.load(); }
  // The nice value of the thread that ran the last call.
  int LastCallNice() const { return last_call_nice_.load(); }
  // Runs inside each call, before the request is sent.
  void SetCallHook(std::function<void()> hook) { call_hook_ = std::move(hook); }

 protected:
  bool IsSessionValid() override { return !Session()->TradingUrl().empty(); }

  bool ExecuteCall() override {
    execute_count_.fetch_add(1);
    errno = 0;
    last_call_nice_.store(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
    if (call_hook_) call_hook_();
    SetRequestType("GetItem");
    TeBayHTTPLayer& layer = *HTTPLayer();
    layer.RequestHeaderList().Add("X-EBAY-API-CALL-NAME: GetItem");
    layer.RequestHeaderList().Add("Content-Type: text/xml");
    TQuvoXml().TradingXWSDLRequestObjectToXMLRequestStream(*Session(), *RequestObject(), "GetItem",
                                                           XMLRequestCopy(), nullptr, AbortFlag());
    layer.RequestStream().LoadFromStream(XMLRequestCopy());
    if (!layer.Call(Session()->TradingUrl(), "POST", HTTP()->Compression(), HTTP()->TimeOut(), HTTP()->Retries(),
                    ErrorRecord(), AbortFlag())) {
      return false;
    }
    XMLResponseCopy().LoadFromStream(layer.ResponseStream());
    auto& page = static_cast<TTestT_PageType&>(*ResponseObject());
    try {
      layer.ResponseStream().SetPosition(0);
      TQuvoXml().XMLStreamToXWSDLObject(page, layer.ResponseStream(), AbortFlag());
    } catch (const rtl::Exception&) {
      SetError(ErrorRecord(), error_row::kResponseXml);
      return false;
    }
    if (!page.Ack()->is_Success()) {
      SetError(ErrorRecord(), error_row::kEBayError);
      return false;
    }
    SetSuccess(true);
    return true;
  }

 private:
  std::atomic<int> execute_count_{0};    // Calls that reached ExecuteCall.
  std::atomic<int> last_call_nice_{0};   // Nice value of the thread of the last call.
  std::function<void()> call_hook_;      // Runs inside each call; may be empty.
};

}  // namespace orvelle::ebay::test
