#include "tools/sqllogic/exec_run.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "db/engine/bench/scratch_dir.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/statement_host.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/exceptions.h"
#include "tools/sqllogic/parse_run.h"
#include "tools/sqllogic/result_values.h"
#include "tools/sqllogic/value_text.h"

namespace orvelle::tools {
namespace {

// The message of whatever a record raised; an engine error that names a position in the SQL ends with
// " (line L, column C)", the position in the file.
std::string MessageOf(const std::exception& e) {
  const auto* engine_error = dynamic_cast<const db::EZODAVEEngineError*>(&e);
  if (engine_error == nullptr) return e.what();
  std::string message = engine_error->ErrorMessage().empty() ? e.what() : engine_error->ErrorMessage();
  if (engine_error->ErrorLine() > 0) {
    message += " (line " + std::to_string(engine_error->ErrorLine()) + ", column " +
               std::to_string(engine_error->ErrorColumn()) + ")";
  }
  return message;
}

bool Reported(const db::TZODAVEFieldDefinition& definition) {
  return !definition.Hidden && definition.FieldNum != db::kRecordIDFieldNum &&
         definition.FieldNum != db::kRecordHashFieldNum;
}

// Ends the cursor's read on every path.
class TReadScope {
 public:
  explicit TReadScope(db::TZODAVECursor& cursor) : cursor_(cursor) { cursor_.StartRead(); }
  ~TReadScope() {
    try {
      cursor_.ReadUnlockTable();
    } catch (const std::exception&) {
      // A failed unlock leaves nothing for the runner to do; the database goes away with the file.
    }
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  db::TZODAVECursor& cursor_;  // The result cursor (borrowed).
};

// The values of every row of the result, formatted by the record's type letters; a message when the columns do
// not fit the letters.
std::optional<std::string> ReadResult(db::TZODAVECursor& cursor, const std::string& types,
                                      std::vector<std::string>& values) {
  std::vector<uint16_t> columns;
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    if (Reported(cursor.GetFieldDefinition(position))) columns.push_back(position);
  }
  if (columns.size() != types.size()) {
    return "expected " + std::to_string(types.size()) + " columns, got " + std::to_string(columns.size());
  }
  std::vector<uint8_t> record(static_cast<std::size_t>(std::max(cursor.RecordSize(), 1)));
  std::vector<uint8_t> field;
  TReadScope read(cursor);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const db::TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(columns[i]);
      field.assign(static_cast<std::size_t>(std::max(definition.DataSize, 8)) + 1, 0);
      bool is_blank = false;
      cursor.GetField(columns[i], record.data(), is_blank, field.data());
      if (definition.DataType == db::kDataTypeBlob && !is_blank) {
        return "column " + std::to_string(i + 1) + " is a BLOB, whose values the runner does not read yet";
      }
      const std::string_view bytes(reinterpret_cast<const char*>(field.data()),
                                   static_cast<std::size_t>(std::max(definition.DataSize, 0)));
      values.push_back(FormatLogicValue(types[i], definition.DataType, definition.SubType, bytes, is_blank));
    }
  }
  return std::nullopt;
}

class TFileRun {
 public:
  explicit TFileRun(const LogicExecOptions& options) {
    if (options.memory_database) {
      host_ = std::make_unique<db::TStatementHost>("Memory", "");
    } else {
      folder_.emplace();
      host_ = std::make_unique<db::TStatementHost>("Logic", folder_->Path());
    }
  }

  LogicExecReport Run(const LogicFile& file) {
    LogicExecReport report;
    report.halted = ForEachApplyingRecord(file, kLogicEngineName, report.skipped, [&](const LogicRecord& record) {
      if (record.kind == LogicRecordKind::kHashThreshold) threshold_ = record.threshold;
      if (record.sql_line == 0) return;
      const std::optional<std::string> problem = RunRecord(record);
      if (problem) {
        ++report.failed;
        report.failures.push_back({record.line, *problem});
      } else {
        ++report.passed;
      }
    });
    return report;
  }

 private:
  // Prepares and executes the record's SQL; the result cursor of a SELECT (null for other statements).
  db::TZODAVECursor* Execute(const LogicRecord& record) {
    db::TZODAVEStatementManager& statement = host_->Statement();
    statement.PrepareStatement(record.sql, record.sql_line, 1);
    db::TZODAVECursor* result = nullptr;
    std::string plan;
    const db::TZODAVEParamSet no_parameters;
    if (!statement.ExecuteStatement(result, no_parameters, false, plan)) {
      throw rtl::Exception("the execution was aborted");
    }
    return result;
  }

  std::optional<std::string> RunRecord(const LogicRecord& record) {
    const bool expects_error = record.kind == LogicRecordKind::kStatementError;
    try {
      db::TZODAVECursor* result = Execute(record);
      if (expects_error) return "the statement succeeded; an error was expected";
      if (record.kind != LogicRecordKind::kQuery) return std::nullopt;
      if (result == nullptr) return "the query gave no result set";
      std::vector<std::string> values;
      if (std::optional<std::string> problem = ReadResult(*result, record.types, values)) return problem;
      return CheckQueryResult(record, std::move(values), threshold_, labels_);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      const std::string message = MessageOf(e);
      if (!expects_error) return message;
      if (!record.expected_error.empty() && message.find(record.expected_error) == std::string::npos) {
        return "expected an error with \"" + record.expected_error + "\", got: " + message;
      }
      return std::nullopt;
    }
  }

  std::optional<db::bench::ScratchDir> folder_;   // The database's folder (none for "Memory").
  std::unique_ptr<db::TStatementHost> host_;      // The engine, session, database and statement handle.
  int64_t threshold_ = 0;                         // The file's hash-threshold so far.
  std::map<std::string, std::string> labels_;     // The first result of each label.
};

}  // namespace

LogicExecReport ExecuteLogicFile(const LogicFile& file, const LogicExecOptions& options) {
  TFileRun run(options);
  return run.Run(file);
}

}  // namespace orvelle::tools
