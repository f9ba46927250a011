// Replacing a table's files by a finished work table: the new files in place with the old ones backed up or gone,
// older backups replaced without a rename over them; a failure of any file call of the replacement (fault layer)
// leaves the table as it was; a crash at any step (nothing lasting done from there on) leaves a complete set of the
// old or of the new files in the table's folder. Folders are checked by an independent script (hashlib against
// reference copies, tablefiles.py for the headers). A full restructure (AlterTable) or an optimize failing at any
// write, sync, rename or folder sync leaves the table readable, old or new, and a failed one byte for byte as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/tests/table_swap_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/table_fakes.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::LastingCall;
using engine_testing::ReadNotes;
using engine_testing::SwapRig;
using engine_testing::TableFilesIn;
using engine_testing::WorkPlace;

struct Row {
  const char* name;
  WorkPlace place;
  bool keep_backup;
  bool old_with_blob = true;
  bool new_with_blob = true;
};

// "live old new" of a check, split.
struct Found {
  std::string live, old_set, new_set;
};
Found Split(const std::string& line) {
  std::istringstream in(line);
  Found found;
  in >> found.live >> found.old_set >> found.new_set;
  return found;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SwapFailures, ACleanReplacementPutsTheNewFilesInPlaceAndBacksUpOrDropsTheOldOnes) {
  struct Case {
    Row row;
    bool stale_backups;  // Older backups of all three files lie beside the table.
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"same folder, backup", WorkPlace::kSameFolder, true}, false,
       {"notes.bbk", "notes.blb", "notes.dat", "notes.dbk", "notes.ibk", "notes.idx"}},
      {{"other folder, no backup", WorkPlace::kOtherFolder, false}, true,
       {"notes.bbk", "notes.blb", "notes.dat", "notes.dbk", "notes.ibk", "notes.idx"}},
      {{"other file system, backup over older ones", WorkPlace::kOtherFileSystem, true}, true,
       {"notes.bbk", "notes.blb", "notes.dat", "notes.dbk", "notes.ibk", "notes.idx"}},
      {{"other file system, no backup, BLOB field dropped", WorkPlace::kOtherFileSystem, false, true, false}, false,
       {"notes.dat", "notes.idx"}},
      {{"other folder, backup, BLOB field added", WorkPlace::kOtherFolder, true, false, true}, true,
       {"notes.blb", "notes.dat", "notes.dbk", "notes.ibk", "notes.idx"}},
  };
  test_support::TempDir shots("orvelle-swap-shots");
  std::vector<const Case*> shot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    SwapRig rig({c.row.place, c.row.old_with_blob, c.row.new_with_blob});
    if (!SwapRig::CanPlace(c.row.place, rig)) continue;
    if (c.stale_backups) {
      for (const char* backup : {"notes.dbk", "notes.ibk", "notes.bbk"}) WriteFile(rig.dir / backup, "older");
    }
    rig.crash.ClearLog();
    rig.Replace(c.row.keep_backup);
    const std::string label = "case" + std::to_string(shot.size());
    rig.Shoot(shots.path(), label);
    if (c.row.place != WorkPlace::kSameFolder) rig.Shoot(shots.path(), label + "-work", rig.work->Directory());
    shot.push_back(&c);
    // Nothing else is left: no temporary names, no older backup of a file the old table did not have (nor the
    // older backups a replacement without backup was not asked to touch).
    std::vector<std::string> expected = c.files;
    if (!c.row.keep_backup && !c.stale_backups) {
      std::erase_if(expected, [](const std::string& name) { return name.ends_with("bk"); });
    }
    EXPECT_EQ(TableFilesIn(rig.dir), expected);
    EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.new_notes);
    // The order: every new file synced before any old file is renamed or deleted, the folder synced after the
    // new names are in place.
    const std::vector<LastingCall>& log = rig.crash.Log();
    std::size_t first_old_move = log.size();
    std::size_t last_into_place = 0;
    std::size_t syncs_before = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      const bool live_name = log[i].path.starts_with(rig.dir.path() + "/notes.");
      if (live_name && first_old_move == log.size()) first_old_move = i;
      if (log[i].kind == TZODAVEOSCall::kRename && log[i].path.starts_with(rig.dir.path()) && !live_name) {
        last_into_place = i;
      }
      syncs_before += log[i].kind == TZODAVEOSCall::kFlush && first_old_move == log.size();
    }
    // Besides the new files, the swap journal's three: the work files named, the staged names, the plan.
    EXPECT_EQ(syncs_before, (c.row.new_with_blob ? 3U : 2U) + 3U);
    ASSERT_LT(first_old_move, log.size());
    EXPECT_EQ(log[first_old_move - 1].kind, TZODAVEOSCall::kFlushDirectory);
    ASSERT_LT(last_into_place + 1, log.size());
    EXPECT_EQ(log[last_into_place + 1].kind, TZODAVEOSCall::kFlushDirectory);
  }
  const std::map<std::string, std::string> found = engine_testing::CheckShots(shots.path());
  for (std::size_t i = 0; i < shot.size(); ++i) {
    SCOPED_TRACE(shot[i]->row.name);
    const std::string label = "case" + std::to_string(i);
    const Found table = Split(found.count(label) ? found.at(label) : "");
    EXPECT_EQ(table.live, "new");
    EXPECT_EQ(table.old_set, shot[i]->row.keep_backup ? "notes~backup" : "-");
    EXPECT_EQ(table.new_set, "notes");
    if (shot[i]->row.place != WorkPlace::kSameFolder) {
      EXPECT_EQ(Split(found.count(label + "-work") ? found.at(label + "-work") : "").new_set, "-");  // Moved.
    }
  }
}

