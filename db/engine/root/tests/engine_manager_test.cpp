// The engine root: its defaults, life cycle and hand-over.
#include "db/engine/root/engine_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "db/engine/root/engine_access.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "db/lib/os/system_info.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// Checks what a manager holds straight after construction. Initialize is not called here, so the
// values must be in place without it.
TEST(EngineManager, Defaults) {
  TZODAVEEngineManager engine;
  EXPECT_FALSE(engine.Initialized());
  EXPECT_FALSE(engine.IsServer());
  EXPECT_EQ(engine.Signature(), "VWRMDL_CPS");
  EXPECT_EQ(engine.LockFileName(), "zodave.lck");
  // Compared by address: a manager built without a layer must use the shared default layer object
  // itself, not an equal one of its own.
  EXPECT_EQ(&engine.OSLayer(), &DefaultOSLayer());
  const TZODAVEEngineSettings& s = engine.Settings();
  struct Text {
    const std::string& value;
    const char* expected;
  };
  // Backup and upgrade extensions differ from the table's own, so such files can share a base name
  // with it; the temporary ones repeat .dat, .idx and .blb.
  const Text texts[] = {{s.DataExtension, ".dat"},        {s.IndexExtension, ".idx"},
                        {s.BlobExtension, ".blb"},        {s.DataBackupExtension, ".dbk"},
                        {s.IndexBackupExtension, ".ibk"}, {s.BlobBackupExtension, ".bbk"},
                        {s.DataUpgradeExtension, ".dup"}, {s.IndexUpgradeExtension, ".iup"},
                        {s.BlobUpgradeExtension, ".bup"}, {s.DataTempExtension, ".dat"},
                        {s.IndexTempExtension, ".idx"},   {s.BlobTempExtension, ".blb"}};
  for (const Text& t : texts) EXPECT_EQ(t.value, t.expected);
  struct Number {
    uint32_t value;
    uint32_t expected;
  };
  const Number numbers[] = {{s.MaxDataBufferSize, 32768}, {s.MaxDataBufferCount, 8192},
                            {s.MaxIndexBufferSize, 65536}, {s.MaxIndexBufferCount, 8192},
                            {s.MaxBlobBufferSize, 32768},  {s.MaxBlobBufferCount, 8192},
                            {s.FilterIndexThreshhold, 1},  {s.ReadLockTimeout, 90},
                            {s.WriteLockTimeout, 90},      {s.TransLockTimeout, 90},
                            {s.MaxReadLockCount, 100}};
  for (size_t i = 0; i < std::size(numbers); ++i) {
    // The rows carry no name, so a failure reports the row's index, counted from 0: 7, for
    // example, is ReadLockTimeout.
    SCOPED_TRACE(i);
    EXPECT_EQ(numbers[i].value, numbers[i].expected);
  }
  EXPECT_FALSE(s.TempTablesInDatabase);
  EXPECT_EQ(engine.LocaleList().Count(), 0);
  EXPECT_EQ(engine.LastErrorNumber(), 0);
}

TEST(EngineManager, TheSignatureDigestIsTheMD5OfItsText) {
  TZODAVEEngineManager engine;
  // The default signature is held against a fixed digest; the loop below compares other texts with
  // Python's hashlib as an independent implementation.
  EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), "953EAE513298410F89C0908C4532DBCA");
  for (const char* signature : {"Orvelle", "", "Zeichenkette mit Umlauten: äöü"}) {
    SCOPED_TRACE(signature);
    // The digest must follow each new signature: one kept from the previous round would fail the
    // comparison below.
    engine.SetSignature(signature);
    EXPECT_EQ(engine.Signature(), signature);
    // The script hashes the raw bytes of its standard input, so non-ASCII text is not decoded on
    // the way. upper() matches the upper-case digits of MD5DigestToHex, and end='' keeps a newline
    // out of the compared string.
    const std::string expected = test_support::PythonOutput(
        "import hashlib, sys\nprint(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper(), end='')\n",
        signature);
    EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), expected);
  }
}

TEST(EngineManager, InitializeAndResetMayRepeat) {
  TZODAVEEngineManager engine;
  // Set before the first Initialize, so the check in the loop covers both Initialize and Reset
  // leaving it alone.
  engine.Settings().DataExtension = ".tbl";
  // The second round shows that Reset leaves the manager in a state from which Initialize works
  // again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    engine.Initialize("other.lck");
    EXPECT_TRUE(engine.Initialized());
    EXPECT_EQ(engine.LockFileName(), "other.lck");
    engine.Reset();
    EXPECT_FALSE(engine.Initialized());
    EXPECT_EQ(engine.Settings().DataExtension, ".tbl");  // Settings survive.
  }
}

