// The exception factory of engine errors.
#include "db/engine/errors/raise_hook.h"

#include <atomic>

namespace orvelle::db {

namespace {

std::exception_ptr DefaultEngineError(uint16_t error_code, const std::string& text,
                                      const TZODAVEErrorContext& context) {
  // Wraps a copy of the exception without throwing it, as the caller still holds its error section
  // here.
  return std::make_exception_ptr(EZODAVEEngineError(error_code, text, context));
}

std::atomic<TZODAVEEngineErrorFactory> installed_factory{nullptr};  // nullptr: the default.

}  // namespace

void SetEngineErrorFactory(TZODAVEEngineErrorFactory factory) noexcept { installed_factory.store(factory); }

std::exception_ptr MakeEngineError(uint16_t error_code, const std::string& text, const TZODAVEErrorContext& context) {
  // Loaded once into a local, so that the null test and the call use the same pointer even if
  // another thread installs a factory in between.
  const TZODAVEEngineErrorFactory factory = installed_factory.load();
  return (factory != nullptr ? factory : DefaultEngineError)(error_code, text, context);
}

}  // namespace orvelle::db
