// Crashes while the stock table (stock_table.h) is written outside transactions, then a repair. A seeded workload
// appends items and modifies them, each with a memo of up to four BLOB blocks, through a shared cursor of a database
// that keeps no commit journal (SetCommitJournal(false); with the journal a write that changes a memo is all or
// nothing and leaves the repair nothing to mend: tablemanager/tests/blob_write_crash_test.cpp):
// - in the engine's test helper, which reports "step n" after each step and dies by SIGKILL: sent by the test once it
//   has read the seeded step (the helper runs on meanwhile and dies somewhere in a later step), or at a seeded write
//   of its own, half done (the fault layer's stop point);
// - in this process with every flush forced to the disk, until the fault layer's stop point at a seeded write
//   (after it or half-way through it) ends the writes, and then the unsynced data is lost (DropUnsyncedData).
// After each of these crashes the repair runs; then:
// - a verification returns true and logs only its first and last line;
// - every record reads through the primary index with its memo; every item of the reported steps is there with the
//   memo they left, except the one item the interrupted step was writing, which may hold the old state, the new or
//   what the repair cut;
// - the independent walkers (idxwalk.py with recordkeys.py, blobwalk.py) find the trees holding exactly the
//   records' keys and every BLOB chain sound.
// A power loss with every flush forced, right after records whose memos are null (no BLOB block written yet) went
// into a new memo table, leaves a table that opens with them and verifies clean as it is.
// CTest runs a few seeds of each; ORVELLE_REPAIR_CRASH_RUNS asks for more runs of each test (e.g. 40).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/lib/os/fault_os.h"
#include "platform/testing/env_count.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::RepairRun;
using engine_testing::RunRepair;

constexpr const char* kTable = "stock";
constexpr int32_t kSteps = 16;
constexpr const char* kExtensions[] = {".dat", ".idx", ".blb"};

int Runs() { return test_support::EnvCount("ORVELLE_REPAIR_CRASH_RUNS", 4, 2); }

// The step number of a "step <n>" line, else 0.
int32_t StepNumber(const std::string& line) { return line.rfind("step ", 0) == 0 ? std::stoi(line.substr(5)) : 0; }

// Copies the table's three files from one rig's folder into another's.
void CopyTableFiles(const CursorRig& from, const CursorRig& to, const std::string& table = kTable) {
  for (const char* extension : kExtensions) {
    test_support::WriteFileBytes(to.Path(table + extension), test_support::ReadFileBytes(from.Path(table + extension)));
  }
}

// Repairs the table in rig's folder after a crash of the workload of `seed` whose last reported step is `done`, and
// checks the repaired table. Returns the number of findings the repair logged.
size_t RepairAndCheck(CursorRig& rig, uint32_t seed, int32_t done) {
  const RepairRun repaired = RunRepair(rig, kTable, /*verify_only=*/false);
  EXPECT_GE(repaired.lines.size(), 2u) << testing::PrintToString(repaired.lines);
  if (repaired.lines.size() < 2) return 0;
  EXPECT_EQ(repaired.lines.front(), engine_testing::RepairStartLine(kTable, false));
  EXPECT_EQ(repaired.lines.back(), engine_testing::RepairEndLine(kTable, false));
  EXPECT_EQ(repaired.result, repaired.lines.size() == 2);

  const RepairRun verified = RunRepair(rig, kTable, /*verify_only=*/true);
  EXPECT_EQ(verified.lines, engine_testing::RepairLog(kTable, true, {})) << "repair logged:\n"
                                                                         << testing::PrintToString(repaired.lines);
  EXPECT_TRUE(verified.result);

  std::map<int32_t, std::optional<std::string>> items;
  EXPECT_EQ(EngineErrorOf([&] { items = engine_testing::ReadStock(rig, kTable); }), 0) << "the table does not read";
  const std::map<int32_t, std::optional<std::string>> reported = engine_testing::StockMemos(seed, done);
  const int32_t interrupted = done < kSteps ? engine_testing::PlanStockStep(seed, done + 1).id : 0;
  for (const auto& [id, memo] : reported) {
    if (id == interrupted) continue;
    SCOPED_TRACE(testing::Message() << "ID " << id);
    const auto found = items.find(id);
    if (found == items.end()) {
      ADD_FAILURE() << "an item of a reported step is gone";
      continue;
    }
    EXPECT_EQ(found->second, memo);
  }
  for (const auto& [id, memo] : items) {
    EXPECT_TRUE(reported.count(id) != 0 || id == interrupted) << "ID " << id << " was never written";
  }
  EXPECT_EQ(engine_testing::FileProblems(rig, kTable), std::vector<std::string>{});
  return repaired.lines.size() - 2;
}

