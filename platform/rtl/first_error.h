// FirstError: runs a sequence of steps that must all run even when some fail (a rollback, the release of several
// locks), and reports the first failure after the last step.
//
//   rtl::FirstError errors;
//   errors.Run([&] { ReleaseA(); });
//   errors.Run([&] { ReleaseB(); });   // runs also when ReleaseA raised
//   errors.Rethrow();                  // raises what ReleaseA (else ReleaseB) raised; nothing when both succeeded
//
// Thread safety: one object is used by one thread.
#pragma once

#include <exception>
#include <utility>

namespace orvelle::rtl {

class FirstError {
 public:
  // Runs `step`; when it raises, keeps the exception unless an earlier step's is kept already.
  template <typename Step>
  void Run(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  // Keeps `error` unless one is kept already (for an error caught elsewhere).
  void Keep(std::exception_ptr error) noexcept {
    if (!first_) first_ = std::move(error);
  }
  bool Failed() const noexcept { return first_ != nullptr; }
  // Raises the kept exception, if any.
  void Rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;  // The first step's exception, or null.
};

}  // namespace orvelle::rtl
