// The records of a sqllogictest-format file (".test"), read completely into memory.
//
// The format is line based; a record ends at a blank line (or the end of the file):
//
//   # comment                          a line starting with "#" between records
//   skipif <engine> [<remark>]         the next record is not run by that engine (several may precede a record)
//   onlyif <engine> [<remark>]         the next record is only run by that engine; words after the engine's name
//                                      ("skipif mysql # not compatible") are a remark and change nothing
//   statement ok                       then the SQL lines: the statement must succeed
//   statement error [<text>]           then the SQL lines: the statement must fail
//   query <types> [<sort>] [<label>]   then the SQL lines, optionally "----" and the expected result
//   hash-threshold <n>                 results of more than n values are compared by their hash
//   halt                               the engine it applies to stops running here
//
// types: one letter per result column, T text, I integer, R real. sort: nosort (the default), rowsort or
// valuesort. The expected result is either its values, one per line (a line may also hold several values
// separated by tabs), or the line "<n> values hashing to <md5 in hex>". Queries with the same label must give
// the same result.
//
// Lines end with LF or CR LF. Whatever does not fit the format is a format problem with its line number; the
// reader skips to the end of that record and goes on, so one file yields every problem at once.
//
// Pure functions over a text; never raise (except std::bad_alloc).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::tools {

enum class LogicRecordKind { kStatementOk, kStatementError, kQuery, kHashThreshold, kHalt };

enum class LogicSortMode { kNoSort, kRowSort, kValueSort };

// A skipif or onlyif line in front of a record.
struct LogicCondition {
  bool only_if = false;  // onlyif; skipif otherwise.
  std::string engine;    // The engine name as written.
};

struct LogicRecord {
  LogicRecordKind kind = LogicRecordKind::kStatementOk;
  int32_t line = 0;                         // 1-based line of the record's keyword line.
  std::vector<LogicCondition> conditions;   // In file order.
  std::string sql;                          // The SQL lines joined with "\n" (statements and queries).
  int32_t sql_line = 0;                     // 1-based line of the SQL's first line; 0 without SQL.
  std::string expected_error;               // Text after "statement error", trimmed.
  std::string types;                        // Query: the type letters.
  LogicSortMode sort_mode = LogicSortMode::kNoSort;
  std::string label;                        // Query: the label, empty without one.
  bool has_result = false;                  // Query: a "----" line was given.
  std::vector<std::string> values;          // Query: the expected values (when not given by hash).
  int64_t hashed_count = -1;                // Query: n of "n values hashing to"; -1 when values are listed.
  std::string hash;                         // Query: the md5 in lower-case hex, when hashed_count >= 0.
  int64_t threshold = 0;                    // hash-threshold: n.
};

// A line that does not fit the format.
struct LogicFormatProblem {
  int32_t line = 0;
  std::string message;
};

struct LogicFile {
  std::vector<LogicRecord> records;           // In file order; a halt is a record (reading goes on after it).
  std::vector<LogicFormatProblem> problems;   // In file order.
};

// Reads every record of text.
LogicFile ReadLogicFile(std::string_view text);

// Whether the engine named engine_name runs a record with these conditions (names compare without ASCII case).
bool LogicRecordApplies(const std::vector<LogicCondition>& conditions, std::string_view engine_name);

// Calls run with each record of file that applies to engine_name, in file order, up to the first halt that applies
// (which is not passed on). skipped counts the records left out for other engines. Returns whether a halt ended
// the walk. What run raises passes on.
bool ForEachApplyingRecord(const LogicFile& file, std::string_view engine_name, int32_t& skipped,
                           const std::function<void(const LogicRecord&)>& run);

}  // namespace orvelle::tools
