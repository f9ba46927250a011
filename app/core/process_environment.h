// The real Environment seam (seams.h): the running executable's folder, the command line and the process's
// environment variables.
#pragma once

#include <string>
#include <vector>

#include "app/core/seams.h"

namespace orvelle::app {

class ProcessEnvironment : public Environment {
 public:
  // `arguments`: the command line's parameters without the program name (argv[1..]).
  explicit ProcessEnvironment(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  ProcessEnvironment(int argc, const char* const* argv);

  // The folder of /proc/self/exe with a trailing "/"; "./" when the link cannot be read.
  std::string ExecutableFolder() override;
  std::vector<std::string> Arguments() override { return arguments_; }
  std::string Variable(const std::string& name) override;

 private:
  std::vector<std::string> arguments_;  // The parameters given at construction.
};

}  // namespace orvelle::app
