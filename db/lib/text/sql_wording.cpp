// SQL and plan wording.
#include "db/lib/text/sql_wording.h"

namespace orvelle::db {

// Turns engine codes into the words used in SQL texts and query plans, through four switches that
// share no state and can be called in any order. The three enum functions return views of string
// literals, which stay valid for the life of the program. DataTypeToSQLText returns an owned
// string instead, because some type names carry a size or a scale. In all four an empty result
// stands for a code without wording.
std::string_view OptimizeLevelText(TZODAVEOptimizeLevel level) {
  switch (level) {
    case TZODAVEOptimizeLevel::olNone: return "UN-OPTIMIZED";
    case TZODAVEOptimizeLevel::olPartial: return "PARTIALLY-OPTIMIZED";
    case TZODAVEOptimizeLevel::olFull: return "OPTIMIZED";
  }
  return {};
}

std::string_view JoinTypeText(TZODAVEJoinType type) {
  switch (type) {
    case TZODAVEJoinType::jtNone: return "CARTESIAN JOIN";
    case TZODAVEJoinType::jtInner: return "INNER JOIN";
    case TZODAVEJoinType::jtLeftOuter: return "LEFT OUTER JOIN";
    case TZODAVEJoinType::jtRightOuter:
    case TZODAVEJoinType::jtFullOuter: return {};
  }
  // Also reached by a value cast from outside the enumerators. With no default case, compilers can
  // warn when a new enumerator is not handled.
  return {};
}

std::string_view MergeTypeText(TZODAVEMergeType type) {
  switch (type) {
    case TZODAVEMergeType::mtNone: return {};
    case TZODAVEMergeType::mtUnion: return "UNION";
    case TZODAVEMergeType::mtUnionAll: return "UNION ALL";
    case TZODAVEMergeType::mtIntersect: return "INTERSECT";
    case TZODAVEMergeType::mtIntersectAll: return "INTERSECT ALL";
    case TZODAVEMergeType::mtExcept: return "EXCEPT";
    case TZODAVEMergeType::mtExceptAll: return "EXCEPT ALL";
  }
  return {};
}

std::string DataTypeToSQLText(uint8_t data_type, uint8_t sub_type, int32_t size, int32_t decimals) {
  // Widened before the subtraction because the smallest int32_t minus one would overflow. Only
  // type 1 uses the result.
  const std::string chars = std::to_string(static_cast<int64_t>(size) - 1);
  switch (data_type) {
    case 1:
      if (sub_type == 31) return "CHAR(" + chars + ")";
      if (sub_type == 32) return "WIDECHAR(" + chars + ")";
      if (sub_type == 50) return "GUID";
      return "VARCHAR(" + chars + ")";
    case 2: return "DATE";
    case 3:
      if (sub_type == 22) return "MEMO";
      if (sub_type == 26) return "GRAPHIC";
      return "BLOB";
    case 4: return "BOOLEAN";
    case 5: return "SMALLINT";
    case 6: return sub_type == 29 ? "AUTOINC" : "INTEGER";
    case 7: return sub_type == 21 ? "MONEY" : "FLOAT";
    case 8: return "DECIMAL(0," + std::to_string(decimals) + ")";
    // The size goes in unreduced, unlike the character types: 16 gives BYTES(16).
    case 9: return "BYTES(" + std::to_string(size) + ")";
    case 10: return "TIME";
    case 11: return "TIMESTAMP";
    case 12: return "WORD";
    case 15: return "VARBYTES(" + std::to_string(size) + ")";
    case 18: return "LARGEINT";
    default: return {};
  }
}

}  // namespace orvelle::db
