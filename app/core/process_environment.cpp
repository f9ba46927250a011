/*
 * Takes the command line at construction, but asks the system afresh for the folder and variables
 * on each call.
 */
#include "app/core/process_environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>

namespace orvelle::app {

ProcessEnvironment::ProcessEnvironment(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

std::string ProcessEnvironment::ExecutableFolder() {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently, so a full buffer (4096) counts as failure.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return "./";
  std::string path(buffer.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  // Keeps the slash: "/opt/x/app" gives "/opt/x/".
  return path.substr(0, slash + 1);
}

std::string ProcessEnvironment::Variable(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  // An unset variable and an empty one look the same to callers.
  return value != nullptr ? value : "";
}

}  // namespace orvelle::app
