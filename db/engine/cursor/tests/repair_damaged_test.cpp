// Verification and repair of damaged tables, line by line. The engine writes the stock table (stock_table.h: nine
// items with memos of three BLOB blocks, the fifth deleted); an independent script (tests/tools/damage_tables.py,
// struct and hashlib only) then damages its closed files one way per case. For each case:
// - a verification logs exactly the expected findings between its first and last line, returns false and leaves
//   every file byte for byte as it was;
// - a repair logs exactly the expected findings (dates masked) and returns false;
// - a verification afterwards returns true and logs only its first and last line;
// - every record reads through the primary index with its memo (the memos the damage did not touch as written, the
//   records the repair dropped gone), and the independent walkers find the index trees holding exactly the
//   records' keys and every BLOB chain sound.
// A clean table logs only the first and last line in both modes; a repair with ForceIndexRebuild rebuilds the
// indexes without the "starting to fix indexes" line and without counting the rebuild as a finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::RepairLog;
using engine_testing::RepairRun;
using engine_testing::RunRepair;
using engine_testing::StockItem;

constexpr const char* kTable = "stock";
constexpr int32_t kItems = 9;
constexpr int32_t kDeletedID = 5;
constexpr int32_t kCapacity = engine_testing::kStockBlockSize - 18;  // Data bytes of a BLOB block.

StockItem Item(int32_t i) {
  static constexpr const char* kNames[] = {"apple", "birch", "cedar", "damson", "elder", "fig"};
  return {.code = 100 + i,
          .name = kNames[i % 6],
          .qty = 10 * i,
          .notes = engine_testing::MemoText(1200, static_cast<char>('a' + i))};
}

// The stock table of kItems items (IDs and slots 1 .. kItems), the one with kDeletedID deleted, closed.
void MakeStock(CursorRig& rig) {
  engine_testing::CreateStockTable(*rig.database, kTable);
  TZODAVECursor& cursor = rig.Cursor(kTable);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  for (int32_t i = 1; i <= kItems; ++i) ASSERT_EQ(engine_testing::AppendStock(cursor, Item(i)), i);
  ASSERT_TRUE(engine_testing::SetToMemoRecord(cursor, kDeletedID));
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  cursor.DeleteRecord(record.data());
  cursor.Destroy();
}

// Runs damage_tables.py with `damage` (its command-line name and arguments) on the closed table.
void Damage(CursorRig& rig, const std::vector<std::string>& damage) {
  std::vector<std::string> args{engine_testing::EngineToolsFolder(), rig.Path(kTable)};
  args.insert(args.end(), damage.begin(), damage.end());
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(engine_testing::EngineToolsFolder() + "/damage_tables.py"),
       .args = args});
  ASSERT_TRUE(test_support::PythonSucceeded(r));
  ASSERT_EQ(r.out, "ok\n");
}

std::string FileBytes(CursorRig& rig, const char* extension) {
  return test_support::ReadFileBytes(rig.Path(std::string(kTable) + extension));
}

// The text the looping chain keeps once the repair has cut it after its two blocks (damage_tables.py fills the
// blocks with its value, repeated).
std::string CutLoopValue() {
  const std::string value = "a chain that loops into itself";
  std::string text;
  while (text.size() < 2 * static_cast<std::size_t>(kCapacity)) text += value;
  return text.substr(0, 2 * static_cast<std::size_t>(kCapacity));
}

struct DamageCase {
  const char* name;
  std::vector<std::string> damage;     // damage_tables.py's arguments; empty: the table stays clean.
  bool force_index_rebuild;            // The repair's ForceIndexRebuild (the first verification never sets it).
  std::vector<std::string> verified;   // The verification's findings.
  std::vector<std::string> repaired;   // The repair's findings.
  bool repair_result;                  // What the repair returns.
  std::vector<int32_t> dropped;        // IDs the repair deletes.
  std::map<int32_t, std::optional<std::string>> memos;  // Memos the repair leaves other than written.
};

