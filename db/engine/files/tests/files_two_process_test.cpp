// Sharing and locking of files between two processes: this test's engine and the engine of the test helper, a
// process of its own (started with posix_spawn, never forked, so no open file description is shared).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// Sets two engines against one file and checks that what one process holds, the other is refused.
// Apart from the last test, the tests share a fixture in which this process calls its engine
// directly and drives the helper by text commands, one answer per command, so the steps of both
// sides run in a fixed order. Files are made and read back with plain streams, outside both
// engines, to show what really is on disk. The later tests kill the helper, change a file in the
// middle of an open, and end the helper partway through a write.
constexpr TZODAVEFileStore kFilesTwoProcessDisk = TZODAVEFileStore::kDisk;
// Helper answers are text, so the negated error code is kept as its decimal string to compare with
// what Ask returns.
const std::string kInUse = std::to_string(-ZODAVE_OSEACCES);

class FilesTwoProcessTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without an answering
  // helper.
  void SetUp() override { ASSERT_EQ(helper_.Send("ping"), "ready"); }

  std::string Path(const std::string& name) const { return dir_ / name; }
  // The temporary stream is closed at the end of the statement, so the content is written out
  // before the next engine call.
  void Put(const std::string& name, const std::string& content) const { std::ofstream(Path(name)) << content; }
  std::string Get(const std::string& name) const { return test_support::ReadFileBytes(Path(name)); }
  // The first word of the helper's answer (the handle or result).
  std::string Ask(const std::string& command) {
    const std::string answer = helper_.Send(command);
    // Without a space, find gives npos and the whole answer is returned; an empty answer stays
    // empty.
    return answer.substr(0, answer.find(' '));
  }
  int32_t Open(const std::string& name, TZODAVEFileOptions options, TZODAVEFile** file = nullptr) {
    TZODAVEOpenedFile opened;
    const int32_t handle = engine_.OpenFile(Path(name), kFilesTwoProcessDisk, options, opened);
    // Set whatever the result was, so callers look at the handle before they use the file.
    if (file != nullptr) *file = opened.file;
    return handle;
  }

  TZODAVEPosixOSLayer posix_;
  TZODAVEEngineManager engine_{posix_};
  test_support::TempDir dir_{"orvelle-two-process"};
  test_support::EngineHelperProcess helper_;
};

TEST_F(FilesTwoProcessTest, ExclusiveAndSharedOpensRefuseEachOther) {
  struct Case {
    const char* name;
    const char* holder_flags;  // How the first process opened the file.
    bool exclusive;            // How the second asks.
    bool granted;
  };
  const Case cases[] = {
      {"exclusive, then shared", "x", false, false},
      {"exclusive, then exclusive", "x", true, false},
      {"shared, then exclusive", "-", true, false},
      {"shared, then shared", "-", false, true},
  };
  // One file serves all four cases, so every handle must be closed before the next round; a
  // leftover one would change the answers and the handle number 1 expected below.
  Put("s.dat", "s");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The helper holds, this process asks.
    const std::string held = Ask("open " + Path("s.dat") + " " + c.holder_flags);
    ASSERT_EQ(held, "1");
    TZODAVEFile* file = nullptr;
    const int32_t ours = Open("s.dat", {.exclusive = c.exclusive}, &file);
    EXPECT_EQ(ours > 0, c.granted);
    if (!c.granted) {
      EXPECT_EQ(ours, -ZODAVE_OSEACCES);
    }
    if (ours > 0) {
      EXPECT_EQ(engine_.CloseFile(file, kFilesTwoProcessDisk, ours), 0);
    }
    // The helper must let go before the roles swap, or its hold would decide the open that
    // follows.
    EXPECT_EQ(Ask("close " + Path("s.dat") + " 1"), "0");
    // This process holds, the helper asks.
    const int32_t held_here = Open("s.dat", {.exclusive = std::string(c.holder_flags) == "x"}, &file);
    ASSERT_EQ(held_here, 1);
    const std::string theirs = Ask("open " + Path("s.dat") + " " + (c.exclusive ? "x" : "-"));
    EXPECT_EQ(theirs, c.granted ? "1" : kInUse);
    if (theirs == "1") {
      EXPECT_EQ(Ask("close " + Path("s.dat") + " 1"), "0");
    }
    EXPECT_EQ(engine_.CloseFile(file, kFilesTwoProcessDisk, held_here), 0);
  }
}

