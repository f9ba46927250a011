// Runs python3 as an independent reference for the transport tests (gzip and zlib data).
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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
