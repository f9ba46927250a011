/*
 * Drives TeBayCurlHTTPLayer against scripted servers on the local machine and checks what a caller
 * gets back as well as what reached the wire. A table of cases covers status codes, retries,
 * codings, size limits, time-outs, redirects and URL checks; each case gets its own layer and,
 * where it needs one, its own server. The tests after the table look at exact header lines,
 * connection reuse, TLS trust, aborting, missing set-up and other methods. They share one
 * process-wide transport, set up before the first test and torn down after the last, so a test
 * that finalizes it must set it up again.
 */
#include "ebay/runtime/http_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/http_session.h"
#include "http_test_server.h"
#include "platform/testing/file_environment.h"
#include "transport_python.h"

// The cases below name only the fields that differ from the defaults; g++ 12 warns about the others although they
// have default member initialisers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::ebay {
namespace {

using testing::HttpAnswer;
using testing::HttpTestServer;
using testing::KeepAliveAnswer;
using testing::PythonBytes;
using testing::RecordedRequest;
using testing::ScriptedAnswer;
using testing::TlsIdentity;
using Then = ScriptedAnswer::Then;

// libcurl is set up once for the whole program; proxies of the environment must not catch 127.0.0.1.
class TransportEnvironment : public ::testing::Environment {
 public:
  // Google Test runs this before the first test, so the environment is changed before any test has
  // started a thread.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    InitializeHttpTransport();
  }
  void TearDown() override { FinalizeHttpTransport(); }
};
// Registration happens as a side effect of this initialiser, before main runs. Nothing reads the
// pointer, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    test_support::AddFileEnvironment<TransportEnvironment>();

// Compared byte for byte with what the server recorded, so it must go out unchanged on each
// attempt.
const std::string kRequestBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?><GetUserRequest/>";
// The order counts: RetryCarriesTheHeaderListOnce expects these lines on the wire in this
// sequence.
const std::vector<std::string> kHeaderList = {
    "X-EBAY-API-COMPATIBILITY-LEVEL: 1331",
    "X-EBAY-API-CALL-NAME: GetUser",
    "X-EBAY-API-SITEID: 77",
    "Content-Type: text/xml",
};

// The argument is a Python expression, not plain text, and must evaluate to bytes: a caller brings
// its own quotes and an encode() or a b prefix.
std::string GzipOf(const std::string& python_text) { return PythonBytes("gzip.compress(" + python_text + ")"); }

// kTls and kTlsUntrusted start the same kind of server; they differ only in whether the layer is
// given the certificate with SetCaFile.
enum class Server {
  kPlain,         // Plain HTTP test server.
  kTls,           // TLS test server; the layer trusts its certificate.
  kTlsUntrusted,  // TLS test server; the layer trusts only the system's CAs.
  kRefused,       // Nobody listens at the port.
};

// One row of the table. Designated initialisers must follow the order of declaration, so moving a
// field here breaks the rows that name it. The defaults describe a successful POST to /api on a
// plain server over one connection.
struct TransportCase {
  std::string name;
  Server server = Server::kPlain;
  // One entry can serve several attempts: "404 tried three times" scripts a single answer and
  // expects three connections. It stays empty where no server is started.
  std::vector<ScriptedAnswer> script;
  std::uint16_t retries = 3;
  std::uint16_t timeout = 30;
  std::size_t max_body = kMaxResponseBodyBytes;
  bool abort_mid_body = false;  // Abort() from another thread once the first body bytes are in.
  std::string url_path = "/api";
  std::string url;  // When set, the URL to call instead of a server's (nothing listens behind it).
  // Expected:
  bool ok = true;
  TQuvoError err;
  std::string body;
  // Connections, not requests: a failed TLS handshake still counts as one. Compared only when the
  // case started a server.
  int connections = 1;
  std::string last_request_line = "POST /api HTTP/1.1";  // Of the last request the server read.
};

// The code has three forms in these cases: a decimal HTTP status such as "404", a libcurl result
// in hexadecimal such as "0x1C" (28, timed out), or "2" for failures the layer finds itself, such
// as a body over the limit.
TQuvoError Err(std::uint16_t type, std::string code, std::string text) {
  return TQuvoError{type, std::move(code), std::move(text)};
}