TEST_F(FilesTwoProcessTest, AHeldFileIsNeitherRecreatedDeletedNorRenamed) {
  // A shared hold must protect the file as fully as an exclusive one.
  for (const char* flags : {"-", "x"}) {
    SCOPED_TRACE(flags);
    Put("h.dat", "keep");
    ASSERT_EQ(Ask("open " + Path("h.dat") + " " + flags), "1");
    TZODAVEFile* file = nullptr;
    EXPECT_EQ(engine_.CreateFile(Path("h.dat"), kFilesTwoProcessDisk, {}, file), -ZODAVE_OSEACCES);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(engine_.DeleteFile(Path("h.dat"), kFilesTwoProcessDisk), -ZODAVE_OSEACCES);
    EXPECT_EQ(engine_.RenameFile(Path("h.dat"), kFilesTwoProcessDisk, Path("moved.dat")), -ZODAVE_OSEACCES);
    // The refused create must not have truncated the file either.
    EXPECT_EQ(Get("h.dat"), "keep");
    EXPECT_FALSE(std::filesystem::exists(Path("moved.dat")));
    // Refused calls leave no entry behind in this engine's files.
    EXPECT_EQ(engine_.Files().FileCount(kFilesTwoProcessDisk), 0);
    EXPECT_EQ(Ask("close " + Path("h.dat") + " 1"), "0");
  }
  // Free again: the helper's renames and deletes go through, and a rename never replaces a file.
  Put("other.dat", "other");
  // Nobody has either file open now: the same error code here reports that the target name is
  // taken.
  EXPECT_EQ(Ask("rename " + Path("h.dat") + " " + Path("other.dat")), kInUse);
  EXPECT_EQ(Get("other.dat"), "other");
  EXPECT_EQ(Ask("rename " + Path("h.dat") + " " + Path("moved.dat")), "0");
  EXPECT_EQ(Get("moved.dat"), "keep");
  EXPECT_EQ(Ask("delete " + Path("moved.dat")), "0");
  EXPECT_FALSE(std::filesystem::exists(Path("moved.dat")));
}

