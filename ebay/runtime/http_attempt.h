// One HTTP attempt over libcurl: the transfer underneath the eBay transport layer.
//
// An HttpAttempt posts one request and collects the status, the Content-Encoding value and the raw body of the
// final response (redirects are followed; https never falls back to http). It knows nothing of the error table:
// it reports where a transfer stopped as the HttpStep at which the operating system's internet functions would
// have failed, with libcurl's code, and the transport layer turns that into an error row.
//
// The transfer runs on a driver borrowed from the program-wide internet session (http_session.h) for the object's
// lifetime, with the session's DNS answers and TLS sessions: a connection left open by an earlier attempt to the
// same host, port and TLS settings is used again, and the CA store is loaded once per driver, not per attempt.
//
// Threads: Run() is called once, by the thread that made the object. Cancel() may be called from any thread while
// the object exists; it makes a running Run() stop at once with the step it has reached and CURLE_ABORTED_BY_CALLBACK.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ebay/runtime/http_session.h"

namespace orvelle::ebay {

// The steps of one attempt, named after the internet function that would fail there.
enum class HttpStep {
  kCrackUrl,     // The URL does not split into its parts, or a part is too long.
  kConnect,      // No connection object could be made.
  kOpenRequest,  // The request could not be set up (method, path).
  kSendRequest,  // Resolving, connecting, TLS, sending, and waiting for the response headers.
  kQueryInfo,    // Reading the status of the received headers.
  kReadFile,     // Receiving the body.
};

// "InternetCrackUrl", "InternetConnect", "HttpOpenRequest", "HttpSendRequest", "HttpQueryInfo", "InternetReadFile".
std::string_view HttpStepName(HttpStep step);

// Longest parts of a URL, in characters (a part of this length or more fails as kCrackUrl).
inline constexpr std::size_t kUrlHostCapacity = 256;
inline constexpr std::size_t kUrlUserCapacity = 128;
inline constexpr std::size_t kUrlPasswordCapacity = 128;
inline constexpr std::size_t kUrlPathCapacity = 2048;
inline constexpr std::size_t kUrlExtraCapacity = 2048;  // "?" query and "#" fragment together.

// The fixed User-Agent text of every request.
inline constexpr std::string_view kHttpUserAgent = "Orvelle eBay Client";

struct HttpAttemptRequest {
  std::string_view url;                         // http:// or https:// URL.
  std::string_view method;                      // "POST", "GET", ...; a body is sent with every method but GET/HEAD.
  std::span<const std::string> header_lines;    // "Name: value" lines, sent in this order; empty lines are skipped.
  std::string_view body;                        // Request body; must outlive Run().
  std::uint16_t timeout_sec = 180;              // Inactivity limit (no bytes either way); 0 = none.
  std::string_view ca_file;                     // PEM file of trusted CAs; empty = the system's store.
  std::size_t max_body_bytes = 0;               // Largest raw body accepted.
  const std::atomic<bool>* abort_flag = nullptr;  // Caller's abort flag, tested between steps; may be null.
  // Called in Run()'s thread after each piece of a status-200 body, with the body's size so far; may be empty.
  std::function<void(std::size_t)> on_body_bytes;
};

struct HttpAttemptResult {
  enum class Outcome {
    kComplete,     // The final response's headers arrived; the body is complete, or was not read (status not 200).
    kFailed,       // The transfer failed at `step` with `curl_code`.
    kAbortFlag,    // The caller's abort flag was found set; nothing else is meaningful.
    kBodyTooLarge  // The body grew beyond max_body_bytes.
  };
  Outcome outcome = Outcome::kFailed;
  HttpStep step = HttpStep::kCrackUrl;  // kFailed: the step that failed.
  CURLcode curl_code = CURLE_OK;        // kFailed: libcurl's code.
  bool headers_complete = false;        // The final response's header block was received.
  long status = 0;                      // Status of the final response (when headers_complete).
  std::string status_text;              // The status code as it stood in the status line ("200").
  std::string content_encoding;         // Its Content-Encoding values, trimmed, joined with ", "; empty when none.
  std::string body;                     // Raw body bytes received (only read for status 200).
};

class HttpAttempt {
 public:
  // REQUIRES: libcurl is initialised (InitializeHttpTransport).
  HttpAttempt();
  ~HttpAttempt();
  HttpAttempt(const HttpAttempt&) = delete;
  HttpAttempt& operator=(const HttpAttempt&) = delete;

  // Runs the transfer to its end. Never throws for network failures (they are in the result); may throw
  // std::bad_alloc.
  // REQUIRES: called once.
  HttpAttemptResult Run(const HttpAttemptRequest& request);

  // Stops a running or coming Run(). Thread-safe.
  void Cancel();

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  void Touch();

  HttpDriver driver_;                     // Borrowed for the object's lifetime, so Cancel() can wake it.
  std::atomic<bool> cancelled_{false};    // Set by Cancel().
  HttpAttemptResult* result_ = nullptr;   // The running Run()'s result, filled by the callbacks.
  std::size_t max_body_bytes_ = 0;        // Copy of the request's limit for OnBody.
  std::function<void(std::size_t)> on_body_bytes_;  // Copy of the request's observer.
  bool expects_status_line_ = true;       // The next header line starts a header block: it is a status line.
  bool follows_redirect_ = false;         // The current header block is a redirect that will be followed.
  bool body_too_large_ = false;           // OnBody stopped the transfer for the limit.
  bool stopped_for_status_ = false;       // OnBody stopped the transfer: the status is not 200.
  curl_off_t last_dl_ = 0, last_ul_ = 0;  // Progress counters seen last.
  std::chrono::steady_clock::time_point last_activity_;  // When bytes last moved either way.
};

}  // namespace orvelle::ebay