// The calls a replacement makes, per kind, on a fresh rig of the row.
int CallsOfReplacement(const Row& row, TZODAVEOSCall kind) {
  SwapRig rig({row.place, row.old_with_blob, row.new_with_blob});
  const int before = rig.fault.CallCount(kind);
  rig.Replace(row.keep_backup);
  return rig.fault.CallCount(kind) - before;
}

TEST(SwapFailures, AFailureOfAnyFileCallLeavesTheTableAndTheWorkTableAsTheyWere) {
  const Row rows[] = {
      {"same folder, backup", WorkPlace::kSameFolder, true},
      {"other folder, no backup", WorkPlace::kOtherFolder, false},
      {"other file system, backup, BLOB field dropped", WorkPlace::kOtherFileSystem, true, true, false},
  };
  const TZODAVEOSCall kinds[] = {TZODAVEOSCall::kFlush, TZODAVEOSCall::kRename, TZODAVEOSCall::kFlushDirectory,
                                 TZODAVEOSCall::kDelete};
  // What each failing run's folder must show, checked at the end in one run of the script.
  struct Expectation {
    std::string trace;
    std::string live, new_set;
  };
  test_support::TempDir shots("orvelle-swap-shots");
  std::map<std::string, Expectation> expectations;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      SwapRig probe({row.place, row.old_with_blob, row.new_with_blob});
      if (!SwapRig::CanPlace(row.place, probe)) continue;
    }
    for (const TZODAVEOSCall kind : kinds) {
      const int calls = CallsOfReplacement(row, kind);
      int failed = 0;
      for (int n = 1; n <= calls; ++n) {
        const std::string trace = std::string(row.name) + ", call kind " + std::to_string(static_cast<int>(kind)) +
                                  ", number " + std::to_string(n);
        SCOPED_TRACE(trace);
        SwapRig rig({row.place, row.old_with_blob, row.new_with_blob});
        rig.fault.FailCallAt(kind, n, EIO);
        const uint16_t error = engine_testing::EngineErrorOf([&] { rig.Replace(row.keep_backup); });
        const std::string label = "run" + std::to_string(1000 + expectations.size());
        rig.Shoot(shots.path(), label);
        if (error == 0) {
          // Only the last step, deleting old files moved aside, may fail without failing the replacement.
          EXPECT_EQ(kind, TZODAVEOSCall::kDelete);
          expectations[label] = {trace, "new", "notes"};
          continue;
        }
        ++failed;
        // The work table is back where it was: nothing of it stays in the table's folder unless it lives there.
        const std::string work_base = rig.work_table.substr(0, rig.work_table.find('.'));
        expectations[label] = {trace, "old", row.place == WorkPlace::kSameFolder ? work_base : "-"};
        EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
        EXPECT_EQ(ReadNotes(*rig.work, rig.work_table), rig.new_notes);
      }
      if (kind != TZODAVEOSCall::kDelete) {
        EXPECT_EQ(failed, calls);
      }
      if (kind == TZODAVEOSCall::kRename || kind == TZODAVEOSCall::kFlush) {
        EXPECT_GT(calls, 0);
      }
    }
  }
  const std::map<std::string, std::string> found = engine_testing::CheckShots(shots.path());
  for (const auto& [label, expected] : expectations) {
    SCOPED_TRACE(expected.trace);
    const Found table = Split(found.count(label) ? found.at(label) : "");
    EXPECT_EQ(table.live, expected.live);
    EXPECT_EQ(table.new_set, expected.new_set);
  }
}

