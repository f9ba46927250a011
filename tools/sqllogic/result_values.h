// The result values of a query as a sqllogictest-format file compares them: every value as its text (NULL as
// "NULL", an empty text as "(empty)"), row after row, sorted by the record's sort mode and, above the hash
// threshold, compared by their hash.
//
// Pure functions; never raise (except std::bad_alloc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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

// Checks a query's result against its record. values: the result's values row after row as read (formatted,
// not yet sorted; they are sorted here by the record's sort mode). labels: the hash of each label's first result,
// filled and checked across the records of one file. threshold: results of more than threshold values (0: none)
// are shown by their hash in the message. Returns nothing when the result passes, else the message:
//   "expected 4 values, got 6"                      the counts differ (listed results)
//   "value 3 (row 2, column 1): expected '5', got '6'"
//   "expected 4 values hashing to <md5>, got 6 values hashing to <md5>"
//   "label <name>: 4 values hashing to <md5>, earlier 6 values hashing to <md5>"
// each followed, when the actual result is listed (at most threshold values, or any count without a threshold),
// by "; got: " and the values separated by blanks.
// REQUIRES: record.kind is kQuery and record.types is not empty; values.size() a multiple of record.types.size().
std::optional<std::string> CheckQueryResult(const LogicRecord& record, std::vector<std::string> values,
                                            int64_t threshold, std::map<std::string, std::string>& labels);

}  // namespace orvelle::tools
