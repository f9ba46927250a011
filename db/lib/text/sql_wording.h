// The fixed wording of optimization levels, joins, set operations and field types in SQL texts and query plans.
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::db {

// How far a condition could be resolved through indexes.
enum class TZODAVEOptimizeLevel : uint8_t { olNone, olPartial, olFull };
enum class TZODAVEJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };
enum class TZODAVEMergeType : uint8_t { mtNone, mtUnion, mtUnionAll, mtIntersect, mtIntersectAll, mtExcept, mtExceptAll };

// "UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED".
std::string_view OptimizeLevelText(TZODAVEOptimizeLevel level);
// "CARTESIAN JOIN", "INNER JOIN", "LEFT OUTER JOIN"; right and full outer joins have no text (empty).
std::string_view JoinTypeText(TZODAVEJoinType type);
// "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"; mtNone empty.
std::string_view MergeTypeText(TZODAVEMergeType type);
// The SQL type name of a field from its engine data type code, sub-type, stored size (strings count their
// terminator) and decimals, e.g. VARCHAR(30) for type 1, size 31; empty for codes without an SQL name.
std::string DataTypeToSQLText(uint8_t data_type, uint8_t sub_type, int32_t size, int32_t decimals);

}  // namespace orvelle::db