const std::vector<DamageCase>& Cases() {
  static const std::string kFixed = ", error fixed";
  static const std::string kRebuild = "Indexes do not match record data and are invalid";
  static const std::string kDropped =
      "Error rebuilding index keys for physical record # 8 (logical record ID of 8), error fixed but physical "
      "record deleted";
  static const std::vector<DamageCase> cases = {
      {"a clean table", {}, false, {}, {}, true, {}, {}},
      {"two records with one ID",
       {"duplicate-id", "7", "3"},
       false,
       {"Record ID 3 for physical record # 7 is invalid", kRebuild},
       {"Record ID 3 for physical record # 7 is invalid" + kFixed, kRebuild + ", starting to fix indexes",
        "Invalid indexes fixed"},
       false, {}, {}},
      {"data changed behind the checksum",
       {"behind-checksum", "4", "4"},
       false,
       {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most likely "
        "corrupted"},
       {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most likely "
        "corrupted" + kFixed},
       false, {}, {}},
      {"a BLOB chain looping into itself",
       {"blob-loop", "2", "5"},
       false,
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2)",
        "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2)"},
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2)" + kFixed,
        "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2)" + kFixed},
       false, {}, {{2, CutLoopValue()}}},
      {"a BLOB offset beyond the file",
       {"blob-beyond", "6", "5"},
       false,
       {"Invalid BLOB offset into BLOB file for physical record # 6 (logical record ID of 6)"},
       {"Invalid BLOB offset into BLOB file for physical record # 6(logical record ID of 6)" + kFixed},
       false, {}, {{6, std::nullopt}}},
      {"a unique index over duplicates",
       {"unique-duplicate", "8", "2", "1"},
       false,
       {kRebuild},
       {kRebuild + ", starting to fix indexes", kDropped, "Invalid indexes fixed",
        "Invalid total record count of 8" + kFixed},
       false, {8}, {}},
      {"LastAutoIncID 5 while a record holds 9",
       {"last-autoinc", "5"},
       false,
       {"Invalid next available auto-increment value of 5"},
       {"Invalid next available auto-increment value of 5" + kFixed},
       false, {}, {}},
      {"a wrong record count",
       {"record-count", "12"},
       false,
       {"Invalid total record count of 12"},
       {"Invalid total record count of 12" + kFixed},
       false, {}, {}},
      {"a damaged index page",
       {"index-page", "1"},
       false,
       {kRebuild},
       {kRebuild + ", starting to fix indexes", "Invalid indexes fixed"},
       false, {}, {}},
      {"damaged full-text parameters",
       {"text-params"},
       false,
       {"Invalid or corrupt text indexing parameters in index", kRebuild},
       {"Invalid or corrupt text indexing parameters in index" + kFixed, kRebuild + ", starting to fix indexes",
        "Invalid indexes fixed"},
       false, {}, {}},
      {"a clean table, indexes rebuilt on request", {}, true, {}, {}, true, {}, {}},
      {"a damaged index page, indexes rebuilt on request",
       {"index-page", "1"},
       true,
       {kRebuild},
       {},
       true, {}, {}},
      {"a unique index over duplicates, indexes rebuilt on request",
       {"unique-duplicate", "8", "2", "1"},
       true,
       {kRebuild},
       {kDropped, "Invalid total record count of 8" + kFixed},
       false, {8}, {}},
  };
  return cases;
}

