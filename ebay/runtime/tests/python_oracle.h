// Runs a python3 script as an independent reference for the tests: the script reads `input` on stdin and its stdout
// is returned. A failed run (python3 missing, a non-zero exit) throws std::runtime_error with the script's errors.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::ebay::test {

inline std::string RunPython(const std::string& script, const std::string& input) {
  test_support::PythonResult result = test_support::RunPython({.script = script, .input = input});
  if (!result.ok()) throw std::runtime_error(test_support::PythonSucceeded(result).message());
  return std::move(result.out);
}

// The lines of `text` (without their line ends).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvelle::ebay::test
