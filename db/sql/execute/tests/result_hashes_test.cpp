// The rows of a canned result carry the record hash each row's own append computes, also where the rows' hashes
// are computed several at a time: for results of every size from none to past two full sets of lanes, with plain
// columns, an expression column, a sort on a column without index, rows wider than the queue keeps in place, and
// TOP; and every row, the last ones of the walk too, takes its RecordID from the result's counter as its own append
// did (1 to the row count, none twice), and holds its own values, wherever the walk built it.
#include <gtest/gtest.h>

#include <algorithm>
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

// k -> RecordID of each row of a result whose first column is k; the rows' stored hashes checked on the way, and
// the text of column `text_column` (when not 0) checked to be `text_prefix` followed by k.
std::map<int32_t, int32_t> HashedRowIds(TZODAVECursor& cursor, uint16_t text_column = 0,
                                        const std::string& text_prefix = "") {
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
    if (text_column != 0) {
      std::vector<uint8_t> text(static_cast<std::size_t>(cursor.GetFieldDefinition(text_column).DataSize) + 1, 0);
      cursor.GetField(text_column, record.data(), is_blank, text.data());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), text_prefix + std::to_string(k));
    }
  }
  return ids;
}

TEST(ResultHashes, RowsCarryTheHashTheirOwnAppendGives) {
  struct HashCase {
    const char* name;
    std::string columns;
    std::string order;
    uint16_t text_column = 0;  // The result column holding `text_prefix` and k; 0: none.
    std::string text_prefix;
    int32_t top = -1;          // TOP's count; -1: none.
  };
  const HashCase cases[] = {
      {.name = "plain columns", .columns = "k, v, s", .order = "", .text_column = 3, .text_prefix = "row "},
      {.name = "an expression column", .columns = "k, v + 1, s", .order = "", .text_column = 3,
       .text_prefix = "row "},
      {.name = "sorted on a column without index", .columns = "k, s", .order = " ORDER BY s DESC", .text_column = 2,
       .text_prefix = "row "},
      {.name = "rows wider than the queue keeps in place", .columns = "k, w, x, s", .order = "", .text_column = 2,
       .text_prefix = "wide "},
      {.name = "TOP", .columns = "k, s", .order = " TOP 17", .text_column = 2, .text_prefix = "row ", .top = 17},
  };
  ExecutionRig rig;
  // w and x together are wider than the queue keeps a row in place (1 KiB).
  rig.Run("CREATE TABLE t (k INTEGER, v INTEGER, s VARCHAR(12), w VARCHAR(512), x VARCHAR(512), PRIMARY KEY (k))");
  constexpr int32_t kHashRows = 35;  // Two full sets of sixteen lanes and three rows.
  for (int32_t k = kHashRows - 1; k >= 0; --k) {
    rig.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(100 - k) + ", 'row " +
            std::to_string(k) + "', 'wide " + std::to_string(k) + "', 'x')");
  }
  for (const HashCase& c : cases) {
    for (int32_t rows = 0; rows <= kHashRows; ++rows) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << rows << " rows");
      TZODAVECursor& result = *rig.Run("SELECT " + c.columns + " FROM t WHERE k < " + std::to_string(rows) + c.order)
                                   .ResultCursor();
      const std::map<int32_t, int32_t> ids = HashedRowIds(result, c.text_column, c.text_prefix);
      const int32_t expected = c.top < 0 ? rows : std::min(rows, c.top);
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(expected));
      std::set<int32_t> given;
      for (const auto& [k, id] : ids) given.insert(id);
      std::set<int32_t> counted;
      for (int32_t id = 1; id <= expected; ++id) counted.insert(id);
      EXPECT_EQ(given, counted);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
