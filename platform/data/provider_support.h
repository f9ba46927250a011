// IProviderSupport: the interface through which a data-provider component reads a dataset's update information
// and applies changes through it (statements, transactions, one record at a time). The database-bound datasets
// implement it; no provider component of this system calls it yet, but the operations are complete.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "platform/data/update_types.h"

namespace orvelle::data {

class TDataSet;
class TIndexDef;
class TIndexDefs;

class IProviderSupport {
 public:
  virtual ~IProviderSupport() = default;

  // Runs `sql` with `params` (may be null); returns the number of rows affected. With `result` set, a statement
  // that produces rows hands its result dataset to the caller.
  virtual int PSExecuteStatement(std::string_view sql, const TParams* params,
                                 std::unique_ptr<TDataSet>* result = nullptr) = 0;
  virtual void PSExecute() {}
  // The character that quotes identifiers in statements.
  virtual std::string PSGetQuoteChar() const { return "\""; }
  virtual bool PSInTransaction() const = 0;
  virtual void PSStartTransaction() = 0;
  virtual void PSEndTransaction(bool commit) = 0;
  // Brings the dataset back to its first record after a provider operation.
  virtual void PSReset() = 0;
  // The error to report for `e` while applying updates; `previous` is the previous error of the same apply or
  // null. The base form wraps any exception in an EUpdateError with code 0.
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(std::exception_ptr e, const EUpdateError* previous);
  // Whether the dataset's statements are SQL (database-bound datasets answer false for the first question and
  // true for the second: they are datasets that can run SQL).
  virtual bool PSIsSQLBased() const { return false; }
  virtual bool PSIsSQLSupported() const { return false; }
  // Applies one change of `delta`; true when the record is done.
  virtual bool PSUpdateRecord(TUpdateKind kind, TDataSet& delta) = 0;
  virtual std::string PSGetTableName() const { return {}; }
  virtual void PSSetCommandText(std::string_view) {}
  // Key fields, separated by ";". The base answers none; datasets answer ProviderKeyFields(*this) first.
  virtual std::string PSGetKeyFields() const { return {}; }
  // The index that gives the default order, or null.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() const { return nullptr; }
  // A copy of the index definitions of the kinds asked (empty set: all); the base answers null.
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions kinds) const;
  virtual const TParams* PSGetParams() const { return nullptr; }
  virtual void PSSetParams(const TParams&) {}
};

// The framework's answer for the key fields of `dataset`: the names of its fields whose ProviderFlags hold pfInKey,
// in field order, separated by ";"; "" when there are none.
std::string ProviderKeyFields(const TDataSet& dataset);

}  // namespace orvelle::data
