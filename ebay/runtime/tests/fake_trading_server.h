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
// Besides the canned replies it serves whole accounts: each account is a folder of response documents written after
// eBay's published schema, chosen by the token of the request (RequesterCredentials/eBayAuthToken). A call with
// canned replies always gets those; any other call of a known token gets its account's document for the request:
//   <call>.page<N>.xml            GetSellerTransactions and GetMyeBayBuying by the request's PageNumber (1 without)
//   GetUser.<UserID>.xml          GetUser by the request's UserID
//   GetItemTransactions.<ItemID>.<TransactionID>.xml, or GetItemTransactions.<ItemID>.xml without a TransactionID
//   <call>.xml                    any call, when the more specific file is missing
// An unknown token gets eBay's Failure 931 ("Auth token is invalid."); a known token without a document for the
// request gets status 404. Per call and selector (the page number, the UserID or "<ItemID>.<TransactionID>") a fault
// can be set: Ack Failure with an error, status 500, or a late answer held until Release(). Every xs:dateTime of the
// served documents can be moved by whole days, so that the fixtures stay as old as they were written against a
// test's own clock. The server answers at most a bounded number of requests (status 503 beyond; the count and the
// limit are atomics read by the server thread).
//
// The helpers below build Trading response documents in the form eBay sends them.
//
// Threads: the server runs in a thread of its own, started by the constructor and joined by Stop() or the
// destructor; it serves one connection at a time. Every method is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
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

// The text of the first element named `name` (without prefix) in `xml`; empty when there is none. Enough for the
// requests the call engine writes (no CDATA, no nesting of equally named elements).
std::string ElementText(std::string_view xml, std::string_view name);

// `xml` with the date of every xs:dateTime element text ("YYYY-MM-DDThh:mm:ss", optional fraction and zone) moved
// by `days` whole days (negative: back); everything else stays byte for byte.
std::string MoveDateTimes(std::string_view xml, int days);

// A fixture account shipped with the server.
struct TradingAccount {
  std::string_view folder;   // Folder below FakeTradingServer::FixtureRoot().
  std::string_view token;    // The account's user token.
  std::string_view user_id;  // The seller's eBay user id.
};
// The two accounts of the fixtures: "alpha" sells on two pages and buys on three; "beta" sells and buys on one page.
// The sign-in calls (GetSessionID, FetchToken) carry no token: their documents are in the folder "signin", served to
// requests without a token.
inline constexpr TradingAccount kAlphaAccount{"alpha", "AgAAAA**AQAAAA**alpha-token-4711", "mueller-handel"};
inline constexpr TradingAccount kBetaAccount{"beta", "AgAAAA**AQAAAA**beta-token-0815", "schmidt_antik"};

// What a request matching a fault gets instead of its document.
enum class TradingFault {
  kAckFailure,  // A Trading response of the call with Ack Failure and the fault's error.
  kHttp500,     // Status 500 without a Trading document.
  kLate,        // The document, held back until FakeTradingServer::Release().
};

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

  // The folder of the shipped fixture accounts.
  static std::filesystem::path FixtureRoot();

  // Serves requests with `token` from the documents of `folder` (read now; throws std::runtime_error when the
  // folder holds no document). Replaces an account of the same token.
  void AddAccount(std::string_view token, const std::filesystem::path& folder);
  // AddAccount for kAlphaAccount, kBetaAccount and the token-less "signin" documents.
  void AddFixtureAccounts();
  // Answers the requests of `call_name` whose selector is `selector` (empty: every request of the call) with
  // `fault`; with kAckFailure the response carries `error`. Faults apply to account documents only.
  void SetFault(std::string_view call_name, std::string_view selector, TradingFault fault,
                TradingErrorSpec error = {.short_message = "Internal error to the application.",
                                          .long_message = "Internal error to the application.",
                                          .code = "10007"});
  void ClearFaults();
  // Moves every xs:dateTime of the served account documents by `days` whole days.
  void SetDayShift(int days) { day_shift_.store(days); }
  // Answers at most `limit` requests; later ones get status 503.
  void SetRequestLimit(std::size_t limit) { limit_.store(limit); }
  static constexpr std::size_t kDefaultRequestLimit = 10000;

  // The requests read so far, in order.
  std::vector<RecordedRequest> Requests() const { return http_.Requests(); }
  // The requests of `call_name` read so far, in order.
  std::vector<RecordedRequest> RequestsOf(std::string_view call_name) const;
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
  struct Fault {
    TradingFault kind;
    TradingErrorSpec error;
  };
  // The account answer to `request` of `call_name` (runs in the server thread with mutex_ held).
  TradingReply AccountReply(const RecordedRequest& request, const std::string& call_name);

  mutable std::mutex mutex_;                       // Guards table_, accounts_ and faults_.
  std::map<std::string, Replies, std::less<>> table_;  // Replies by call name.
  // Documents by token, then by file name without ".xml".
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> accounts_;
  std::map<std::string, Fault, std::less<>> faults_;  // By "<call>#<selector>".
  std::atomic<int> day_shift_{0};                  // Days the documents' date-times move.
  std::atomic<std::size_t> limit_{kDefaultRequestLimit};  // Requests answered at most.
  std::atomic<std::size_t> answered_{0};           // Requests answered so far.
  HttpTestServer http_;                            // The HTTP server; declared last, so it stops first.
};

}  // namespace orvelle::ebay::testing
