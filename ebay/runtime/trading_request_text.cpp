/*
 * Builds the text that surrounds a Trading request by appending strings, with no state kept
 * between calls. The call name cut from the request's class name is one of the values a caller can
 * put into the header lines. A request with attached bytes also needs the multipart body and its
 * Content-Type line, and both must be given the same boundary. Receivers split the body at that
 * boundary, so it must occur in neither the XML nor the data.
 */
#include "ebay/runtime/trading_request_text.h"

#include <initializer_list>

#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AddLine(std::string& out, std::string_view text) {
  out += text;
  out += kLineEnd;
}

// One part: the delimiter line, the part's header lines, an empty line, the bytes and two line ends.
void AddPart(std::string& out, std::string_view delimiter, std::initializer_list<std::string_view> headers,
             std::string_view bytes) {
  AddLine(out, delimiter);
  for (std::string_view header : headers) AddLine(out, header);
  // The empty line ends the headers; what follows is content.
  AddLine(out, "");
  out += bytes;
  // The first call ends the last line of the bytes and the second adds an empty line, whatever the
  // bytes end with.
  AddLine(out, "");
  AddLine(out, "");
}

void AddHeader(std::vector<std::string>& lines, std::string_view name, std::string_view value) {
  std::string line(name);
  line += ": ";
  line += value;
  lines.push_back(std::move(line));
}

}  // namespace

// Searching only after the "_" keeps a "Request" in the prefix from cutting the name. "T_Request"
// also gives "", so an empty result does not tell which part was missing.
std::string TradingCallNameOf(std::string_view request_class_name) {
  const std::size_t underscore = request_class_name.find('_');
  if (underscore == std::string_view::npos) return {};
  const std::string_view rest = request_class_name.substr(underscore + 1);
  const std::size_t request = rest.find("Request");
  if (request == std::string_view::npos) return {};
  return std::string(rest.substr(0, request));
}

std::vector<std::string> TradingHeaderLines(const TradingHeaderValues& values) {
  std::vector<std::string> lines;
  if (!values.oauth.empty()) AddHeader(lines, "X-EBAY-API-IAF-TOKEN", values.oauth);
  AddHeader(lines, "X-EBAY-API-COMPATIBILITY-LEVEL", rtl::Trim(values.api_version));
  AddHeader(lines, "X-EBAY-API-CALL-NAME", values.call_name);
  AddHeader(lines, "X-EBAY-API-SITEID", std::to_string(values.site_id));
  AddHeader(lines, "XML-ENGINE-VENDOR", kXmlEngineVendor);
  // Both semicolons are written even for empty ids, so the three positions stay fixed.
  std::string certificate(values.dev_id);
  certificate += ';';
  certificate += values.app_id;
  certificate += ';';
  certificate += values.cert_id;
  AddHeader(lines, "X-EBAY-API-SESSION-CERTIFICATE", certificate);
  AddHeader(lines, "X-EBAY-API-DEV-NAME", values.dev_id);
  AddHeader(lines, "X-EBAY-API-APP-NAME", values.app_id);
  AddHeader(lines, "X-EBAY-API-CERT-NAME", values.cert_id);
  return lines;
}

std::string MultipartContentTypeLine(std::string_view boundary) {
  return "Content-Type: multipart/form-data; boundary=" + std::string(boundary);
}

std::string TradingMultipartBody(std::string_view boundary, std::string_view xml, std::string_view data) {
  const std::string delimiter = "--" + std::string(boundary);
  std::string body;
  // The extra 400 bytes make room for the delimiters and part headers; a longer body simply grows.
  body.reserve(xml.size() + data.size() + 400);
  AddPart(body, delimiter,
          {R"(Content-Disposition: form-data; name="XML")", "Content-Type: text/plain; charset=US-ASCII",
           "Content-Transfer-Encoding: 8bit"},
          xml);
  AddPart(body, delimiter,
          {R"(Content-Disposition: form-data; name="DATA")",
           "Content-Type: application/octet-stream; charset=ISO-8859-1", "Content-Transfer-Encoding: binary"},
          data);
  // The closing delimiter has two more hyphens: boundary "B" ends the body with "--B--".
  AddLine(body, delimiter + "--");
  return body;
}

}  // namespace orvelle::ebay
