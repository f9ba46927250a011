// The provider's update of one record through an SQL statement: the statement of an update object that supplies
// SQL, run on the dataset's database with the record's values.
//
// Parameters: the statement's named parameters (":name", found by the SQL parameter scanner). A name beginning with
// "OLD_" (any case) takes the old value of the delta field named by the rest; any other name takes the new value of
// the field of that name, or its old value when the new value is empty (the field was not changed). A parameter
// without a matching field keeps no value. Values carry the field's type.
#pragma once

#include <string_view>

namespace orvelle::data {
class TDataSet;
}

namespace orvelle::db {

class TZODAVEDBDataSet;

// Runs `sql` for the current record of `delta` through the provider's execute (dataset.PSExecuteStatement).
// Raises "Datensatz nicht gefunden oder von einem anderen Benutzer geändert" when no row was affected, and what
// the statement raises.
void ExecuteUpdateStatement(TZODAVEDBDataSet& dataset, std::string_view sql, data::TDataSet& delta);

}  // namespace orvelle::db
