// A record dropped because it collides in a unique index being built leaves its slot as a deleted record: every
// BLOB field null, its value emptied and the field naming the emptied chain by the signature that chain carries.
// The drops come from each builder of indexes: adding a unique index with the violations suppressed or answered
// with Continue, alter table's index rebuild making an index unique, and a repair rebuilding a unique index whose
// records hold duplicates (written behind the engine by tests/tools/damage_tables.py; the repair logs each drop and
// then corrects the header's record count, with or without ForceIndexRebuild). A record deleted through
// DeleteRecord is the reference. For each way:
// - the independent BLOB walker (blobwalk.py) accepts the files, finds the dropped slots exactly as the deleted
//   ones (the values null and empty), every block in a chain and the live values as written;
// - a verification returns true and logs only its first and last line;
// - the next appends take the freed slots and read back their own values, and the files stay sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

constexpr std::string_view kViolatingRecordDropTable = "items";
enum : uint16_t { kID = 1, kCode, kBody, kData };
constexpr int32_t kRecords = 6;
// Slots 3 and 5 repeat the codes of slots 1 and 2: a unique index over Code keeps the first of each.
constexpr int32_t kDuplicateCodes[kRecords] = {10, 20, 10, 30, 20, 40};
constexpr int32_t kDistinctCodes[kRecords] = {10, 20, 30, 40, 50, 60};
const std::set<int32_t> kDroppedSlots = {3, 5};

// The values a test wrote, as blobwalk.read_model reads them: (RecordID, field) -> bytes.
using Model = std::map<std::pair<int32_t, uint16_t>, std::string>;

std::vector<TZODAVEFieldDefinition> Fields() {
  return {Field(kID, "ID", kDataTypeInteger), Field(kCode, "Code", kDataTypeInteger),
          Field(kBody, "Body", kDataTypeBlob, 0, kSubTypeMemo),
          Field(kData, "Data", kDataTypeBlob, 0, kSubTypeGraphic)};
}

// Primary index on ID, and with code_index an index ByCode (unique or not) at position 1.
TZODAVEIndexDefinitions Indexes(bool code_index, bool code_unique) {
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("ByID", {kID}, /*unique=*/true);
  if (code_index) indexes[1] = Index("ByCode", {kCode}, code_unique);
  return indexes;
}

TZODAVECursor& OpenExclusive(CursorRig& rig) {
  TZODAVECursor& cursor = rig.Cursor(kViolatingRecordDropTable);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  return cursor;
}

// Values of several BLOB blocks (512-byte blocks), different for every record and field.
std::string BodyOf(int32_t id) {
  return engine_testing::MemoText(1200 + 300 * static_cast<std::size_t>(id % 3), static_cast<char>('a' + id));
}
std::string DataOf(int32_t id) {
  return std::string(600 + 100 * static_cast<std::size_t>(id), static_cast<char>(id));
}

// Appends record `id` with its code and both values; returns its slot and adds its values to the model.
int32_t Append(TZODAVECursor& cursor, int32_t id, int32_t code, Model& model) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, id);
  cursor.PutField(kID, record.data(), bytes);
  PutLittleEndian<int32_t>(bytes, code);
  cursor.PutField(kCode, record.data(), bytes);
  engine_testing::SetBlobBytes(cursor, record, kBody, BodyOf(id));
  engine_testing::SetBlobBytes(cursor, record, kData, DataOf(id));
  cursor.AppendRecord(record.data());
  cursor.FreeBlob(kBody, record.data(), false, false);
  cursor.FreeBlob(kData, record.data(), false, false);
  // The records take the RecordIDs 1, 2, ... in the order of their appends, which is the order of their IDs.
  model[{id, kBody}] = BodyOf(id);
  model[{id, kData}] = DataOf(id);
  return TZODAVECursor::GetRecordNo(record.data());
}

// The table with records 1 .. kRecords in slots 1 .. kRecords, closed; their values in the model.
void MakeTable(CursorRig& rig, bool code_index, bool code_unique, const int32_t (&codes)[kRecords], Model& model) {
  TZODAVECursor& creator = rig.Cursor(kViolatingRecordDropTable);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields = Fields();
  TZODAVEIndexDefinitions indexes = Indexes(code_index, code_unique);
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, code_index ? 1 : 0,
                      indexes, false);
  creator.Destroy();
  TZODAVECursor& cursor = OpenExclusive(rig);
  for (int32_t id = 1; id <= kRecords; ++id) ASSERT_EQ(Append(cursor, id, codes[id - 1], model), id);
  cursor.Destroy();
}

// The dropped slots' RecordIDs leave the model (RecordID = slot here, as the records were appended in order).
void DropFromModel(Model& model) {
  for (const int32_t slot : kDroppedSlots) {
    model.erase({slot, kBody});
    model.erase({slot, kData});
  }
}

