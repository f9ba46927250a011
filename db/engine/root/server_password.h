// The engine's built-in server password.
//
// It is the default of the database server's encryption and configuration passwords and of a remote session's
// encryption password; peers and stored configuration files rely on it, so it stays the default of those
// settings. It is a setting's default, not a protection: the settings that hold it go only to the engine root and
// the session manager, never into a log, a message, an exception or a trace record. No other file spells it.
#pragma once

#include <string_view>

namespace orvelle::db {

inline constexpr std::string_view kBuiltInServerPassword = "quorindaplx";

}  // namespace orvelle::db
