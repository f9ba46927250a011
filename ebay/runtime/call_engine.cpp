/*
 * Runs one API call at a time per component and keeps the settings and results around it. Call
 * takes the busy flag, and Execute then readies the HTTP layer, checks request, response and
 * session in that order, empties the buffers and hands over to ExecuteCall. Members that go
 * through CheckBusy throw while a call runs, whereas the request type has its own mutex instead.
 * Session and HTTP settings fall back to the component's defaults when set to null or when the
 * assigned component is removed.
 */
#include "ebay/runtime/call_engine.h"

#include <chrono>

#include "ebay/runtime/property_cache.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/guid.h"

namespace orvelle::ebay {
namespace {

// Components busy now, process-wide.
std::atomic<int> g_busy_count{0};

// Taken from the steady clock, so a change of the system time during a call cannot distort its
// duration.
std::uint64_t TickMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// ---- One call

bool TeBay::Call() {
  if (Destroyed()) return false;
  EnterBusy();
  // Cleared only once the busy flag is held, so a second caller turned away by EnterBusy cannot
  // wipe out an abort meant for the running call.
  abort_.store(false);
  // Declared after EnterBusy on purpose: when that throws, the flag belongs to another call and
  // must not be released here.
  struct Leave {
    TeBay* self;
    ~Leave() { self->LeaveBusy(); }
  } leave{this};
  return Execute();
}

bool TeBay::Execute() {
  success_ = false;
  bool result = false;
  const std::uint64_t start = TickMilliseconds();
  // The final steps run on every path, also when a step raises.
  struct Finish {
    TeBay* self;
    bool& result;
    std::uint64_t start;
    ~Finish() {
      // An abort overwrites whatever error the steps left behind.
      if (self->abort_.load()) {
        SetError(self->error_, error_row::kAborted);
        result = false;
      }
      // The 32-bit count of milliseconds wraps after about 49.7 days.
      self->request_duration_ = static_cast<std::uint32_t>(TickMilliseconds() - start);
      // Request headers last for one call. The layer is still null here if EnsureHTTPLayer threw
      // on the first call.
      if (self->http_layer_ != nullptr) self->http_layer_->RequestHeaderList().Clear();
    }
  } finish{this, result, start};
  SetError(error_, error_row::kNone);
  EnsureHTTPLayer();
  if (abort_.load()) return result;
  if (request_.get() == nullptr) {
    SetError(error_, error_row::kNoRequest);
  } else if (response_.get() == nullptr) {
    SetError(error_, error_row::kNoResponse);
  } else if (!IsSessionValid()) {
    SetError(error_, error_row::kSessionInvalid);
  } else {
    xml_request_.Clear();
    xml_response_.Clear();
    http_layer_->RequestStream().Clear();
    http_layer_->ResponseStream().Clear();
    result = ExecuteCall();
  }
  return result;
}

void TeBay::EnsureHTTPLayer() {
  const rtl::ClassInfo& cls = rtl::FindClass(http_->LayerClassName());
  // The layer is kept between calls while the class named by http_ stays the same; class
  // descriptions are compared by address.
  if (http_layer_ != nullptr && &http_layer_->GetClassInfo() == &cls) return;
  std::unique_ptr<TeBayHTTPLayer> layer;
  if (cls.InheritsFrom(TeBayHTTPLayer::kClassInfo)) {
    layer.reset(static_cast<TeBayHTTPLayer*>(cls.CreateObject().release()));
  } else {
    throw rtl::Exception("Invalid HTTPLayer Class " + std::string(cls.name));
  }
  // The new layer is complete before the lock is taken, so a failure above leaves the old one in
  // place.
  std::lock_guard lock(layer_mutex_);
  http_layer_ = std::move(layer);
}

void TeBay::EnterBusy() {
  // The exchange tests and takes the flag in one step, so of two threads calling together just one
  // gets through.
  if (busy_.exchange(true)) throw rtl::Exception("TeBay is Busy");
  g_busy_count.fetch_add(1);
}

void TeBay::LeaveBusy() {
  // Lowers the process-wide count only if the flag was set, so a repeated call cannot count down
  // twice.
  if (busy_.exchange(false)) g_busy_count.fetch_sub(1);
}

void TeBay::CheckBusy() const {
  if (busy_.load()) throw rtl::Exception("TeBay is Busy");
}

void TeBay::Clear() {
  CheckBusy();
  xml_request_.Clear();
  xml_response_.Clear();
  if (http_layer_ != nullptr) {
    http_layer_->RequestStream().Clear();
    http_layer_->ResponseStream().Clear();
  }
  request_.Reset();
  response_.Reset();
}

// ---- Settings

void TeBay::SetSession(TeBaySession* session) {
  CheckBusy();
  if (session == nullptr) session = default_session_;
  if (session == session_) return;
  // The defaults are never registered for free notification, hence the comparison on both sides of
  // the switch.
  if (session_ != default_session_) RemoveFreeNotification(session_);
  session_ = session;
  if (session_ != default_session_) FreeNotification(session_);
}

void TeBay::SetHTTP(TeBayHTTP* http) {
  CheckBusy();
  if (http == nullptr) http = default_http_;
  if (http == http_) return;
  if (http_ != default_http_) RemoveFreeNotification(http_);
  http_ = http;
  if (http_ != default_http_) FreeNotification(http_);
}

// Has no busy check, because the component goes away even during a call; the call is told to abort
// before the pointer moves to the default.
void TeBay::Notification(rtl::Component* component, rtl::TOperation operation) {
  rtl::Component::Notification(component, operation);
  if (operation != rtl::opRemove) return;
  if (component == session_ && session_ != default_session_) {
    Abort();
    session_ = default_session_;
  }
  if (component == http_ && http_ != default_http_) {
    Abort();
    http_ = default_http_;
  }
}

rtl::TThreadPriority TeBay::ThreadPriority() const {
  CheckBusy();
  return thread_priority_;
}

void TeBay::SetThreadPriority(rtl::TThreadPriority priority) {
  CheckBusy();
  thread_priority_ = priority;
}

TeBay_EventMode TeBay::EventMode() const {
  CheckBusy();
  return event_mode_;
}

void TeBay::SetEventMode(TeBay_EventMode mode) {
  CheckBusy();
  event_mode_ = mode;
}

const TeBay_Event& TeBay::SuccessEvent() const {
  CheckBusy();
  return on_success_;
}

void TeBay::SetSuccessEvent(TeBay_Event handler) {
  CheckBusy();
  on_success_ = std::move(handler);
}

const TeBay_Event& TeBay::ErrorEvent() const {
  CheckBusy();
  return on_error_;
}

void TeBay::SetErrorEvent(TeBay_Event handler) {
  CheckBusy();
  on_error_ = std::move(handler);
}

// ---- State of the last call

TQuvoError TeBay::Error() const {
  CheckBusy();
  return error_;
}

std::uint32_t TeBay::RequestDuration() const {
  CheckBusy();
  return request_duration_;
}

// Readable during a call; the copy is made under the lock.
std::string TeBay::RequestType() const {
  std::lock_guard lock(request_type_mutex_);
  return request_type_;
}

void TeBay::SetRequestType(std::string_view request_type) {
  std::lock_guard lock(request_type_mutex_);
  request_type_ = request_type;
}

// Lasts until the next call, which starts by resetting the error.
void TeBay::SetCustomError(std::string_view ErrorText, std::string_view ErrorCode) {
  CheckBusy();
  SetError(error_, error_row::kCustom, ErrorText, ErrorCode);
}

void TeBay::SetUserObject(rtl::Object* Obj, bool OwnsObject) {
  user_object_.Reset();
  if (OwnsObject) {
    user_object_.Own(std::unique_ptr<rtl::Object>(Obj));
  } else {
    user_object_.Borrow(Obj);
  }
}

// ---- Versions and identifiers

std::string TeBay::GetQuvoVersion() {
  const int minor = QuvoMinorVersion();
  // Pads the minor number to two digits: 7 and 5 give "7.05", 7 and 12 give "7.12".
  return std::to_string(QuvoMajorVersion()) + (minor < 10 ? ".0" : ".") + std::to_string(minor);
}

std::string TeBay::Version() const { return GetQuvoVersion() + "." + GetAPIVersion(); }

std::string TeBay::getUUID(bool UnDashed) {
  const std::string braced = rtl::GuidToString(rtl::NewGuid());
  std::string text;
  // Drops the enclosing braces: 38 characters become 36, or 32 without dashes.
  for (char c : std::string_view(braced).substr(1, braced.size() - 2)) {
    if (!(UnDashed && c == '-')) text += c;
  }
  return text;
}

void TeBay::FlushRTTICache() { RttiCache().flush(false); }

int TeBay::BusyCount() { return g_busy_count.load(); }

}  // namespace orvelle::ebay