// The writes a shared cursor's open and the whole workload of `seed` make (force_flush: each flush forced to the
// disk).
struct Writes {
  int open = 0;
  int workload = 0;
};
Writes CountWrites(uint32_t seed, bool force_flush) {
  CursorRig rig;
  rig.session.force_buffer_flush = force_flush;
  rig.database->SetCommitJournal(false);
  engine_testing::CreateStockTable(*rig.database, kTable);
  const int before_open = rig.fault.WriteCount();
  TZODAVECursor& cursor = rig.Cursor(kTable);
  cursor.OpenCursor();
  const int after_open = rig.fault.WriteCount();
  for (int32_t step = 1; step <= kSteps; ++step) engine_testing::RunStockStep(cursor, seed, step);
  const Writes writes{.open = after_open - before_open, .workload = rig.fault.WriteCount() - after_open};
  cursor.Destroy();
  return writes;
}

TEST(RepairCrashTest, AKilledWriterLeavesATableTheRepairMakesValid) {
  size_t findings = 0;
  size_t stopped_findings = 0;  // Those after the stop points (whose moments do not depend on timing).
  for (int run = 0; run < Runs(); ++run) {
    const uint32_t seed = 9100 + static_cast<uint32_t>(run);
    std::mt19937 random(seed);
    // Even runs: killed by the test after a seeded step. Odd runs: killed half-way through a seeded write.
    const bool by_test = run % 2 == 0;
    const int32_t kill_after = 1 + static_cast<int32_t>(random() % (kSteps - 1));
    int stop = 0;
    if (!by_test) {
      const Writes writes = CountWrites(seed, /*force_flush=*/false);
      ASSERT_GT(writes.workload, kSteps);
      stop = writes.open + 1 + static_cast<int>(random() % static_cast<uint32_t>(writes.workload));
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << (by_test ? ", killed after step " : ", stopped at write ")
                                    << (by_test ? kill_after : stop));
    CursorRig rig;
    engine_testing::CreateStockTable(*rig.database, kTable);
    std::vector<std::string> args;
    if (!by_test) args = {"--stop-at", std::to_string(stop), "half"};
    test_support::EngineHelperProcess helper(args);
    ASSERT_TRUE(helper.ok());
    const std::string command = "stock-workload " + rig.dir.path() + "/ " + kTable + " " + std::to_string(seed) +
                                " " + std::to_string(kSteps) + " nojournal";
    int32_t done = 0;
    if (by_test) {
      for (std::string line = helper.Send(command); StepNumber(line) != 0; line = helper.ReadLine()) {
        done = StepNumber(line);
        if (done == kill_after) break;
      }
      ASSERT_EQ(done, kill_after);
      // The helper runs on while the kill is on its way: it dies somewhere in a later step (or after the last).
      for (const std::string& line : helper.KillAndReadRest()) {
        if (StepNumber(line) != 0) done = StepNumber(line);
      }
    } else {
      std::string line = helper.Send(command);
      for (; StepNumber(line) != 0; line = helper.ReadLine()) done = StepNumber(line);
      if (line.empty()) {
        EXPECT_TRUE(helper.WaitKilledBySignal());
      } else {
        ADD_FAILURE() << "the helper answered " << line << " instead of dying at its stop point";
        helper.Kill();
      }
    }
    const size_t found = RepairAndCheck(rig, seed, done);
    findings += found;
    if (!by_test) stopped_findings += found;
  }
  RecordProperty("findings", static_cast<int>(findings));
  EXPECT_GT(stopped_findings, 0u) << "no stop point left anything for the repair to mend";
}