TEST(RepairDamagedTest, EachDamageIsLoggedAndRepairedExactly) {
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    MakeStock(rig);
    if (!c.damage.empty()) Damage(rig, c.damage);
    if (testing::Test::HasFatalFailure()) return;
    const std::string files[] = {FileBytes(rig, ".dat"), FileBytes(rig, ".idx"), FileBytes(rig, ".blb")};

    const RepairRun verified = RunRepair(rig, kTable, /*verify_only=*/true);
    EXPECT_EQ(verified.lines, RepairLog(kTable, true, c.verified));
    EXPECT_EQ(verified.result, c.verified.empty());
    EXPECT_EQ(FileBytes(rig, ".dat"), files[0]) << "the verification wrote the data file";
    EXPECT_EQ(FileBytes(rig, ".idx"), files[1]) << "the verification wrote the index file";
    EXPECT_EQ(FileBytes(rig, ".blb"), files[2]) << "the verification wrote the BLOB file";

    const RepairRun repaired = RunRepair(rig, kTable, /*verify_only=*/false, c.force_index_rebuild);
    EXPECT_EQ(repaired.lines, RepairLog(kTable, false, c.repaired));
    EXPECT_EQ(repaired.result, c.repair_result);
    if (c.force_index_rebuild) {
      for (const std::string& line : repaired.lines) EXPECT_EQ(line.find("starting to fix indexes"), std::string::npos);
    }

    const RepairRun after = RunRepair(rig, kTable, /*verify_only=*/true);
    EXPECT_EQ(after.lines, RepairLog(kTable, true, {}));
    EXPECT_TRUE(after.result);

    std::map<int32_t, std::optional<std::string>> expected;
    for (int32_t i = 1; i <= kItems; ++i) {
      if (i != kDeletedID && std::find(c.dropped.begin(), c.dropped.end(), i) == c.dropped.end()) {
        expected[i] = c.memos.count(i) != 0 ? c.memos.at(i) : Item(i).notes;
      }
    }
    EXPECT_EQ(engine_testing::ReadStock(rig, kTable), expected);
    EXPECT_EQ(engine_testing::FileProblems(rig, kTable), std::vector<std::string>{});
  }
}

