/*
 * Walks the applying records of one file and hands the SQL of each to a single statement host,
 * kept across records and files, turning every standard exception the parser raises into a
 * rejection entry.
 */
#include "tools/sqllogic/parse_run.h"

#include <exception>

#include "db/lib/base/engine_error.h"
#include "db/sql/statement/statement_host.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::tools {

int32_t LogicParseReport::UnexpectedRejections() const {
  int32_t count = 0;
  for (const LogicRejection& rejection : rejections) count += rejection.expected ? 0 : 1;
  return count;
}

TLogicParseRunner::TLogicParseRunner() : host_(std::make_unique<db::TStatementHost>()) {}

// Defined here because unique_ptr needs the complete TStatementHost to delete it.
TLogicParseRunner::~TLogicParseRunner() = default;

LogicParseReport TLogicParseRunner::Run(const LogicFile& file) {
  LogicParseReport report;
  report.halted = ForEachApplyingRecord(file, kLogicEngineName, report.skipped, [&](const LogicRecord& record) {
    if (record.sql_line == 0) return;
    ++report.statements;
    LogicRejection rejection{.record_line = record.line,
                             .expected = record.kind == LogicRecordKind::kStatementError};
    try {
      host_->Statement().ParseStatement(record.sql, record.sql_line, 1);
      return;
    } catch (const db::EZODAVEEngineError& e) {
      rejection.line = e.ErrorLine();
      rejection.column = e.ErrorColumn();
      rejection.message = e.ErrorMessage().empty() ? e.what() : e.ErrorMessage();
    } catch (const std::exception& e) {
      rejection.message = e.what();
    }
    report.rejections.push_back(std::move(rejection));
  });
  return report;
}

}  // namespace orvelle::tools
