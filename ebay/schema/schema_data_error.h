// The error raised for a schema data file that cannot be read or breaks a rule of the schema bindings.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

// Message "<source>:<line>: <problem>", or "<source>: <problem>" when no single line is at fault
// (line 0). Line() gives the 1-based line, 0 for the whole file.
class ESchemaDataError : public rtl::Exception {
 public:
  ESchemaDataError(std::string_view source, int line, std::string_view problem)
      : rtl::Exception(Compose(source, line, problem)), line_(line) {}
  int Line() const noexcept { return line_; }

 private:
  static std::string Compose(std::string_view source, int line, std::string_view problem) {
    std::string message(source);
    if (line > 0) {
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
      message += ':';
      message.append(digits, end);
    }
    message += ": ";
    message += problem;
    return message;
  }

  int line_;  // 1-based line of the faulty record, 0 when the fault is not one line's.
};

}  // namespace orvelle::ebay
