// Environment variables changed for one scope of a test and restored afterwards.
//
// The environment belongs to the whole process: use these only where no other thread reads it meanwhile.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace orvelle::test_support {

// Remembers the state of the environment variable `name` (its value, or that it is unset) and restores it when
// destroyed, whatever was set in between.
class ScopedEnv {
 public:
  // Remembers `name` and leaves it as it is.
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
  }
  // Remembers `name`, then sets it to `value` (nullptr: removes it).
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { Set(value); }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets the variable to `value`; nullptr removes it.
  void Set(const char* value) {
    if (value != nullptr) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;                // The variable.
  std::optional<std::string> old_;  // Its value before; none when it was unset.
};

// Selects the time zone `zone` (an IANA name such as "Europe/Berlin", set as TZ) for the scope; the C library
// rereads TZ (tzset) on entry and again after the old value is back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    tz_.emplace("TZ", zone.c_str());
    ::tzset();
  }
  ~ScopedTimeZone() {
    tz_.reset();
    ::tzset();
  }

  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;  // TZ as it was; reset before the final tzset().
};

}  // namespace orvelle::test_support