// A crash at any step, of the process or (losing what was not synced) of the machine.
TEST(SwapFailures, ACrashAtAnyStepLeavesACompleteOldOrNewSetInTheTablesFolder) {
  const Row rows[] = {
      {"same folder, backup", WorkPlace::kSameFolder, true},
      {"other file system, no backup", WorkPlace::kOtherFileSystem, false},
      {"other folder, backup, BLOB field dropped", WorkPlace::kOtherFolder, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_support::TempDir shots("orvelle-swap-shots");
    std::vector<LastingCall> steps;
    {
      SwapRig clean({row.place, row.old_with_blob, row.new_with_blob});
      if (!SwapRig::CanPlace(row.place, clean)) continue;
      clean.crash.ClearLog();
      clean.Replace(row.keep_backup);
      steps = clean.crash.Log();
    }
    // The steps before which the live names hold the old files, and after which they hold the new ones.
    std::size_t first_old_move = steps.size();
    std::size_t new_in_place = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].kind != TZODAVEOSCall::kRename) continue;
      const bool live_name = steps[i].path.find("/notes.") != std::string::npos;
      if (live_name && first_old_move == steps.size()) first_old_move = i;
      if (!live_name && i > first_old_move) new_in_place = i + 1;
    }
    ASSERT_LT(first_old_move, new_in_place);
    struct Run {
      std::string label;
      std::size_t done;
    };
    std::vector<Run> runs;
    for (std::size_t run = 0; run <= 2 * steps.size() + 1; ++run) {
      // The second half of the runs loses, at the crash, whatever was not synced (the old table was synced long
      // ago; the work table was only written).
      const bool lose_unsynced = run > steps.size();
      const std::size_t done = lose_unsynced ? run - steps.size() - 1 : run;
      SCOPED_TRACE(std::string(lose_unsynced ? "power lost" : "process died") + " after " + std::to_string(done) +
                   " of " + std::to_string(steps.size()) + " steps");
      SwapRig rig({row.place, row.old_with_blob, row.new_with_blob});
      for (const std::string& name : TableFilesIn(rig.dir)) {
        if (!name.starts_with("notes.")) continue;
        const TZODAVEFileHandle handle = rig.fault.OpenDiskFile(rig.dir / name, false, false, false, false);
        ASSERT_NE(handle, kInvalidFileHandle) << name;
        EXPECT_TRUE(rig.fault.FlushDiskFile(handle));
        rig.fault.CloseDiskFile(handle);
      }
      rig.crash.CrashAt(static_cast<int>(done) + 1);
      engine_testing::EngineErrorOf([&] { rig.Replace(row.keep_backup); });
      if (lose_unsynced) rig.fault.DropUnsyncedData();
      runs.push_back({"run" + std::to_string(1000 + run), done});
      rig.Shoot(shots.path(), runs.back().label);
      rig.crash.CrashAt(0);
      if (done <= first_old_move) {
        EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
      } else if (done >= new_in_place) {
        EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.new_notes);
      }
    }
    const std::map<std::string, std::string> found = engine_testing::CheckShots(shots.path());
    for (const Run& run : runs) {
      SCOPED_TRACE(run.label + ": crash after " + std::to_string(run.done) + " of " + std::to_string(steps.size()) +
                   " steps");
      const Found table = Split(found.count(run.label) ? found.at(run.label) : "");
      EXPECT_TRUE(table.old_set != "-" || table.new_set != "-") << table.live;
      if (run.done <= first_old_move) {
        EXPECT_EQ(table.live, "old");
      } else if (run.done >= new_in_place) {
        EXPECT_EQ(table.live, "new");
      } else if (table.new_set == "-") {
        // Between the moves the old set is whole under its backup or aside names, or the new one staged.
        EXPECT_NE(table.old_set, "-");
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db

namespace orvelle::db {
namespace {

// AlterTable of "notes" widening ID to a large integer: a full restructure through a work table.
void WidenID(SwapRig& rig) {
  std::vector<TZODAVEFieldDefinition> fields{
      engine_testing::Field(engine_testing::kMemoID, "ID", kDataTypeLargeInt),
      engine_testing::Field(engine_testing::kMemoBody, "Body", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = engine_testing::Index("ByID", {engine_testing::kMemoID}, /*unique=*/true);
  engine_testing::WithClosedCursor(*rig.database, "notes", /*exclusive=*/true, [&](TZODAVECursor& cursor) {
    cursor.AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, fields, 0, indexes,
                      /*suppress_backups=*/false, false, false);
  });
}

// The data type of field 1 of "notes".
uint8_t IDType(SwapRig& rig) {
  uint8_t type = 0;
  engine_testing::WithClosedCursor(*rig.database, "notes", false, [&](TZODAVECursor& cursor) {
    cursor.OpenCursor();
    type = cursor.GetFieldDefinition(engine_testing::kMemoID).DataType;
    cursor.CloseCursor(true);
  });
  return type;
}

// A work table's name is the first of the thread's names whose data file does not exist: a stray index or BLOB
// file of such a name (left by a crash, say) is not looked at when the name is chosen. The work table's create
// takes the place of a stray file nobody holds, and the restructure succeeds; a stray file another process holds
// makes the create, and so the restructure, fail with its error, and the table, the stray file and the folder are
// left as they were.
TEST(SwapFailures, AStrayIndexOrBlobFileUnderAWorkTablesNameLeavesTheTableOldOrNew) {
  const SwapRig::Shape shape{WorkPlace::kSameFolder, true, true};
  for (const bool held : {false, true}) {
    for (const char* extension : {".idx", ".blb"}) {
      SCOPED_TRACE(testing::Message() << "a stray " << extension << " of the work table"
                                      << (held ? ", held by another process" : ""));
      SwapRig rig(shape);
      const std::string work = rig.database->GetTempTableName();  // The name the restructure's work table takes.
      const std::string stray = rig.dir.path() + "/" + work.substr(0, work.rfind('.')) + extension;
      WriteFile(stray, "left behind");
      std::optional<test_support::EngineHelperProcess> holder;
      if (held) {
        holder.emplace();
        ASSERT_GT(std::stoi(holder->Send("open " + stray + " x")), 0);
      }
      const std::string notes_before[] = {test_support::ReadFileBytes(rig.dir.path() + "/notes.dat"),
                                          test_support::ReadFileBytes(rig.dir.path() + "/notes.idx"),
                                          test_support::ReadFileBytes(rig.dir.path() + "/notes.blb")};
      std::vector<std::string> folder_before;
      for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path())) {
        folder_before.push_back(entry.path().filename().string());
      }
      std::sort(folder_before.begin(), folder_before.end());
      const uint16_t error = engine_testing::EngineErrorOf([&] { WidenID(rig); });
      EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
      if (!held) {
        EXPECT_EQ(error, 0);
        EXPECT_EQ(IDType(rig), kDataTypeLargeInt);
        EXPECT_FALSE(std::filesystem::exists(stray)) << "the work table's file stayed behind";
        continue;
      }
      EXPECT_EQ(error, ZODAVE_OSEACCES);
      EXPECT_EQ(IDType(rig), kDataTypeInteger);
      EXPECT_EQ(test_support::ReadFileBytes(rig.dir.path() + "/notes.dat"), notes_before[0]);
      EXPECT_EQ(test_support::ReadFileBytes(rig.dir.path() + "/notes.idx"), notes_before[1]);
      EXPECT_EQ(test_support::ReadFileBytes(rig.dir.path() + "/notes.blb"), notes_before[2]);
      EXPECT_EQ(test_support::ReadFileBytes(stray), "left behind");
      std::vector<std::string> folder_after;
      for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path())) {
        folder_after.push_back(entry.path().filename().string());
      }
      std::sort(folder_after.begin(), folder_after.end());
      EXPECT_EQ(folder_after, folder_before) << "the failed restructure left or took a file";
    }
  }
}

TEST(SwapFailures, AFullRestructureFailingAtAnyWriteSyncOrRenameLeavesTheTableOldOrNew) {
  const TZODAVEOSCall kinds[] = {TZODAVEOSCall::kWrite, TZODAVEOSCall::kFlush, TZODAVEOSCall::kRename,
                                 TZODAVEOSCall::kFlushDirectory};
  const SwapRig::Shape shape{WorkPlace::kSameFolder, true, true};
  test_support::TempDir shots("orvelle-swap-shots");
  std::map<std::string, std::string> traces;  // Label of each failed run's shot: its trace.
  for (const TZODAVEOSCall kind : kinds) {
    int calls = 0;
    {
      SwapRig clean(shape);
      const int before = clean.fault.CallCount(kind);
      WidenID(clean);
      calls = clean.fault.CallCount(kind) - before;
      EXPECT_EQ(IDType(clean), kDataTypeLargeInt);
    }
    EXPECT_GT(calls, 0);
    for (int n = 1; n <= calls; ++n) {
      const std::string trace = "call kind " + std::to_string(static_cast<int>(kind)) + ", number " +
                                std::to_string(n) + " of " + std::to_string(calls);
      SCOPED_TRACE(trace);
      SwapRig rig(shape);
      rig.fault.FailCallAt(kind, n, EIO);
      const uint16_t error = engine_testing::EngineErrorOf([&] { WidenID(rig); });
      // Old or new, the table opens and holds every record.
      EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
      if (error == 0) {
        EXPECT_EQ(IDType(rig), kDataTypeLargeInt);
        continue;
      }
      EXPECT_EQ(IDType(rig), kDataTypeInteger);
      const std::string label = "run" + std::to_string(1000 + traces.size());
      rig.Shoot(shots.path(), label);
      traces[label] = trace;
    }
  }
  // A failed restructure leaves the old files under the table's names, byte for byte.
  const std::map<std::string, std::string> found = engine_testing::CheckShots(shots.path());
  for (const auto& [label, trace] : traces) {
    SCOPED_TRACE(trace);
    EXPECT_EQ(Split(found.count(label) ? found.at(label) : "").live, "old");
  }
}

}  // namespace
}  // namespace orvelle::db

