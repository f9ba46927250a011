// A private folder for one benchmark run under the system's temporary folder, removed with everything in it at the
// end. Benchmarks run without the test library, so a failure to make it raises std::runtime_error.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvelle::db::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvelle-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The path of `name` inside the folder.
  std::string File(const char* name) const { return (path_ / name).string(); }
  // The folder's path, without a trailing "/".
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;  // The folder made by mkdtemp.
};

}  // namespace orvelle::db::bench
