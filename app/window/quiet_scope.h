// Quiet: sets a "do not echo" flag for the life of a scope and gives it back its earlier value on every path, so
// that a model or link does not react to the changes it makes itself (nested scopes keep it set until the outer
// one ends).
//
// Main thread only, as the window's models and links are.
#pragma once

namespace orvelle::app::window {

class Quiet {
 public:
  explicit Quiet(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Quiet() { flag_ = old_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  bool& flag_;  // borrowed
  bool old_;
};

}  // namespace orvelle::app::window