std::vector<TransportCase> Cases() {
  const std::string xml = "<GetUserResponse><Ack>Success</Ack><Name>Müller</Name></GetUserResponse>";
  const std::string gzip_xml = GzipOf("\"" + std::string("<GetUserResponse><Ack>Success</Ack><Name>M\\u00fcller"
                                                          "</Name></GetUserResponse>") + "\".encode()");
  // 5000 equal bytes compress to far less than 1000, so the compressed body passes a limit of 1000
  // and only the inflated size can exceed it.
  const std::string big_gzip = GzipOf("b\"y\" * 5000");
  // Announces 100 bytes and carries 10, so the client has body data in hand but goes on waiting
  // for the other 90.
  const std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
  // A default error is what a successful call must leave behind, also over the stale values the
  // runner puts in first.
  const TQuvoError ok;
  std::vector<TransportCase> cases;
  auto add = [&cases](TransportCase c) { cases.push_back(std::move(c)); };

  add({.name = "200 plain", .script = {{HttpAnswer(200, "OK", xml)}}, .err = ok, .body = xml});
  add({.name = "200 gzip",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: gzip"})}},
       .err = ok,
       .body = xml});
  add({.name = "GZIP in capitals is gzip",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: GZIP"})}},
       .err = ok,
       .body = xml});
  add({.name = "a coding list of gzip and identity is inflated",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: gzip, identity"})}},
       .err = ok,
       .body = xml});
  // Covers the splitting of the list: blanks around a member are dropped, case is ignored and the
  // empty member after the last comma does not count as an unknown coding.
  add({.name = "coding list members are read without blanks and case",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding:  Identity ,GZip ,"})}},
       .err = ok,
       .body = xml});
  add({.name = "codings of two lines are one list",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: gzip", "Content-Encoding: identity"})}},
       .err = ok,
       .body = xml});
  add({.name = "identity alone is no coding",
       .script = {{HttpAnswer(200, "OK", xml, {"Content-Encoding: identity"})}},
       .err = ok,
       .body = xml});
  add({.name = "other coding is refused, not delivered undecoded",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: x-custom"})}},
       .retries = 1,
       .ok = false,
       .err = Err(3, "2", "HTTP Layer Error : Unsupported Content-Encoding: x-custom")});
  // The message names the member that was refused, br, and not the whole list. The body is plain
  // gzip, so the refusal comes from the header alone.
  add({.name = "gzip followed by another coding is refused",
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: gzip, br"})}},
       .retries = 1,
       .ok = false,
       .err = Err(3, "2", "HTTP Layer Error : Unsupported Content-Encoding: br")});
  // Were "HTTP/x: 200" taken for a status line, the 500 would turn into a success with the body
  // "fake".
  add({.name = "a header line beginning with HTTP/ is no status line",
       .script = {{"HTTP/1.1 500 Internal Server Error\r\nHTTP/x: 200\r\nContent-Length: 4\r\n\r\nfake"}},
       .retries = 1,
       .ok = false,
       .err = Err(3, "500", "HTTP Error : HTTP Response Code")});
  // Both answers arrive in one piece. The 100 must not be taken for the result, nor its "HTTP/x:
  // 500" line for a failing status.
  add({.name = "an informational answer is followed by the final status line",
       .script = {{"HTTP/1.1 100 Continue\r\nHTTP/x: 500\r\n\r\n" + HttpAnswer(200, "OK", xml)}},
       .err = ok,
       .body = xml});
  // "incorrect header check" is zlib's own message, passed on behind the layer's prefix.
  add({.name = "gzip declared, body is not gzip",
       .script = {{HttpAnswer(200, "OK", xml, {"Content-Encoding: gzip"})}},
       .retries = 1,
       .ok = false,
       .err = Err(3, "2", "HTTP Layer Error : incorrect header check")});
  // Each attempt opens a new connection here, so the connection count shows the number of
  // attempts.
  add({.name = "404 tried three times",
       .script = {{HttpAnswer(404, "Not Found", "nothing here")}},
       .retries = 3,
       .ok = false,
       .err = Err(3, "404", "HTTP Error : HTTP Response Code"),
       .connections = 3});
  // A layer that waited for the 100 announced bytes would hang here, as the server stalls and no
  // time-out is set.
  add({.name = "404 whose body never comes ends with its headers",
       .script = {{"HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n", Then::kStall}},
       .retries = 2,
       .timeout = 0,  // No time-out: only the status may end the attempt.
       .ok = false,
       .err = Err(3, "404", "HTTP Error : HTTP Response Code"),
       .connections = 2});
  // Zero does not mean "no call": one request still goes out, as the default of one connection
  // checks.
  add({.name = "MaxRetries 0 is one attempt",
       .script = {{HttpAnswer(404, "Not Found", "")}},
       .retries = 0,
       .ok = false,
       .err = Err(3, "404", "HTTP Error : HTTP Response Code")});
  add({.name = "MaxRetries 1 is one attempt",
       .script = {{HttpAnswer(500, "Internal Server Error", "")}},
       .retries = 1,
       .ok = false,
       .err = Err(3, "500", "HTTP Error : HTTP Response Code")});
  // Three attempts are allowed but two connections expected: the first success ends the loop.
  add({.name = "second attempt succeeds",
       .script = {{HttpAnswer(503, "Busy", "")}, {HttpAnswer(200, "OK", xml)}},
       .retries = 3,
       .err = ok,
       .body = xml,
       .connections = 2});
  // 0x7 is libcurl's "could not connect". With no server there is nothing to record, so only the
  // result and the error are compared.
  add({.name = "connection refused",
       .server = Server::kRefused,
       .retries = 2,
       .ok = false,
       .err = Err(3, "0x7", "HTTP Layer Error : HttpSendRequest"),
       .connections = 0});
  add({.name = "TLS with trusted certificate",
       .server = Server::kTls,
       .script = {{HttpAnswer(200, "OK", gzip_xml, {"Content-Encoding: gzip"})}},
       .err = ok,
       .body = xml});
  // The TCP connection is accepted before the certificate is checked, hence one connection
  // although the call fails. 0x3C is 60, libcurl's failed verification of the peer.
  add({.name = "TLS certificate not trusted",
       .server = Server::kTlsUntrusted,
       .script = {{HttpAnswer(200, "OK", xml)}},
       .retries = 1,
       .ok = false,
       .err = Err(3, "0x3C", "HTTP Layer Error : HttpSendRequest"),
       .connections = 1});
  // The error text tells the phase: a time-out before the headers is reported as HttpSendRequest,
  // one in mid-body, as in the next case, as InternetReadFile. The code is 0x1C in both.
  add({.name = "receive time-out before the headers",
       .script = {{"", Then::kStall}},
       .retries = 1,
       .timeout = 1,
       .ok = false,
       .err = Err(3, "0x1C", "HTTP Layer Error : HttpSendRequest")});
  add({.name = "receive time-out in mid-body",
       .script = {{partial, Then::kStall}},
       .retries = 1,
       .timeout = 1,
       .ok = false,
       .err = Err(3, "0x1C", "HTTP Layer Error : InternetReadFile")});
  // With time-out 0 and a stalled server only Abort() can end this call. 0x2A is 42, libcurl's
  // "aborted by callback".
  add({.name = "abort in mid-body",
       .script = {{partial, Then::kStall}},
       .retries = 1,
       .timeout = 0,
       .abort_mid_body = true,
       .ok = false,
       .err = Err(3, "0x2A", "HTTP Layer Error : InternetReadFile")});
  add({.name = "empty body", .script = {{HttpAnswer(200, "OK", "")}}, .err = ok, .body = ""});
  // One byte over the limit; together with the next case, where exactly 1000 bytes pass, it fixes
  // the limit as inclusive.
  add({.name = "oversized body",
       .script = {{HttpAnswer(200, "OK", std::string(1001, 'x'))}},
       .retries = 1,
       .max_body = 1000,
       .ok = false,
       .err = Err(3, "2", "HTTP Layer Error : Response body exceeds 1000 bytes")});
  add({.name = "body of exactly the limit",
       .script = {{HttpAnswer(200, "OK", std::string(1000, 'x'))}},
       .max_body = 1000,
       .err = ok,
       .body = std::string(1000, 'x')});
  // Sends big_gzip, and the message says "Inflated" to tell this apart from a body that is too
  // long as received.
  add({.name = "oversized after inflating",
       .script = {{HttpAnswer(200, "OK", big_gzip, {"Content-Encoding: gzip"})}},
       .retries = 1,
       .max_body = 1000,
       .ok = false,
       .err = Err(3, "2", "HTTP Layer Error : Inflated response body exceeds 1000 bytes")});
  // Two connections without a failed attempt: the redirect is followed inside the call.
  add({.name = "redirect followed",
       .script = {{HttpAnswer(302, "Found", "", {"Location: /moved"})}, {HttpAnswer(200, "OK", xml)}},
       .err = ok,
       .body = xml,
       .connections = 2,
       .last_request_line = "GET /moved HTTP/1.1"});  // A 302 after POST asks again with GET, as browsers do.
  // The slash and 2046 letters make 2047 characters, the longest path that is accepted; one more,
  // in the next case, is refused before a connection is made.
  add({.name = "path of 2047 characters",
       .script = {{HttpAnswer(200, "OK", xml)}},
       .url_path = "/" + std::string(2046, 'p'),
       .err = ok,
       .body = xml,
       .last_request_line = "POST /" + std::string(2046, 'p') + " HTTP/1.1"});
  add({.name = "path of 2048 characters",
       .script = {{HttpAnswer(200, "OK", xml)}},
       .url_path = "/" + std::string(2047, 'p'),
       .ok = false,
       .err = Err(3, "0x3", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  // The question mark counts: 1 + 2047 = 2048 characters. The path /api is short, so the query
  // alone causes the refusal.
  add({.name = "query of 2048 characters",
       .script = {{HttpAnswer(200, "OK", xml)}},
       .url_path = "/api?" + std::string(2047, 'q'),
       .ok = false,
       .err = Err(3, "0x3", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  // 0x3 shows that the URL check stopped the call. Had it gone on to port 1, the error would be
  // 0x7 from HttpSendRequest, as in the escaped path case below.
  add({.name = "user name of 128 characters",
       .url = "http://" + std::string(128, 'u') + "@127.0.0.1:1/api",
       .ok = false,
       .err = Err(3, "0x3", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  add({.name = "password of 128 characters",
       .url = "http://user:" + std::string(128, 'w') + "@127.0.0.1:1/api",
       .ok = false,
       .err = Err(3, "0x3", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  add({.name = "host name of 256 characters",
       .url = "http://" + std::string(256, 'h') + ":1/api",
       .ok = false,
       .err = Err(3, "0x3", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  // Written out, the path has 4 + 2045 = 2049 characters; with %41 read as one it has 2 + 2045 =
  // 2047 and passes. The proof is the error 0x7: the call got as far as connecting.
  add({.name = "escaped path counts decoded",  // 2047 characters once %41 is read as one.
       .retries = 1,
       .url = "http://127.0.0.1:1/%41" + std::string(2045, 'p'),
       .ok = false,
       .err = Err(3, "0x7", "HTTP Layer Error : HttpSendRequest"),
       .connections = 0});
  // A well-formed URL with the wrong scheme gives 0x1, libcurl's unsupported protocol, while text
  // that is no URL gives 0x3 in the next case.
  add({.name = "scheme other than http and https",
       .url = "ftp://127.0.0.1:1/file",
       .ok = false,
       .err = Err(3, "0x1", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  add({.name = "not a URL",
       .url = "no url at all",
       .ok = false,
       .err = Err(3, "0x3", "HTTP Layer Error : InternetCrackUrl"),
       .connections = 0});
  return cases;
}

// Runs each row with a fresh layer, so no header, limit or stream content carries over from one
// row to the next. The TLS identity is shared by all rows.
TEST(HttpTransport, TableOfAnswers) {
  TlsIdentity tls;
  for (TransportCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Stays empty for refused ports and for rows with a URL of their own; the checks on the
    // server's records are then skipped.
    std::optional<HttpTestServer> server;
    std::string url;
    if (!c.url.empty()) {
      url = c.url;
    } else if (c.server == Server::kRefused) {
      url = "http://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()) + c.url_path;
    } else {
      // Both TLS kinds get the identity here; the trust is decided below, on the layer's side.
      server.emplace(c.script, c.server == Server::kPlain ? nullptr : &tls);
      url = server->Url(c.url_path);
    }

    TeBayCurlHTTPLayer layer;
    if (c.server == Server::kTls) layer.SetCaFile(tls.CaFile());
    layer.SetMaxBodyBytes(c.max_body);
    for (const std::string& line : kHeaderList) layer.RequestHeaderList().Add(line);
    layer.RequestStream().WriteBytes(kRequestBody);
    // Old content must not survive the call: a success has to leave exactly the new body, a
    // failure an empty stream.
    layer.ResponseStream().WriteBytes("left over from before");

    std::promise<void> first_bytes;
    // A promise may be set only once and a second set_value throws, while the observer may run for
    // several pieces of the body. The flag lets only the first call through.
    bool signalled = false;
    std::thread aborter;
    if (c.abort_mid_body) {
      // Captures locals by reference, so they must stay alive until Call has returned.
      layer.SetReceiveObserver([&](std::size_t) {
        if (!signalled) first_bytes.set_value();
        signalled = true;
      });
      // The future is taken while the capture is built, on this thread and before Call starts, so
      // the signal cannot be missed even if the first bytes come before the new thread runs.
      aborter = std::thread([&layer, f = first_bytes.get_future()]() mutable {
        f.wait();
        layer.Abort();
      });
    }

    // Stale values show that Call writes the error on success too, not only on failure.
    TQuvoError err{9, "stale", "stale"};
    // After the method come the switch for compression, the time-out, the number of attempts, the
    // error to fill in and an optional abort flag, here none.
    const bool ok = layer.Call(url, "POST", true, c.timeout, c.retries, err, nullptr);
    if (c.abort_mid_body && !signalled) first_bytes.set_value();  // No body came: let the aborter end.
    // Joined before the layer goes out of scope, since the thread calls Abort() on it; destroying
    // a joinable std::thread would also end the program.
    if (aborter.joinable()) aborter.join();

    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(err.EType, c.err.EType);
    EXPECT_EQ(err.ECode, c.err.ECode);
    EXPECT_EQ(err.EStr, c.err.EStr);
    // Rewound in both outcomes, so a caller can read the body from its start.
    EXPECT_EQ(layer.ResponseStream().Position(), 0);
    if (c.ok) {
      EXPECT_EQ(layer.ResponseStream().Bytes(), c.body);
    } else {
      EXPECT_EQ(layer.ResponseStream().Size(), 0);
    }
    if (server) {
      // Stopped before the counters are read, so that they are compared in their final state.
      server->Stop();
      EXPECT_EQ(server->Connections(), c.connections);
      const std::vector<RecordedRequest> requests = server->Requests();
      for (const RecordedRequest& r : requests) {
        // The redirect case ends in a GET without a body, so the body is compared for POST
        // requests only.
        if (r.request_line.rfind("POST ", 0) == 0) {
          EXPECT_EQ(r.body, kRequestBody);
        }
      }
      // A connection can end without a request, as when the client rejects the certificate during
      // the handshake.
      if (!requests.empty()) {
        EXPECT_EQ(requests.back().request_line, c.last_request_line);
      }
    }
  }
}

// Header lines of a request as they reached the server, without the ones that vary per run.
std::vector<std::string> StableLines(const RecordedRequest& r) {
  // Order and repeats are kept, so comparing the result with an expected list also finds a header
  // sent twice or out of place.
  std::vector<std::string> lines;
  for (const std::string& line : r.header_lines) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The port differs between servers and is replaced by a fixed text.
    if (line.rfind("Host: 127.0.0.1:", 0) == 0) {
      lines.push_back("Host: 127.0.0.1:<port>");
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

// Every attempt carries exactly the layer's lines, gzip offered once, and nothing libcurl would add by itself
// (no "Expect: 100-continue", no coding list of its own, no form content type).
TEST(HttpTransport, RetryCarriesTheHeaderListOnce) {
  // Two failures and then a success use up exactly the three attempts allowed, giving three
  // requests to compare.
  HttpTestServer server({{HttpAnswer(500, "Error", "")}, {HttpAnswer(500, "Error", "")},
                         {HttpAnswer(200, "OK", "done")}});
  TeBayCurlHTTPLayer layer;
  for (const std::string& line : kHeaderList) layer.RequestHeaderList().Add(line);
  layer.RequestStream().WriteBytes(kRequestBody);
  TQuvoError err;
  ASSERT_TRUE(layer.Call(server.Url("/ws/api.dll"), "POST", true, 30, 3, err, nullptr));
  server.Stop();

  // Lists the whole header block in wire order: the general lines first, then the caller's four,
  // then the length. A line libcurl added by itself would break the comparison.
  const std::vector<std::string> expected = {
      "Host: 127.0.0.1:<port>",
      "User-Agent: Orvelle eBay Client",
      "Accept: */*",
      "Accept-Encoding: gzip",
      "X-EBAY-API-COMPATIBILITY-LEVEL: 1331",
      "X-EBAY-API-CALL-NAME: GetUser",
      "X-EBAY-API-SITEID: 77",
      "Content-Type: text/xml",
      "Content-Length: " + std::to_string(kRequestBody.size()),
  };
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(r.request_line, "POST /ws/api.dll HTTP/1.1");
    EXPECT_EQ(StableLines(r), expected);
    EXPECT_EQ(r.body, kRequestBody);
  }
  // The caller's list is left as it was.
  EXPECT_EQ(layer.RequestHeaderList().Count(), static_cast<int>(kHeaderList.size()));
}

// A large body goes out in one request without "Expect: 100-continue".
TEST(HttpTransport, LargeBodyIsSentWithoutExpect) {
  HttpTestServer server({{HttpAnswer(200, "OK", "done")}});
  TeBayCurlHTTPLayer layer;
  // 3 MiB is well past the size at which libcurl by itself adds "Expect: 100-continue" to an
  // HTTP/1.1 POST.
  std::string body(3 * 1024 * 1024, 'b');
  // Puts a changing letter at each 97th byte, for example 't' at index 97 (97 % 26 = 19), so that
  // many lost or misplaced pieces show up in the comparison, which a body of equal bytes would
  // hide.
  for (std::size_t i = 0; i < body.size(); i += 97) body[i] = static_cast<char>('a' + i % 26);
  layer.RequestStream().WriteBytes(body);
  TQuvoError err;
  ASSERT_TRUE(layer.Call(server.Url(), "POST", true, 30, 1, err, nullptr));
  server.Stop();
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, body);
  // Position 0 would mean the line begins with "Expect"; a line without the word gives npos and
  // passes.
  for (const std::string& line : requests[0].header_lines) EXPECT_NE(line.rfind("Expect", 0), 0u) << line;
}

// Without compression no coding is offered, and a list without a content type gets none from libcurl.
TEST(HttpTransport, NoCompressionOffersNoCoding) {
  HttpTestServer server({{HttpAnswer(200, "OK", "done")}});
  TeBayCurlHTTPLayer layer;
  // Nothing is written to the request stream, so the POST goes out with "Content-Length: 0". For a
  // POST without a content type libcurl would add its form type, which the exact list below rules
  // out.
  layer.RequestHeaderList().Add("X-Test: 1");
  TQuvoError err;
  ASSERT_TRUE(layer.Call(server.Url(), "POST", false, 30, 1, err, nullptr));
  server.Stop();
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::string> expected = {"Host: 127.0.0.1:<port>", "User-Agent: Orvelle eBay Client",
                                             "Accept: */*", "X-Test: 1", "Content-Length: 0"};
  EXPECT_EQ(StableLines(requests[0]), expected);
}

// A multipart request names its own Content-Length; it goes out once, as the caller wrote it.
TEST(HttpTransport, CallersContentLengthIsTheOnlyOne) {
  HttpTestServer server({{HttpAnswer(200, "OK", "done")}});
  TeBayCurlHTTPLayer layer;
  layer.RequestHeaderList().Add("Content-Type: multipart/form-data; boundary=B0");
  // Matches the seven bytes of "payload". The server needs a true number here to know where the
  // body ends.
  layer.RequestHeaderList().Add("Content-Length: 7");
  layer.RequestStream().WriteBytes("payload");
  TQuvoError err;
  ASSERT_TRUE(layer.Call(server.Url(), "POST", false, 30, 1, err, nullptr));
  server.Stop();
  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::string> expected = {"Host: 127.0.0.1:<port>", "User-Agent: Orvelle eBay Client",
                                             "Accept: */*", "Content-Type: multipart/form-data; boundary=B0",
                                             "Content-Length: 7"};
  EXPECT_EQ(StableLines(requests[0]), expected);
  EXPECT_EQ(requests[0].body, "payload");
}

// A redirect from https to http is never followed.
TEST(HttpTransport, HttpsNeverRedirectsToHttp) {
  TlsIdentity tls;
  // Created before the secure server, because its address goes into the Location header of that
  // server's answer.
  HttpTestServer plain({{HttpAnswer(200, "OK", "plain")}});
  HttpTestServer secure({{HttpAnswer(301, "Moved", "", {"Location: " + plain.Url("/x")})}}, &tls);
  TeBayCurlHTTPLayer layer;
  layer.SetCaFile(tls.CaFile());
  TQuvoError err;
  EXPECT_FALSE(layer.Call(secure.Url(), "POST", true, 30, 1, err, nullptr));
  // 0x1 is again the unsupported protocol, but reported by HttpSendRequest: the caller's own URL
  // was fine and the refusal came while following the redirect.
  EXPECT_EQ(err, (TQuvoError{3, "0x1", "HTTP Layer Error : HttpSendRequest"}));
  plain.Stop();
  // The error alone would not show that nothing was sent in the clear; the count of zero does.
  EXPECT_EQ(plain.Connections(), 0);
}

// Calls one after the other share the program's connections: ten calls, made in turn through two transport objects,
// reach a server that keeps its connections open over a single connection, over HTTP and over HTTPS alike.
TEST(HttpTransport, CallsReuseOneConnection) {
  TlsIdentity tls;
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    // A single scripted answer serves all ten requests, as the server keeps the connection open
    // after it.
    HttpTestServer server({{KeepAliveAnswer(200, "OK", "<Ack>Success</Ack>"), Then::kKeepOpen}},
                          secure ? &tls : nullptr);
    // Calls alternate between the two objects, so a connection held by one object alone would lead
    // to two connections instead of one.
    TeBayCurlHTTPLayer layers[2];
    for (TeBayCurlHTTPLayer& layer : layers) {
      layer.SetCaFile(tls.CaFile());
      for (const std::string& line : kHeaderList) layer.RequestHeaderList().Add(line);
      // Written once, though each object makes five calls: Call has to send the stream from its
      // start each time, which the body check at the end confirms.
      layer.RequestStream().WriteBytes(kRequestBody);
    }
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      TeBayCurlHTTPLayer& layer = layers[i % 2];
      TQuvoError err;
      ASSERT_TRUE(layer.Call(server.Url(), "POST", true, 30, 1, err, nullptr)) << err.ECode << " " << err.EStr;
      EXPECT_EQ(layer.ResponseStream().Bytes(), "<Ack>Success</Ack>");
    }
    // A driver waits in the pool with the open connection.
    EXPECT_GE(PooledHttpDrivers(), 1);
    server.Stop();
    // Checked once per scheme, on a server of its own, so the HTTPS round cannot profit from the
    // connection of the HTTP round.
    EXPECT_EQ(server.Connections(), 1);
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 10u);
    for (const RecordedRequest& r : requests) EXPECT_EQ(r.body, kRequestBody);
  }
}

// A kept connection is never used under other TLS settings: after a call that trusted the test certificate, a
// transport that trusts only the system's CAs fails the certificate check on a connection of its own, and the one
// that trusts it succeeds again on the first connection.
TEST(HttpTransport, KeptConnectionsKeepTheirTrust) {
  TlsIdentity tls;
  HttpTestServer server({{KeepAliveAnswer(200, "OK", "done"), Then::kKeepOpen}}, &tls);
  // system_only gets no CA file, which is the only difference between the two objects.
  TeBayCurlHTTPLayer trusting, system_only;
  trusting.SetCaFile(tls.CaFile());
  TQuvoError err;
  ASSERT_TRUE(trusting.Call(server.Url(), "POST", false, 30, 1, err, nullptr)) << err.EStr;
  // The server still holds the open connection from the first call. Reusing it would skip the
  // certificate check and let this call succeed.
  EXPECT_FALSE(system_only.Call(server.Url(), "POST", false, 30, 1, err, nullptr));
  EXPECT_EQ(err, (TQuvoError{3, "0x3C", "HTTP Layer Error : HttpSendRequest"}));
  EXPECT_TRUE(IsCertificateFailure(err));
  ASSERT_TRUE(trusting.Call(server.Url(), "POST", false, 30, 1, err, nullptr)) << err.EStr;
  server.Stop();
  // Two requests over two connections: both came from the trusting object over the first one,
  // while the second ended at the certificate check before any request.
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Connections(), 2);
}

// Only a refused certificate is a certificate failure.
TEST(HttpTransport, CertificateFailureIsTold) {
  // Each false row differs from the first in one respect or more: the code, the text or the type.
  // All three have to match, so 0x3C from InternetReadFile or under type 4 does not count.
  const struct {
    TQuvoError err;
    bool certificate;
  } cases[] = {
      {{3, "0x3C", "HTTP Layer Error : HttpSendRequest"}, true},
      {{3, "0x7", "HTTP Layer Error : HttpSendRequest"}, false},
      {{3, "0x23", "HTTP Layer Error : HttpSendRequest"}, false},
      {{3, "0x3C", "HTTP Layer Error : InternetReadFile"}, false},
      {{3, "404", "HTTP Error : HTTP Response Code"}, false},
      {{4, "0x3C", "HTTP Layer Error : HttpSendRequest"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err.ECode + " " + c.err.EStr);
    EXPECT_EQ(IsCertificateFailure(c.err), c.certificate);
  }
}

// The caller's abort flag: set before the call nothing is sent; set during an attempt no further attempt runs.
TEST(HttpTransport, AbortFlagEndsTheLoop) {
  {
    HttpTestServer server({{HttpAnswer(200, "OK", "done")}});
    TeBayCurlHTTPLayer layer;
    std::atomic<bool> abort{true};
    TQuvoError err;
    EXPECT_FALSE(layer.Call(server.Url(), "POST", true, 30, 3, err, &abort));
    // The general error without detail: no attempt was made whose failure could be described.
    EXPECT_EQ(err, (TQuvoError{3, "2", "HTTP Layer Error"}));
    server.Stop();
    EXPECT_EQ(server.Connections(), 0);
  }
  {
    // The server reads the request and stays silent, so the first attempt is still waiting when
    // the flag goes up.
    HttpTestServer server({{"", Then::kStall}});
    TeBayCurlHTTPLayer layer;
    std::atomic<bool> abort{false};
    // The flag goes up while the first attempt waits for its answer.
    std::atomic<bool> returned{false};
    // Waits until the server has recorded a request, so the flag is raised during the attempt and
    // not before it. The second condition ends the loop if Call returns without having reached the
    // server.
    std::thread setter([&server, &abort, &returned] {
      while (server.Requests().empty() && !returned.load()) std::this_thread::yield();
      abort.store(true);
    });
    TQuvoError err;
    EXPECT_FALSE(layer.Call(server.Url(), "POST", true, 30, 3, err, &abort));
    // Must come before the join, or the thread could spin forever when no request arrived.
    returned.store(true);
    setter.join();
    // The flag leaves the general error, unlike Abort() in mid-body, which gives 0x2A with
    // InternetReadFile in the table.
    EXPECT_EQ(err, (TQuvoError{3, "2", "HTTP Layer Error"}));
    server.Stop();
    // Three attempts were allowed; a single connection shows that none followed the aborted one.
    EXPECT_EQ(server.Connections(), 1);
  }
}

// Without the transport set up, every attempt fails without detail.
TEST(HttpTransport, NotInitialised) {
  HttpTestServer server({{HttpAnswer(200, "OK", "done")}});
  // Takes the shared transport away from the whole program, not just from this layer.
  FinalizeHttpTransport();
  TeBayCurlHTTPLayer layer;
  TQuvoError err;
  const bool ok = layer.Call(server.Url(), "POST", true, 30, 2, err, nullptr);
  // Set up again before the results are checked, because later tests and the final tear-down count
  // on it. That is why the result is kept in ok first.
  InitializeHttpTransport();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, (TQuvoError{3, "2", "HTTP Layer Error"}));
  server.Stop();
  EXPECT_EQ(server.Connections(), 0);
}

// Other methods: GET sends no body, PUT sends it.
TEST(HttpTransport, Methods) {
  // All rows hand the layer the same body "payload"; the body field holds what the server should
  // have received, which is empty for GET.
  struct MethodCase {
    const char* method;
    const char* request_line;
    const char* body;
  };
  const MethodCase cases[] = {
      {"GET", "GET /api HTTP/1.1", ""},
      {"PUT", "PUT /api HTTP/1.1", "payload"},
      {"POST", "POST /api HTTP/1.1", "payload"},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.method);
    HttpTestServer server({{HttpAnswer(200, "OK", "done")}});
    TeBayCurlHTTPLayer layer;
    layer.RequestStream().WriteBytes("payload");
    TQuvoError err;
    EXPECT_TRUE(layer.Call(server.Url(), c.method, false, 30, 1, err, nullptr));
    server.Stop();
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, c.request_line);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

}  // namespace
}  // namespace orvelle::ebay
