/*
 * Gives each Trading call a typed view onto the one request and one response object the component
 * holds. A view's Request() or Response() passes its pair of classes to the base view, which swaps
 * in new objects where the current ones do not fit, and then casts the result. The views hold no
 * objects themselves, so using the view of another call can free what an earlier one returned.
 */
#include "ebay/runtime/ebay_trading.h"

#include <cassert>
#include <utility>

#include "ebay/schema/trading_schema.h"

namespace orvelle::ebay {
namespace {

// A new, empty object of `cls`, which must be a class derived from T.
template <class T>
std::unique_ptr<T> NewObjectOf(const XWSDLClassInfo& cls) {
  std::unique_ptr<TXWSDLClass> object = TXWSDLClass::Create(cls);
  assert(object->InheritsFrom(T::kClassInfo));
  // Nothing can throw between release() and the new owner, so the object cannot leak.
  return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

// `object` as T. REQUIRES: the object is of class T or derived (the classes were just ensured).
template <class T, class From>
T* EnsuredAs(From* object) {
  // The test exists in debug builds; with NDEBUG the cast relies entirely on EnsureClasses having
  // run.
  assert(object != nullptr && object->InheritsFrom(T::kClassInfo));
  return static_cast<T*>(object);
}

}  // namespace

// Request and response are tested separately, so one may stay while the other is replaced.
void TeBayT_Abstract_function::EnsureClasses(const XWSDLClassInfo& RequestClass,
                                             const XWSDLClassInfo& ResponseClass) const {
  const TeBayT_AbstractRequestType* request = owner_->Request();
  if (request == nullptr || !request->InheritsFrom(RequestClass)) {
    owner_->SetRequest(NewObjectOf<TeBayT_AbstractRequestType>(RequestClass));
  }
  const TeBayT_AbstractResponseType* response = owner_->Response();
  if (response == nullptr || !response->InheritsFrom(ResponseClass)) {
    owner_->SetResponse(NewObjectOf<TeBayT_AbstractResponseType>(ResponseClass));
  }
}

TeBayT_AbstractRequestType* TeBayT_Abstract_function::getRequestAs(const XWSDLClassInfo& RequestClass,
                                                                   const XWSDLClassInfo& ResponseClass) const {
  EnsureClasses(RequestClass, ResponseClass);
  // Read again from the component, since EnsureClasses may just have replaced the object.
  return owner_->Request();
}

TeBayT_AbstractResponseType* TeBayT_Abstract_function::getResponseAs(const XWSDLClassInfo& RequestClass,
                                                                     const XWSDLClassInfo& ResponseClass) const {
  EnsureClasses(RequestClass, ResponseClass);
  return owner_->Response();
}

// Both operations pass the same pair in the same order, so asking for either object also prepares
// the other one for the call.
#define ORVELLE_DEFINE_TRADING_CALL_VIEW(Call)                                                        \
  TeBayT_##Call##Request* TeBayT_##Call##_function::Request() const {                                 \
    return EnsuredAs<TeBayT_##Call##Request>(                                                         \
        getRequestAs(TeBayT_##Call##Request::kClassInfo, TeBayT_##Call##Response::kClassInfo));       \
  }                                                                                                   \
  TeBayT_##Call##Response* TeBayT_##Call##_function::Response() const {                               \
    return EnsuredAs<TeBayT_##Call##Response>(                                                        \
        getResponseAs(TeBayT_##Call##Request::kClassInfo, TeBayT_##Call##Response::kClassInfo));      \
  }
ORVELLE_TRADING_CALLS(ORVELLE_DEFINE_TRADING_CALL_VIEW)
#undef ORVELLE_DEFINE_TRADING_CALL_VIEW

TeBayT_EPSRequestType* TeBayT_EPS_function::Request() const {
  // Written out because the macro would form the name TeBayT_EPSRequest, while the upload's
  // classes end in "Type".
  return EnsuredAs<TeBayT_EPSRequestType>(
      getRequestAs(TeBayT_EPSRequestType::kClassInfo, TeBayT_EPSResponseType::kClassInfo));
}

TeBayT_EPSResponseType* TeBayT_EPS_function::Response() const {
  return EnsuredAs<TeBayT_EPSResponseType>(
      getResponseAs(TeBayT_EPSRequestType::kClassInfo, TeBayT_EPSResponseType::kClassInfo));
}

void TeBayTrading::SetOnSuccess(TeBayTrading_Event handler) {
  // Tested before wrapping: a lambda around an empty handler is itself not empty, so the base
  // class would take it for a real one.
  if (!handler) return TCustomeBayTrading::SetOnSuccess(nullptr);
  TCustomeBayTrading::SetOnSuccess(
      [h = std::move(handler)](TCustomeBayTrading& sender) { h(static_cast<TeBayTrading&>(sender)); });
}

void TeBayTrading::SetOnError(TeBayTrading_Event handler) {
  // The same empty test as for the success event, needed for the same reason.
  if (!handler) return TCustomeBayTrading::SetOnError(nullptr);
  TCustomeBayTrading::SetOnError(
      [h = std::move(handler)](TCustomeBayTrading& sender) { h(static_cast<TeBayTrading&>(sender)); });
}

}  // namespace orvelle::ebay
