// Replacing a table's files by a finished work table: the new files in place with the old ones backed up or gone,
// older backups replaced without a rename over them; a failure of any file call of the replacement (fault layer)
// leaves the table as it was; a crash at any step (nothing lasting done from there on) leaves a complete set of the
// old or of the new files in the table's folder. Folders are checked by an independent script (hashlib against
// reference copies, tablefiles.py for the headers). In memory the files are plainly renamed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/tests/table_swap_rig.h"
#include "db/engine/tests/support/table_fakes.h"

namespace orvelle::db {
namespace {

using engine_testing::LastingCall;
using engine_testing::ReadNotes;
using engine_testing::SwapRig;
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

std::vector<std::string> TableFilesIn(const test_support::TempDir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : dir.Files()) {
    if (name != "zodave.lck") names.push_back(name);
  }
  return names;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    SwapRig rig({c.row.place, c.row.old_with_blob, c.row.new_with_blob});
    if (!SwapRig::CanPlace(c.row.place, rig)) continue;
    if (c.stale_backups) {
      for (const char* backup : {"notes.dbk", "notes.ibk", "notes.bbk"}) WriteFile(rig.dir / backup, "older");
    }
    rig.crash.ClearLog();
    rig.Replace(c.row.keep_backup);
    const Found found = Split(rig.Check());
    EXPECT_EQ(found.live, "new");
    EXPECT_EQ(found.old_set, c.row.keep_backup ? "notes~backup" : "-");
    EXPECT_EQ(found.new_set, "notes");
    // Nothing else is left: no temporary names, no older backup of a file the old table did not have (nor the
    // older backups a replacement without backup was not asked to touch).
    std::vector<std::string> expected = c.files;
    if (!c.row.keep_backup && !c.stale_backups) {
      std::erase_if(expected, [](const std::string& name) { return name.ends_with("bk"); });
    }
    EXPECT_EQ(TableFilesIn(rig.dir), expected);
    if (c.row.place != WorkPlace::kSameFolder) {
      EXPECT_EQ(Split(rig.Check(rig.work->Directory())).new_set, "-");  // The work table has moved.
    }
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
    EXPECT_EQ(syncs_before, c.row.new_with_blob ? 3U : 2U);
    ASSERT_LT(first_old_move, log.size());
    EXPECT_EQ(log[first_old_move - 1].kind, TZODAVEOSCall::kFlushDirectory);
    ASSERT_LT(last_into_place + 1, log.size());
    EXPECT_EQ(log[last_into_place + 1].kind, TZODAVEOSCall::kFlushDirectory);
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
        SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", number " + std::to_string(n));
        SwapRig rig({row.place, row.old_with_blob, row.new_with_blob});
        rig.fault.FailCallAt(kind, n, EIO);
        const uint16_t error = engine_testing::EngineErrorOf([&] { rig.Replace(row.keep_backup); });
        const Found found = Split(rig.Check());
        if (error == 0) {
          // Only the last step, deleting old files moved aside, may fail without failing the replacement.
          EXPECT_EQ(kind, TZODAVEOSCall::kDelete);
          EXPECT_EQ(found.live, "new");
          continue;
        }
        ++failed;
        EXPECT_EQ(found.live, "old");
        // The work table is back where it was: nothing of it stays in the table's folder unless it lives there.
        EXPECT_EQ(found.new_set, row.place == WorkPlace::kSameFolder ? rig.work_table.substr(0, rig.work_table.find('.'))
                                                                     : "-");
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
}

TEST(SwapFailures, ACrashAtAnyStepLeavesACompleteOldOrNewSetInTheTablesFolder) {
  const Row rows[] = {
      {"same folder, backup", WorkPlace::kSameFolder, true},
      {"other file system, no backup", WorkPlace::kOtherFileSystem, false},
      {"other folder, backup, BLOB field dropped", WorkPlace::kOtherFolder, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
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
    for (std::size_t done = 0; done <= steps.size(); ++done) {
      SCOPED_TRACE("crash after " + std::to_string(done) + " of " + std::to_string(steps.size()) + " steps");
      SwapRig rig({row.place, row.old_with_blob, row.new_with_blob});
      rig.crash.CrashAt(static_cast<int>(done) + 1);
      engine_testing::EngineErrorOf([&] { rig.Replace(row.keep_backup); });
      const Found found = Split(rig.Check());
      EXPECT_TRUE(found.old_set != "-" || found.new_set != "-") << found.live;
      rig.crash.CrashAt(0);
      if (done <= first_old_move) {
        EXPECT_EQ(found.live, "old");
        EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.old_notes);
      } else if (done >= new_in_place) {
        EXPECT_EQ(found.live, "new");
        EXPECT_EQ(ReadNotes(*rig.database, "notes"), rig.new_notes);
      } else if (found.new_set == "-") {
        // Between the moves the old set is whole under its backup or aside names, or the new one staged.
        EXPECT_NE(found.old_set, "-");
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
