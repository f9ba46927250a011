// Engine error codes raised by the expression language and the formats it reads, and the raising of errors about
// malformed data received from elsewhere (packed trees, parameter sets).
#pragma once

#include <cstdint>
#include <string>

namespace orvelle::db {

inline constexpr uint16_t ZODAVE_INVALIDFILTER = 10051;     // Filter error (code of the filter parser).
inline constexpr uint16_t ZODAVE_REMOTEINVREQUEST = 11308;  // An invalid or unknown request.
inline constexpr uint16_t ZODAVE_SQLPARSE = 11949;          // SQL parsing error (code of the SQL parser).

// Raises EZODAVEEngineError ZODAVE_REMOTEINVREQUEST with `message` as the context's message. Never returns.
[[noreturn]] void RaiseMalformedData(const std::string& message);

}  // namespace orvelle::db
