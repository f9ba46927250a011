/*
 * Scripts the answers of a local HTTP server that stands in for the Trading API. The HTTP server
 * passes a request to Answer, which checks the request limit, then looks for canned replies by
 * call name, then for an account document through AccountReply, and turns the chosen TradingReply
 * into raw HTTP bytes. Tests fill the replies, accounts and faults from another thread, so mutex_
 * covers those three maps, while the limit, the counter and the day shift are atomics. The free
 * functions build response XML and pull single values out of requests by plain text search.
 */
#include "ebay/runtime/tests/fake_trading_server.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvelle::ebay::testing {

// The values go in unescaped, so the caller passes text that is already valid XML content.
std::string TradingErrorXml(const TradingErrorSpec& error) {
  std::string xml = "<Errors>";
  if (!error.short_message.empty()) xml += "<ShortMessage>" + error.short_message + "</ShortMessage>";
  if (!error.long_message.empty()) xml += "<LongMessage>" + error.long_message + "</LongMessage>";
  if (!error.code.empty()) xml += "<ErrorCode>" + error.code + "</ErrorCode>";
  xml += "<SeverityCode>" + error.severity + "</SeverityCode>";
  xml += "<ErrorClassification>RequestError</ErrorClassification></Errors>";
  return xml;
}

std::string TradingResponseXml(std::string_view call_name, std::string_view ack, std::string_view inner) {
  const std::string root = std::string(call_name) + "Response";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
                    " xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Timestamp>2026-03-14T09:26:53.589Z</Timestamp>";
  if (!ack.empty()) xml += "<Ack>" + std::string(ack) + "</Ack>";
  xml += inner;
  xml += "<Version>1331</Version><Build>E1331_CORE_API_19170841_R1</Build></" + root + ">";
  return xml;
}

TradingReply TradingXmlReply(std::string_view call_name, std::string_view ack, std::string_view inner) {
  TradingReply reply;
  reply.body = TradingResponseXml(call_name, ack, inner);
  reply.headers = {"Content-Type: text/xml;charset=utf-8"};
  return reply;
}

