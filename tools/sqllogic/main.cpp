// sqllogic: runs sqllogictest-format files (".test") against the SQL engine.
//
//   sqllogic [--memory] FILE...       executes every file on a fresh database (exec_run.h): a new temporary
//                                     folder, or with --memory the in-memory database
//   sqllogic --parse-only FILE...     only parses the SQL of every record (parse_run.h)
//
// Output, per file, when executing:
//   FILE:LINE: format: MESSAGE                  a line that does not fit the file format
//   FILE:LINE: MESSAGE                          a record that did not pass (LINE: its keyword line)
//   FILE: P passed, F failed, S skipped[, halted]
// and when parsing only:
//   FILE:LINE: format: MESSAGE
//   FILE:LINE:COLUMN: MESSAGE                   a record whose SQL the parser rejects (LINE and COLUMN of the
//                                               rejected token in the file); " [statement error]" is appended when
//                                               the record expects an error
//   FILE: N statements, R rejected (E expected), S skipped[, halted]
// Exit status: 0 when every record passed (parsed, when parsing only) and every file was well-formed, 1 otherwise,
// 2 for a usage error or a file that cannot be read.
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sqllogic/exec_run.h"
#include "tools/sqllogic/logic_records.h"
#include "tools/sqllogic/parse_run.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Larger files are refused rather than read into memory.
constexpr std::streamoff kMaxFileBytes = std::streamoff{256} * 1024 * 1024;

constexpr std::string_view kUsage =
    "usage: sqllogic [--memory | --parse-only] FILE...\n"
    "  executes every record of each sqllogictest-format FILE on a fresh database (a temporary folder, or the\n"
    "  in-memory database with --memory) and lists the records that fail as FILE:LINE: MESSAGE;\n"
    "  --parse-only only parses them and lists the rejected ones as FILE:LINE:COLUMN: MESSAGE\n";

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

void PrintProblems(const std::string& path, const orvelle::tools::LogicFile& file) {
  for (const orvelle::tools::LogicFormatProblem& problem : file.problems) {
    std::cout << path << ':' << problem.line << ": format: " << problem.message << '\n';
  }
}

// Executes one file and prints its lines; false when it failed.
bool ExecuteFile(const std::string& path, const std::string& text, const orvelle::tools::LogicExecOptions& options) {
  const orvelle::tools::LogicFile file = orvelle::tools::ReadLogicFile(text);
  PrintProblems(path, file);
  const orvelle::tools::LogicExecReport report = orvelle::tools::ExecuteLogicFile(file, options);
  for (const orvelle::tools::LogicFailure& failure : report.failures) {
    std::cout << path << ':' << failure.line << ": " << failure.message << '\n';
  }
  std::cout << path << ": " << report.passed << " passed, " << report.failed << " failed, " << report.skipped
            << " skipped" << (report.halted ? ", halted" : "") << '\n';
  return report.failed == 0 && file.problems.empty();
}

// Parses one file and prints its lines; false when it failed.
bool ParseFile(const std::string& path, const std::string& text, orvelle::tools::TLogicParseRunner& runner) {
  const orvelle::tools::LogicFile file = orvelle::tools::ReadLogicFile(text);
  PrintProblems(path, file);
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
  bool parse_only = false;
  orvelle::tools::LogicExecOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--parse-only") {
      parse_only = true;
    } else if (argument == "--memory") {
      options.memory_database = true;
    } else if (argument.starts_with("--")) {
      std::cerr << "sqllogic: unknown option " << argument << '\n' << kUsage;
      return kExitUsage;
    } else {
      paths.emplace_back(argument);
    }
  }
  if (paths.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  try {
    std::optional<orvelle::tools::TLogicParseRunner> parser;
    if (parse_only) parser.emplace();
    bool all_ok = true;
    for (const std::string& path : paths) {
      const std::optional<std::string> text = ReadFile(path);
      if (!text) {
        std::cerr << "sqllogic: cannot read " << path << '\n';
        return kExitUsage;
      }
      all_ok = (parse_only ? ParseFile(path, *text, *parser) : ExecuteFile(path, *text, options)) && all_ok;
    }
    return all_ok ? 0 : kExitFailed;
  } catch (const std::exception& e) {
    std::cerr << "sqllogic: " << e.what() << '\n';
    return kExitUsage;
  }
}