TEST(EngineManager, TheHandOverMakesItTheEngineManager) {
  // The handed-over manager is process-wide state: this holds only if no earlier test in the same
  // process left one installed.
  EXPECT_EQ(GetEngineManager(), nullptr);
  TZODAVEEngineManager engine;
  {
    // Hands the engine over for the inner scope only; the guard's destructor withdraws it, which
    // the check after the scope relies on.
    TZODAVEEngineManagerHandOver hand_over(engine);
    EXPECT_EQ(GetEngineManager(), &engine);
  }
  EXPECT_EQ(GetEngineManager(), nullptr);
  TZODAVEEngineManager other;
  // Installed by hand rather than through the guard, so it also has to be withdrawn by hand before
  // the test ends and `other` is destroyed.
  InstallEngineManager(other);
  WithdrawEngineManager(engine);  // Not the one handed over: nothing changes.
  EXPECT_EQ(GetEngineManager(), &other);
  WithdrawEngineManager(other);
  EXPECT_EQ(GetEngineManager(), nullptr);
}

TEST(EngineManager, ServesTheRuntimeLibraryWhileHandedOver) {
  TZODAVEEngineManager engine;
  engine.Settings().DataExtension = ".tbl";
  EXPECT_EQ(GetEngineServices().DataExtension(), "");  // The defaults before the hand-over.
  {
    TZODAVEEngineManagerHandOver hand_over(engine);
    EXPECT_EQ(GetEngineServices().DataExtension(), ".tbl");
    // Stored ahead of the raise, which picks it up: 111 comes back from SocketErrorCode() although
    // RaiseEngineError is not passed it. The 12 it is passed comes back as the session ID.
    GetEngineServices().SetSocketErrorNumber(111);
    try {
      RaiseEngineError(ZODAVE_REMOTECONNECT, {.remote_name = "db.example"}, 12);
      FAIL() << "RaiseEngineError returned";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_STREQ(e.what(), "ZODAVE Engine Error # 11280 A connection to the database server at 'db.example' "
                             "cannot be established");
      EXPECT_EQ(e.SocketErrorCode(), 111);
      EXPECT_EQ(e.ErrorSessionID(), 12);
    }
    // The raise also records its number and context in the manager, where they can still be read
    // once the exception has been caught.
    EXPECT_EQ(engine.LastErrorNumber(), ZODAVE_REMOTECONNECT);
    EXPECT_EQ(engine.LastErrorContext().remote_name, "db.example");
  }
  EXPECT_EQ(GetEngineServices().DataExtension(), "");
}

TEST(EngineManager, UsesTheLayerAndThreadIDsItIsGiven) {
  TZODAVEPosixOSLayer posix;
  // Both layers are declared before the engine and so destroyed after it. This order matters
  // because the engine refers to the caller's layer objects, as the address checks show.
  TZODAVEFaultOSLayer fault(posix);
  TZODAVEEngineManager engine(posix);
  EXPECT_EQ(&engine.OSLayer(), &posix);
  engine.SetOSLayer(fault);
  EXPECT_EQ(&engine.OSLayer(), &fault);
  EXPECT_EQ(engine.CallingThreadID(), CurrentThreadID());
  engine.SetThreadIDSource([] { return 7u; });
  EXPECT_EQ(engine.CallingThreadID(), 7u);
}

