// The engine root: its defaults, life cycle and hand-over.
#include "db/engine/root/engine_manager.h"

#include <gtest/gtest.h>

#include "db/engine/root/engine_access.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/engine_services.h"
#include "db/lib/fault_os.h"
#include "db/lib/posix_os.h"
#include "db/lib/system_info.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

TEST(EngineManager, Defaults) {
  TZODAVEEngineManager engine;
  EXPECT_FALSE(engine.Initialized());
  EXPECT_FALSE(engine.IsServer());
  EXPECT_EQ(engine.Signature(), "VWRMDL_CPS");
  EXPECT_EQ(engine.LockFileName(), "zodave.lck");
  EXPECT_EQ(&engine.OSLayer(), &DefaultOSLayer());
  const TZODAVEEngineSettings& s = engine.Settings();
  struct Text {
    const std::string& value;
    const char* expected;
  };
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
    SCOPED_TRACE(i);
    EXPECT_EQ(numbers[i].value, numbers[i].expected);
  }
  EXPECT_FALSE(s.TempTablesInDatabase);
  EXPECT_EQ(engine.LocaleList().Count(), 0);
  EXPECT_EQ(engine.LastErrorNumber(), 0);
}

TEST(EngineManager, TheSignatureDigestIsTheMD5OfItsText) {
  TZODAVEEngineManager engine;
  EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), "953EAE513298410F89C0908C4532DBCA");
  for (const char* signature : {"Orvelle", "", "Zeichenkette mit Umlauten: äöü"}) {
    SCOPED_TRACE(signature);
    engine.SetSignature(signature);
    EXPECT_EQ(engine.Signature(), signature);
    const std::string expected = test_support::PythonOutput(
        "import hashlib, sys\nprint(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper(), end='')\n",
        signature);
    EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), expected);
  }
}

TEST(EngineManager, InitializeAndResetMayRepeat) {
  TZODAVEEngineManager engine;
  engine.Settings().DataExtension = ".tbl";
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
  EXPECT_EQ(GetEngineManager(), nullptr);
  TZODAVEEngineManager engine;
  {
    TZODAVEEngineManagerHandOver hand_over(engine);
    EXPECT_EQ(GetEngineManager(), &engine);
  }
  EXPECT_EQ(GetEngineManager(), nullptr);
  TZODAVEEngineManager other;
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
    EXPECT_EQ(engine.LastErrorNumber(), ZODAVE_REMOTECONNECT);
    EXPECT_EQ(engine.LastErrorContext().remote_name, "db.example");
  }
  EXPECT_EQ(GetEngineServices().DataExtension(), "");
}

TEST(EngineManager, UsesTheLayerAndThreadIDsItIsGiven) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault(posix);
  TZODAVEEngineManager engine(posix);
  EXPECT_EQ(&engine.OSLayer(), &posix);
  engine.SetOSLayer(fault);
  EXPECT_EQ(&engine.OSLayer(), &fault);
  EXPECT_EQ(engine.CallingThreadID(), CurrentThreadID());
  engine.SetThreadIDSource([] { return 7u; });
  EXPECT_EQ(engine.CallingThreadID(), 7u);
}

}  // namespace
}  // namespace orvelle::db
