// Replacing a set of files as one step: the new contents land only together, a held file refuses, and a failure
// at any step (a write, a sync, each exchange or rename, with or without the system's exchange) leaves every file
// byte for byte as it was and no temporary file behind.
#include "db/engine/database/file_replacement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;

class FileReplacementTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  void WriteLive() {
    test_support::WriteFileBytes(Path("t.dat"), "old data");
    test_support::WriteFileBytes(Path("t.idx"), "old index");
    std::filesystem::remove(Path("t.blb"));
  }
  // Replaces t.dat, t.idx and (missing before) t.blb with new contents.
  void Replace() {
    TZODAVEFileReplacement replacement(engine_, TZODAVEFileStore::kDisk, "db");
    for (const char* name : {"t.dat", "t.idx", "t.blb"}) {
      TZODAVEEngineFile& file = replacement.Add(Path(name), "t");
      const std::string content = std::string("new ") + name;
      file.Write(content.data(), static_cast<int32_t>(content.size()));
    }
    replacement.Commit();
  }
  void ExpectOld() {
    EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"t.dat", "t.idx"}));
    EXPECT_EQ(test_support::ReadFileBytes(Path("t.dat")), "old data");
    EXPECT_EQ(test_support::ReadFileBytes(Path("t.idx")), "old index");
  }
  void ExpectNew() {
    EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"t.blb", "t.dat", "t.idx"}));
    for (const char* name : {"t.dat", "t.idx", "t.blb"}) {
      EXPECT_EQ(test_support::ReadFileBytes(Path(name)), std::string("new ") + name);
    }
  }

  test_support::TempDir dir_{"orvelle-file-replacement"};
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer fault_{posix_};
  TZODAVEEngineManager engine_{fault_};
};

TEST_F(FileReplacementTest, NewContentsTakeThePlaceOfTheOldAndNothingElseStays) {
  WriteLive();
  Replace();
  ExpectNew();
  // The new files were synced before the exchange, the folder after it.
  const auto log = fault_.CallLog();
  size_t last_file_flush = 0, first_exchange = log.size(), folder_flush = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == TZODAVEOSCall::kFlush) last_file_flush = i;
    if (log[i].kind == TZODAVEOSCall::kExchange && first_exchange == log.size()) first_exchange = i;
    if (log[i].kind == TZODAVEOSCall::kFlushDirectory) folder_flush = i;
  }
  EXPECT_EQ(fault_.CallCount(TZODAVEOSCall::kFlush), 3);
  EXPECT_EQ(fault_.CallCount(TZODAVEOSCall::kExchange), 2);
  EXPECT_LT(last_file_flush, first_exchange);
  EXPECT_GT(folder_flush, first_exchange);
}

TEST_F(FileReplacementTest, AFileHeldElsewhereIsNotReplaced) {
  WriteLive();
  TZODAVEOpenedFile opened;
  const int32_t holder = engine_.OpenFile(Path("t.idx"), TZODAVEFileStore::kDisk, {}, opened);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(EngineErrorOf([&] { Replace(); }), ZODAVE_OSEACCES);
  EXPECT_EQ(engine_.LastErrorContext().table_name, "t");
  EXPECT_EQ(engine_.LastErrorContext().database_name, "db");
  EXPECT_EQ(engine_.CloseFile(opened.file, TZODAVEFileStore::kDisk, holder), 0);
  ExpectOld();
}

