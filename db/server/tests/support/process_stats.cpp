#include "db/server/tests/support/process_stats.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace orvelle::test_support {
namespace {

// Entries of a folder other than "." and ".."; -1 when it cannot be read.
int32_t CountEntries(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return -1;
  int32_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

ProcessStats ReadProcessStats(pid_t pid) {
  ProcessStats stats;
  const std::string base = "/proc/" + std::to_string(pid);
  stats.open_files = CountEntries(base + "/fd");
  stats.threads = CountEntries(base + "/task");
  if (FILE* status = std::fopen((base + "/status").c_str(), "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      long long kib = 0;
      if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) stats.resident_kib = kib;
      if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) stats.peak_resident_kib = kib;
    }
    std::fclose(status);
  }
  return stats;
}

}  // namespace orvelle::test_support
