/*
 * Reads the text report of a helper program and the state of processes in /proc, and waits for
 * either by polling. ReadReport parses line by line, and WaitForReport repeats it until a usable
 * report is there; WaitUntilGone does the same with ProcessState.
 */
#include "platform/desktop/tests/support/started_process.h"

#include <fstream>
#include <sstream>

namespace orvelle::test_support {

std::string ReportHelperPath() { return ORVELLE_DESKTOP_REPORT_HELPER; }

namespace {

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass from left to right: an escaped backslash followed by "n" gives a backslash and "n",
    // not a line feed. A lone backslash at the end is kept.
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<ProcessReport> ReadReport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  ProcessReport report;
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only the start of the line. Lines with an unknown word in front
    // are skipped.
    if (line.rfind("pid ", 0) == 0) {
      report.pid = static_cast<pid_t>(std::stol(line.substr(4)));
    } else if (line.rfind("fd ", 0) == 0) {
      report.fds.push_back(std::stoi(line.substr(3)));
    } else if (line.rfind("sigign ", 0) == 0) {
      report.ignored_signals = std::stoull(line.substr(7), nullptr, 16);
    } else if (line.rfind("sigblk ", 0) == 0) {
      report.blocked_signals = std::stoull(line.substr(7), nullptr, 16);
    } else if (line.rfind("arg ", 0) == 0) {
      report.args.push_back(Unescaped(line.substr(4)));
    }
  }
  // A report without a pid or arguments counts as none, so WaitForReport goes on polling.
  if (report.pid <= 0 || report.args.empty()) return std::nullopt;
  return report;
}

std::optional<ProcessReport> WaitForReport(const std::string& path, std::chrono::milliseconds limit) {
  std::optional<ProcessReport> report;
  // The result of WaitUntil can be ignored, since a failed last read leaves the report empty.
  WaitUntil([&] { return (report = ReadReport(path)).has_value(); }, limit);
  return report;
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return '\0';
  // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses, the state follows the last ")".
  const std::size_t close = stat.rfind(')');
  // The state stands two places after the parenthesis, so "7 (a) b) S 1" gives 'S'. A line that
  // ends too early counts as no process.
  if (close == std::string::npos || close + 2 >= stat.size()) return '\0';
  return stat[close + 2];
}

bool WaitUntilGone(pid_t pid, std::chrono::milliseconds limit) {
  // A zombie still has the state 'Z', so the wait lasts until the parent has reaped it.
  return WaitUntil([pid] { return ProcessState(pid) == '\0'; }, limit);
}

}  // namespace orvelle::test_support
