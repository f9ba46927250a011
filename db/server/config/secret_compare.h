// Comparing secrets (passwords, session identities) in a time that depends on their lengths only, so that a peer
// learns nothing from how long a refusal takes.
#pragma once

#include <string_view>

namespace orvelle::db {

// Equal texts; with ignore_ascii_case, letters A to Z equal a to z.
bool SameSecret(std::string_view a, std::string_view b, bool ignore_ascii_case = false) noexcept;

}  // namespace orvelle::db
