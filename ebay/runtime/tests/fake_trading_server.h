// A fake eBay Trading server on 127.0.0.1 for the tests of the call engine and of the application's eBay calls.
//
// It answers each request by its call name (the value of its "X-EBAY-API-CALL-NAME" header; requests without one,
// such as picture uploads, go under the empty name) from a table of canned replies that the test fills: a call
// with several replies gets them in turn, the last one for every further request. A reply is any HTTP answer
// (status, extra header lines, body), so HTTP errors, malformed XML and missing fields are all canned replies; a
// reply may also be held back until the test releases it (to abort a call that waits for its answer). A call
// without replies gets status 500. Every request is recorded: its request line, its header lines in order and its
// body.
//
// The helpers below build Trading response documents in the form eBay sends them.
//
// Threads: the server runs in a thread of its own, started by the constructor and joined by Stop() or the
// destructor; it serves one connection at a time. Every method is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/runtime/tests/http_test_server.h"

namespace orvelle::ebay::testing {

// One canned answer.
struct TradingReply {
  int status = 200;
  std::string reason = "OK";
  std::string body{};                  // Sent as is, with a Content-Length line.
  std::vector<std::string> headers{};  // Extra header lines ("Name: value"), before Content-Length.
  bool hold = false;                 // Wait for FakeTradingServer::Release() before answering.
};

// One <Errors> element of a Trading response.
struct TradingErrorSpec {
  std::string short_message{};
  std::string long_message{};
  std::string code{};                  // ErrorCode; left out when empty.
  std::string severity = "Error";    // SeverityCode.
};

// "<Errors>...</Errors>" for `error` (ShortMessage left out when empty).
std::string TradingErrorXml(const TradingErrorSpec& error);
// A Trading response document: the declaration, the root element <call_name>Response in the Trading namespace,
// Timestamp, then Ack (left out when `ack` is empty), then `inner` (further elements, for example errors), then
// Version 1331 and Build.
std::string TradingResponseXml(std::string_view call_name, std::string_view ack, std::string_view inner = {});
// A status-200 reply with TradingResponseXml(call_name, ack, inner).
TradingReply TradingXmlReply(std::string_view call_name, std::string_view ack, std::string_view inner = {});

// The value of the first header line named `name` (ignoring case), without the blanks after the colon; empty when
// there is none.
std::string HeaderValue(const RecordedRequest& request, std::string_view name);

class FakeTradingServer {
 public:
  // The path of the Trading endpoint and of the picture service.
  static constexpr std::string_view kTradingPath = "/ws/api.dll";
  static constexpr std::string_view kPicturePath = "/ws/eps";

  // Listens on 127.0.0.1 with a free port.
  FakeTradingServer();
  FakeTradingServer(const FakeTradingServer&) = delete;
  FakeTradingServer& operator=(const FakeTradingServer&) = delete;
  ~FakeTradingServer();

  // "http://127.0.0.1:<port>/ws/api.dll" and "http://127.0.0.1:<port>/ws/eps".
  std::string TradingUrl() const;
  std::string PictureUrl() const;

  // Answers the later requests of `call_name` with `replies` in turn, the last one for all further requests
  // (replaces what the call had; a request already being answered keeps its reply).
  void SetReplies(std::string_view call_name, std::vector<TradingReply> replies);
  void SetReply(std::string_view call_name, TradingReply reply) { SetReplies(call_name, {std::move(reply)}); }

  // The requests read so far, in order.
  std::vector<RecordedRequest> Requests() const { return http_.Requests(); }
  // The call names of the requests read so far, in order.
  std::vector<std::string> CallNames() const;
  // Waits until `count` requests have been read; false after `limit` (a test failure).
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    return http_.WaitForRequests(count, limit);
  }
  // Waits until `count` replies have been held back; false after `limit`.
  bool WaitForHeld(int count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    return http_.WaitForHeld(count, limit);
  }
  // Lets one held reply go.
  void Release() { http_.Release(); }
  // Ends held replies and joins the server thread. Idempotent.
  void Stop() { http_.Stop(); }

 private:
  // The answer to one request (runs in the server thread).
  ScriptedAnswer Answer(const RecordedRequest& request);

  struct Replies {
    std::vector<TradingReply> replies;  // Canned replies in turn.
    std::size_t next = 0;               // The next one to send; the last one repeats.
  };
  mutable std::mutex mutex_;                       // Guards table_.
  std::map<std::string, Replies, std::less<>> table_;  // Replies by call name.
  HttpTestServer http_;                            // The HTTP server; declared last, so it stops first.
};

}  // namespace orvelle::ebay::testing