// What the walker finds: "accepted" or its refusal, the differences to the model, every deleted slot's BLOB fields
// (null indicator / first block) and the number of blocks in no chain.
std::vector<std::string> Walk(CursorRig& rig, const Model& model) {
  static constexpr std::string_view kScript = R"(data, blob, model = sys.argv[2:5]
try:
    report = blobwalk.walk_table(data, blob)
except blobwalk.Broken as e:
    print("refused:", e)
    sys.exit(0)
print("accepted")
for problem in blobwalk.compare(report, blobwalk.read_model(model)):
    print(problem)
for r in report["records"]:
    if r["deleted"]:
        print("slot %d deleted:" % r["number"], "; ".join(
            "null %d, %d bytes from block %d" % (f["null"], f["stored"], f["reference"])
            for _, f in sorted(r["fields"].items())))
print("free blocks: %d, blocks in no chain: %d" % (len(report["free"]), report["unowned"]))
)";
  const std::string model_path = rig.Path("model.bin");
  test_support::WriteFileBytes(model_path, engine_testing::BlobModelFile(model));
  const test_support::PythonResult r = engine_testing::RunBlobTools(
      kScript, {rig.Path(std::string(kViolatingRecordDropTable) + ".dat"), rig.Path(std::string(kViolatingRecordDropTable) + ".blb"), model_path});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Every value as the cursor reads it through the primary index, against the model: one line per difference.
std::vector<std::string> ReadBackDifferences(TZODAVECursor& cursor, const Model& model) {
  std::vector<std::string> differences;
  Model rest = model;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetIndexPos(kPrimaryIndexPos);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    const int32_t id = TZODAVECursor::GetRecordID(record.data());
    for (const uint16_t field : {kBody, kData}) {
      const std::string what = "RecordID " + std::to_string(id) + " field " + std::to_string(field);
      const auto wanted = rest.find({id, field});
      if (wanted == rest.end()) {
        differences.push_back(what + " is not in the model");
        continue;
      }
      if (engine_testing::BlobBytes(cursor, record, field) != wanted->second) {
        differences.push_back(what + " reads other bytes");
      }
      rest.erase(wanted);
    }
  }
  for (const auto& [key, bytes] : rest) {
    differences.push_back("RecordID " + std::to_string(key.first) + " field " + std::to_string(key.second) +
                          " does not read");
  }
  return differences;
}

struct Way {
  const char* name;
  bool code_index;   // The table is made with ByCode ...
  bool code_unique;  // ... unique (then its codes are distinct and the damage script makes the duplicates).
  std::function<void(CursorRig&)> drop;
};

void AddUniqueIndex(CursorRig& rig, bool suppress) {
  TZODAVECursor& cursor = OpenExclusive(rig);
  int questions = 0;
  if (!suppress) {
    cursor.OnDataLost = [&](uint8_t /*cause*/, std::string_view /*context*/, bool& go_on, bool& /*stop_asking*/) {
      ++questions;
      go_on = true;
    };
  }
  TZODAVEIndexDefinition definition = Index("ByCode", {kCode}, /*unique=*/true);
  cursor.AddSecondaryIndex(definition, suppress, false, false);
  EXPECT_EQ(questions, suppress ? 0 : 2);
  cursor.Destroy();
}

// Gives slots 3 and 5 the codes of slots 1 and 2 behind the engine (the unique index still holds the old codes),
// then repairs. The drops leave the header's record count to the check of the counters, which logs and fixes it.
void RepairDuplicates(CursorRig& rig, bool force_index_rebuild) {
  const test_support::PythonResult damaged = test_support::RunPython(
      {.script = "import sys\nsys.path.insert(0, sys.argv[1])\nimport damage_tables\n"
                 "damage_tables.duplicate_unique_value(sys.argv[2], 3, 1, 1)\n"
                 "damage_tables.duplicate_unique_value(sys.argv[2], 5, 2, 1)\n",
       .args = {engine_testing::EngineToolsFolder(), rig.Path(kViolatingRecordDropTable)}});
  ASSERT_TRUE(test_support::PythonSucceeded(damaged));
  const engine_testing::RepairRun repaired = engine_testing::RunRepair(rig, kViolatingRecordDropTable, false, force_index_rebuild);
  EXPECT_FALSE(repaired.result);
  std::vector<std::string> findings;
  if (!force_index_rebuild) {
    findings.push_back("Indexes do not match record data and are invalid, starting to fix indexes");
  }
  for (const int32_t slot : kDroppedSlots) {
    findings.push_back("Error rebuilding index keys for physical record # " + std::to_string(slot) +
                       " (logical record ID of " + std::to_string(slot) + "), error fixed but physical record deleted");
  }
  if (!force_index_rebuild) findings.push_back("Invalid indexes fixed");
  findings.push_back("Invalid total record count of " + std::to_string(kRecords) + ", error fixed");
  EXPECT_EQ(repaired.lines, engine_testing::RepairLog(kViolatingRecordDropTable, false, findings));
}

