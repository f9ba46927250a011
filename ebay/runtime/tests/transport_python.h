// Runs python3 as an independent reference for the transport tests (gzip and zlib data).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace orvelle::ebay::testing {

// The standard output of `python3 -c <program>`, as bytes. The program must not contain single quotes.
inline std::string RunPython(const std::string& program) {
  const std::string command = "python3 -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("python3 cannot be started");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  if (pclose(pipe) != 0) throw std::runtime_error("python3 failed: " + program);
  return out;
}

// The bytes of a Python bytes expression, e.g. "gzip.compress(b\"abc\")" (gzip and zlib are imported).
inline std::string PythonBytes(const std::string& expression) {
  return RunPython("import gzip, sys, zlib; sys.stdout.buffer.write(" + expression + ")");
}

}  // namespace orvelle::ebay::testing
