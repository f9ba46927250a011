// TCustomeBayTrading: the call engine as a client of eBay's Trading API, and of the picture upload service.
//
// It supplies the engine's session check and the work of one call:
//   Trading call   the call name from the request's class (TeBayT_GetUserRequest: "GetUser"), the API header lines
//                  and the XML envelope with the session's token (trading_request_text.h), a multipart body when the
//                  request carries byte-stream values; posted to the session's TradingUrl; the reply copied, read
//                  into the response object and judged by its Ack and first error.
//   picture upload when the request is a TeBayT_EPSRequestType: the named JPEG file posted as multipart form data
//                  to the session's EPSURL, the reply's address stored in the response (picture_upload_text.h).
// It also reads an eBay platform notification into new request and response objects of the call it reports.
//
// Outcome of a call (Call's result and the error record; rows of error_record.h):
//   Ack "Success"                                   true   row 0
//   Ack "Warning"                                   true   row 8, code and detail of the first error when present
//   any other Ack                                   false  row 5, the first error's ErrorCode as code and its
//                                                          ShortMessage as detail, each when present (also with no
//                                                          error listed)
//   no Ack                                          false  row 12, detail the call name
//   reply not readable as XML                       false  row 4; response object, reply and its copy cleared
//   building the request raised                     false  row 13, detail the message; request copy, body and
//                                                          header lines cleared
//   transport failure                               false  as the transport sets it (row 6 or 7)
//   abort                                           false  row 1 (set by the engine)
//   picture file missing                            false  row 11, detail the file name
//   picture upload raised (null FileName, ...)      false  row 10, detail the message
//   picture reply unreadable                        false  row 10, detail "EPS Response parsing Error"
//   picture service error                           false  row 10, detail "EPS Response Error: " + its text
//
// Request and response objects: the component holds each either owned (made by the call wrappers, by a
// notification, or handed over as std::unique_ptr) or borrowed (set by a caller who keeps it alive), and frees only
// what it owns.
//
// Thread safety: as the engine's (call_engine.h): one call at a time; Abort from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ebay/runtime/call_engine.h"
#include "ebay/schema/trading_forward.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {

class TeBayT_EPSRequestType;
class TeBayT_EPSResponseType;

class TCustomeBayTrading : public TeBay {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TCustomeBayTrading", &TeBay::kClassInfo,
                                             &rtl::CreateInstance<TCustomeBayTrading>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // The Trading API version the component speaks.
  static constexpr std::string_view kTradingAPIVersion = "1331";
  // The largest picture file the upload reads; a larger one fails with row 10.
  static constexpr std::int64_t kMaxPictureBytes = 64 * 1024 * 1024;

  using TCustomeBayTrading_Event = std::function<void(TCustomeBayTrading& Sender)>;

  explicit TCustomeBayTrading(rtl::Component* owner = nullptr);
  // Aborts a running call and waits for it (no event fires).
  ~TCustomeBayTrading() override;

  // The current request object as a Trading request, or null when there is none. Raises "TeBay is Busy" while a
  // call runs, rtl::EInvalidCast when the object is not a Trading request.
  TeBayT_AbstractRequestType* Request() const;
  // The same for the response object.
  TeBayT_AbstractResponseType* Response() const;
  // Makes `request` the request object, borrowed: the caller keeps it alive while the component holds it. The
  // previous object is freed when the component owned it (unless it is `request` itself). Raises "TeBay is Busy"
  // while a call runs (nothing changes then).
  void SetRequest(TeBayT_AbstractRequestType* request);
  // Makes `request` the request object, owned by the component from now on; the previous one as above.
  void SetRequest(std::unique_ptr<TeBayT_AbstractRequestType> request);
  void SetResponse(TeBayT_AbstractResponseType* response);
  void SetResponse(std::unique_ptr<TeBayT_AbstractResponseType> response);

  // The events of a started call (see call_engine.h); reading and writing raise "TeBay is Busy" while a call runs.
  const TCustomeBayTrading_Event& OnSuccess() const;
  void SetOnSuccess(TCustomeBayTrading_Event handler);
  const TCustomeBayTrading_Event& OnError() const;
  void SetOnError(TCustomeBayTrading_Event handler);

  // Reads a platform notification (notification_text.h). When its body and root name are found, the request and
  // response objects become new, owned objects of the call's classes (the previous ones freed when owned) and the
  // body is read into the response; returns the call name ("GetItem"). Returns "" and changes nothing else when the
  // text has no body. Sets RequestDuration; leaves the error record and the busy state alone. Raises "TeBay is
  // Busy" while a call runs; rtl::EClassNotFound when a class of the call is not registered (nothing changed then);
  // a reading error of the body (the new objects stay).
  std::string InitFromEbayNotificationXML(std::string_view XMLUnicodeString);
  // The same for the XML document in `XMLStream` (from its start, any encoding it declares). Raises also when the
  // stream holds no well-formed XML (nothing changed then).
  std::string InitFromEbayNotificationXML(rtl::Stream& XMLStream);

 protected:
  bool ExecuteCall() override;
  // False without session settings, or when DevID, AppID, CertID, TradingUrl or EPSURL is empty (Token and OAuth
  // are not tested, so a token can be fetched without one).
  bool IsSessionValid() override;
  std::string GetAPIVersion() const override { return std::string(kTradingAPIVersion); }

 private:
  bool ExecuteTradingCall();
  bool ExecutePictureUpload();
  // Fills the transport's header lines and body; false (error record set) when it failed or was aborted.
  bool BuildTradingRequest();
  // Reads the transport's reply into the response object and judges it.
  bool ParseTradingResponse();
  // Sets the error record from the Ack and first error of `response`; returns the call's success.
  bool JudgeAck(const TeBayT_AbstractResponseType& response);
  bool BuildEPSRequest(const TeBayT_EPSRequestType& request);
  bool ParseEPSResponse(TeBayT_EPSResponseType& response);
  // Posts the prepared request to `url` with the HTTP settings; false when it failed or was aborted.
  bool Post(const std::string& url);

  TCustomeBayTrading_Event on_success_;  // The success handler as set (the engine holds a forwarder to it).
  TCustomeBayTrading_Event on_error_;    // The error handler as set.
};

}  // namespace orvelle::ebay
