/*
 * Turns the engine's current request object into HTTP traffic and the reply back into the current
 * response object. ExecuteCall picks the Trading path or the picture path by the request's class.
 * Both fill the transport's header list and body stream, send them through Post and then read the
 * transport's response stream. A step that returns false ends the call, so the error record has to
 * be set before that return unless the call was aborted. The abort flag is tested again between
 * the slow steps. Notifications bypass the transport: their text is read straight into newly
 * created request and response objects.
 */
#include "ebay/runtime/custom_ebay_trading.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "ebay/runtime/notification_text.h"
#include "ebay/runtime/picture_upload_text.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/trading_request_text.h"
#include "ebay/schema/trading_in_use.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

constexpr std::string_view kPictureReplyUnreadable = "EPS Response parsing Error";
constexpr std::string_view kPictureServiceError = "EPS Response Error: ";

// `object` as T after a checked class test: null stays null, another class raises rtl::EInvalidCast.
template <class T>
T* CheckedAs(TXWSDLClass* object) {
  if (object == nullptr) return nullptr;
  // The static_cast below checks nothing itself, so an object of a foreign class has to be stopped
  // here.
  if (!object->InheritsFrom(T::kClassInfo)) rtl::RaiseInvalidCast();
  return static_cast<T*>(object);
}

// The text of a simple value, or empty when it is null.
std::string TextOrEmpty(const TXWSDLType& value) { return value.IsNull() ? std::string() : value.W3CStringValue(); }

