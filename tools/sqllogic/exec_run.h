// Executes the records of a sqllogictest-format file against the SQL engine, each on a fresh database: a new
// engine with one local session opens a database in a new temporary folder (removed afterwards), or the in-memory
// database "Memory" when asked. Every record that applies to this engine goes through one statement handle:
// prepared, then executed.
//
//   statement ok          passes when the statement prepares and executes
//   statement error [t]   passes when preparing or executing raises (and the message holds t, when given)
//   query ...             passes when the result has as many columns as type letters and its values, formatted by
//                         the letters (value_text.h) and sorted by the record's sort mode, equal the expected
//                         values or their hash; queries with the same label must give the same values
//   hash-threshold n      results of more than n values are shown by their hash in failure messages
//   halt                  ends the run
// Records for other engines (skipif/onlyif, name "orvelle") are skipped.
//
// Not thread-safe: a runner is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sqllogic/logic_records.h"

namespace orvelle::tools {

struct LogicExecOptions {
  bool memory_database = false;  // The in-memory database instead of a temporary folder.
};

// A record that did not pass.
struct LogicFailure {
  int32_t line = 0;     // The record's keyword line.
  std::string message;  // What went wrong: the engine's message (with " (line L, column C)" in the file when it
                        // names a position), or the difference in the result.
};

struct LogicExecReport {
  int32_t passed = 0;    // Statements and queries that passed.
  int32_t failed = 0;    // Statements and queries that did not.
  int32_t skipped = 0;   // Records for other engines.
  bool halted = false;   // A halt stopped the run.
  std::vector<LogicFailure> failures;  // In file order.
};

// Runs every applying record of file in order on a fresh database. Raises what starting the engine or creating
// the folder raises; a record's own failure is reported, never raised.
LogicExecReport ExecuteLogicFile(const LogicFile& file, const LogicExecOptions& options);

}  // namespace orvelle::tools
