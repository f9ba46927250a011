// Whole files as byte strings, for tests that write a file and compare what it holds.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::test_support {

// The bytes of the file at `path`; empty when it is missing or cannot be read (compare against the expected
// content to notice).
std::string ReadFileBytes(const std::string& path);

// Makes `bytes` the whole content of the file at `path`, creating or truncating it. Records a non-fatal failure
// of the running test when the file cannot be written.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// The path of `name` in the running test's data folder: $ORVELLE_TEST_DATA (set by CTest to the folder's
// tests/), else the working directory.
std::string TestDataPath(std::string_view name);

}  // namespace orvelle::test_support