// True when `path` names an existing entry that is not a folder.
bool FileExists(const std::string& path) {
  // The error_code overload keeps status() from throwing: a path that cannot be examined counts as
  // a missing file. Symbolic links are followed, so a link to a regular file passes.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The whole file, at most `max_bytes` of it; raises rtl::EFOpenError when it cannot be opened and rtl::Exception when
// it is larger.
std::string ReadPictureFile(const std::string& path, std::int64_t max_bytes) {
  rtl::FileStream file(path, rtl::FileMode::OpenRead);
  const std::int64_t size = file.Size();
  // Tested before the buffer is allocated, so an oversized file costs no memory. With the limit of
  // 64 * 1024 * 1024, a file of exactly 67108864 bytes is read and one of 67108865 raises.
  if (size > max_bytes) {
    throw rtl::Exception("Picture file too large: " + std::to_string(size) + " bytes");
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.ReadBuffer(bytes.data(), size);
  return bytes;
}

}  // namespace

TCustomeBayTrading::TCustomeBayTrading(rtl::Component* owner) : TeBay(owner) {}

// The call has to end while this class's part of the object still exists: a running call uses the
// ExecuteCall override and the handler members, which are gone once the base destructor runs.
TCustomeBayTrading::~TCustomeBayTrading() { EndCalls(); }

// ---------------------------------------------------------------------------------------------------------------
// Request and response objects.

TeBayT_AbstractRequestType* TCustomeBayTrading::Request() const {
  CheckBusy();
  return CheckedAs<TeBayT_AbstractRequestType>(RequestObject());
}

TeBayT_AbstractResponseType* TCustomeBayTrading::Response() const {
  CheckBusy();
  return CheckedAs<TeBayT_AbstractResponseType>(ResponseObject());
}

void TCustomeBayTrading::SetRequest(TeBayT_AbstractRequestType* request) {
  CheckBusy();
  SetRequestObject(request);
}

void TCustomeBayTrading::SetRequest(std::unique_ptr<TeBayT_AbstractRequestType> request) {
  // If this raises, the object handed over is freed with the parameter; the caller does not get it
  // back.
  CheckBusy();
  SetRequestObject(std::unique_ptr<TXWSDLClass>(std::move(request)));
}

void TCustomeBayTrading::SetResponse(TeBayT_AbstractResponseType* response) {
  CheckBusy();
  SetResponseObject(response);
}

void TCustomeBayTrading::SetResponse(std::unique_ptr<TeBayT_AbstractResponseType> response) {
  CheckBusy();
  SetResponseObject(std::unique_ptr<TXWSDLClass>(std::move(response)));
}

// ---------------------------------------------------------------------------------------------------------------
// Events.

const TCustomeBayTrading::TCustomeBayTrading_Event& TCustomeBayTrading::OnSuccess() const {
  CheckBusy();
  return on_success_;
}

void TCustomeBayTrading::SetOnSuccess(TCustomeBayTrading_Event handler) {
  CheckBusy();
  on_success_ = std::move(handler);
  // The forwarder below would look like a set event even around an empty handler, and calling an
  // empty std::function throws. An empty handler therefore clears the engine's event instead.
  if (!on_success_) return SetSuccessEvent(nullptr);
  // The forwarder captures the component and reads on_success_ when it fires, so the handler is
  // stored once, in the member.
  SetSuccessEvent([this](TeBay&) { on_success_(*this); });
}

const TCustomeBayTrading::TCustomeBayTrading_Event& TCustomeBayTrading::OnError() const {
  CheckBusy();
  return on_error_;
}

void TCustomeBayTrading::SetOnError(TCustomeBayTrading_Event handler) {
  CheckBusy();
  on_error_ = std::move(handler);
  if (!on_error_) return SetErrorEvent(nullptr);
  SetErrorEvent([this](TeBay&) { on_error_(*this); });
}

// ---------------------------------------------------------------------------------------------------------------
// The engine's operations.

bool TCustomeBayTrading::IsSessionValid() {
  const TeBaySession* session = Session();
  if (session == nullptr) return false;
  // All five settings are needed whichever kind of call follows: a plain Trading call is also
  // refused when EPSURL is empty.
  return !session->DevID().empty() && !session->AppID().empty() && !session->CertID().empty() &&
         !session->TradingUrl().empty() && !session->EPSURL().empty();
}

bool TCustomeBayTrading::ExecuteCall() {
  // The upload test has to come first, because everything that is not a picture request falls
  // through to the Trading path. A request object must be set by now.
  if (RequestObject()->InheritsFrom(TeBayT_EPSRequestType::kClassInfo)) return ExecutePictureUpload();
  return ExecuteTradingCall();
}

bool TCustomeBayTrading::Post(const std::string& url) {
  const TeBayHTTP& http = *HTTP();
  const bool posted = HTTPLayer()->Call(url, "POST", http.Compression(), http.TimeOut(), http.Retries(), ErrorRecord(),
                                       AbortFlag());
  // An abort that arrives just as the transfer completes still counts as a failure, so the reply
  // is not read.
  return posted && !Aborted();
}

// ---------------------------------------------------------------------------------------------------------------
// Trading calls.

bool TCustomeBayTrading::ExecuteTradingCall() {
  if (!BuildTradingRequest() || Aborted()) return false;
  if (!Post(Session()->TradingUrl())) return false;
  return ParseTradingResponse();
}

bool TCustomeBayTrading::BuildTradingRequest() {
  if (Aborted()) return false;
  TeBayHTTPLayer& layer = *HTTPLayer();
  rtl::MemoryStream& xml = XMLRequestCopy();
  // Runs before building and again after a failure, so neither the lines of an earlier call nor a
  // half-written request stay in the transport.
  const auto clear = [&] {
    xml.Clear();
    layer.RequestStream().Clear();
    layer.RequestHeaderList().Clear();
  };
  try {
    clear();
    const std::string call_name = TradingCallNameOf(RequestObject()->ClassName());
    // Stored for later as well: JudgeAck names the call by RequestType() when the reply carries no
    // Ack.
    SetRequestType(call_name);
    const TeBaySession& session = *Session();
    const std::string oauth = session.OAuth(), dev_id = session.DevID(), app_id = session.AppID(),
                      cert_id = session.CertID();
    const std::string api_version = GetAPIVersion();
    rtl::StringList& headers = layer.RequestHeaderList();
    for (const std::string& line : TradingHeaderLines({.oauth = oauth,
                                                       .api_version = api_version,
                                                       .call_name = call_name,
                                                       .site_id = session.SiteID(),
                                                       .dev_id = dev_id,
                                                       .app_id = app_id,
                                                       .cert_id = cert_id})) {
      headers.Add(line);
    }
    // Collects the request's byte-stream values apart from the XML. If it stays empty, the XML
    // alone is the body; otherwise both go into one multipart body.
    rtl::MemoryStream mime;
    TQuvoXml().TradingXWSDLRequestObjectToXMLRequestStream(session, *RequestObject(), call_name, xml, &mime,
                                                          AbortFlag());
    rtl::MemoryStream& body = layer.RequestStream();
    if (mime.Size() == 0) {
      headers.Add("Content-Type: text/xml");
      body.WriteBytes(xml.Bytes());
    } else {
      // The same boundary must appear in the header line and in the body, or the receiver cannot
      // split the parts.
      const std::string boundary = getUniqueID();
      headers.Add(MultipartContentTypeLine(boundary));
      body.WriteBytes(TradingMultipartBody(boundary, xml.Bytes(), mime.Bytes()));
      // Added last because the size is known once the body is written; it covers the boundaries
      // and both parts, not just the XML.
      headers.Add("Content-Length: " + std::to_string(body.Size()));
    }
    // Writing leaves each stream positioned at its end; without the rewind the next reader would
    // find nothing.
    body.SetPosition(0);
    xml.SetPosition(0);
    return true;
  } catch (const rtl::Exception& e) {
    SetError(ErrorRecord(), error_row::kRequestXml, e.Message());
    clear();
    return false;
  }
}

bool TCustomeBayTrading::ParseTradingResponse() {
  if (Aborted()) return false;
  TeBayHTTPLayer& layer = *HTTPLayer();
  rtl::MemoryStream& raw = layer.ResponseStream();
  rtl::MemoryStream& copy = XMLResponseCopy();
  TXWSDLClass& object = *ResponseObject();
  try {
    // The response object may be reused from an earlier call, and values the new reply does not
    // mention would otherwise survive in it.
    object.Clear();
    // The copy is taken before parsing and reads the raw stream to its end, hence the rewind on
    // the next line before the parser gets it.
    copy.LoadFromStream(raw);
    raw.SetPosition(0);
    if (Aborted()) return false;
    TQuvoXml().XMLStreamToXWSDLObject(object, raw, AbortFlag());
    // Parsing may have stopped halfway on an abort, so a partly filled object must not be judged.
    if (Aborted()) return false;
    const bool success = JudgeAck(*CheckedAs<TeBayT_AbstractResponseType>(&object));
    SetSuccess(success);
    return success;
  } catch (const rtl::Exception&) {
    SetError(ErrorRecord(), error_row::kResponseXml);
    object.Clear();
    raw.Clear();
    copy.Clear();
    return false;
  }
}

// Works from the Ack first and looks at the error list second. For example, "Warning" with two
// errors gives true and row 8 with the first error's texts, while "Failure" with an empty list
// gives false and row 5 without code or detail.
bool TCustomeBayTrading::JudgeAck(const TeBayT_AbstractResponseType& response) {
  const TeBayT_AckCodeType& ack = *response.Ack();
  if (ack.IsNull()) {
    SetError(ErrorRecord(), error_row::kCallNotSupported, RequestType());
    return false;
  }
  const std::string ack_text = ack.W3CStringValue();
  const bool success = ack_text == "Success" || ack_text == "Warning";
  // Leaves before the error list is looked at, so a "Success" reply does not touch the error
  // record even if it lists errors.
  if (ack_text == "Success") return true;
  const TeBayT_ErrorType_Array& errors = *response.Errors();
  if (errors.Count() == 0) {
    // A failure is reported even when eBay names no error; a warning without one is a plain success.
    if (!success) SetError(ErrorRecord(), error_row::kEBayError);
    return success;
  }
  // The record has room for one error; further ones stay readable in the response object. Either
  // text may be null, which TextOrEmpty turns into an empty string.
  const TeBayT_ErrorType& first = *errors.Get(0);
  SetError(ErrorRecord(), success ? error_row::kEBayWarning : error_row::kEBayError, TextOrEmpty(*first.ShortMessage()),
           TextOrEmpty(*first.ErrorCode()));
  return success;
}

// ---------------------------------------------------------------------------------------------------------------
// The picture upload.

bool TCustomeBayTrading::ExecutePictureUpload() {
  // A fixed name, since the upload does not go through TradingCallNameOf.
  SetRequestType("EPS");
  if (Aborted()) return false;
  SetError(ErrorRecord(), error_row::kNone);
  // Building and reading the reply each have their own try block, with Post between them, so the
  // row the transport sets for a failed transfer is kept.
  try {
    const auto& request = *CheckedAs<TeBayT_EPSRequestType>(RequestObject());
    if (!BuildEPSRequest(request) || Aborted()) return false;
  } catch (const rtl::Exception& e) {
    SetError(ErrorRecord(), error_row::kEps, e.Message());
    return false;
  }
  if (!Post(Session()->EPSURL())) return false;
  try {
    if (!ParseEPSResponse(*CheckedAs<TeBayT_EPSResponseType>(ResponseObject()))) return false;
  } catch (const rtl::Exception& e) {
    SetError(ErrorRecord(), error_row::kEps, e.Message());
    return false;
  }
  SetSuccess(true);
  return true;
}

bool TCustomeBayTrading::BuildEPSRequest(const TeBayT_EPSRequestType& request) {
  TeBayHTTPLayer& layer = *HTTPLayer();
  const std::string boundary = getUniqueID();
  layer.RequestStream().Clear();
  // The lines of an earlier Trading call (its content type and length among them) must not travel with the upload.
  layer.RequestHeaderList().Clear();
  // A null FileName raises here and ends as row 10 in the caller, with body and header lines
  // already cleared.
  const std::string file_name = request.Picture()->FileName()->W3CStringValue();
  // Tested apart from the reading so that a missing file gets its own row; left to the open call,
  // it would end as row 10. A folder counts as missing too.
  if (!FileExists(file_name)) {
    SetError(ErrorRecord(), error_row::kFileNotFound, file_name);
    return false;
  }
  if (Aborted()) return false;
  const std::string body = PictureUploadBody(boundary, ReadPictureFile(file_name, kMaxPictureBytes));
  // Reading a large picture takes time, so the flag is tested again before anything is put into
  // the transport.
  if (Aborted()) return false;
  layer.RequestStream().WriteBytes(body);
  layer.RequestStream().SetPosition(0);
  layer.RequestHeaderList().Add(MultipartContentTypeLine(boundary));
  return true;
}

bool TCustomeBayTrading::ParseEPSResponse(TeBayT_EPSResponseType& response) {
  // The failure is recorded in advance: the unreadable case can then simply return false, and the
  // two other cases overwrite the record.
  SetError(ErrorRecord(), error_row::kEps, kPictureReplyUnreadable);
  // Emptied first so that the address of an earlier upload cannot pass for the result of a failed
  // one.
  response.Picture()->URL()->SetValue("");
  const PictureReply reply = ReadPictureReply(HTTPLayer()->ResponseStream().Bytes());
  switch (reply.kind) {
    case PictureReply::Kind::kUrl:
      response.Picture()->URL()->SetValue(reply.value);
      SetError(ErrorRecord(), error_row::kNone);
      return true;
    case PictureReply::Kind::kError:
      SetError(ErrorRecord(), error_row::kEps, std::string(kPictureServiceError) + reply.value);
      return false;
    case PictureReply::Kind::kUnreadable:
      return false;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Notifications.

std::string TCustomeBayTrading::InitFromEbayNotificationXML(rtl::Stream& XMLStream) {
  CheckBusy();
  // Decoding finishes before the other overload starts its clock, so RequestDuration does not
  // include it. A decoding error leaves both objects as they were.
  return InitFromEbayNotificationXML(TQuvoXml().XMLStreamToWideString(XMLStream, true));
}

std::string TCustomeBayTrading::InitFromEbayNotificationXML(std::string_view XMLUnicodeString) {
  CheckBusy();
  const auto start = std::chrono::steady_clock::now();
  // Being a destructor, the measurement is stored on each way out: the empty return, the normal
  // return and an exception. Fractions are cut off, so 12.9 ms is stored as 12.
  struct DurationGuard {
    TCustomeBayTrading& self;
    std::chrono::steady_clock::time_point start;
    ~DurationGuard() {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      self.SetRequestDuration(
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
  } guard{*this, start};

  const std::optional<NotificationBody> body = FindNotificationBody(XMLUnicodeString);
  if (!body) return {};
  // Both classes are looked up before anything is replaced, so an unknown call changes nothing.
  const auto find = [](const std::string& name) -> const XWSDLClassInfo& {
    const XWSDLClassInfo* cls = TXWSDLClass::FindClass(name);
    if (cls == nullptr) throw rtl::EClassNotFound("Class " + name + " not found");
    return *cls;
  };
  const XWSDLClassInfo& request_class = find(NotificationRequestClassName(body->root_name));
  const XWSDLClassInfo& response_class = find(NotificationResponseClassName(body->root_name));
  SetRequestObject(TXWSDLClass::Create(request_class));
  SetResponseObject(TXWSDLClass::Create(response_class));
  // Comes last because it needs the new response object; if the reading raises, both replacements
  // have already been made.
  TQuvoXml().XWSDLObjectFromWideString(*ResponseObject(), body->xml);
  return NotificationCallName(body->root_name);
}

}  // namespace orvelle::ebay