namespace orvelle::db {
namespace {

// OptimizeTable of "notes" in the order of its primary index (a rewrite through a work table).
void Optimize(SwapRig& rig, bool suppress_backups) {
  engine_testing::WithClosedCursor(*rig.database, "notes", /*exclusive=*/true, [&](TZODAVECursor& cursor) {
    cursor.OptimizeTable("", suppress_backups, /*send_progress=*/false);
  });
}

TEST(SwapFailures, AnOptimizeFailingAtAnyWriteSyncOrRenameLeavesTheTableOldOrNew) {
  const TZODAVEOSCall kinds[] = {TZODAVEOSCall::kWrite, TZODAVEOSCall::kFlush, TZODAVEOSCall::kRename,
                                 TZODAVEOSCall::kFlushDirectory, TZODAVEOSCall::kDelete};
  test_support::TempDir shots("orvelle-swap-shots");
  std::map<std::string, std::string> traces;  // Label of each failed run's shot: its trace.
  for (const bool suppress_backups : {false, true}) {
    const SwapRig::Shape shape{WorkPlace::kSameFolder, true, true};
    for (const TZODAVEOSCall kind : kinds) {
      int calls = 0;
      {
        SwapRig clean(shape);
        const int before = clean.fault.CallCount(kind);
        Optimize(clean, suppress_backups);
        calls = clean.fault.CallCount(kind) - before;
      }
      if (kind != TZODAVEOSCall::kDelete) {
        EXPECT_GT(calls, 0);
      }
      for (int n = 1; n <= calls; ++n) {
        const std::string trace = std::string(suppress_backups ? "no backup" : "backup") + ", call kind " +
                                  std::to_string(static_cast<int>(kind)) + ", number " + std::to_string(n) +
                                  " of " + std::to_string(calls);
        SCOPED_TRACE(trace);
        SwapRig rig(shape);
        rig.fault.FailCallAt(kind, n, EIO);
        const uint16_t error = engine_testing::EngineErrorOf([&] { Optimize(rig, suppress_backups); });
        // Old or new, the table opens and holds every record.
        EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
        if (error == 0) continue;
        const std::string label = "run" + std::to_string(1000 + traces.size());
        rig.Shoot(shots.path(), label);
        traces[label] = trace;
      }
    }
  }
  // A failed optimize leaves the old files under the table's names, byte for byte.
  const std::map<std::string, std::string> found = engine_testing::CheckShots(shots.path());
  EXPECT_FALSE(traces.empty());
  for (const auto& [label, trace] : traces) {
    SCOPED_TRACE(trace);
    EXPECT_EQ(Split(found.count(label) ? found.at(label) : "").live, "old");
  }
}

}  // namespace
}  // namespace orvelle::db
