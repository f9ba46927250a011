// What the expression evaluator needs of the cursors and of the SQL engine: full-text search over a column value,
// the last auto-increment value and the record count of a cursor, the table behind a source table, and the
// filtering of a sub-query's result set for IN (SELECT ...).
//
// The evaluator sits below the cursors and the SQL engine, so it reaches them through these interfaces: the
// engine's cursor, source table and query manager classes implement them besides deriving from the engine's
// object classes, and the evaluator finds them by dynamic_cast on a node's DataSource or SourceObject. A source
// of any other kind has none of these services (the functions then give their "other source" results). Tests use
// fakes.
//
// Thread rule: the evaluator's own (one caller at a time; every call runs on the caller's thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// What a cursor (TZODAVECursor) offers the evaluator.
class TZODAVECursorServices {
 public:
  virtual ~TZODAVECursorServices() = default;

  // True when every search word that is not a stop word of the table's full-text index occurs among the words of
  // `value` (a search word ending in "*" matches any value word with that prefix). Both texts are borrowed for
  // the call; their sizes are bytes without a terminator.
  virtual bool TextSearch(uint16_t field_num, const std::string& field_name, std::string_view search,
                          std::string_view value) = 0;
  // The number of occurrences in `value` of the search words that are not stop words.
  virtual int32_t TextOccurs(uint16_t field_num, const std::string& field_name, std::string_view search,
                             std::string_view value) = 0;
  // The last auto-increment value given out for the cursor's table.
  virtual int32_t GetLastAutoIncID() = 0;
  // The number of records in the cursor's active range and filters.
  virtual int64_t GetRecordCount() = 0;
  // The name of the cursor's table (the prefix of a custom function's column parameter names).
  virtual std::string TableName() const = 0;
};

// What a source table of a statement (TZODAVESourceTable) offers the evaluator.
class TZODAVESourceTableServices {
 public:
  virtual ~TZODAVESourceTableServices() = default;

  // The cursor over the table; nullptr while the table is not open.
  virtual TZODAVECursorServices* Cursor() = 0;
  virtual std::string TableName() const = 0;
};

// What the query manager of a sub-select (TZODAVEQueryManager) offers the evaluator.
class TZODAVESubQueryServices {
 public:
  virtual ~TZODAVESubQueryServices() = default;

  // `sub_in_token` is the IN (SELECT ...) node (argument 0 the tested expression, already evaluated for the
  // current record; argument 1 the sub-select). The first call builds and activates a filter on the result set
  // that keeps the rows whose result column equals the tested value; later calls re-evaluate it for the current
  // outer record.
  virtual void BuildSubSelectFilter(TZODAVEExprToken& sub_in_token) = 0;
  // The sub-query's result set; nullptr when it has none.
  virtual TZODAVECursorServices* ResultCursor() = 0;
  // After BuildSubSelectFilter: whether a row of the result passes the filter for the current record. By default
  // the result set's record count above 0; a sub-query that answered without rebuilding the filter says so here.
  virtual bool SubSelectFilterFindsRecords() {
    TZODAVECursorServices* result = ResultCursor();
    return result != nullptr && result->GetRecordCount() > 0;
  }
};

}  // namespace orvelle::db
