// One attempt on the wire. The request goes out as HTTP/1.1 over a connection that an earlier attempt left open to
// the same host, port and TLS settings, or else over a new one:
//
//   <method> <path>[?<query>] HTTP/1.1
//   Host: <host>[:<port>]
//   User-Agent: Orvelle eBay Client
//   Accept: */*                           (unless the caller's lines carry an Accept line)
//   <the caller's lines, in order>        ("Accept-Encoding: gzip" first when the layer offers gzip)
//   Content-Length: <n>                   (every method but GET and HEAD, also for n = 0)
//   <blank line>
//   <n body bytes>
//
// Nothing else: no "Expect: 100-continue", no form content type, no coding list of libcurl's own (a gzip body is
// inflated by the layer above). The response's header blocks are followed line by line: the first line of a block
// (of the response, or after an informational answer or a followed redirect) is its status line and resets status
// and Content-Encoding, so informational answers and followed redirects leave only the final response's values; a
// later line that begins with "HTTP/" is a header line like any other. Content-Encoding lines of one block are
// joined with ", ". Its body is collected up to the caller's limit, and only for status 200; a final response of
// another status ends the attempt as soon as its header block is complete.
#include "ebay/runtime/http_attempt.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace orvelle::ebay {
namespace {

// How long one wait for network events may last before the inactivity limit and the caller's abort flag are
// looked at again.
constexpr auto kPollSlice = std::chrono::milliseconds(200);
// Redirects followed at most within one attempt.
constexpr long kMaxRedirects = 30;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Characters of a UTF-8 text (continuation bytes do not count).
std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A part of the URL, decoded; empty when the URL has none.
std::string UrlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, CURLU_URLDECODE) != CURLUE_OK || raw == nullptr) return {};
  CurlString owned(raw);
  return std::string(owned.get());
}

// Splits the URL as the internet functions would, with their part limits.
// Returns CURLE_OK, CURLE_URL_MALFORMAT or CURLE_UNSUPPORTED_PROTOCOL; `secure` tells https.
CURLcode CrackUrl(CURLU* url, std::string_view text, bool& secure) {
  const std::string copy(text);
  if (curl_url_set(url, CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return CURLE_URL_MALFORMAT;
  const std::string scheme = UrlPart(url, CURLUPART_SCHEME);
  if (scheme == "https") {
    secure = true;
  } else if (scheme == "http") {
    secure = false;
  } else {
    return CURLE_UNSUPPORTED_PROTOCOL;
  }
  std::string extra;
  const std::string query = UrlPart(url, CURLUPART_QUERY);
  const std::string fragment = UrlPart(url, CURLUPART_FRAGMENT);
  if (!query.empty()) extra += "?" + query;
  if (!fragment.empty()) extra += "#" + fragment;
  const bool fits = CharCount(UrlPart(url, CURLUPART_HOST)) < kUrlHostCapacity &&
                    CharCount(UrlPart(url, CURLUPART_USER)) < kUrlUserCapacity &&
                    CharCount(UrlPart(url, CURLUPART_PASSWORD)) < kUrlPasswordCapacity &&
                    CharCount(UrlPart(url, CURLUPART_PATH)) < kUrlPathCapacity &&
                    CharCount(extra) < kUrlExtraCapacity;
  return fits ? CURLE_OK : CURLE_URL_MALFORMAT;
}

}  // namespace

std::string_view HttpStepName(HttpStep step) {
  switch (step) {
    case HttpStep::kCrackUrl: return "InternetCrackUrl";
    case HttpStep::kConnect: return "InternetConnect";
    case HttpStep::kOpenRequest: return "HttpOpenRequest";
    case HttpStep::kSendRequest: return "HttpSendRequest";
    case HttpStep::kQueryInfo: return "HttpQueryInfo";
    case HttpStep::kReadFile: return "InternetReadFile";
  }
  return "";
}

HttpAttempt::HttpAttempt() = default;

HttpAttempt::~HttpAttempt() = default;

void HttpAttempt::Cancel() {
  cancelled_.store(true);
  if (driver_.get() != nullptr) curl_multi_wakeup(driver_.get());
}

void HttpAttempt::Touch() { last_activity_ = std::chrono::steady_clock::now(); }

size_t HttpAttempt::OnHeader(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<HttpAttempt*>(self_ptr);
  HttpAttemptResult& r = *self->result_;
  const std::size_t n = size * count;
  self->Touch();
  const std::string_view line(data, n);
  if (self->expects_status_line_ && StartsWithNoCase(line, "HTTP/")) {
    // A new header block: an informational answer, a redirect, or the final response.
    self->expects_status_line_ = false;
    r.headers_complete = false;
    r.content_encoding.clear();
    r.status_text.clear();
    r.status = 0;
    self->follows_redirect_ = false;
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    rest = TrimBlanks(rest);
    rest = rest.substr(0, std::min(rest.find(' '), rest.size()));
    r.status_text = std::string(rest);
    long status = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), status);
    r.status = status;
  } else if (StartsWithNoCase(line, "content-encoding:")) {
    if (!r.content_encoding.empty()) r.content_encoding += ", ";
    r.content_encoding += TrimBlanks(line.substr(17));
  } else if (StartsWithNoCase(line, "location:")) {
    if (r.status >= 300 && r.status < 400 && r.status != 304 && !TrimBlanks(line.substr(9)).empty()) {
      self->follows_redirect_ = true;
    }
  } else if (TrimBlanks(line).empty()) {
    // End of a header block. Informational answers and followed redirects are not the final response: another
    // block follows, starting with its status line.
    if (r.status >= 200 && !self->follows_redirect_) {
      r.headers_complete = true;
    } else {
      self->expects_status_line_ = true;
    }
  }
  return n;
}

