// The names of the files that the bindings generator writes, all into one folder that the build adds to the include
// path as "ebay/schema/".
#pragma once

#include <string>
#include <string_view>

namespace orvelle::schemagen {

inline constexpr std::string_view kIncludePrefix = "ebay/schema/";
inline constexpr std::string_view kForwardHeader = "trading_forward.h";  // forward declarations of every class
inline constexpr std::string_view kInUseHeader = "trading_in_use.h";     // the types the application's calls reach
inline constexpr std::string_view kOtherHeader = "trading_other.h";      // every other type
inline constexpr std::string_view kSchemaHeader = "trading_schema.h";    // every type
inline constexpr std::string_view kCallListHeader = "trading_call_list.h";  // the X-macro of the call names
inline constexpr std::string_view kTablesSource = "trading_tables.cpp";     // registration and call tables

// The source file of records and accessors number `index` (1-based): "trading_classes_<index>.cpp".
inline std::string ClassSourceName(int index) { return "trading_classes_" + std::to_string(index) + ".cpp"; }

// The first line of every generated file.
inline constexpr std::string_view kGeneratedNotice =
    "// Generated from trading_schema.txt by tools/schemagen at build time; edit the data file, not this file.\n";

}  // namespace orvelle::schemagen
