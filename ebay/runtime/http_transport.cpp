/*
 * Carries out a call as a loop of single libcurl attempts and turns the outcome of each, standard
 * exceptions included, into the caller's error record. Call builds the header lines once and
 * repeats Attempt, which gathers settings and body into a request, runs it through an HttpAttempt
 * and stores the decoded body in the response stream. The running attempt is published under
 * running_mutex_, so that Abort can reach it from another thread.
 */
#include "ebay/runtime/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <mutex>
#include <vector>

#include "ebay/runtime/http_attempt.h"
#include "ebay/runtime/http_session.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

// The process-wide state of libcurl.
std::mutex g_init_mutex;
// Written only under g_init_mutex, but atomic because each attempt reads it through
// HttpTransportInitialized without that lock.
std::atomic<bool> g_initialized{false};

constexpr std::string_view kAcceptGzipLine = "Accept-Encoding: gzip";
// The detail of a failure while connecting, sending or waiting for the answer's headers.
constexpr std::string_view kSendRequestFailure = "HTTP Layer Error : HttpSendRequest";

// "0x" followed by the code in upper-case hexadecimal digits.
std::string HexCode(long code) {
  // Room for a 64-bit value: 16 hex digits and a sign. to_chars writes lower case, so code 60
  // arrives as "3c" and leaves as "0x3C".
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, code, 16).ptr;
  std::string text = "0x";
  for (const char* p = digits; p != end; ++p) text += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 32) : *p;
  return text;
}

std::string DecimalText(std::size_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

}  // namespace

void InitializeHttpTransport() {
  std::lock_guard lock(g_init_mutex);
  rtl::RegisterClass(TeBayCurlHTTPLayer::kClassInfo);
  if (g_initialized.load()) return;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
  OpenHttpSession();
  g_initialized.store(true);
}

void FinalizeHttpTransport() {
  std::lock_guard lock(g_init_mutex);
  if (!g_initialized.load()) return;
  // Cleared before the session closes, so an attempt that reaches its check from here on fails
  // instead of starting a transfer.
  g_initialized.store(false);
  CloseHttpSession();
  curl_global_cleanup();
}

bool HttpTransportInitialized() { return g_initialized.load(); }

// Compares the text that Attempt recorded, so kSendRequestFailure must stay equal to the wording
// the record gets for that step.
bool IsCertificateFailure(const TQuvoError& err) {
  return err.EType == error_type::kHttp && err.EStr == kSendRequestFailure &&
         err.ECode == HexCode(CURLE_PEER_FAILED_VERIFICATION);
}

TeBayCurlHTTPLayer::TeBayCurlHTTPLayer(rtl::Component* owner)
    : TeBayHTTPLayer(owner),
      request_stream_(std::make_unique<rtl::MemoryStream>()),
      response_stream_(std::make_unique<rtl::MemoryStream>()),
      request_headers_(std::make_unique<rtl::StringList>()) {}

TeBayCurlHTTPLayer::~TeBayCurlHTTPLayer() = default;

rtl::MemoryStream& TeBayCurlHTTPLayer::RequestStream() { return *request_stream_; }
rtl::MemoryStream& TeBayCurlHTTPLayer::ResponseStream() { return *response_stream_; }
rtl::StringList& TeBayCurlHTTPLayer::RequestHeaderList() { return *request_headers_; }

void TeBayCurlHTTPLayer::Abort() {
  // Held through Cancel: Attempt must take the same mutex to clear running_ before its HttpAttempt
  // is destroyed, so the pointer stays valid here.
  std::lock_guard lock(running_mutex_);
  if (running_ != nullptr) running_->Cancel();
}

bool TeBayCurlHTTPLayer::Call(std::string_view url, std::string_view method, bool compression,
                              std::uint16_t timeout_sec, std::uint16_t max_retries, TQuvoError& err,
                              const std::atomic<bool>* abort) {
  // The wire's header lines: gzip offered once, in front of the list's lines.
  std::vector<std::string> lines;
  if (compression) lines.emplace_back(kAcceptGzipLine);
  for (int i = 0; i < request_headers_->Count(); ++i) lines.push_back((*request_headers_)[i]);

  const int attempts = std::max<int>(1, max_retries);
  bool ok = false;
  for (int n = 0; n < attempts; ++n) {
    ok = Attempt(url, method, lines, timeout_sec, err, abort);
    if (ok || (abort != nullptr && abort->load())) break;
  }
  return ok;
}

bool TeBayCurlHTTPLayer::Attempt(std::string_view url, std::string_view method,
                                 const std::vector<std::string>& header_lines, std::uint16_t timeout_sec,
                                 TQuvoError& err, const std::atomic<bool>* abort) {
  response_stream_->Clear();
  request_stream_->SetPosition(0);
  // Set up front, so the returns below that add no detail, such as the one for a set abort flag,
  // still leave a failure in the record.
  SetError(err, error_row::kHttpLayer);
  try {
    if (abort != nullptr && abort->load()) return false;
    if (!HttpTransportInitialized()) return false;

    HttpAttemptRequest request;
    request.url = url;
    request.method = method;
    request.header_lines = header_lines;
    request.body = request_stream_->Bytes();
    request.timeout_sec = timeout_sec;
    request.ca_file = ca_file_;
    request.max_body_bytes = max_body_bytes_;
    request.abort_flag = abort;
    request.on_body_bytes = observer_;

    HttpAttempt attempt;
    {
      std::lock_guard lock(running_mutex_);
      running_ = &attempt;
    }
    // Declared after attempt and so destroyed before it, on a return as well as on an exception;
    // running_ never outlives the attempt it points to.
    struct Unregister {
      TeBayCurlHTTPLayer* layer;
      ~Unregister() {
        std::lock_guard lock(layer->running_mutex_);
        layer->running_ = nullptr;
      }
    } unregister{this};
    HttpAttemptResult result = attempt.Run(request);

    using Outcome = HttpAttemptResult::Outcome;
    if (result.outcome == Outcome::kAbortFlag) return false;
    // Tested ahead of the transfer's own failures: a 404 whose body then breaks off or grows too
    // large is still reported as 404.
    if (result.headers_complete && result.status_text != "200") {
      SetError(err, error_row::kHttpStatus, "HTTP Response Code", result.status_text);
      return false;
    }
    switch (result.outcome) {
      case Outcome::kFailed:
        SetError(err, error_row::kHttpLayer, HttpStepName(result.step), HexCode(result.curl_code));
        return false;
      case Outcome::kBodyTooLarge:
        SetError(err, error_row::kHttpLayer, "Response body exceeds " + DecimalText(max_body_bytes_) + " bytes");
        return false;
      case Outcome::kAbortFlag:
        return false;
      case Outcome::kComplete:
        break;
    }
    // The limit is passed on because a small gzip body can inflate far beyond it. If decoding
    // throws, nothing has been written yet and the handler below records the message.
    response_stream_->WriteBytes(
        DecodeContentCodings(std::move(result.body), result.content_encoding, max_body_bytes_));
    response_stream_->SetPosition(0);
    return SetError(err, error_row::kNone);
  } catch (const std::exception& e) {
    SetError(err, error_row::kHttpLayer, e.what());
    return false;
  }
}

}  // namespace orvelle::ebay
