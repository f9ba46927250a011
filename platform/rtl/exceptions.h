// The runtime library's exception classes and the process-wide exception handler hook.
//
// Every failure the runtime library reports is an Exception (or a subclass) carrying a message text. EAbort is the
// silent exception: it unwinds like any other, but the handlers of this program do not report it.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace orvelle::rtl {

// Base of every exception of the program. what() returns the message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;  // The text shown to the user.
};

// A text or value could not be converted ("'abc' ist kein gültiger Integerwert" and the like).
class EConvertError : public Exception { using Exception::Exception; };
// A list index out of bounds, a duplicate in a list that rejects duplicates, a sorted list changed by position.
class EListError : public Exception { using Exception::Exception; };
// FindClass with a name nobody registered.
class EClassNotFound : public Exception { using Exception::Exception; };
// An object used as a class it does not belong to.
class EInvalidCast : public Exception { using Exception::Exception; };
// Reading or writing a persisted object failed; also a second class registered under a taken name.
class EFilerError : public Exception { using Exception::Exception; };
// A method that a subclass must override was called on the base.
class EAbstractError : public Exception { using Exception::Exception; };
// Base of the file stream errors.
class EStreamError : public Exception { using Exception::Exception; };
// A file could not be created.
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
// A file could not be opened.
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
// A read or write of a stream failed (fewer bytes than asked).
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
// A Variant could not be converted to the asked type.
class EVariantTypeCastError : public Exception { using Exception::Exception; };
// Assign/AssignTo between classes that do not know each other ("Cannot assign a X to a Y").
class EAssignError : public Exception { using Exception::Exception; };
// An arithmetic range or overflow error of our own routines (Currency overflow and the like).
class EOverflowError : public Exception { using Exception::Exception; };
// An operating-system call failed; the message holds the system's text.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int error_code) : Exception(std::move(message)), error_code_(error_code) {}
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;  // errno of the failed call.
};
// The silent exception: ends an operation without a message to the user.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

// Raises the silent EAbort.
[[noreturn]] void Abort();
// Raises EAbstractError "Abstract Error": the error of an operation that a class leaves to its subclasses and that
// was called on a class that does not provide it.
[[noreturn]] void AbstractError();
// Raises EInvalidCast "Ungültige Typumwandlung": an object checked against a class it does not belong to.
[[noreturn]] void RaiseInvalidCast();
// Raise EOverflowError with the platform's floating-point texts: a result beyond the range ("Gleitkommaüberlauf"),
// an invalid operation such as a NaN result ("Ungültige Gleitkommaoperation"), a division by zero
// ("Gleitkomma-Division durch Null").
[[noreturn]] void RaiseFloatOverflow();
[[noreturn]] void RaiseInvalidFloatOperation();
[[noreturn]] void RaiseFloatZeroDivide();

// The system's text for an errno value (thread-safe: strerror_r).
std::string SystemErrorMessage(int error);

// The message of any exception: Exception::Message(), std::exception::what(), or a fixed text for other objects.
std::string ExceptionMessage(const std::exception_ptr& e);

// The application's exception handler: called by code that catches an exception it cannot pass on (an event
// handler of a loop, a thread body). The default writes the message to stderr and ignores EAbort; the window
// replaces it with its dialog. Thread-safe.
using ExceptionHandler = std::function<void(std::exception_ptr)>;
void SetExceptionHandler(ExceptionHandler handler);
// Hands the exception to the current handler; EAbort is dropped silently. Never throws.
void HandleException(std::exception_ptr e) noexcept;

// A component name that is not an identifier or that another component of the same owner already has.
class EComponentError : public Exception { using Exception::Exception; };
// A thread used against its rules (started twice, WaitFor on a free-on-terminate thread).
class EThread : public Exception { using Exception::Exception; };

}  // namespace orvelle::rtl
