// exprtool: evaluates expressions of the engine's expression language over one row of typed values.
//
//   exprtool [-r] [name=type[:value] ...] [-e EXPRESSION | EXPRESSION | -f FILE] ...
//
// An argument "name=type:value" (a known type name, see db/lib/eval/expr_row_evaluation.h) adds a column to the row,
// "name=type" a NULL column; -e takes the next argument as an expression whatever it looks like; -f FILE
// evaluates every non-empty line of FILE ("-" reads standard input) as one expression; every other argument is
// an expression. The row is complete before the first expression is evaluated, whatever the order of arguments.
// -r evaluates every expression as a table filter does, rewritten for index use.
//
// One output line per expression, tab-separated:
//   ok <tab> <type> <tab> NULL|NOT NULL <tab> <value>
//   error <tab> <line> <tab> <column> <tab> <message>
// Exit status: 0 when every expression evaluated, 1 when one failed, 2 for a usage error.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/eval/expr_row_evaluation.h"

namespace {

using orvelle::db::ExprRowColumn;
using orvelle::db::ExprRowResult;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: exprtool [-r] [name=type[:value] ...] [-e EXPRESSION | EXPRESSION | -f FILE] ...\n"
    "  -r: evaluate as a table filter does, rewritten for index use\n"
    "  types: String[(size)], FixedChar[(size)], Boolean, SmallInt, Word, Integer, LargeInt, Float, Currency,\n"
    "         BCD[(places)], Date, Time, Timestamp; name=type alone is NULL\n"
    "  prints per expression: ok<TAB>type<TAB>NULL|NOT NULL<TAB>value  or  error<TAB>line<TAB>column<TAB>message\n";

// An expression, or a file of expressions, in the order given.
struct Source {
  bool is_file;
  std::string text;  // The expression, or the file's path.
};

void Print(const ExprRowResult& result) {
  if (result.ok) {
    std::cout << "ok\t" << result.type << '\t' << (result.is_null ? "NULL" : "NOT NULL") << '\t' << result.value
              << '\n';
  } else {
    std::cout << "error\t" << result.line << '\t' << result.column << '\t' << result.error << '\n';
  }
}

// Evaluates every non-empty line of the stream; false when one failed.
bool EvaluateLines(std::istream& in, const std::vector<ExprRowColumn>& row,
                   orvelle::db::ExprRowOptions options) {
  bool all_ok = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const ExprRowResult result = orvelle::db::EvaluateExpressionOverRow(line, row, options);
    Print(result);
    all_ok = all_ok && result.ok;
  }
  return all_ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<ExprRowColumn> row;
  std::vector<Source> sources;
  orvelle::db::ExprRowOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "-r") {
      options.rewrite = true;
      continue;
    }
    if (argument == "-e" || argument == "-f") {
      if (i + 1 == argc) {
        std::cerr << "exprtool: " << argument << " needs an argument\n" << kUsage;
        return kExitUsage;
      }
      sources.push_back({argument == "-f", argv[++i]});
      continue;
    }
    if (orvelle::db::IsRowArgument(argument)) {
      std::string error;
      auto column = orvelle::db::ParseRowArgument(argument, error);
      if (!column) {
        std::cerr << "exprtool: " << error << '\n';
        return kExitUsage;
      }
      row.push_back(std::move(*column));
      continue;
    }
    sources.push_back({false, std::string(argument)});
  }
  if (sources.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  bool all_ok = true;
  for (const Source& source : sources) {
    if (!source.is_file) {
      const ExprRowResult result = orvelle::db::EvaluateExpressionOverRow(source.text, row, options);
      Print(result);
      all_ok = all_ok && result.ok;
    } else if (source.text == "-") {
      all_ok = EvaluateLines(std::cin, row, options) && all_ok;
    } else {
      std::ifstream file(source.text, std::ios::binary);
      if (!file) {
        std::cerr << "exprtool: cannot read " << source.text << '\n';
        return kExitUsage;
      }
      all_ok = EvaluateLines(file, row, options) && all_ok;
    }
  }
  return all_ok ? 0 : kExitFailed;
}
