// A program the export tests start as the "bookkeeping application": it writes what it was started with to the
// file named by $ORVELLE_REPORT_FILE and ends.
//
// Report (one entry per line, written to "<file>.part" and renamed into place, so a reader sees it whole or not):
//   pid <own process id>
//   arg <argument>        one line per argument after the program name, in order
//   fd <number>           one line per open descriptor, ascending (the listing's own descriptor left out)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* report = std::getenv("ORVELLE_REPORT_FILE");
  if (report == nullptr) return 2;

  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());

  std::string text = "pid " + std::to_string(getpid()) + "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
  for (const int fd : fds) text += "fd " + std::to_string(fd) + "\n";

  const std::string part = std::string(report) + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return 4;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) return 5;
  return std::rename(part.c_str(), report) == 0 ? 0 : 6;
}
