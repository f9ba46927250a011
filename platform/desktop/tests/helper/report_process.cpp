// A program the tests start to see how it was started: it writes its pid, its open descriptors and its arguments
// to the file named by $ORVELLE_REPORT_FILE and ends with status 0 (2 when the variable is unset or the file cannot
// be written).
//
// The report is written to "<file>.part" and renamed into place, so a reader that sees the file sees all of it:
//   pid <n>
//   fd <n>          one line per descriptor open when the program started, ascending
//   sigign <hex>    the signals it started with ignored (/proc's SigIgn mask)
//   sigblk <hex>    the signals it started with blocked (SigBlk)
//   arg <text>      one line per argument, argv[0] first; "\" is written "\\" and a line feed "\n"
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

// The hexadecimal mask of the line `key` ("SigIgn:") of /proc/self/status.
std::string StatusMask(const char* key) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return "?";
  char line[256];
  std::string mask = "?";
  const std::string prefix = key;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    const std::string text = line;
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    mask = text.substr(text.find_first_not_of(" \t", prefix.size()));
    while (!mask.empty() && (mask.back() == '\n' || mask.back() == ' ')) mask.pop_back();
  }
  std::fclose(status);
  return mask;
}

std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\') {
      out += "\\\\";
    } else if (*p == '\n') {
      out += "\\n";
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> fds = OpenDescriptors();  // before this program opens anything itself
  const char* target = std::getenv("ORVELLE_REPORT_FILE");
  if (target == nullptr || *target == '\0') return 2;
  std::string report = "pid " + std::to_string(::getpid()) + "\n";
  for (const int fd : fds) report += "fd " + std::to_string(fd) + "\n";
  report += "sigign " + StatusMask("SigIgn:") + "\n";
  report += "sigblk " + StatusMask("SigBlk:") + "\n";
  for (int i = 0; i < argc; ++i) report += "arg " + Escaped(argv[i]) + "\n";
  const std::string part = std::string(target) + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 2;
  const bool written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
  if (std::fclose(file) != 0 || !written) return 2;
  return std::rename(part.c_str(), target) == 0 ? 0 : 2;
}
