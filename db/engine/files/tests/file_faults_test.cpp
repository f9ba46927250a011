// Failures of the operating system, injected through the fault layer, reach the registry's callers as the mapped
// negated code, -1 or false, with the errno pending for the next raised error; the registry stays consistent (no
// entry for a file whose open or create failed).
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// Each test arms one fault on a layer over the real POSIX layer, makes an engine call and compares
// the result with the value expected for that kind of call. The first test keeps the call, an
// open, and varies the errno; the second varies the call and runs it twice, with the fault and
// then without. The files are prepared with std::ofstream, outside the engine, so making them uses
// up no armed fault. After a failure both tests look at the registry's file count, where an entry
// left behind would show.
constexpr TZODAVEFileStore kDisk = TZODAVEFileStore::kDisk;

class FileFaultsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  // The order of these members matters: fault_ is handed posix_ and engine_ is handed fault_, so
  // each must be built after the one it refers to and destroyed before it.
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer fault_{posix_};
  TZODAVEEngineManager engine_{fault_};
  test_support::TempDir dir_{"orvelle-file-faults"};
};

TEST_F(FileFaultsTest, InjectedErrnosReachTheCallerAsEngineCodes) {
  struct Case {
    int error_number;
    uint16_t code;
  };
  // Several errnos share one engine code, such as ENOENT and ENOTDIR, so the code alone can't tell
  // them apart. That is why the errno is compared as well further down.
  const Case cases[] = {{ENOENT, ZODAVE_OSENOENT}, {ENOTDIR, ZODAVE_OSENOENT}, {EMFILE, ZODAVE_OSEMFILE},
                        {EACCES, ZODAVE_OSEACCES}, {EROFS, ZODAVE_OSEACCES},   {EXDEV, ZODAVE_OSENOTSAM},
                        {EIO, ZODAVE_OSUNKNOWN}};
  std::ofstream(Path("f.dat")) << "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_number);
    // The 1 means the next open counted from this arming, since every pass arms the same layer
    // again.
    fault_.FailCallAt(TZODAVEOSCall::kOpen, 1, c.error_number);
    TZODAVEOpenedFile opened;
    // Read-only: a refused read-write open would be tried once more for reading.
    const int32_t result = engine_.OpenFile(Path("f.dat"), kDisk, {.read_only = true}, opened);
    // The uint16_t code is promoted to int before it is negated, so a code of 5 would give -5 and
    // not 65531.
    EXPECT_EQ(result, -c.code);
    EXPECT_EQ(opened.file, nullptr);
    EXPECT_EQ(engine_.Files().FileCount(kDisk), 0);
    try {
      engine_.RaiseError(static_cast<uint16_t>(-result), {.table_name = "f"});
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.OSErrorCode(), c.error_number);
    }
    // Read after the error was raised: raising it doesn't clear the pending errno.
    EXPECT_EQ(engine_.LastOSErrorNumber(), c.error_number);
  }
}

TEST_F(FileFaultsTest, FailuresOfEachKindOfCall) {
  struct Case {
    const char* name;
    TZODAVEOSCall kind;
    int error_number;
    std::function<int64_t(TZODAVEEngineManager&, const std::string&)> call;  // The failing call's result.
    // The failure value depends on the call: a negated code from the registry's own calls, -1 from
    // reads and writes, and 0 where a file call gives false.
    int64_t failed;  // What it gives on failure.
  };
  // Wraps an action on an open file: opens, acts, closes, then hands back the action's result, so
  // no handle outlives the call even if the action failed. The -1000 for a failed open can't pass
  // for the -1 or 0 that these rows expect.
  const auto open_and = [](auto act) {
    return [act](TZODAVEEngineManager& engine, const std::string& path) -> int64_t {
      TZODAVEOpenedFile opened;
      const int32_t handle = engine.OpenFile(path, kDisk, {}, opened);
      if (handle <= 0) return -1000;
      const int64_t result = act(opened.file, handle);
      engine.CloseFile(opened.file, kDisk, handle);
      return result;
    };
  };
  const Case cases[] = {
      {"open", TZODAVEOSCall::kOpen, EMFILE,
       [](TZODAVEEngineManager& engine, const std::string& path) -> int64_t {
         TZODAVEOpenedFile opened;
         const int32_t result = engine.OpenFile(path, kDisk, {}, opened);
         if (result > 0) engine.CloseFile(opened.file, kDisk, result);
         return result;
       },
       -ZODAVE_OSEMFILE},
      {"create", TZODAVEOSCall::kCreate, ENOENT,
       [](TZODAVEEngineManager& engine, const std::string& path) -> int64_t {
         TZODAVEFile* file = nullptr;
         // The new file gets a name of its own, so the prepared file keeps its contents.
         const int32_t result = engine.CreateFile(path + ".new", kDisk, {}, file);
         EXPECT_EQ(file != nullptr, result > 0);
         if (result > 0) engine.CloseFile(file, kDisk, result);
         return result;
       },
       -ZODAVE_OSENOENT},
      {"write", TZODAVEOSCall::kWrite, ENOSPC,
       open_and([](TZODAVEFile* file, int32_t handle) -> int64_t { return file->Write(handle, "ab", 2); }), -1},
      {"truncate", TZODAVEOSCall::kTruncate, EIO,
       open_and([](TZODAVEFile* file, int32_t handle) -> int64_t { return file->Write(handle, "", 0); }), -1},
      {"read", TZODAVEOSCall::kRead, EIO,
       open_and([](TZODAVEFile* file, int32_t handle) -> int64_t {
         char buffer[4];
         return file->Read(handle, buffer, 4);
       }),
       -1},
      {"sync", TZODAVEOSCall::kFlush, EIO,
       open_and([](TZODAVEFile* file, int32_t handle) -> int64_t { return file->Flush(handle); }), 0},
      {"lock", TZODAVEOSCall::kLock, EAGAIN,
       open_and([](TZODAVEFile* file, int32_t) -> int64_t { return file->Lock(10, 5); }), 0},
      {"rename", TZODAVEOSCall::kRename, EXDEV,
       [](TZODAVEEngineManager& engine, const std::string& path) -> int64_t {
         return engine.RenameFile(path, kDisk, path + ".moved");
       },
       -ZODAVE_OSENOTSAM},
      {"delete", TZODAVEOSCall::kDelete, EACCES,
       [](TZODAVEEngineManager& engine, const std::string& path) -> int64_t { return engine.DeleteFile(path, kDisk); },
       -ZODAVE_OSEACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own file, because the second run may overwrite, empty, move or delete it.
    const std::string path = Path(std::string(c.name) + ".dat");
    std::ofstream(path) << "data";
    fault_.FailCallAt(c.kind, 1, c.error_number);
    EXPECT_EQ(c.call(engine_, path), c.failed);
    EXPECT_EQ(engine_.Files().FileCount(kDisk), 0);
    // This has to stand between the two runs: the failed call must have left the contents alone,
    // while the successful one may change them.
    EXPECT_EQ(test_support::ReadFileBytes(path), "data");
    // The same call goes through once the fault is spent, and nothing was left registered or held.
    EXPECT_NE(c.call(engine_, path), c.failed);
    EXPECT_EQ(engine_.Files().FileCount(kDisk), 0);
  }
}

}  // namespace
}  // namespace orvelle::db
