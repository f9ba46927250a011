// The eBay HTTP transport: posts one prepared request (URL, method, header lines, body) and delivers the response
// body, with a receive time-out, a number of attempts, gzip and an abort that another thread may ask for.
//
// TeBayHTTPLayer is the interface the call engine uses; TeBayCurlHTTPLayer, built on libcurl, is the only
// implementation. The engine creates the transport by the class name in its HTTP settings; the libcurl layer is
// registered under "TeBayWinInetHTTPLayer" (kDefaultHTTPLayerClassName), the name stored settings carry.
//
// Every failure is reported in the error record, never by an exception:
//   transport failure    EType 3, ECode "0x" + libcurl's code in hex, EStr "HTTP Layer Error : <step>", where the
//                        step names the operation that failed: "InternetCrackUrl", "InternetConnect",
//                        "HttpOpenRequest", "HttpSendRequest" (resolving, connecting, TLS, sending, waiting for the
//                        headers), "HttpQueryInfo", "InternetReadFile" (receiving the body)
//   status other than 200  EType 3, ECode the status ("404"), EStr "HTTP Error : HTTP Response Code"
//   other failures       EType 3, ECode "2", EStr "HTTP Layer Error" or "HTTP Layer Error : <message>" (a body
//                        that does not inflate, a body beyond the size limit, no transport initialised)
// A server certificate that fails the check (not signed by a trusted CA, expired, or for another host) is a transport
// failure at "HttpSendRequest" with ECode "0x3C"; IsCertificateFailure tells it from the others.
//
// The program-wide internet session (http_session.h) keeps connections open between attempts and shares DNS answers
// and TLS sessions among all transport objects; InitializeHttpTransport opens it, FinalizeHttpTransport closes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/runtime/error_record.h"
#include "ebay/runtime/gzip_body.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace orvelle::ebay {

class HttpAttempt;

// The class name a new HTTP settings object names, under which the libcurl layer is registered.
inline constexpr std::string_view kDefaultHTTPLayerClassName = "TeBayWinInetHTTPLayer";

// Makes the transport usable: initialises libcurl, opens the program-wide internet session and registers the libcurl
// layer in the class registry under kDefaultHTTPLayerClassName. Called once at program start, before any thread
// makes a call; a second call does nothing. Until then every attempt fails with "HTTP Layer Error" and no detail.
void InitializeHttpTransport();
// Closes the internet session (and with it every kept connection) and releases libcurl (the class stays
// registered). Called at program end, when no call runs.
void FinalizeHttpTransport();
// True between InitializeHttpTransport and FinalizeHttpTransport.
bool HttpTransportInitialized();

// True when `err` reports a transport failure because the server's certificate was not accepted.
bool IsCertificateFailure(const TQuvoError& err);

// The transport interface of the call engine. Abstract: the class registry cannot create it.
class TeBayHTTPLayer : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TeBayHTTPLayer", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TeBayHTTPLayer(rtl::Component* owner = nullptr) : rtl::Component(owner) {}

  // The body to send; owned by the layer, kept between calls.
  virtual rtl::MemoryStream& RequestStream() = 0;
  // The body received by the last successful attempt (inflated when it came gzip-coded), position 0.
  virtual rtl::MemoryStream& ResponseStream() = 0;
  // The header lines to send, "Name: value" each, in order; owned by the layer, kept between calls.
  virtual rtl::StringList& RequestHeaderList() = 0;

  // Posts RequestStream() with RequestHeaderList() to `url` with `method`, in up to `max_retries` attempts (0 and
  // 1 both mean one) without pause, stopping at the first success or when `abort` is set. `compression` offers
  // gzip ("Accept-Encoding: gzip" before the list's lines, once per request). `timeout_sec` is the inactivity
  // limit of each attempt (no bytes either way for that long; 0 = none). `err` receives what the last attempt
  // set; true when a status-200 response was read completely. `abort` (borrowed, may be null) is read from this
  // thread between steps. Never throws for a failed transfer.
  // REQUIRES: no other Call of this object is running.
  virtual bool Call(std::string_view url, std::string_view method, bool compression, std::uint16_t timeout_sec,
                    std::uint16_t max_retries, TQuvoError& err, const std::atomic<bool>* abort) = 0;

  // Ends a running attempt at once: it fails at the step it had reached. Does nothing when none runs.
  // Thread-safe: may be called from any thread while a Call runs.
  virtual void Abort() = 0;
};

// The libcurl transport. HTTP/1.1 over the session's kept connections (a new one when none to the server is open,
// and never one made under other TLS settings), certificates checked, the environment's proxy settings honoured,
// redirects followed (never from https to http). Each attempt has a transfer of its own, which Abort ends. Its class
// record carries the name "TeBayWinInetHTTPLayer", under which settings name the program's transport.
class TeBayCurlHTTPLayer final : public TeBayHTTPLayer {
 public:
  static constexpr rtl::ClassInfo kClassInfo{kDefaultHTTPLayerClassName, &TeBayHTTPLayer::kClassInfo,
                                             &rtl::CreateInstance<TeBayCurlHTTPLayer>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TeBayCurlHTTPLayer(rtl::Component* owner = nullptr);
  ~TeBayCurlHTTPLayer() override;

  rtl::MemoryStream& RequestStream() override;
  rtl::MemoryStream& ResponseStream() override;
  rtl::StringList& RequestHeaderList() override;
  bool Call(std::string_view url, std::string_view method, bool compression, std::uint16_t timeout_sec,
            std::uint16_t max_retries, TQuvoError& err, const std::atomic<bool>* abort) override;
  void Abort() override;

  // A PEM file of the only CAs to trust instead of the system's store; empty for the system's store.
  void SetCaFile(std::string path) { ca_file_ = std::move(path); }
  // The largest body accepted, raw and inflated (kMaxResponseBodyBytes unless set).
  void SetMaxBodyBytes(std::size_t bytes) { max_body_bytes_ = bytes; }
  // Called in the calling thread after each piece of a status-200 body arrives, with the raw bytes so far.
  void SetReceiveObserver(std::function<void(std::size_t)> observer) { observer_ = std::move(observer); }

 private:
  // One attempt; fills `err` and returns true on success.
  bool Attempt(std::string_view url, std::string_view method, const std::vector<std::string>& header_lines,
               std::uint16_t timeout_sec, TQuvoError& err, const std::atomic<bool>* abort);

  std::unique_ptr<rtl::MemoryStream> request_stream_;  // The body to send.
  std::unique_ptr<rtl::MemoryStream> response_stream_; // The body received.
  std::unique_ptr<rtl::StringList> request_headers_;   // The header lines to send.
  std::string ca_file_;                                // Trusted CAs instead of the system's; empty for those.
  std::size_t max_body_bytes_ = kMaxResponseBodyBytes;  // Body size limit, raw and inflated.
  std::function<void(std::size_t)> observer_;          // Receive observer; may be empty.
  std::mutex running_mutex_;                           // Guards running_ against Abort() from other threads.
  HttpAttempt* running_ = nullptr;                     // The attempt in progress (owned by Attempt()), or null.
};

}  // namespace orvelle::ebay
