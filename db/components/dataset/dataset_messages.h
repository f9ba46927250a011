// The texts the engine's datasets raise as EDatabaseError (the field's display name or the field name in place of
// %s). The framework's German texts are in platform/data/db_consts.h.
#pragma once

#include <string_view>

namespace orvelle::db {

// Opening and record access.
inline constexpr std::string_view kCreateHandleErrorText = "Error creating table handle";
inline constexpr std::string_view kNotEditingText = "Dataset is not in edit or insert mode";
inline constexpr std::string_view kNotIndexFieldText = "Field '%s' is not in the current index";
inline constexpr std::string_view kFieldReadOnlyText = "Field '%s' cannot be modified";
// Locate and Lookup.
inline constexpr std::string_view kNoFieldsForLocateText = "No fields specified for locate";
inline constexpr std::string_view kTooManyLocateFieldsText = "Too many fields for locate";
inline constexpr std::string_view kBlobLocateText = "Blob field '%s' not allowed in locate or lookup";
// Index fields and key buffers.
inline constexpr std::string_view kFieldIndexOutOfRangeText = "Field index out of range";
inline constexpr std::string_view kIndexFieldAccessText = "Cannot access index field '%s'";
inline constexpr std::string_view kNoIndexFieldsText = "No fields defined for the current index";

}  // namespace orvelle::db
