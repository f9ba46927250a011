/*
 * Splits an endpoint address by plain text search and decides from the parts whether it may be
 * used. IsAcceptedEndpoint takes scheme and host, and only a plain http address goes on to
 * IsLoopbackHost. No name is resolved, so no network is touched.
 */
#include "app/ebay/endpoint_url.h"

#include <arpa/inet.h>

#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

// The address's scheme ("" when it has none).
std::string_view UrlScheme(std::string_view url) {
  const std::size_t colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

}  // namespace

std::string UrlHost(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return "";
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? "" : std::string(authority.substr(1, close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

bool IsLoopbackHost(std::string_view host) {
  if (rtl::SameText(host, "localhost")) return true;
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool IsAcceptedEndpoint(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  const std::string_view scheme = UrlScheme(url);
  const std::string host = UrlHost(url);
  if (host.empty()) return false;
  if (rtl::SameText(scheme, "https")) return true;
  return rtl::SameText(scheme, "http") && IsLoopbackHost(host);
}

}  // namespace orvelle::app
