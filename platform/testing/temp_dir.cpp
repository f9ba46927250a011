/*
 * Makes a uniquely named folder and deletes it with its contents in the destructor. An empty path_
 * stands for a folder that could not be made, and the destructor then removes nothing.
 */
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvelle::test_support {

namespace {

std::string SystemTemporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // The lookup reports an error when, for example, TMPDIR does not name a folder.
  return ec ? std::string("/tmp") : base.string();
}

}  // namespace

std::string MemoryTemporaryFolder() {
  constexpr const char* kMemory = "/dev/shm";
  std::error_code ec;
  // Creating entries in a folder takes both write and search permission.
  if (std::filesystem::is_directory(kMemory, ec) && ::access(kMemory, W_OK | X_OK) == 0) return kMemory;
  return SystemTemporaryFolder();
}

TempDir::TempDir(std::string_view prefix) : TempDir(prefix, SystemTemporaryFolder()) {}

TempDir::TempDir(std::string_view prefix, const std::string& base) {
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real path.
  std::string pattern = (std::filesystem::path(base) / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  } else {
    ADD_FAILURE() << "cannot create a temporary folder " << pattern << ": " << std::strerror(errno);
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  if (path_.empty()) return names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvelle::test_support
