// The dataset framework's exceptions.
//
// EDatabaseError is every failure the framework and the dataset components raise with a text; EUpdateError carries,
// besides, the context, error code, previous error code and the exception it wraps of a failed applied update.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace orvelle::data {

class EDatabaseError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class EUpdateError : public EDatabaseError {
 public:
  // inner: the exception this one wraps, or null.
  EUpdateError(std::string message, std::string context, int error_code, int previous_error,
               std::exception_ptr inner)
      : EDatabaseError(std::move(message)), context_(std::move(context)), error_code_(error_code),
        previous_error_(previous_error), inner_(std::move(inner)) {}

  const std::string& Context() const { return context_; }
  int ErrorCode() const { return error_code_; }
  int PreviousError() const { return previous_error_; }
  const std::exception_ptr& OriginalException() const { return inner_; }

 private:
  std::string context_;        // What was being updated.
  int error_code_;             // Error code of the failure (an engine code for engine errors).
  int previous_error_;         // Code of the previous update error of the same apply, 0 without one.
  std::exception_ptr inner_;   // The wrapped exception.
};

// Replaces each "%s" of text with the next argument, in order; a missing argument leaves "".
std::string FormatMessage(std::string_view text, std::initializer_list<std::string_view> args);

// Raises EDatabaseError. When component_name is not empty the message is prefixed "<name>: ", as the framework names
// the component that failed.
[[noreturn]] void DatabaseError(std::string_view message, std::string_view component_name = {});
[[noreturn]] void DatabaseErrorFmt(std::string_view text, std::initializer_list<std::string_view> args,
                                   std::string_view component_name = {});

}  // namespace orvelle::data
