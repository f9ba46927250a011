// The eBay module's addresses: the host of an endpoint address and the rule which addresses the settings file may
// name (https anywhere; plain http only to this machine, for tests with local servers).
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::app {

// The host of an absolute "scheme://[user@]host[:port][/path]" address, without brackets around an IPv6 literal;
// "" when the address has no "://" or no host.
std::string UrlHost(std::string_view url);

// True for 127.0.0.0/8, ::1 and "localhost" (ignoring case).
bool IsLoopbackHost(std::string_view host);

// True when `url` may serve as an eBay endpoint: an https address with a host, or an http address whose host is a
// loopback host, without blanks or control characters. The scheme compares ignoring case.
bool IsAcceptedEndpoint(std::string_view url);

}  // namespace orvelle::app