TEST(RepairCrashTest, ALossOfUnsyncedDataLeavesATableTheRepairMakesValid) {
  size_t findings = 0;
  for (int run = 0; run < Runs(); ++run) {
    const uint32_t seed = 7300 + static_cast<uint32_t>(run);
    std::mt19937 random(seed);
    const Writes writes = CountWrites(seed, /*force_flush=*/true);
    ASSERT_GT(writes.workload, kSteps);
    const int stop = 1 + static_cast<int>(random() % static_cast<uint32_t>(writes.workload));
    const TZODAVEStopMode mode = run % 2 == 0 ? TZODAVEStopMode::kHalfWrite : TZODAVEStopMode::kAfterWrite;
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", power lost at write " << stop << " of "
                                    << writes.workload << (run % 2 == 0 ? " (half done)" : " (done)"));
    int32_t done = 0;
    // The table is made elsewhere and copied in, so that the crashing engine finds it whole on the disk.
    CursorRig made;
    engine_testing::CreateStockTable(*made.database, kTable);
    CursorRig crashed;
    crashed.session.force_buffer_flush = true;
    crashed.database->SetCommitJournal(false);
    CopyTableFiles(made, crashed);
    {
      TZODAVECursor& cursor = crashed.Cursor(kTable);
      cursor.OpenCursor();
      crashed.fault.SetStopPoint(stop, mode);
      EXPECT_NE(EngineErrorOf([&] {
                  for (int32_t step = 1; step <= kSteps; ++step) {
                    engine_testing::RunStockStep(cursor, seed, step);
                    done = step;
                  }
                }),
                0);
      EXPECT_TRUE(crashed.fault.Stopped());
      cursor.Destroy();  // Its close cannot write either.
      crashed.fault.DropUnsyncedData();
    }
    // The files as the machine found them after the power came back, repaired by a new engine.
    CursorRig rig;
    CopyTableFiles(crashed, rig);
    findings += RepairAndCheck(rig, seed, done);
  }
  RecordProperty("findings", static_cast<int>(findings));
  EXPECT_GT(findings, 0u) << "no power loss left anything for the repair to mend";
}

// Records whose memos are null write no BLOB block, so with every flush forced to the disk only the table's
// creation can have made its new BLOB file durable: after a power loss right then, the table opens with the
// records and verifies clean.
TEST(RepairCrashTest, APowerLossBeforeAnyBlobBlockLeavesATableThatOpens) {
  constexpr const char* kMemoTable = "notes";
  CursorRig crashed;
  crashed.session.force_buffer_flush = true;
  {
    // Shared, so that each append reaches the disk at once.
    TZODAVECursor& cursor = engine_testing::OpenMemoTable(crashed, {.exclusive = false}, kMemoTable);
    for (int32_t id = 1; id <= 3; ++id) engine_testing::AppendMemo(cursor, id, std::nullopt);
    crashed.fault.SetStopPoint(1, TZODAVEStopMode::kBeforeWrite);  // The power goes: the close writes nothing.
    cursor.Destroy();
    crashed.fault.DropUnsyncedData();
  }
  CursorRig rig;
  CopyTableFiles(crashed, rig, kMemoTable);
  int32_t records = -1;
  EXPECT_EQ(EngineErrorOf([&] {
              TZODAVECursor& cursor = rig.Cursor(kMemoTable);
              cursor.OpenCursor();
              records = cursor.RecordCount();
              cursor.Destroy();
            }),
            0);
  EXPECT_EQ(records, 3);
  const RepairRun verified = RunRepair(rig, kMemoTable, /*verify_only=*/true);
  EXPECT_EQ(verified.lines, engine_testing::RepairLog(kMemoTable, true, {}));
  EXPECT_TRUE(verified.result);
}

}  // namespace
}  // namespace orvelle::db
