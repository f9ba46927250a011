// TeBayTrading: the Trading component the application uses for every eBay call, with one accessor per call.
//
// An accessor returns a small view of the component typed for its call; the view's Request() and Response() make
// sure the component's request and response objects are of that call's classes and return them typed:
//
//   TeBayTrading trading;
//   trading.SetSession(&session);
//   trading.GetUser().Request()->UserID()->SetValue("mueller-handel");
//   if (trading.Call()) use(trading.GetUser().Response()->User());
//
// Ensuring the classes (either view operation), for the request and then the response: an object that already is
// an instance of the call's class (or a descendant) stays, with its values; any other object (or none) is replaced
// by a new, empty object of the call's class, owned by the component, and the old one is freed when the component
// owned it. So after either operation both objects belong to that call, and reading GetUser().Response() after
// filling FetchToken().Request() discards the FetchToken request.
//
// The 90 generated calls' views (TeBayT_<Call>_function) come from the call table of the schema bindings
// (ORVELLE_TRADING_CALLS); the picture upload's view, TeBayT_EPS_function, is written by hand.
//
// Raises: the view operations raise "TeBay is Busy" while a call runs and rtl::EInvalidCast when the component's
// current object is no Trading request (response); nothing is swapped then. The accessors never raise.
// Thread safety: as the component's; a view is used on the component's thread and must not outlive it.
#pragma once

#include <functional>

#include "ebay/runtime/custom_ebay_trading.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/schema/trading_call_list.h"
#include "ebay/schema/trading_forward.h"

namespace orvelle::ebay {

// Base of the call views: a borrowed link to the component.
class TeBayT_Abstract_function {
 public:
  explicit TeBayT_Abstract_function(TCustomeBayTrading& owner) : owner_(&owner) {}

  // The component the view belongs to (the same for every view of one component).
  TCustomeBayTrading& Owner() const { return *owner_; }

 protected:
  // Ensures the classes (see above), then returns the component's request (response).
  TeBayT_AbstractRequestType* getRequestAs(const XWSDLClassInfo& RequestClass,
                                           const XWSDLClassInfo& ResponseClass) const;
  TeBayT_AbstractResponseType* getResponseAs(const XWSDLClassInfo& RequestClass,
                                             const XWSDLClassInfo& ResponseClass) const;

 private:
  void EnsureClasses(const XWSDLClassInfo& RequestClass, const XWSDLClassInfo& ResponseClass) const;

  TCustomeBayTrading* owner_;  // Borrowed: the component.
};

// The view of one generated call: TeBayT_GetUser_function with Request() a TeBayT_GetUserRequest and Response() a
// TeBayT_GetUserResponse.
#define ORVELLE_DECLARE_TRADING_CALL_VIEW(Call)                                  \
  class TeBayT_##Call##_function : public TeBayT_Abstract_function {             \
   public:                                                                      \
    using TeBayT_Abstract_function::TeBayT_Abstract_function;                   \
    TeBayT_##Call##Request* Request() const;                                    \
    TeBayT_##Call##Response* Response() const;                                  \
  };
ORVELLE_TRADING_CALLS(ORVELLE_DECLARE_TRADING_CALL_VIEW)
#undef ORVELLE_DECLARE_TRADING_CALL_VIEW

// The view of the picture upload.
class TeBayT_EPS_function : public TeBayT_Abstract_function {
 public:
  using TeBayT_Abstract_function::TeBayT_Abstract_function;
  TeBayT_EPSRequestType* Request() const;
  TeBayT_EPSResponseType* Response() const;
};

class TeBayTrading : public TCustomeBayTrading {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TeBayTrading", &TCustomeBayTrading::kClassInfo,
                                             &rtl::CreateInstance<TeBayTrading>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  using TeBayTrading_Event = std::function<void(TeBayTrading& Sender)>;

  explicit TeBayTrading(rtl::Component* owner = nullptr) : TCustomeBayTrading(owner) {}
  // Aborts a running call and waits for it (no event fires).
  ~TeBayTrading() override { EndCalls(); }

  // The events typed for this class (see TCustomeBayTrading); raise "TeBay is Busy" while a call runs.
  void SetOnSuccess(TeBayTrading_Event handler);
  void SetOnError(TeBayTrading_Event handler);

  // The view of the picture upload.
  TeBayT_EPS_function EPS() { return TeBayT_EPS_function(*this); }
  // One view per generated call, named after the call: GetUser(), GetSellerTransactions(), ...
#define ORVELLE_DECLARE_TRADING_CALL_ACCESSOR(Call) \
  TeBayT_##Call##_function Call() { return TeBayT_##Call##_function(*this); }
  ORVELLE_TRADING_CALLS(ORVELLE_DECLARE_TRADING_CALL_ACCESSOR)
#undef ORVELLE_DECLARE_TRADING_CALL_ACCESSOR
};

}  // namespace orvelle::ebay