std::string HeaderValue(const RecordedRequest& request, std::string_view name) {
  for (const std::string& line : request.header_lines) {
    // The size test comes first because it makes the lookup at name.size() valid. The colon test
    // keeps a name from matching a longer header that merely starts with it.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = std::string_view(line).substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

// The result ends at the next '<', so it holds only the text before a first child element, and
// entities stay as written.
std::string ElementText(std::string_view xml, std::string_view name) {
  const std::string open = "<" + std::string(name);
  std::size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    const std::size_t after = pos + open.size();
    // The character after the name must end it, otherwise a search for "Item" would stop at
    // ItemID. An element closed directly after its name has a slash here and is passed over, so a
    // later one of the same name can still match.
    if (after < xml.size() && (xml[after] == '>' || xml[after] == ' ')) {
      const std::size_t start = xml.find('>', after);
      if (start == std::string_view::npos || xml[start - 1] == '/') return {};
      const std::size_t end = xml.find('<', start + 1);
      if (end == std::string_view::npos) return {};
      return std::string(xml.substr(start + 1, end - start - 1));
    }
    pos = after;
  }
  return {};
}

namespace {

bool IsDigits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return false;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Expects digits that IsDigits has already checked; other characters would give a meaningless
// number.
int Number(std::string_view text, std::size_t pos, std::size_t count) {
  int n = 0;
  for (std::size_t i = pos; i < pos + count; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// Whether an xs:dateTime "YYYY-MM-DDThh:mm:ss" starts at `pos`.
bool DateTimeAt(std::string_view text, std::size_t pos) {
  // The size test makes the fixed offsets after it readable, so it must stay ahead of them. It
  // also asks for one character after the seconds, at pos + 19, so a date-time that ends the text
  // does not match.
  return IsDigits(text, pos, 4) && text.size() > pos + 19 && text[pos + 4] == '-' && IsDigits(text, pos + 5, 2) &&
         text[pos + 7] == '-' && IsDigits(text, pos + 8, 2) && text[pos + 10] == 'T' && IsDigits(text, pos + 11, 2) &&
         text[pos + 13] == ':' && IsDigits(text, pos + 14, 2) && text[pos + 16] == ':' && IsDigits(text, pos + 17, 2);
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that cannot be opened leaves the stream failed and throws. An empty file sets the
  // failure on the output stream only and gives an empty string.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes.str();
}

}  // namespace

std::string MoveDateTimes(std::string_view xml, int days) {
  std::string out(xml);
  if (days == 0) return out;
  // Looks only at the text directly after a '>', which leaves dates in attributes or in the middle
  // of a sentence alone.
  for (std::size_t pos = out.find('>'); pos != std::string::npos; pos = out.find('>', pos + 1)) {
    const std::size_t start = pos + 1;
    if (!DateTimeAt(out, start)) continue;
    using namespace std::chrono;
    const year_month_day date{year{Number(out, start, 4)}, month{static_cast<unsigned>(Number(out, start + 5, 2))},
                              day{static_cast<unsigned>(Number(out, start + 8, 2))}};
    // The digit pattern lets month 13 or February 30 through; such a date has no defined day count
    // to move, so it stays as written.
    if (!date.ok()) continue;
    // Counting in days carries over months and leap years: 2024-02-29 moved by -366 becomes
    // 2023-02-28.
    const year_month_day moved{sys_days{date} + std::chrono::days{days}};
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(moved.year()),
                  static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()));
    // Ten characters replace ten, so the length stays the same and pos is still valid for the next
    // search.
    out.replace(start, 10, text, 10);
  }
  return out;
}

std::filesystem::path FakeTradingServer::FixtureRoot() { return ORVELLE_TRADING_FIXTURES; }

void FakeTradingServer::AddAccount(std::string_view token, const std::filesystem::path& folder) {
  std::map<std::string, std::string, std::less<>> documents;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".xml") continue;
      // stem() drops only the last extension: GetUser.kaeufer_1.xml is stored as
      // GetUser.kaeufer_1, the form in which AccountReply builds its lookup name.
      documents[entry.path().stem().string()] = ReadWhole(entry.path());
    }
  }
  if (documents.empty()) throw std::runtime_error("no Trading documents in " + folder.string());
  // The files are read before the lock is taken, so a read error leaves an earlier account in
  // place and the server thread waits only for the move.
  std::lock_guard lock(mutex_);
  accounts_[std::string(token)] = std::move(documents);
}

void FakeTradingServer::AddFixtureAccounts() {
  for (const TradingAccount& account : {kAlphaAccount, kBetaAccount}) {
    AddAccount(account.token, FixtureRoot() / account.folder);
  }
  AddAccount("", FixtureRoot() / "signin");
}

void FakeTradingServer::SetFault(std::string_view call_name, std::string_view selector, TradingFault fault,
                                 TradingErrorSpec error) {
  std::lock_guard lock(mutex_);
  faults_[std::string(call_name) + "#" + std::string(selector)] = Fault{fault, std::move(error)};
}

void FakeTradingServer::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<RecordedRequest> FakeTradingServer::RequestsOf(std::string_view call_name) const {
  std::vector<RecordedRequest> found;
  for (const RecordedRequest& request : http_.Requests()) {
    if (HeaderValue(request, "X-EBAY-API-CALL-NAME") == call_name) found.push_back(request);
  }
  return found;
}

