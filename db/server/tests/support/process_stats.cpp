#include "db/server/tests/support/process_stats.h"

#include <dirent.h>
#include <unistd.h>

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

// utime + stime of /proc/<pid>/stat in seconds; -1 when it cannot be read. The fields are counted after the
// command's closing parenthesis (the command itself may hold spaces and parentheses).
double CpuSeconds(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return -1;
  const char* after = std::strrchr(line, ')');
  if (after == nullptr) return -1;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // Fields 3 .. 13 (state .. cmajflt) skipped, then 14 utime and 15 stime.
  if (std::sscanf(after + 1, " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &user, &system) != 2) {
    return -1;
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : -1;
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
  stats.cpu_seconds = CpuSeconds(base + "/stat");
  return stats;
}

}  // namespace orvelle::test_support
