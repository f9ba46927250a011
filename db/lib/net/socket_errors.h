// The socket layer's exception and its error numbers.
//
// The engine reports socket failures with the numbers of the Windows sockets family (10000 + n: 10060 a time-out,
// 10061 a refused connection, ...), which peers and stored logs know. On Linux the failing call leaves an errno value;
// SocketErrorNumber maps it onto that family, and the message text is the system's own text for the errno value.
//
// Message of a failing socket call: "Socket error: <text> (<number>), on API '<api>'".
// Every routine here is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {

// Raised by the socket wrappers and components; carries only its message.
class EZODAVESocketException : public rtl::Exception {
  using rtl::Exception::Exception;
};

inline constexpr int32_t kSocketErrorTimedOut = 10060;   // ETIMEDOUT: a connect did not complete in time.
inline constexpr int32_t kSocketErrorRefused = 10061;    // ECONNREFUSED: nothing listens at the address.
inline constexpr int32_t kSocketErrorAddrNotAvail = 10049;  // EADDRNOTAVAIL: no usable address (0.0.0.0 as a peer).

// The socket error number of an errno value: the number of the same failure in the Windows sockets family, or the
// errno value itself when that family has no such failure (errno values stay below 10000, so they never collide).
int32_t SocketErrorNumber(int os_error) noexcept;

// "Socket error: <SystemErrorMessage(os_error)> (<SocketErrorNumber(os_error)>), on API '<api>'".
std::string SocketErrorMessage(int os_error, std::string_view api);

// Raises EZODAVESocketException with SocketErrorMessage(os_error, api).
[[noreturn]] void RaiseSocketError(int os_error, std::string_view api);

}  // namespace orvelle::db
