// The English texts of the component unit's own database errors (EDatabaseError); "%s" is filled by
// data::DatabaseErrorFmt. Failures of the dataset framework keep its own texts; engine failures are engine errors.
#pragma once

#include <string_view>

namespace orvelle::db {

inline constexpr std::string_view kEngineActiveText = "Cannot perform this operation when the engine is active";
inline constexpr std::string_view kEngineNotActiveText = "Cannot perform this operation when the engine is not active";
inline constexpr std::string_view kInvalidSessionNameText = "Session name '%s' is not valid";
inline constexpr std::string_view kEmptyExtensionText = "Table file extension must not be empty";

}  // namespace orvelle::db
