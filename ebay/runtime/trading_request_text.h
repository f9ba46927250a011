// The wire form of a Trading call around its XML envelope: the call name taken from the request's class, the API
// header lines in their fixed order, and the multipart body that carries a request with attached bytes.
//
// Header lines, one per entry, "Name: value", in this order (the transport adds Host and Content-Length and, with
// compression on, "Accept-Encoding: gzip" in front):
//   X-EBAY-API-IAF-TOKEN: <OAuth>                 only when OAuth is not empty; the value unchanged
//   X-EBAY-API-COMPATIBILITY-LEVEL: <API version> trimmed ("1331")
//   X-EBAY-API-CALL-NAME: <call name>
//   X-EBAY-API-SITEID: <site id in decimal>
//   XML-ENGINE-VENDOR: <kXmlEngineVendor>         a fixed text of ours, ending in one blank
//   X-EBAY-API-SESSION-CERTIFICATE: <DevID>;<AppID>;<CertID>
//   X-EBAY-API-DEV-NAME: <DevID>
//   X-EBAY-API-APP-NAME: <AppID>
//   X-EBAY-API-CERT-NAME: <CertID>
//
// Multipart body of a request with attached bytes (B the boundary; every text line ends with CR LF; ASCII):
//   --B
//   Content-Disposition: form-data; name="XML"
//   Content-Type: text/plain; charset=US-ASCII
//   Content-Transfer-Encoding: 8bit
//   <empty line>
//   <the XML envelope's bytes> CR LF CR LF
//   --B
//   Content-Disposition: form-data; name="DATA"
//   Content-Type: application/octet-stream; charset=ISO-8859-1
//   Content-Transfer-Encoding: binary
//   <empty line>
//   <the attached bytes> CR LF CR LF
//   --B--
// Each part's bytes are followed by two line ends before the next delimiter line, not one: peers rely on it.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::ebay {

// The value of the XML-ENGINE-VENDOR header line.
inline constexpr std::string_view kXmlEngineVendor = "Orvelle eBay XML ";

// The call name of a request class: the name after its first "_", cut before the first "Request" that follows.
// "TeBayT_GetUserRequest" gives "GetUser"; a name without "Request" after the "_" (or without "_") gives "".
std::string TradingCallNameOf(std::string_view request_class_name);

// What the API header lines carry.
struct TradingHeaderValues {
  std::string_view oauth{};      // The session's OAuth token; no line when empty.
  std::string_view api_version{};  // The component's API version ("1331"); sent trimmed.
  std::string_view call_name{};
  std::int32_t site_id = 0;
  std::string_view dev_id{};
  std::string_view app_id{};
  std::string_view cert_id{};
};

// The API header lines of a Trading call, in the order drawn above.
std::vector<std::string> TradingHeaderLines(const TradingHeaderValues& values);

// The Content-Type header line of a multipart body with boundary `boundary`.
std::string MultipartContentTypeLine(std::string_view boundary);

// The multipart body drawn above: the XML envelope `xml` and the attached bytes `data` with boundary `boundary`.
std::string TradingMultipartBody(std::string_view boundary, std::string_view xml, std::string_view data);

}  // namespace orvelle::ebay
