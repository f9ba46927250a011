// Crashes inside commits. The engine test helper commits the transactions of the commit workload (tests/support/
// commit_workload.h: two tables, memos, updates, deletes, a counter table; restricted and database-wide
// transactions) and dies by SIGKILL at a seeded write of its commits, before it, after it or half-way through it
// (the fault layer's stop points; every write of the workload is a commit's, since nothing is written inside a
// transaction). A machine that stops is the fault layer's DropUnsyncedData after the stop point, in this process,
// with every commit forcing its flushes.
//
// After each death a new engine opens the database: the first lock on the folder plays back what the dead commit
// left, and then
// - the tally holds the last transaction reported done, or the interrupted one, and the items are exactly those of
//   that many transactions (every transaction whole in both tables or absent);
// - both tables open with their header checks and verify clean (RepairTable, verify only): no repair needed;
// - no journal is left.
// Each run goes on from where the last one ended, so the kills fall over many commits of a growing database, whose
// folder lies in memory (/dev/shm) where the system has one: what a killed process wrote stays with the system on
// any file system, and there the forced commits' syncs cost nothing.
// ORVELLE_COMMIT_CRASH_KILLS sets the number of kills (default 200, a fifth of a second each under the sanitizers;
// more for a longer run).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/commit_journal.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "db/engine/tests/support/crash_database.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/env_count.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait_until.h"

