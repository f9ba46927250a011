// What the repair tests share: a run of RepairTable with its log collected (the date and time of the first and last
// line masked), the stock table read back record by record with its memos, and the independent walkers' verdict on
// the table's files (idxwalk.py: the index trees hold exactly the keys that recordkeys.py computes from the records;
// blobwalk.py: every BLOB chain sound).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db::engine_testing {

// A finished RepairTable: its result and its log lines.
struct RepairRun {
  bool result = false;
  std::vector<std::string> lines;
};

// The log line with whatever follows " started at " or " completed at " replaced by "<date>" (an empty date and
// time stays empty, so that the comparison shows it).
inline std::string MaskLogDate(std::string_view line) {
  for (const std::string_view marker : {std::string_view(" started at "), std::string_view(" completed at ")}) {
    const std::size_t at = line.find(marker);
    if (at != std::string_view::npos && at + marker.size() < line.size()) {
      return std::string(line.substr(0, at + marker.size())) + "<date>";
    }
  }
  return std::string(line);
}

// The first and the last line of every run on `table`.
inline std::string RepairStartLine(std::string_view table, bool verify_only) {
  return std::string(verify_only ? "Verification of table " : "Repair of table ") + std::string(table) +
         " started at <date>";
}
inline std::string RepairEndLine(std::string_view table, bool verify_only) {
  return std::string(verify_only ? "Verification of table " : "Repair of table ") + std::string(table) +
         " completed at <date>";
}
// The whole log of a run that logs `findings` between the first and the last line.
inline std::vector<std::string> RepairLog(std::string_view table, bool verify_only,
                                          const std::vector<std::string>& findings) {
  std::vector<std::string> lines{RepairStartLine(table, verify_only)};
  lines.insert(lines.end(), findings.begin(), findings.end());
  lines.push_back(RepairEndLine(table, verify_only));
  return lines;
}

// Runs RepairTable on the closed table through a new exclusive cursor (blob signatures not fixed, deleted records
// not recovered). An engine error it raises ends the log with a line "raised <code>" (and the result false).
inline RepairRun RunRepair(CursorRig& rig, std::string_view table, bool verify_only, bool force_index_rebuild = false) {
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(true);
  RepairRun run;
  cursor.OnLog = [&run](std::string_view line) { run.lines.push_back(MaskLogDate(line)); };
  const uint16_t error = EngineErrorOf([&] {
    run.result = cursor.RepairTable(verify_only, /*fix_blob_signatures=*/false, /*send_progress=*/true,
                                    /*send_log=*/true, force_index_rebuild, /*recover_deleted_records=*/false);
  });
  if (error != 0) run.lines.push_back("raised " + std::to_string(error));
  cursor.Destroy();
  return run;
}

// Every record of the stock table in primary-index order: ID -> its memo (empty optional: null), each memo read
// whole through the cursor. Records whose memo cannot be read fail the test.
inline std::map<int32_t, std::optional<std::string>> ReadStock(CursorRig& rig, std::string_view table) {
  std::map<int32_t, std::optional<std::string>> items;
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  int32_t count = 0;
  while (cursor.GetNextRecord(record.data()) == 0) {
    ++count;
    const int32_t id = GetLittleEndian<int32_t>(record.data() + cursor.GetFieldDefinition(kStockID).Offset + 1);
    SCOPED_TRACE(testing::Message() << "ID " << id);
    std::optional<std::string> notes;
    const uint16_t error = EngineErrorOf([&] {
      if (NullIndicatorOf(cursor, record, kStockNotes) != 0) notes = BlobBytes(cursor, record, kStockNotes);
    });
    EXPECT_EQ(error, 0) << "the memo does not read";
    EXPECT_EQ(items.count(id), 0u) << "two records with one ID";
    items[id] = notes;
  }
  EXPECT_EQ(count, cursor.RecordCount());
  cursor.Destroy();
  return items;
}

// The walkers' findings on the table's files: empty when the trees hold exactly the records' keys and every BLOB
// chain is sound, else one line per problem; then whatever `more` (Python run after the walkers, with `table` the
// table's path without extension) prints.
inline std::vector<std::string> FileProblems(CursorRig& rig, std::string_view table, std::string_view more = {}) {
  static constexpr std::string_view kScript = R"(import sys
sys.path.insert(0, sys.argv[1])
import blobwalk, idxwalk, recordkeys
data, index, blob = sys.argv[2:5]
try:
    walked = idxwalk.walk_table(data, index)
    for pos, keys in sorted(recordkeys.table_keys(data, index).items()):
        if sorted(map(tuple, walked["indexes"][pos])) != sorted(map(tuple, keys)):
            print("index %s: the tree does not hold the records' keys" % pos)
except idxwalk.Broken as e:
    print("idxwalk: %s" % e)
try:
    blobwalk.walk_table(data, blob)
except blobwalk.Broken as e:
    print("blobwalk: %s" % e)
table = data[:-len(".dat")]
)";
  const std::string base = rig.Path(std::string(table));
  const test_support::PythonResult r = test_support::RunPython(
      {.script = std::string(kScript) + std::string(more), .args = {EngineToolsFolder(), base + ".dat", base + ".idx", base + ".blb"}});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  std::vector<std::string> problems;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) problems.push_back(line);
  return problems;
}

}  // namespace orvelle::db::engine_testing
