/*
 * Turns caught exceptions into text and passes them to one replaceable, process-wide handler. The
 * handler sits in a function-local static, created on first use and accessed under HandlerMutex().
 */
#include "platform/rtl/exceptions.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvelle::rtl {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

ExceptionHandler& Handler() {
  static ExceptionHandler h;
  return h;
}

}  // namespace

void Abort() { throw EAbort(); }

void AbstractError() { throw EAbstractError("Abstract Error"); }
void RaiseInvalidCast() { throw EInvalidCast("Ungültige Typumwandlung"); }

void RaiseFloatOverflow() { throw EOverflowError("Gleitkommaüberlauf"); }
void RaiseInvalidFloatOperation() { throw EOverflowError("Ungültige Gleitkommaoperation"); }
void RaiseFloatZeroDivide() { throw EOverflowError("Gleitkomma-Division durch Null"); }

// Rethrows to let the catch clauses sort out the type. Exception must come before its base
// std::exception; a null pointer gives an empty text.
std::string ExceptionMessage(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const Exception& ex) {
    return ex.Message();
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "Unknown exception";
  }
}

void SetExceptionHandler(ExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  Handler() = std::move(handler);
}

void HandleException(std::exception_ptr e) noexcept {
  if (!e) return;
  try {
    // Thrown once just to recognize EAbort; anything else goes on to the handler.
    std::rethrow_exception(e);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  ExceptionHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    // Copied so that the handler runs unlocked and may call SetExceptionHandler() itself.
    handler = Handler();
  }
  try {
    // An empty handler, as before the first SetExceptionHandler(), means stderr.
    if (handler) {
      handler(e);
    } else {
      std::fprintf(stderr, "%s\n", ExceptionMessage(e).c_str());
    }
  } catch (...) {
    // A handler that throws must not take the caller down with it.
  }
}

std::string SystemErrorMessage(int error) {
  char buffer[256];
  // This strerror_r returns the text's address, which need not be buffer, so the result is what
  // gets read.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error);
}

}  // namespace orvelle::rtl