TEST_F(FileReplacementTest, AFailureAtAnyStepLeavesTheOldFiles) {
  struct Case {
    const char* name;
    TZODAVEOSCall kind;
    int n;                  // The n-th call of the kind fails.
    bool no_exchange;       // The file system cannot exchange.
  };
  const Case cases[] = {
      {"first write", TZODAVEOSCall::kWrite, 1, false},
      {"last write", TZODAVEOSCall::kWrite, 3, false},
      {"first sync", TZODAVEOSCall::kFlush, 1, false},
      {"last sync", TZODAVEOSCall::kFlush, 3, false},
      {"first exchange", TZODAVEOSCall::kExchange, 1, false},
      {"second exchange", TZODAVEOSCall::kExchange, 2, false},
      {"move of the missing file into place", TZODAVEOSCall::kRename, 1, false},
      {"folder sync", TZODAVEOSCall::kFlushDirectory, 1, false},
      {"first rename aside", TZODAVEOSCall::kRename, 1, true},
      {"first rename into place", TZODAVEOSCall::kRename, 2, true},
      {"second rename aside", TZODAVEOSCall::kRename, 3, true},
      {"second rename into place", TZODAVEOSCall::kRename, 4, true},
      {"last rename into place", TZODAVEOSCall::kRename, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLive();
    fault_.SetExchangeUnsupported(c.no_exchange);
    fault_.FailCallAt(c.kind, c.n, EIO);
    EXPECT_NE(EngineErrorOf([&] { Replace(); }), 0);
    ExpectOld();
    fault_.FailCallAt(c.kind, 0, 0);
  }
  // Without the exchange, the live files are renamed aside and replaced all the same.
  WriteLive();
  const int renames = fault_.CallCount(TZODAVEOSCall::kRename);
  Replace();
  ExpectNew();
  EXPECT_EQ(fault_.CallCount(TZODAVEOSCall::kRename) - renames, 5);
}

TEST_F(FileReplacementTest, WhatIsNotCommittedIsDiscarded) {
  WriteLive();
  {
    TZODAVEFileReplacement replacement(engine_, TZODAVEFileStore::kDisk, "db");
    replacement.Add(Path("t.dat"), "t").Write("x", 1);
    replacement.Add(Path("t.blb"), "t").Write("y", 1);
  }
  ExpectOld();
}

TEST_F(FileReplacementTest, InMemoryFilesAreReplacedThroughTheRegistry) {
  const auto write = [&](const std::string& name, const std::string& content) {
    TZODAVEEngineFile file(engine_);
    file.SetFileName(name);
    file.SetInMemory(true);
    file.CreateFile();
    file.Write(content.data(), static_cast<int32_t>(content.size()));
  };
  const auto read = [&](const std::string& name) {
    TZODAVEEngineFile file(engine_);
    file.SetFileName(name);
    file.SetInMemory(true);
    file.OpenFile();
    std::string content(static_cast<size_t>(file.GetSize()), '\0');
    file.Read(content.data(), static_cast<int32_t>(content.size()), false);
    return content;
  };
  write("m.dat", "old");
  {
    TZODAVEFileReplacement replacement(engine_, TZODAVEFileStore::kMemory, "Memory");
    replacement.Add("m.dat", "m").Write("new", 3);
    replacement.Add("m.idx", "m").Write("index", 5);
  }
  EXPECT_EQ(read("m.dat"), "old");
  EXPECT_FALSE(engine_.FileExists("m.idx", TZODAVEFileStore::kMemory, false));
  {
    TZODAVEFileReplacement replacement(engine_, TZODAVEFileStore::kMemory, "Memory");
    replacement.Add("m.dat", "m").Write("new", 3);
    replacement.Add("m.idx", "m").Write("index", 5);
    replacement.Commit();
  }
  EXPECT_EQ(read("m.dat"), "new");
  EXPECT_EQ(read("m.idx"), "index");
  EXPECT_EQ(engine_.Files().FileCount(TZODAVEFileStore::kMemory), 2);
}

// A replacement whose plan was written when the process died, with some of its exchanges done, is settled by the
// next open to the old table or the new one, whole, also when one of the new files equals the live one (a restored
// index the same as the table's): that exchange shows nothing of how far the replacement came.
TEST_F(FileReplacementTest, AnExchangeOfEqualContentDoesNotMarkTheStepsBeforeItDone) {
  const char* names[] = {"t.dat", "t.idx", "t.blb"};
  // The index's new content equals its old one.
  const auto old_content = [&](int k) { return k == 1 ? std::string("same index") : std::string("old ") + names[k]; };
  const auto new_content = [&](int k) { return k == 1 ? std::string("same index") : std::string("new ") + names[k]; };
  for (int exchanged = 0; exchanged <= 3; ++exchanged) {
    SCOPED_TRACE(testing::Message() << exchanged << " exchanges done");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(entry.path());
    for (int k = 0; k < 3; ++k) {
      test_support::WriteFileBytes(Path(names[k]), old_content(k));
      test_support::WriteFileBytes(Path(std::string("w") + names[k]), new_content(k));
    }
    {
      TZODAVESwapJournal journal(engine_, dir_.path() + "/", "t", "db");
      std::vector<std::string> work;
      for (const char* name : names) work.push_back(Path(std::string("w") + name));
      journal.AddWorkFiles(work);
      for (const char* name : names) {
        journal.PlanExchange(Path(name), Path(std::string("w") + name), Path(std::string(name) + "~"));
      }
      journal.Commit();
      // The process dies here: the committed journal stays.
    }
    // The exchanges done before the death, in plan order (an atomic exchange leaves the old content as the fresh).
    for (int k = 0; k < exchanged; ++k) {
      test_support::WriteFileBytes(Path(names[k]), new_content(k));
      test_support::WriteFileBytes(Path(std::string("w") + names[k]), old_content(k));
    }
    TZODAVESwapJournal::Recover(engine_, dir_.path() + "/", "t", "db");
    EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"t.blb", "t.dat", "t.idx"}));
    // No exchange done: the old table (the equal index alone looks exchanged); the data's done: the new one.
    const bool is_new = exchanged > 0;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(test_support::ReadFileBytes(Path(names[k])), is_new ? new_content(k) : old_content(k)) << names[k];
    }
  }
}

}  // namespace
}  // namespace orvelle::db
