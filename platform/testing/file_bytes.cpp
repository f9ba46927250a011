/*
 * Reads and writes whole files in binary mode, so that bytes pass unchanged, and builds test data
 * paths.
 */
#include "platform/testing/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orvelle::test_support {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // Closing flushes what is still buffered, so a write error may show only then; the stream is
  // tested after close().
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string TestDataPath(std::string_view name) {
  const char* dir = std::getenv("ORVELLE_TEST_DATA");
  return std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/" + std::string(name);
}

}  // namespace orvelle::test_support
