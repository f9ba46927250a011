#include "ebay/runtime/tests/fake_trading_server.h"

#include <strings.h>

namespace orvelle::ebay::testing {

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
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = std::string_view(line).substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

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
  {
    std::lock_guard lock(mutex_);
    const auto it = table_.find(call_name);
    if (it != table_.end() && !it->second.replies.empty()) {
      Replies& r = it->second;
      reply = r.replies[std::min(r.next, r.replies.size() - 1)];
      if (r.next < r.replies.size()) ++r.next;
    }
  }
  ScriptedAnswer answer;
  answer.bytes = HttpAnswer(reply.status, reply.reason, reply.body, reply.headers);
  answer.hold = reply.hold;
  return answer;
}

}  // namespace orvelle::ebay::testing