const Way kWays[] = {
    {"deleted through DeleteRecord", false, false,
     [](CursorRig& rig) {
       TZODAVECursor& cursor = OpenExclusive(rig);
       std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
       for (const int32_t id : kDroppedSlots) {
         ASSERT_TRUE(engine_testing::SetToMemoRecord(cursor, id));
         ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
         cursor.DeleteRecord(record.data());
       }
       cursor.Destroy();
     }},
    {"a unique index added, violations suppressed", false, false, [](CursorRig& rig) { AddUniqueIndex(rig, true); }},
    {"a unique index added, Continue answered", false, false, [](CursorRig& rig) { AddUniqueIndex(rig, false); }},
    {"alter table making an index unique", true, false,
     [](CursorRig& rig) {
       TZODAVECursor& cursor = rig.Cursor(kViolatingRecordDropTable);
       cursor.SetExclusive(true);
       int questions = 0;
       cursor.OnDataLost = [&](uint8_t /*cause*/, std::string_view /*context*/, bool& go_on, bool& /*stop_asking*/) {
         ++questions;
         go_on = true;
       };
       std::vector<TZODAVEFieldDefinition> fields = Fields();
       TZODAVEIndexDefinitions indexes = Indexes(true, true);
       cursor.AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, fields, 1, indexes,
                         /*suppress_backups=*/true, false, false);
       EXPECT_TRUE(indexes[1].IndexChanged);
       EXPECT_EQ(questions, 2);
       cursor.Destroy();
     }},
    {"a repair of a unique index holding duplicates", true, true,
     [](CursorRig& rig) { RepairDuplicates(rig, /*force_index_rebuild=*/false); }},
    {"a repair rebuilding the indexes on request", true, true,
     [](CursorRig& rig) { RepairDuplicates(rig, /*force_index_rebuild=*/true); }},
};

TEST(ViolatingRecordDrop, TheSlotIsLeftAsADeletedRecord) {
  using testing::ElementsAre;
  using testing::MatchesRegex;
  const std::string kDeletedSlot = "deleted: null 0, 0 bytes from block [0-9]+; null 0, 0 bytes from block [0-9]+";
  const std::string kNoLostBlocks = "free blocks: [0-9]+, blocks in no chain: 0";
  // What the walker finds after DeleteRecord, before and after the appends: every other way must leave the same.
  std::vector<std::string> deleted_walk;
  std::vector<std::string> appended_walk;
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    CursorRig rig;
    Model model;
    MakeTable(rig, way.code_index, way.code_unique, way.code_unique ? kDistinctCodes : kDuplicateCodes, model);
    way.drop(rig);
    DropFromModel(model);
    const std::vector<std::string> walked = Walk(rig, model);
    EXPECT_THAT(walked, ElementsAre("accepted", MatchesRegex("slot 3 " + kDeletedSlot),
                                    MatchesRegex("slot 5 " + kDeletedSlot), MatchesRegex(kNoLostBlocks)));
    if (deleted_walk.empty()) deleted_walk = walked;
    EXPECT_EQ(walked, deleted_walk);
    const engine_testing::RepairRun verify = engine_testing::RunRepair(rig, kViolatingRecordDropTable, /*verify_only=*/true);
    EXPECT_TRUE(verify.result);
    EXPECT_EQ(verify.lines, engine_testing::RepairLog(kViolatingRecordDropTable, true, {}));

    // The next two records take the freed slots; every record reads its own values.
    TZODAVECursor& cursor = OpenExclusive(rig);
    EXPECT_EQ(cursor.TotalRecordCount(), kRecords - 2);
    std::set<int32_t> slots;
    for (const int32_t id : {7, 8}) slots.insert(Append(cursor, id, 70 + id, model));
    EXPECT_EQ(slots, kDroppedSlots);
    EXPECT_EQ(ReadBackDifferences(cursor, model), std::vector<std::string>{});
    cursor.Destroy();
    const std::vector<std::string> appended = Walk(rig, model);
    EXPECT_THAT(appended, ElementsAre("accepted", MatchesRegex(kNoLostBlocks)));
    if (appended_walk.empty()) appended_walk = appended;
    EXPECT_EQ(appended, appended_walk);
    EXPECT_TRUE(engine_testing::RunRepair(rig, kViolatingRecordDropTable, /*verify_only=*/true).result);
  }
}

}  // namespace
}  // namespace orvelle::db
