// TZODAVEEvaluatorServicesHolder: a data source that holds its evaluator services (expr_eval_services.h) in an
// object of its own. A statement's source table is one: its own Cursor() is the engine's cursor, so its services
// (TZODAVESourceTableServices) live in a separate object. The evaluator asks a node's data source for that object
// before it looks for the services there, so that TEXTSEARCH, TEXTOCCURS and LASTAUTOINC over a column of a
// statement's table reach the table's cursor.
//
// Thread rule: the evaluator's own (one caller at a time).
#pragma once

#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVEEvaluatorServicesHolder {
 public:
  virtual ~TZODAVEEvaluatorServicesHolder() = default;

  // The object that implements the services; it lives as long as the holder.
  virtual TZODAVEBaseObject& EvaluatorServices() = 0;
};

}  // namespace orvelle::db