size_t HttpAttempt::OnBody(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<HttpAttempt*>(self_ptr);
  HttpAttemptResult& r = *self->result_;
  const std::size_t n = size * count;
  self->Touch();
  if (r.status_text != "200") {
    // The body of a failed status is never read.
    self->stopped_for_status_ = true;
    return 0;
  }
  if (n > self->max_body_bytes_ - r.body.size()) {
    self->body_too_large_ = true;
    return 0;
  }
  r.body.append(data, n);
  if (self->on_body_bytes_) self->on_body_bytes_(r.body.size());
  return n;
}

int HttpAttempt::OnProgress(void* self_ptr, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* self = static_cast<HttpAttempt*>(self_ptr);
  if (dlnow != self->last_dl_ || ulnow != self->last_ul_) {
    self->last_dl_ = dlnow;
    self->last_ul_ = ulnow;
    self->Touch();
  }
  return self->cancelled_.load() ? 1 : 0;
}

HttpAttemptResult HttpAttempt::Run(const HttpAttemptRequest& request) {
  HttpAttemptResult result;
  result_ = &result;
  max_body_bytes_ = request.max_body_bytes;
  on_body_bytes_ = request.on_body_bytes;
  const auto abort_requested = [&request] {
    return request.abort_flag != nullptr && request.abort_flag->load();
  };
  const auto fail = [&result](HttpStep step, CURLcode code) {
    result.outcome = HttpAttemptResult::Outcome::kFailed;
    result.step = step;
    result.curl_code = code;
    return result;
  };

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return fail(HttpStep::kCrackUrl, CURLE_OUT_OF_MEMORY);
  bool secure = false;
  if (const CURLcode rc = CrackUrl(url.get(), request.url, secure); rc != CURLE_OK) {
    return fail(HttpStep::kCrackUrl, rc);
  }
  if (abort_requested()) {
    result.outcome = HttpAttemptResult::Outcome::kAbortFlag;
    return result;
  }

  // The connection: scheme, host, port, credentials, TLS checks, proxy from the environment; DNS answers and TLS
  // sessions from the program's session.
  CURLM* const multi = driver_.get();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy || multi == nullptr) return fail(HttpStep::kConnect, CURLE_FAILED_INIT);
  CURL* e = easy.get();
  CURLcode rc = CURLE_OK;
  const auto set = [&rc](CURLcode code) {
    if (rc == CURLE_OK) rc = code;
  };
  set(curl_easy_setopt(e, CURLOPT_CURLU, url.get()));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  const std::string ca_file(request.ca_file);
  if (!ca_file.empty()) set(curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str()));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  if (CURLSH* share = HttpSessionShare(); share != nullptr) set(curl_easy_setopt(e, CURLOPT_SHARE, share));
  if (request.timeout_sec > 0) {
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout_sec) * 1000L));
  }
  if (rc != CURLE_OK) return fail(HttpStep::kConnect, rc);

  // The request: method, HTTP/1.1, exactly the caller's header lines (libcurl adds Host, Content-Length,
  // User-Agent and "Accept: */*" only), body, callbacks.
  const std::string method(request.method);
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  bool has_content_type = false, has_expect = false;
  for (const std::string& line : request.header_lines) {
    if (line.empty()) continue;
    has_content_type = has_content_type || StartsWithNoCase(line, "content-type:");
    has_expect = has_expect || StartsWithNoCase(line, "expect:");
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return fail(HttpStep::kOpenRequest, CURLE_OUT_OF_MEMORY);
    headers.release();
    headers.reset(grown);
  }
  // Switch off what libcurl would add on its own.
  for (const char* removal : {has_content_type ? nullptr : "Content-Type:", has_expect ? nullptr : "Expect:"}) {
    if (removal == nullptr) continue;
    curl_slist* grown = curl_slist_append(headers.get(), removal);
    if (grown == nullptr) return fail(HttpStep::kOpenRequest, CURLE_OUT_OF_MEMORY);
    headers.release();
    headers.reset(grown);
  }
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(kHttpUserAgent).c_str()));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()));
  if (method == "GET") {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  } else if (method == "HEAD") {
    set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  } else {
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data()));
    if (method != "POST") set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()));
  }
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpAttempt::OnHeader));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpAttempt::OnBody));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpAttempt::OnProgress));
  set(curl_easy_setopt(e, CURLOPT_XFERINFODATA, this));
  set(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
  if (rc != CURLE_OK) return fail(HttpStep::kOpenRequest, rc);
  if (abort_requested()) {
    result.outcome = HttpAttemptResult::Outcome::kAbortFlag;
    return result;
  }

  // The transfer, driven here so that inactivity, Cancel() and the caller's flag are seen while it runs.
  if (curl_multi_add_handle(multi, e) != CURLM_OK) return fail(HttpStep::kConnect, CURLE_FAILED_INIT);
  // Removing a finished transfer leaves its connection with the driver for the next attempt; removing an
  // unfinished one (an early end, a failure, an abort) closes it.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, e};
  const auto current_step = [&result] {
    return result.headers_complete ? HttpStep::kReadFile : HttpStep::kSendRequest;
  };
  const auto limit = std::chrono::seconds(request.timeout_sec);
  Touch();
  for (;;) {
    if (cancelled_.load()) return fail(current_step(), CURLE_ABORTED_BY_CALLBACK);
    if (abort_requested()) {
      result.outcome = HttpAttemptResult::Outcome::kAbortFlag;
      return result;
    }
    int running = 0;
    const CURLMcode mrc = curl_multi_perform(multi, &running);
    if (mrc != CURLM_OK) return fail(current_step(), CURLE_RECV_ERROR);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != e) continue;
      const CURLcode done = msg->data.result;
      if (body_too_large_) {
        result.outcome = HttpAttemptResult::Outcome::kBodyTooLarge;
        return result;
      }
      if (done == CURLE_OK || stopped_for_status_) {
        if (!result.headers_complete) return fail(HttpStep::kQueryInfo, done == CURLE_OK ? CURLE_WEIRD_SERVER_REPLY : done);
        result.outcome = HttpAttemptResult::Outcome::kComplete;
        return result;
      }
      if (cancelled_.load()) return fail(current_step(), CURLE_ABORTED_BY_CALLBACK);
      return fail(current_step(), done);
    }
    // The status of a final response other than 200 is all the caller needs: the attempt ends with its header
    // block, without waiting for a body that is never read.
    if (result.headers_complete && result.status_text != "200") {
      result.outcome = HttpAttemptResult::Outcome::kComplete;
      return result;
    }
    auto wait = kPollSlice;
    if (request.timeout_sec > 0) {
      const auto idle = std::chrono::steady_clock::now() - last_activity_;
      if (idle >= limit) {
        // A time-out where the transfer stands: before the final header block, or in the middle of a 200 body.
        return fail(current_step(), CURLE_OPERATION_TIMEDOUT);
      }
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle) +
                                std::chrono::milliseconds(1));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

}  // namespace orvelle::ebay
