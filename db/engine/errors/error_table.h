// The engine's one table of error codes: per code its constant name, its message format and the values of the
// last-error context that fill the format's placeholders, in order.
//
// A format holds only "%s" (a text) and "%u" (an unsigned decimal number) placeholders, one per listed value.
// A code without a constant name has an empty `constant`; a code without a message of its own (0, 11284) has an
// empty `format` and reports the default message. Thread safety: constant data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvelle::db {

// A value of the last-error context that a message names.
enum class TZODAVEErrorValue : uint8_t {
  kNone,       // An unused placeholder slot.
  kTable,      // Table name.
  kDatabase,   // Database name.
  kField,      // Field name.
  kIndex,      // Index name.
  kUser,       // User name.
  kProcedure,  // Server procedure name.
  kEvent,      // Scheduled event name.
  kMessage,    // Detail message.
  kLine,       // Line of a parse error.
  kColumn,     // Column of a parse error.
  kSession,    // Session ID.
  kRemote,     // Database server's name or address.
  kOSError,    // Operating-system error number.
};

inline constexpr size_t kMaxErrorValues = 4;

struct TZODAVEErrorInfo {
  uint16_t code;
  std::string_view constant;  // "ZODAVE_..." or empty.
  std::string_view format;    // The message format, or empty for the default message.
  std::array<TZODAVEErrorValue, kMaxErrorValues> values;  // The placeholders' values, then kNone.

  size_t ValueCount() const;
};

// The whole table, ascending by code.
std::span<const TZODAVEErrorInfo> ErrorTable();
// The row of a code, or null for a code not in the table.
const TZODAVEErrorInfo* FindErrorInfo(uint16_t code);

}  // namespace orvelle::db
