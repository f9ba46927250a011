// The rows of a canned result carry the record hash each row's own append computes, also where the rows' hashes
// are computed several at a time: for results of every size from none to past two full sets of lanes, with plain
// columns, an expression column, and a sort on a column without index; and every row, the last ones of the walk
// too, takes its RecordID from the result's counter as its own append did (1 to the row count, none twice).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/crypto/md5.h"
#include "db/sql/tests/support/execution_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ExecutionRig;

// k -> RecordID of each row of a result whose first column is k; the rows' stored hashes checked on the way.
std::map<int32_t, int32_t> HashedRowIds(TZODAVECursor& cursor) {
  std::map<int32_t, int32_t> ids;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    EXPECT_TRUE(SameMD5Digest(TZODAVECursor::GetRecordHash(record.data()), cursor.CalcRecordHash(record.data())))
        << "the row of RecordID " << TZODAVECursor::GetRecordID(record.data());
    int32_t k = 0;
    bool is_blank = true;
    std::vector<uint8_t> value(16, 0);
    cursor.GetField(1, record.data(), is_blank, value.data());
    std::memcpy(&k, value.data(), sizeof(k));
    ids[k] = TZODAVECursor::GetRecordID(record.data());
  }
  return ids;
}

TEST(ResultHashes, RowsCarryTheHashTheirOwnAppendGives) {
  struct HashCase {
    const char* name;
    std::string columns;
    std::string order;
  };
  const HashCase cases[] = {
      {.name = "plain columns", .columns = "k, v, s", .order = ""},
      {.name = "an expression column", .columns = "k, v + 1, s", .order = ""},
      {.name = "sorted on a column without index", .columns = "k, s", .order = " ORDER BY s DESC"},
  };
  ExecutionRig rig;
  rig.Run("CREATE TABLE t (k INTEGER, v INTEGER, s VARCHAR(12), PRIMARY KEY (k))");
  constexpr int32_t kHashRows = 19;  // Two full sets of eight lanes and three rows.
  for (int32_t k = kHashRows - 1; k >= 0; --k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(100 - k) + ", 'row " +
            std::to_string(k) + "')");
  }
  for (const HashCase& c : cases) {
    for (int32_t rows = 0; rows <= kHashRows; ++rows) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << rows << " rows");
      TZODAVECursor& result = *rig.Run("SELECT " + c.columns + " FROM t WHERE k < " + std::to_string(rows) + c.order)
                                   .ResultCursor();
      const std::map<int32_t, int32_t> ids = HashedRowIds(result);
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(rows));
      std::set<int32_t> given;
      for (const auto& [k, id] : ids) given.insert(id);
      std::set<int32_t> counted;
      for (int32_t id = 1; id <= rows; ++id) counted.insert(id);
      EXPECT_EQ(given, counted);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