TEST_F(FilesTwoProcessTest, LockedRangesAreRefusedElsewhere) {
  Put("l.dat", "l");
  ASSERT_EQ(Ask("open " + Path("l.dat") + " -"), "1");
  EXPECT_EQ(Ask("lock " + Path("l.dat") + " 100 10"), "1");
  TZODAVEFile* file = nullptr;
  const int32_t first = Open("l.dat", {}, &file);
  const int32_t second = Open("l.dat", {});
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  struct Case {
    uint64_t offset, length;
    bool granted;
  };
  // The helper holds bytes 100 to 109. Offset 90 with length 11 ends on byte 100 and is refused;
  // with length 10 it ends on 99 and is granted, as is 110, the first byte past the range.
  const Case cases[] = {{100, 10, false}, {109, 1, false}, {90, 11, false}, {110, 5, true}, {90, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // Granted ranges stay locked after the loop; the steps below rely on 110 to 114 being held.
    EXPECT_EQ(file->Lock(c.offset, c.length), c.granted);
  }
  // A range held here is refused to the other process and to this process's second handle alike.
  EXPECT_EQ(Ask("lock " + Path("l.dat") + " 110 1"), "0");
  EXPECT_FALSE(file->Lock(110, 5));
  // Byte 111 lies inside the held 110 to 114, but a range is released only as it was locked.
  EXPECT_FALSE(file->Unlock(111, 1));  // Not a held range.
  EXPECT_TRUE(file->Unlock(110, 5));
  EXPECT_EQ(Ask("lock " + Path("l.dat") + " 110 1"), "1");
  EXPECT_EQ(engine_.CloseFile(file, kFilesTwoProcessDisk, first), 0);
  EXPECT_EQ(engine_.CloseFile(file, kFilesTwoProcessDisk, second), 0);
}

TEST_F(FilesTwoProcessTest, EverythingIsFreeOnceTheHolderIsKilled) {
  Put("k.dat", "k");
  ASSERT_EQ(Ask("open " + Path("k.dat") + " x"), "1");
  ASSERT_EQ(Ask("lock " + Path("k.dat") + " 0 1000"), "1");
  EXPECT_EQ(Open("k.dat", {}), -ZODAVE_OSEACCES);
  helper_.Kill();
  TZODAVEFile* file = nullptr;
  // Nothing is retried, so the dead helper's locks must be gone once Kill returns. An exclusive
  // open shows that no share of the file is left.
  const int32_t handle = Open("k.dat", {.exclusive = true}, &file);
  ASSERT_EQ(handle, 1);
  EXPECT_TRUE(file->Lock(0, 1000));
  EXPECT_EQ(engine_.DeleteFile(Path("k.dat"), kFilesTwoProcessDisk), -ZODAVE_OSEACCES);  // Held by this process now.
  EXPECT_EQ(engine_.CloseFile(file, kFilesTwoProcessDisk, handle), 0);
  EXPECT_EQ(engine_.DeleteFile(Path("k.dat"), kFilesTwoProcessDisk), 0);
}

// Covers the gap between finding a file by name and locking it: the open must end up with the file
// the name now stands for, or report that there is none, never return the old one.
TEST_F(FilesTwoProcessTest, AFileChangedBeforeTheShareLockIsNotOpened) {
  struct Case {
    const char* name;
    std::string command;  // What the helper does in the window.
    int32_t result;       // The open's result.
    const char* content;  // What the opened file holds.
  };
  const Case cases[] = {
      {"replaced", "replace " + Path("w.dat") + " " + Path("new.dat"), 1, "new"},
      {"deleted", "remove " + Path("w.dat"), -ZODAVE_OSENOENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("w.dat", "old");
    Put("new.dat", "new");
    // The hook can run again if the open starts over, and the helper's change must happen only
    // once. The flag also proves that the hook ran at all.
    bool asked = false;
    posix_.SetBeforeShareLockHook([&](const std::string&) {
      if (asked) return;
      asked = true;
      EXPECT_EQ(Ask(c.command), "0");
    });
    TZODAVEFile* file = nullptr;
    const int32_t handle = Open("w.dat", {}, &file);
    // The hook refers to locals of this round, so it is taken off before they go out of scope.
    posix_.SetBeforeShareLockHook({});
    EXPECT_TRUE(asked);
    EXPECT_EQ(handle, c.result);
    if (handle > 0) {
      // Zero-filled and longer than the content, so the three bytes read end in a zero and compare
      // as a string.
      char buffer[8] = {};
      file->LockFileSection();
      file->Seek(handle, 0, kSeekFromBeginning);
      EXPECT_EQ(file->Read(handle, buffer, 8), 3);
      file->UnlockFileSection();
      EXPECT_STREQ(buffer, c.content);
      EXPECT_EQ(engine_.CloseFile(file, kFilesTwoProcessDisk, handle), 0);
    }
    EXPECT_EQ(engine_.Files().FileCount(kFilesTwoProcessDisk), 0);
    // Removing a missing file is no error, so the same cleanup fits both cases.
    std::filesystem::remove(Path("w.dat"));
    std::filesystem::remove(Path("new.dat"));
  }
}

// Builds its own helper because this one needs start arguments. The stop falls on the second
// write, halfway: "aaaa" is written whole, then two of the four bytes of "bbbb", which leaves six
// bytes in the file.
TEST(FilesTwoProcess, AStopPointEndsTheHelperMidWrite) {
  test_support::TempDir dir("orvelle-stop-point");
  test_support::EngineHelperProcess helper({"--stop-at", "2", "half"});
  const std::string path = dir / "s.dat";
  ASSERT_EQ(helper.Send("create " + path + " -"), "1");
  EXPECT_EQ(helper.Send("write " + path + " 1 0 aaaa"), "4");
  EXPECT_EQ(helper.Send("write " + path + " 1 4 bbbb"), "");  // No answer: the helper is gone.
  EXPECT_TRUE(helper.WaitKilledBySignal());
  EXPECT_EQ(test_support::ReadFileBytes(path), "aaaabb");
}

}  // namespace
}  // namespace orvelle::db
