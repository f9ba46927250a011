// What the expression parser needs of the SQL engine: the statement handle that owns a parser (its "?"
// parameters and the query managers of sub-selects) and the query manager of one parsed statement.
//
// The SQL engine's TZODAVEStatementManager and TZODAVEQueryManager implement these interfaces besides deriving
// from the engine's object classes; the parser finds them by dynamic_cast on its owner and object context, so an
// owner that is no statement handle (a cursor's filter) simply has neither service. Tests use fakes.
// Thread rule: the same as the parser's (one caller at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/lib/base/base_object.h"
#include "db/lib/base/object_list.h"

namespace orvelle::db {

// What a query manager is used for: a nested SELECT in a condition is stSubSelect, the SELECT of INSERT ... SELECT
// stInsertSelect.
enum class TZODAVESubSelectType : uint8_t { stNone, stSubSelect, stInsertSelect };

class TZODAVEQueryServices {
 public:
  virtual ~TZODAVEQueryServices() = default;

  // Appends new_sub_query (a query manager made by CreateQueryManager) to this query's sub-queries; this query
  // owns it from then on.
  virtual void AddSubQuery(std::unique_ptr<TZODAVEBaseObject> new_sub_query) = 0;
  // Parses one statement with the statement handle's expression parser, starting at its current token (SELECT
  // for a sub-select), records calling_query as the parent, sets StatementText(), and leaves the parser on the
  // first token after the statement. Parse errors are raised through the parser.
  virtual void ParseQuery(TZODAVEBaseObject* calling_query) = 0;
  virtual void SetWantLiveResult(bool value) = 0;
  virtual void SetSubSelectType(TZODAVESubSelectType value) = 0;
  // The statement's text, set by ParseQuery.
  virtual std::string StatementText() const = 0;
};

class TZODAVEStatementServices {
 public:
  virtual ~TZODAVEStatementServices() = default;

  // The statement's "?" parameter nodes in order of appearance. The list does not own them: they belong to the
  // trees the parser returns. A failed parse frees its partial tree, so after a parse error the list may name
  // freed nodes: the statement clears the list whenever parsing fails.
  virtual TZODAVEObjectList& ConstantParameters() = 0;
  // A new query manager belonging to this statement; it implements TZODAVEQueryServices.
  virtual std::unique_ptr<TZODAVEBaseObject> CreateQueryManager() = 0;
};

}  // namespace orvelle::db
