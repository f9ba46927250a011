// Runs the records of a sqllogictest-format file parse-only: the SQL of every statement and query that applies to
// this engine is prepared (parsed) on a statement handle of an in-memory database; nothing is executed, so
// expected results are not compared yet.
//
// A record stops the run when it is a halt that applies. Records for other engines (skipif/onlyif) are skipped.
// hash-threshold records are read and kept for the run's later execution.
//
// Not thread-safe: one run at a time per TLogicParseRunner; a runner owns its engine, session and database
// (db/sql/statement/statement_host.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sqllogic/logic_records.h"

namespace orvelle::db {
class TStatementHost;
}

namespace orvelle::tools {

// The name this engine answers to in skipif and onlyif.
inline constexpr std::string_view kLogicEngineName = "orvelle";

// A record whose SQL the parser rejected.
struct LogicRejection {
  int32_t record_line = 0;       // The record's keyword line.
  int32_t line = 0;              // Line of the rejected token in the file (0 when the error names none).
  int32_t column = 0;            // Its column (bytes, from 1).
  bool expected = false;         // The record is "statement error": a rejection is what it asks for.
  std::string message{};         // The parser's message.
};

struct LogicParseReport {
  int32_t statements = 0;        // Statements and queries prepared (parsed or rejected).
  int32_t skipped = 0;           // Records for other engines.
  bool halted = false;           // A halt stopped the run.
  std::vector<LogicRejection> rejections;  // In file order.

  // Rejections of records that must succeed.
  int32_t UnexpectedRejections() const;
};

class TLogicParseRunner {
 public:
  // Starts an engine with one local session and opens the in-memory database. Raises what they raise.
  TLogicParseRunner();
  ~TLogicParseRunner();
  TLogicParseRunner(const TLogicParseRunner&) = delete;
  TLogicParseRunner& operator=(const TLogicParseRunner&) = delete;

  // Parses every applying statement and query of file, in order. Positions count from the file's first line.
  LogicParseReport Run(const LogicFile& file);

 private:
  std::unique_ptr<db::TStatementHost> host_;  // The engine, its session, the database and the statement handle.
};

}  // namespace orvelle::tools