// Damaged data headers: a record count (NextEndingRecord) far beyond the file or below its range, two field
// definitions trading places, a block of the definitions trading places with one of the records, a field offset far
// beyond the record. A verification reports the header's findings, reads no record through a definition the header
// check refuses and walks no slot past the file's end (a claimed 2^31 - 1 slots would take a day: the test runner's
// time-out catches a hang), returns false and writes nothing; a repair then leaves a table that verifies, with
// every record and memo where the damage left them. Nothing here may draw a sanitizer report.
TEST(RepairDamagedTest, DamagedHeadersAreReportedWithoutReadingBeyondThem) {
  static const std::string kCount = "Physical record count not correct";
  static const std::string kTotal = "Invalid total record count of 8";
  static const std::string kChecksum = "Checksum for physical record # ";
  static const std::string kCorrupted = " is invalid and the data is most likely corrupted, error fixed";
  struct Row {
    const char* name;
    std::vector<std::string> damage;
    std::vector<std::string> verified;   // The verification's findings.
    std::vector<std::string> repaired;   // The repair's findings.
    bool records_kept = true;            // Every record and memo reads back as written after the repair.
  };
  const Row rows[] = {
      {"a record count of 2^31 - 1", {"next-ending-record", "2147483647"}, {kCount}, {kCount + ", error fixed"}},
      // A count below the file's records shows fewer live records to the verification, which walks no further.
      {"a record count of -2^31", {"next-ending-record", "-2147483648"}, {kCount, kTotal}, {kCount + ", error fixed"}},
      {"a record count of 0", {"next-ending-record", "0"}, {kCount, kTotal}, {kCount + ", error fixed"}},
      // Definitions the header check refuses: the verification reads no record through them, the repair puts
      // them right by position (the names stay with the definitions: Code and Qty trade names) and then walks.
      {"Code's and Qty's definitions swapped",
       {"definition-swap", "2", "4"},
       {"Invalid field offset for field Qty in table header", "Invalid field number for field Qty in table header",
        "Invalid field offset for field Code in table header", "Invalid field number for field Code in table header"},
       {"Invalid field offset for field Qty in table header, error fixed",
        "Invalid field number for field Qty in table header, error fixed",
        "Invalid field offset for field Code in table header, error fixed",
        "Invalid field number for field Code in table header, error fixed"}},
      // ID's default, minimum and maximum texts trade places with the bytes of records 4 to 7: the verification
      // stops at the header; the repair empties the texts and then finds the records the block took over.
      {"a block of the field definitions swapped with one of the records",
       {"block-swap", "256", "3", "18"},
       {"Invalid default value for field ID in table header"},
       {"Invalid default value for field ID in table header, error fixed",
        kChecksum + "4 (logical record ID of 4)" + kCorrupted,
        "Record ID 0 for physical record # 5 is invalid, error fixed",
        kChecksum + "5 (logical record ID of 10)" + kCorrupted,
        "Record ID 0 for physical record # 6 is invalid, error fixed",
        kChecksum + "6 (logical record ID of 11)" + kCorrupted,
        "Record ID 0 for physical record # 7 is invalid, error fixed",
        kChecksum + "7 (logical record ID of 12)" + kCorrupted,
        "Record ID 0 for physical record # 8 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Error rebuilding index keys for physical record # 6 (logical record ID of 11), error fixed but physical "
        "record deleted",
        "Error rebuilding index keys for physical record # 7 (logical record ID of 12), error fixed but physical "
        "record deleted",
        "Invalid indexes fixed", kTotal + ", error fixed"},
       /*records_kept=*/false},
      {"Name's offset far beyond the record",
       {"field-offset", "3", "60000"},
       {"Invalid field offset for field Name in table header"},
       {"Invalid field offset for field Name in table header, error fixed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    MakeStock(rig);
    Damage(rig, row.damage);
    if (testing::Test::HasFatalFailure()) return;
    const std::string files[] = {FileBytes(rig, ".dat"), FileBytes(rig, ".idx"), FileBytes(rig, ".blb")};

    const RepairRun verified = RunRepair(rig, kTable, /*verify_only=*/true);
    EXPECT_EQ(verified.lines, RepairLog(kTable, true, row.verified));
    EXPECT_FALSE(verified.result);
    EXPECT_EQ(FileBytes(rig, ".dat"), files[0]) << "the verification wrote the data file";
    EXPECT_EQ(FileBytes(rig, ".idx"), files[1]) << "the verification wrote the index file";
    EXPECT_EQ(FileBytes(rig, ".blb"), files[2]) << "the verification wrote the BLOB file";

    const RepairRun repaired = RunRepair(rig, kTable, /*verify_only=*/false);
    EXPECT_EQ(repaired.lines, RepairLog(kTable, false, row.repaired));
    EXPECT_FALSE(repaired.result);

    const RepairRun after = RunRepair(rig, kTable, /*verify_only=*/true);
    EXPECT_EQ(after.lines, RepairLog(kTable, true, {}));
    EXPECT_TRUE(after.result);
    if (!row.records_kept) continue;
    std::map<int32_t, std::optional<std::string>> expected;
    for (int32_t i = 1; i <= kItems; ++i) {
      if (i != kDeletedID) expected[i] = Item(i).notes;
    }
    EXPECT_EQ(engine_testing::ReadStock(rig, kTable), expected);
  }
}

// What the independent readers see in the table's files: the walkers' problems, the data header's counters, the
// slots whose stored hash is not their record's, the RecordIDs held twice and whether the full-text parameters read.
std::vector<std::string> Inspect(CursorRig& rig) {
  static constexpr std::string_view kScript = R"(import damage_tables, tablefiles
data = tablefiles.read_data_file(table + ".dat")
print("LastAutoIncID %d, RecordCount %d" % (data["header"]["LastAutoIncID"], data["header"]["RecordCount"]))
live = list(recordkeys.live_records(table + ".dat"))
print("hashes differ:", [n for n, r in live if damage_tables.record_hash(data, r) != bytes(r[9:25])])
ids = [r[5:9] for _, r in live]
print("RecordIDs twice:", sorted({int.from_bytes(i, "little") for i in ids if ids.count(i) > 1}))
try:
    tablefiles.read_text_params(tablefiles.read_index_file(table + ".idx"), data["header"]["IndexPageSize"])
    print("text parameters read")
except ValueError:
    print("text parameters unreadable")
)";
  return engine_testing::FileProblems(rig, kTable, kScript);
}

// Each damage shows in the independent readers as exactly what it names, and nothing else does.
TEST(RepairDamagedTest, EachDamageShowsInTheIndependentReaders) {
  const std::string kCounters = "LastAutoIncID 9, RecordCount 8";
  const std::string kHashes = "hashes differ: []";
  const std::string kIDs = "RecordIDs twice: []";
  const std::string kParams = "text parameters read";
  struct Row {
    std::vector<std::string> damage;
    std::vector<std::string> seen;
  };
  const Row rows[] = {
      {{}, {kCounters, kHashes, kIDs, kParams}},
      {{"duplicate-id", "7", "3"},
       {"index 2: the tree does not hold the records' keys", kCounters, kHashes, "RecordIDs twice: [3]", kParams}},
      {{"behind-checksum", "4", "4"}, {kCounters, "hashes differ: [4]", kIDs, kParams}},
      {{"blob-loop", "2", "5"},
       {"blobwalk: record 2 field 5: block 28 also belongs to record 2 field 5", kCounters, kHashes, kIDs, kParams}},
      {{"blob-beyond", "6", "5"},
       {"blobwalk: record 6 field 5: block 1028 is not in the file (27 blocks)", kCounters, kHashes, kIDs, kParams}},
      {{"unique-duplicate", "8", "2", "1"},
       {"index 1: the tree does not hold the records' keys", kCounters, kHashes, kIDs, kParams}},
      {{"last-autoinc", "5"}, {"LastAutoIncID 5, RecordCount 8", kHashes, kIDs, kParams}},
      {{"record-count", "12"}, {"LastAutoIncID 9, RecordCount 12", kHashes, kIDs, kParams}},
      {{"index-page", "1"}, {"idxwalk: index 1: keys 1 and 2 not in order", kCounters, kHashes, kIDs, kParams}},
      {{"text-params"}, {kCounters, kHashes, kIDs, "text parameters unreadable"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.damage.empty() ? "no damage" : row.damage[0]);
    CursorRig rig;
    MakeStock(rig);
    if (!row.damage.empty()) Damage(rig, row.damage);
    EXPECT_EQ(Inspect(rig), row.seen);
  }
}

// The damage script computes every live record's stored hash, and every damage refuses a table that is not as it
// expects, changing nothing then.
TEST(RepairDamagedTest, TheDamageScriptRefusesWhatItDoesNotExpect) {
  static constexpr std::string_view kScript = R"(import sys
sys.path.insert(0, sys.argv[1])
import damage_tables, recordkeys, tablefiles
table = sys.argv[2]
data = tablefiles.read_data_file(table + ".dat")
print("hashes", all(damage_tables.record_hash(data, r) == bytes(r[9:25])
                    for _, r in recordkeys.live_records(table + ".dat")))
for name, call in [("deleted slot", lambda: damage_tables.duplicate_record_id(table, 5, 3)),
                   ("slot past the end", lambda: damage_tables.change_behind_checksum(table, 10, 4)),
                   ("BLOB field behind the checksum", lambda: damage_tables.change_behind_checksum(table, 1, 5)),
                   ("no BLOB field", lambda: damage_tables.blob_offset_beyond_file(table, 1, 4)),
                   ("not a unique index", lambda: damage_tables.duplicate_unique_value(table, 8, 2, 2)),
                   ("an empty position", lambda: damage_tables.damage_index_page(table, 7)),
                   ("a block past the end", lambda: damage_tables.swap_blocks(table, 256, 3, 19)),
                   ("a block outside the definitions", lambda: damage_tables.swap_blocks(table, 256, 1, 18))]:
    try:
        call()
        print(name, "damaged")
    except ValueError:
        print(name, "refused")
)";
  CursorRig rig;
  MakeStock(rig);
  const std::string before[] = {FileBytes(rig, ".dat"), FileBytes(rig, ".idx"), FileBytes(rig, ".blb")};
  const test_support::PythonResult r =
      test_support::RunPython({.script = std::string(kScript), .args = {engine_testing::EngineToolsFolder(),
                                                                        rig.Path(kTable)}});
  ASSERT_TRUE(test_support::PythonSucceeded(r));
  EXPECT_EQ(r.out,
            "hashes True\ndeleted slot refused\nslot past the end refused\nBLOB field behind the checksum refused\n"
            "no BLOB field refused\nnot a unique index refused\nan empty position refused\n"
            "a block past the end refused\na block outside the definitions refused\n");
  EXPECT_EQ(FileBytes(rig, ".dat"), before[0]);
  EXPECT_EQ(FileBytes(rig, ".idx"), before[1]);
  EXPECT_EQ(FileBytes(rig, ".blb"), before[2]);
}

}  // namespace
}  // namespace orvelle::db
