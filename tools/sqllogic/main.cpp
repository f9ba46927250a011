// sqllogic: runs sqllogictest-format files (".test") against the SQL engine. For now it runs them parse-only:
// every statement and query that applies to this engine is parsed, nothing is executed.
//
//   sqllogic FILE...
//
// Output, per file:
//   FILE:LINE:COLUMN: MESSAGE                   a record whose SQL the parser rejects (LINE and COLUMN of the
//                                               rejected token in the file); " [statement error]" is appended when
//                                               the record expects an error
//   FILE:LINE: format: MESSAGE                  a line that does not fit the file format
//   FILE: N statements, R rejected (E expected), S skipped[, halted]
// Exit status: 0 when every record that must succeed parsed and every file was well-formed, 1 otherwise, 2 for a
// usage error or a file that cannot be read.
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tools/sqllogic/logic_records.h"
#include "tools/sqllogic/parse_run.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Larger files are refused rather than read into memory.
constexpr std::streamoff kMaxFileBytes = std::streamoff{256} * 1024 * 1024;

constexpr std::string_view kUsage =
    "usage: sqllogic FILE...\n"
    "  parses the SQL of every statement and query record of each sqllogictest-format FILE and lists the\n"
    "  records the parser rejects as FILE:LINE:COLUMN: MESSAGE\n";

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFileBytes) return std::nullopt;
  in.seekg(0);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), size)) return std::nullopt;
  return text;
}

// Runs one file and prints its lines; false when it failed.
bool RunFile(const std::string& path, const std::string& text, orvelle::tools::TLogicParseRunner& runner) {
  const orvelle::tools::LogicFile file = orvelle::tools::ReadLogicFile(text);
  for (const orvelle::tools::LogicFormatProblem& problem : file.problems) {
    std::cout << path << ':' << problem.line << ": format: " << problem.message << '\n';
  }
  const orvelle::tools::LogicParseReport report = runner.Run(file);
  for (const orvelle::tools::LogicRejection& rejection : report.rejections) {
    const int32_t line = rejection.line > 0 ? rejection.line : rejection.record_line;
    const int32_t column = rejection.line > 0 ? rejection.column : 1;
    std::cout << path << ':' << line << ':' << column << ": " << rejection.message
              << (rejection.expected ? " [statement error]" : "") << '\n';
  }
  const int32_t unexpected = report.UnexpectedRejections();
  const auto rejected = static_cast<int32_t>(report.rejections.size());
  std::cout << path << ": " << report.statements << " statements, " << rejected << " rejected ("
            << rejected - unexpected << " expected), " << report.skipped << " skipped"
            << (report.halted ? ", halted" : "") << '\n';
  return unexpected == 0 && file.problems.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  try {
    orvelle::tools::TLogicParseRunner runner;
    bool all_ok = true;
    for (int i = 1; i < argc; ++i) {
      const std::string path = argv[i];
      const std::optional<std::string> text = ReadFile(path);
      if (!text) {
        std::cerr << "sqllogic: cannot read " << path << '\n';
        return kExitUsage;
      }
      all_ok = RunFile(path, *text, runner) && all_ok;
    }
    return all_ok ? 0 : kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "sqllogic: " << e.what() << '\n';
    return kExitUsage;
  }
}