TradingReply FakeTradingServer::AccountReply(const RecordedRequest& request, const std::string& call_name) {
  const auto account = accounts_.find(ElementText(request.body, "eBayAuthToken"));
  if (account == accounts_.end()) {
    return TradingXmlReply(call_name, "Failure",
                           TradingErrorXml({.short_message = "Auth token is invalid.",
                                            .long_message = "Validation of the authentication token in API request "
                                                            "failed.",
                                            .code = "931"}));
  }
  std::string selector;
  std::string file;
  if (call_name == "GetSellerTransactions" || call_name == "GetMyeBayBuying") {
    selector = ElementText(request.body, "PageNumber");
    if (selector.empty()) selector = "1";
    file = call_name + ".page" + selector;
  } else if (call_name == "GetUser") {
    selector = ElementText(request.body, "UserID");
    file = call_name + "." + selector;
  } else if (call_name == "GetItemTransactions") {
    selector = ElementText(request.body, "ItemID");
    const std::string transaction = ElementText(request.body, "TransactionID");
    if (!transaction.empty()) selector += "." + transaction;
    file = call_name + "." + selector;
  }
  auto document = account->second.find(file);
  // The fallback to the plain call name also serves the calls that set no selector above, such as
  // GetSessionID.
  if (document == account->second.end()) document = account->second.find(call_name);
  // A fault for the exact selector wins over one set for the whole call.
  auto fault = faults_.find(call_name + "#" + selector);
  if (fault == faults_.end()) fault = faults_.find(call_name + "#");
  // Faults come before the check for a missing document, so an Ack Failure or a status 500 needs
  // no fixture behind it. A kLate fault does: without a document the request still ends in 404.
  if (fault != faults_.end() && fault->second.kind == TradingFault::kAckFailure) {
    return TradingXmlReply(call_name, "Failure", TradingErrorXml(fault->second.error));
  }
  if (fault != faults_.end() && fault->second.kind == TradingFault::kHttp500) {
    return {.status = 500, .reason = "Internal Server Error", .body = "fault set for " + call_name + " " + selector};
  }
  if (document == account->second.end()) {
    return {.status = 404, .reason = "Not Found", .body = "no document for " + call_name + " " + selector};
  }
  TradingReply reply;
  reply.body = MoveDateTimes(document->second, day_shift_.load());
  reply.headers = {"Content-Type: text/xml;charset=utf-8"};
  reply.hold = fault != faults_.end() && fault->second.kind == TradingFault::kLate;
  return reply;
}

// The callback uses the maps and atomics through this, so http_ has to stay the last member: the
// others then exist before the server can call Answer.
FakeTradingServer::FakeTradingServer()
    : http_([this](const RecordedRequest& request) { return Answer(request); }) {}

FakeTradingServer::~FakeTradingServer() { Stop(); }

std::string FakeTradingServer::TradingUrl() const { return http_.Url(kTradingPath); }

std::string FakeTradingServer::PictureUrl() const { return http_.Url(kPicturePath); }

void FakeTradingServer::SetReplies(std::string_view call_name, std::vector<TradingReply> replies) {
  std::lock_guard lock(mutex_);
  table_[std::string(call_name)] = Replies{std::move(replies), 0};
}

std::vector<std::string> FakeTradingServer::CallNames() const {
  std::vector<std::string> names;
  for (const RecordedRequest& request : http_.Requests()) names.push_back(HeaderValue(request, "X-EBAY-API-CALL-NAME"));
  return names;
}

ScriptedAnswer FakeTradingServer::Answer(const RecordedRequest& request) {
  const std::string call_name = HeaderValue(request, "X-EBAY-API-CALL-NAME");
  TradingReply reply;
  reply.status = 500;
  reply.reason = "Internal Server Error";
  reply.body = "no canned reply for " + call_name;
  // fetch_add returns the count before this request: with a limit of 2, counts 0 and 1 are
  // answered and count 2 gets 503. Refused requests are counted too.
  if (answered_.fetch_add(1) >= limit_.load()) {
    reply.status = 503;
    reply.reason = "Service Unavailable";
    reply.body = "request limit reached";
  } else {
    std::lock_guard lock(mutex_);
    const auto it = table_.find(call_name);
    if (it != table_.end() && !it->second.replies.empty()) {
      Replies& r = it->second;
      // With two replies, next runs 0, 1, 2 and the index 0, 1, 1. The emptiness test above keeps
      // size() - 1 from wrapping around. The reply is copied under the lock, so a later SetReplies
      // cannot change it.
      reply = r.replies[std::min(r.next, r.replies.size() - 1)];
      if (r.next < r.replies.size()) ++r.next;
    } else if (!accounts_.empty()) {
      reply = AccountReply(request, call_name);
    }
  }
  ScriptedAnswer answer;
  answer.bytes = HttpAnswer(reply.status, reply.reason, reply.body, reply.headers);
  answer.hold = reply.hold;
  return answer;
}

}  // namespace orvelle::ebay::testing