namespace orvelle::db::engine_testing {
namespace {

const char* StopModeName(TZODAVEStopMode mode) {
  switch (mode) {
    case TZODAVEStopMode::kBeforeWrite: return "before";
    case TZODAVEStopMode::kAfterWrite: return "after";
    case TZODAVEStopMode::kHalfWrite: return "half";
  }
  return "?";
}

// The transaction number of a "done <t>" line, else 0.
int32_t DoneNumber(const std::string& line) { return line.rfind("done ", 0) == 0 ? std::stoi(line.substr(5)) : 0; }

// An engine of its own with the database "crash" on `folder` (ending "/").
struct Database : TCrashDatabase {
  explicit Database(const std::string& folder, TZODAVEOSLayer* os = nullptr) : TCrashDatabase(folder, "crash", os) {}
};

std::string MakeFolder(const test_support::TempDir& dir) {
  const std::string folder = dir.path() + "/";
  Database made(folder);
  CreateCommitTables(*made.database);
  return folder;
}

// Opens the database after a death with `done` transactions reported and checks it as the head of this file
// says; returns the transactions it holds.
int32_t VerifyAfterCrash(const std::string& folder, int32_t done) {
  Database opened(folder);
  CommitState state;
  {
    TZODAVECursor& items = opened.Cursor(kCommitItems);
    TZODAVECursor& tally = opened.Cursor(kCommitTally);
    EXPECT_EQ(EngineErrorOf([&] {
                items.OpenCursor();
                tally.OpenCursor();
                state.items = ReadCommitTable(items);
                const auto counter = ReadCommitTable(tally);
                state.tally = counter.empty() ? 0 : counter.begin()->second.qty;
              }),
              0);
    items.Destroy();
    tally.Destroy();
  }
  EXPECT_FALSE(std::filesystem::exists(TZODAVECommitJournal::JournalName(opened.engine, folder)))
      << "the journal is left";
  EXPECT_TRUE(state.tally == done || state.tally == done + 1) << "tally " << state.tally << ", done " << done;
  EXPECT_EQ(state.items, CommitItemsAfter(state.tally)) << "a torn transaction: tally " << state.tally;
  for (const char* table : {kCommitItems, kCommitTally}) opened.ExpectTableValid(table);
  return state.tally;
}

// The writes of one transaction's commit, counted in this process on a fault layer (transactions 1 .. 4).
int WritesPerTransaction() {
  test_support::TempDir dir("orvelle-commit-crash");
  const std::string folder = MakeFolder(dir);
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault(posix);
  Database run(folder, &fault);
  TZODAVECursor& items = run.Cursor(kCommitItems);
  TZODAVECursor& tally = run.Cursor(kCommitTally);
  items.OpenCursor();
  tally.OpenCursor();
  const int before = fault.WriteCount();
  for (int32_t t = 1; t <= 4; ++t) RunCommitTransaction(*run.database, items, tally, t, /*force_flush=*/false);
  const int writes = (fault.WriteCount() - before) / 4;
  items.Destroy();
  tally.Destroy();
  return writes;
}

// Commits transactions 1 .. t - 1 in the database on `folder`.
void CommitTransactionsBefore(const std::string& folder, int32_t t) {
  Database before(folder);
  TZODAVECursor& items = before.Cursor(kCommitItems);
  TZODAVECursor& tally = before.Cursor(kCommitTally);
  items.OpenCursor();
  tally.OpenCursor();
  for (int32_t done = 1; done < t; ++done) RunCommitTransaction(*before.database, items, tally, done, false);
  items.Destroy();
  tally.Destroy();
}

int Kills() { return test_support::EnvCount("ORVELLE_COMMIT_CRASH_KILLS", 200, 1); }

TEST(CommitCrashTest, AKillAnywhereInACommitLeavesEveryTransactionWholeOrAbsent) {
  const int writes = WritesPerTransaction();
  ASSERT_GT(writes, 5);
  constexpr int32_t kPerRun = 2;  // Transactions a helper is given; it dies in one of them.
  std::mt19937 random(20261214);
  test_support::TempDir dir("orvelle-commit-crash", test_support::MemoryTemporaryFolder());
  const std::string folder = MakeFolder(dir);
  int32_t held = 0;
  int kills = 0;
  for (int run = 0; kills < Kills(); ++run) {
    const bool force_flush = run % 2 == 1;
    const int stop = 1 + static_cast<int>(random() % static_cast<uint32_t>(kPerRun * writes));
    const auto mode = static_cast<TZODAVEStopMode>(random() % 3);
    SCOPED_TRACE(testing::Message() << "run " << run << ", transactions from " << held + 1 << ", killed "
                                    << StopModeName(mode) << " write " << stop << (force_flush ? ", forced" : ""));
    test_support::EngineHelperProcess helper({"--stop-at", std::to_string(stop), StopModeName(mode)});
    int32_t done = held;
    bool ended = false;
    for (std::string line = helper.Send("commit-workload " + folder + " " + std::to_string(held + 1) + " " +
                                        std::to_string(held + kPerRun) + (force_flush ? " 1" : " 0"));
         !line.empty(); line = helper.ReadLine()) {
      if (DoneNumber(line) != 0) done = DoneNumber(line);
      if (line == "end") ended = true;
      EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
    }
    if (ended) {
      helper.Kill();  // The stop point lay past the last commit: no kill inside a commit this time.
    } else {
      EXPECT_TRUE(helper.WaitKilledBySignal());
      ++kills;
    }
    held = VerifyAfterCrash(folder, done);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(held, 0);
}

TEST(CommitCrashTest, AMachineThatStopsInAForcedCommitLosesNoCommittedTransaction) {
  const int writes = WritesPerTransaction();
  for (const TZODAVEStopMode mode : {TZODAVEStopMode::kAfterWrite, TZODAVEStopMode::kHalfWrite}) {
    for (int stop = 1; stop <= writes + 2; ++stop) {
      SCOPED_TRACE(testing::Message() << "stopped " << StopModeName(mode) << " write " << stop);
      test_support::TempDir dir("orvelle-commit-crash");
      const std::string folder = MakeFolder(dir);
      int32_t committed = 0;
      {
        TZODAVEPosixOSLayer posix;
        TZODAVEFaultOSLayer fault(posix);
        {
          Database run(folder, &fault);
          TZODAVECursor& items = run.Cursor(kCommitItems);
          TZODAVECursor& tally = run.Cursor(kCommitTally);
          items.OpenCursor();
          tally.OpenCursor();
          for (int32_t t = 1; t <= 3; ++t) RunCommitTransaction(*run.database, items, tally, t, true);
          committed = 3;
          fault.SetStopPoint(stop, mode);
          const uint16_t error = EngineErrorOf([&] {
            for (int32_t t = 4; t <= 5; ++t) {
              RunCommitTransaction(*run.database, items, tally, t, true);
              committed = t;
            }
          });
          EXPECT_TRUE(error == 0 || error == ZODAVE_WRITEERR) << error;
          EXPECT_TRUE(fault.Stopped());
          // The cursors and the database close on a machine that writes nothing any more.
          EngineErrorOf([&] {
            items.Destroy();
            tally.Destroy();
          });
          EngineErrorOf([&] { run.database.reset(); });
        }
        fault.DropUnsyncedData();
      }
      const int32_t held = VerifyAfterCrash(folder, committed);
      EXPECT_GE(held, committed) << "a committed transaction was lost";
      if (testing::Test::HasFailure()) return;
    }
  }
}

// A reader opens both tables while the helper's commit is writing: it waits for the commit's write locks, and the
// helper dies meanwhile (SIGKILL while it holds at its stop point, half-way through one of the commit's writes).
// The reader's check for a dead commit's journal before its first lock found a live commit; once its locks are had
// it reads the state before that transaction, whole, and has played the journal back. The tables verify clean.
TEST(CommitCrashTest, AReaderWaitingForACommitThatDiesReadsTheStateBeforeIt) {
  const int writes = WritesPerTransaction();
  int held_at_stop = 0;
  // Transaction 4 commits database-wide, 5 restricted to the two tables.
  for (const int32_t t : {4, 5}) {
    for (const int stop : {2, writes / 2, writes - 1}) {
      SCOPED_TRACE(testing::Message() << "transaction " << t << ", stopped half-way through write " << stop);
      test_support::TempDir dir("orvelle-commit-crash");
      const std::string folder = MakeFolder(dir);
      CommitTransactionsBefore(folder, t);
      test_support::EngineHelperProcess helper({"--hold", "--stop-at", std::to_string(stop), "half"});
      std::string line = helper.Send("commit-workload " + folder + " " + std::to_string(t) + " " +
                                     std::to_string(t) + " 0");
      if (line != "stopped") {  // The commit wrote less than that.
        helper.Kill();
        continue;
      }
      ++held_at_stop;
      TZODAVEPosixOSLayer posix;
      TZODAVEFaultOSLayer fault(posix);
      CommitState seen;
      uint16_t error = 0;
      bool journal_left = true;
      // The lock file's journal byte, which the reader only tries (and finds held) before it waits.
      std::atomic<uint64_t> journal_byte{0};
      std::thread reader([&] {
        Database reading(folder, &fault);
        reading.engine.Settings().ReadLockTimeout = 60;
        const TZODAVELockLayout& layout = reading.engine.LockLayout();
        journal_byte = layout.TransWriteLockByte - layout.TransWriteLockRange - 1;
        error = EngineErrorOf([&] {
          TZODAVECursor& items = reading.Cursor(kCommitItems);
          TZODAVECursor& tally = reading.Cursor(kCommitTally);
          items.OpenCursor();
          seen.items = ReadCommitTable(items);
          tally.OpenCursor();
          const auto counter = ReadCommitTable(tally);
          seen.tally = counter.empty() ? 0 : counter.begin()->second.qty;
          journal_left = TZODAVECommitJournal::Pending(reading.engine, folder);
          items.Destroy();
          tally.Destroy();
        });
      });
      // The reader waits for the helper's table locks when the helper dies.
      EXPECT_TRUE(test_support::WaitUntil([&] {
        for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
          if (call.kind == TZODAVEOSCall::kLock && call.result == 0 && journal_byte != 0 &&
              static_cast<uint64_t>(call.offset) != journal_byte) {
            return true;
          }
        }
        return false;
      }));
      helper.Kill();
      reader.join();
      EXPECT_EQ(error, 0);
      EXPECT_FALSE(journal_left);
      EXPECT_EQ(seen.tally, t - 1);
      EXPECT_EQ(seen.items, CommitItemsAfter(t - 1)) << "a torn transaction was read";
      EXPECT_EQ(VerifyAfterCrash(folder, t - 1), t - 1);
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(held_at_stop, 2);
}

// An exclusive open takes no lock-file lock: its database looks for a dead commit's journal before the table's
// files are opened, and finds the helper's commit alive, holding at its stop point half-way through one of its
// writes. The helper is killed at the instant the first table's data file is about to be opened (the fault layer's
// call before an open), so its death falls between that look and the open. Both tables, opened exclusively in
// either order, show the state before that transaction, whole, and verify clean; no journal is left.
TEST(CommitCrashTest, AnExclusiveOpenBesideACommitThatDiesReadsTheStateBeforeIt) {
  const int writes = WritesPerTransaction();
  int killed_before_open = 0;
  for (const int32_t t : {4, 5}) {
    for (const int stop : {2, writes / 2, writes - 1}) {
      for (const bool items_first : {true, false}) {
        const char* first = items_first ? kCommitItems : kCommitTally;
        const char* second = items_first ? kCommitTally : kCommitItems;
        SCOPED_TRACE(testing::Message() << "transaction " << t << ", stopped half-way through write " << stop
                                        << ", " << first << " opened first");
        test_support::TempDir dir("orvelle-commit-crash");
        const std::string folder = MakeFolder(dir);
        CommitTransactionsBefore(folder, t);
        test_support::EngineHelperProcess helper({"--hold", "--stop-at", std::to_string(stop), "half"});
        if (helper.Send("commit-workload " + folder + " " + std::to_string(t) + " " + std::to_string(t) + " 0") !=
            "stopped") {
          helper.Kill();  // The commit wrote less than that.
          continue;
        }
        {
          TZODAVEPosixOSLayer posix;
          TZODAVEFaultOSLayer fault(posix);
          Database opening(folder, &fault);
          const std::string data_file = folder + first + opening.engine.Settings().DataExtension;
          bool killed = false;
          bool live_at_kill = false;
          fault.SetBeforeOpen([&](const std::string& path) {
            if (killed || path != data_file) return;
            killed = true;
            live_at_kill = TZODAVECommitJournal::Pending(opening.engine, folder);
            helper.Kill();
          });
          std::map<const char*, std::map<int32_t, CommitItem>> seen;
          const uint16_t error = EngineErrorOf([&] {
            for (const char* table : {first, second}) {
              TZODAVECursor& cursor = opening.Cursor(table);
              cursor.SetExclusive(true);
              cursor.OpenCursor();
              seen[table] = ReadCommitTable(cursor);
              cursor.Destroy();
            }
          });
          fault.SetBeforeOpen({});
          ASSERT_TRUE(killed);
          EXPECT_TRUE(live_at_kill) << "the helper's commit had not begun";
          killed_before_open += live_at_kill ? 1 : 0;
          EXPECT_EQ(error, 0);
          EXPECT_EQ(seen[kCommitItems], CommitItemsAfter(t - 1)) << "a torn transaction was read";
          const auto& counter = seen[kCommitTally];
          EXPECT_EQ(counter.empty() ? 0 : counter.begin()->second.qty, t - 1);
          EXPECT_FALSE(TZODAVECommitJournal::Pending(opening.engine, folder));
        }
        EXPECT_EQ(VerifyAfterCrash(folder, t - 1), t - 1);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(killed_before_open, 4);
}

}  // namespace
}  // namespace orvelle::db::engine_testing
