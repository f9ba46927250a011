// Runs python3 as an independent reference for the transport tests (gzip and zlib data).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::ebay::testing {

// The standard output of the python3 program text `program`, as bytes. A failed run throws std::runtime_error
// with the program's errors.
inline std::string RunPython(const std::string& program) {
  test_support::PythonResult result = test_support::RunPython({.script = program});
  if (!result.ok()) {
    throw std::runtime_error("python3 failed: " + std::string(test_support::PythonSucceeded(result).message()));
  }
  return std::move(result.out);
}

// The bytes of a Python bytes expression, e.g. "gzip.compress(b\"abc\")" (gzip and zlib are imported).
inline std::string PythonBytes(const std::string& expression) {
  return RunPython("import gzip, sys, zlib; sys.stdout.buffer.write(" + expression + ")");
}

// The bytes of several Python bytes expressions, evaluated by one python3 run.
inline std::vector<std::string> PythonBytesList(const std::vector<std::string>& expressions) {
  std::string program = "import gzip, struct, sys, zlib\nfor b in [";
  for (const std::string& e : expressions) program += e + ", ";
  program += "]:\n  sys.stdout.buffer.write(struct.pack(\"<Q\", len(b)) + b)\n";
  const std::string out = RunPython(program);
  std::vector<std::string> results;
  std::size_t at = 0;
  while (at + 8 <= out.size()) {
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(out[at + static_cast<std::size_t>(i)]);
    at += 8;
    results.push_back(out.substr(at, static_cast<std::size_t>(size)));
    at += static_cast<std::size_t>(size);
  }
  if (results.size() != expressions.size()) throw std::runtime_error("python3 gave too few values");
  return results;
}

}  // namespace orvelle::ebay::testing
