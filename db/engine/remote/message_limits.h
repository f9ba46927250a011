// The bound of a message of the remote exchange, shared by the message format and the server's settings.
#pragma once

#include <cstdint>

namespace orvelle::db {

// The largest message a server accepts and a client reads by default, inflated bodies included (256 MiB).
inline constexpr int32_t kDefaultMaxMessageSize = 256 * 1024 * 1024;

}  // namespace orvelle::db