TEST(EngineManager, InitializeSetsTheLimitsAndTheLockLayout) {
  TZODAVEEngineManager engine;
  // Both limits read 0 until Initialize sets them.
  EXPECT_EQ(engine.MaximumFileSize(), 0);
  EXPECT_EQ(engine.MaximumNumRecords(), 0);
  engine.Initialize("zodave.lck");
  EXPECT_EQ(engine.MaximumFileSize(), 128'000'000'000);
  // The same limit in hexadecimal: 0x1DCD6500 is 500,000,000, and two more zero digits multiply it
  // by 256.
  EXPECT_EQ(engine.MaximumFileSize(), 0x1D'CD65'0000);
  EXPECT_EQ(engine.MaximumNumRecords(), 1'000'000'000);
  const TZODAVELockLayout& l = engine.LockLayout();
  // The values as literals, not as the formulas that compute them.
  struct Row {
    const char* name;
    uint64_t value;
    uint64_t expected;
  };
  const Row rows[] = {
      {"FileLockByte", l.FileLockByte, 0x7FFF'FFFF'FFFF'FFFF},
      {"RecordLockByte", l.RecordLockByte, 0x7FFF'FFFF'FFFF'FFFF},
      {"FileLockRange", l.FileLockRange, 65'535},
      {"TransLockRange", l.TransLockRange, 4'096},
      {"ReadLockRange", l.ReadLockRange, 65'535},
      {"WriteLockRange", l.WriteLockRange, 65'535},
      {"TransWriteLockRange", l.TransWriteLockRange, 268'431'360},
      {"RecordLockRange", l.RecordLockRange, 1'000'000'000},
      {"TransLockByte", l.TransLockByte, 0x7FFF'FFFF'FFFF'0000},
      {"ReadLockByte", l.ReadLockByte, 0x7FFF'FFFF'FFFE'F000},
      {"WriteLockByte", l.WriteLockByte, 0x7FFF'FFFF'FFFE'F000},
      {"TransWriteLockByte", l.TransWriteLockByte, 0x7FFF'FFFF'FFFE'F000},
      {"SemaphoreLockByte", l.SemaphoreLockByte, 0x7FFF'FFFF'C465'35FF},
      {"SemaphoreLockRange", l.SemaphoreLockRange, 1'024},
      // Derived places the lock managers use.
      {"last byte of the file-access region", l.TransLockByte + l.FileLockRange - 1, 0x7FFF'FFFF'FFFF'FFFE},
      {"transaction byte of table 1", l.TransLockByte - 1, 0x7FFF'FFFF'FFFE'FFFF},
      {"transaction byte of table 4,096", l.TransLockByte - 4'096, 0x7FFF'FFFF'FFFE'F000},
      {"region of table 1", l.ReadLockByte - l.ReadLockRange, 0x7FFF'FFFF'FFFD'F001},
      {"last byte of table 1's region", l.ReadLockByte - l.ReadLockRange + l.ReadLockRange - 1,
       0x7FFF'FFFF'FFFE'EFFF},
      {"database write range", l.WriteLockByte - l.TransWriteLockRange, 0x7FFF'FFFF'EFFF'0000},
      {"record 1", l.RecordLockByte - 1, 0x7FFF'FFFF'FFFF'FFFE},
      {"record 1,000,000,000", l.RecordLockByte - 1'000'000'000, 0x7FFF'FFFF'C465'35FF},
  };
  // The rows also pin how the ranges meet. Table 4,096's transaction byte ends in F000 and table
  // 1's region ends one byte below, in EFFF. The database write range is 4,096 x 65,535 =
  // 268,431,360 bytes long, exactly the regions of tables 1 to 4,096 together, so locking it
  // conflicts with a slot held in any of them.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value, row.expected);
  }
  // Every range ends at or below the last lockable byte.
  EXPECT_LE(l.TransLockByte + l.FileLockRange - 1, kMaxLockOffset);
  // Record bytes run downwards from RecordLockByte, so record 1 has the highest one and stands for
  // the rest.
  EXPECT_LE(l.RecordLockByte - 1, kMaxLockOffset);
  engine.Reset();
  EXPECT_EQ(engine.LockLayout().SemaphoreLockByte, 0x7FFF'FFFF'C465'35FFu);  // Kept: nothing changes it later.
}

TEST(EngineManager, LockSlotsAreRandomInTheirRangeAndSafeForThreads) {
  TZODAVEEngineManager engine;
  engine.Initialize("zodave.lck");
  constexpr int kThreads = 4;
  constexpr int kDraws = 20'000;
  // Sized before the threads start and not resized afterwards, so each thread can append to its
  // own element without a lock while the references stay valid.
  std::vector<std::vector<uint16_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The init-capture binds drawn[t] when the thread is created; capturing t by reference instead
    // would read a loop counter that keeps changing.
    threads.emplace_back([&engine, &slots = drawn[t]] {
      for (int i = 0; i < kDraws; ++i) slots.push_back(engine.NextLockSlot());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<uint16_t> distinct;
  for (const auto& slots : drawn) {
    for (const uint16_t slot : slots) {
      ASSERT_GE(slot, 1);
      ASSERT_LE(slot, 65'534);
      distinct.insert(slot);
    }
  }
  // 80,000 uniform draws from 65,534 slots leave about 46,000 distinct values; a broken generator far fewer.
  EXPECT_GT(distinct.size(), 40'000u);

  // A fixed seed repeats the draws; two engines seeded at Initialize draw differently.
  const auto first_draws = [](TZODAVEEngineManager& e) {
    std::vector<uint16_t> slots;
    for (int i = 0; i < 8; ++i) slots.push_back(e.NextLockSlot());
    return slots;
  };
  TZODAVEEngineManager other;
  other.Initialize("zodave.lck");
  // Two independent sequences agree in eight draws with a chance of about 1 in 65,534^8, so this
  // does not fail by accident.
  EXPECT_NE(first_draws(engine), first_draws(other));
  // Seeding restarts the sequence wherever it stood: by now `engine` has made 80,008 draws and
  // `other` 8, yet both must continue alike.
  engine.SeedLockSlots(42);
  other.SeedLockSlots(42);
  EXPECT_EQ(first_draws(engine), first_draws(other));
}

}  // namespace
}  // namespace orvelle::db
