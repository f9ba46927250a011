// The result values of a query as a sqllogictest-format file compares them: every value as its text (NULL as
// "NULL", an empty text as "(empty)"), row after row, sorted by the record's sort mode and, above the hash
// threshold, compared by their hash.
//
// Pure functions; never raise (except std::bad_alloc).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/sqllogic/logic_records.h"

namespace orvelle::tools {

// Sorts values (rows of `columns` values, row after row) as mode says: rowsort orders the rows (compared value by
// value, each by its bytes), valuesort every value on its own, nosort keeps the order.
// REQUIRES: columns > 0 and values.size() a multiple of columns.
void SortResultValues(std::vector<std::string>& values, std::size_t columns, LogicSortMode mode);

// The MD5 of the values, each followed by "\n", as 32 lower-case hexadecimal digits.
std::string HashResultValues(const std::vector<std::string>& values);

}  // namespace orvelle::tools
