// The engine instance's settings: defaults, clamps, the active-engine rule, and where each setting reaches the
// engine root.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_settings_engine_environment = testing::RegisterEngineEnvironment();

using testing::TEngineFixture;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class EngineSettingsTest : public TEngineFixture {};

// For a bool argument this plain overload is preferred to the template below, so flags read as
// True or False instead of 1 or 0.
std::string Text(bool value) { return value ? "True" : "False"; }
// The cast lets one template serve signed and unsigned numbers as well as enumerations such as the
// engine type, for which std::to_string has no overload.
template <class T>
std::string Text(T value) {
  return std::to_string(static_cast<int64_t>(value));
}

// Each reader turns its setting into text, so flags, numbers and strings fit one table. It takes
// the engine as const, so a row cannot change what a later row sees.
struct DefaultCase {
  const char* name;
  std::function<std::string(const TZODAVEEngine&)> read;
  const char* expected;
};

TEST_F(EngineSettingsTest, EveryPropertyStartsAtItsDefault) {
  // The engine type is compared by its number; the active-engine test below shows that this
  // default is etClient. The two built-in passwords are compared inside the reader, so a mismatch
  // prints only True or False and not the password. The message size 268435456 is 256 * 1024 *
  // 1024.
  const DefaultCase cases[] = {
      {"Active", [](const TZODAVEEngine& e) { return Text(e.Active()); }, "False"},
      {"EngineVersion", [](const TZODAVEEngine& e) { return e.EngineVersion(); }, "4.51 Build 1"},
      {"EngineType", [](const TZODAVEEngine& e) { return Text(e.EngineType()); }, "0"},
      {"EngineSignature", [](const TZODAVEEngine& e) { return e.EngineSignature(); }, "VWRMDL_CPS"},
      {"FilterRecordCounts", [](const TZODAVEEngine& e) { return Text(e.FilterRecordCounts()); }, "True"},
      {"LockFileName", [](const TZODAVEEngine& e) { return e.LockFileName(); }, "zodave.lck"},
      {"MaxTableDataBufferSize", [](const TZODAVEEngine& e) { return Text(e.MaxTableDataBufferSize()); }, "32768"},
      {"MaxTableDataBufferCount", [](const TZODAVEEngine& e) { return Text(e.MaxTableDataBufferCount()); }, "8192"},
      {"MaxTableIndexBufferSize", [](const TZODAVEEngine& e) { return Text(e.MaxTableIndexBufferSize()); }, "65536"},
      {"MaxTableIndexBufferCount", [](const TZODAVEEngine& e) { return Text(e.MaxTableIndexBufferCount()); }, "8192"},
      {"MaxTableBlobBufferSize", [](const TZODAVEEngine& e) { return Text(e.MaxTableBlobBufferSize()); }, "32768"},
      {"MaxTableBlobBufferCount", [](const TZODAVEEngine& e) { return Text(e.MaxTableBlobBufferCount()); }, "8192"},
      {"StoreActive", [](const TZODAVEEngine& e) { return Text(e.StoreActive()); }, "True"},
      {"TableDataExtension", [](const TZODAVEEngine& e) { return e.TableDataExtension(); }, ".dat"},
      {"TableIndexExtension", [](const TZODAVEEngine& e) { return e.TableIndexExtension(); }, ".idx"},
      {"TableBlobExtension", [](const TZODAVEEngine& e) { return e.TableBlobExtension(); }, ".blb"},
      {"TableDataBackupExtension", [](const TZODAVEEngine& e) { return e.TableDataBackupExtension(); }, ".dbk"},
      {"TableIndexBackupExtension", [](const TZODAVEEngine& e) { return e.TableIndexBackupExtension(); }, ".ibk"},
      {"TableBlobBackupExtension", [](const TZODAVEEngine& e) { return e.TableBlobBackupExtension(); }, ".bbk"},
      {"TableDataUpgradeExtension", [](const TZODAVEEngine& e) { return e.TableDataUpgradeExtension(); }, ".dup"},
      {"TableIndexUpgradeExtension", [](const TZODAVEEngine& e) { return e.TableIndexUpgradeExtension(); }, ".iup"},
      {"TableBlobUpgradeExtension", [](const TZODAVEEngine& e) { return e.TableBlobUpgradeExtension(); }, ".bup"},
      {"TableDataTempExtension", [](const TZODAVEEngine& e) { return e.TableDataTempExtension(); }, ".dat"},
      {"TableIndexTempExtension", [](const TZODAVEEngine& e) { return e.TableIndexTempExtension(); }, ".idx"},
      {"TableBlobTempExtension", [](const TZODAVEEngine& e) { return e.TableBlobTempExtension(); }, ".blb"},
      {"CreateTempTablesInDatabase", [](const TZODAVEEngine& e) { return Text(e.CreateTempTablesInDatabase()); },
       "False"},
      {"TableFilterIndexThreshhold", [](const TZODAVEEngine& e) { return Text(e.TableFilterIndexThreshhold()); }, "1"},
      {"TableReadLockTimeout", [](const TZODAVEEngine& e) { return Text(e.TableReadLockTimeout()); }, "90"},
      {"TableWriteLockTimeout", [](const TZODAVEEngine& e) { return Text(e.TableWriteLockTimeout()); }, "90"},
      {"TableTransLockTimeout", [](const TZODAVEEngine& e) { return Text(e.TableTransLockTimeout()); }, "90"},
      {"TableMaxReadLockCount", [](const TZODAVEEngine& e) { return Text(e.TableMaxReadLockCount()); }, "100"},
      {"ServerName", [](const TZODAVEEngine& e) { return e.ServerName(); }, "DBSRVR"},
      {"ServerDescription", [](const TZODAVEEngine& e) { return e.ServerDescription(); }, "ZODAVE Database Server"},
      {"ServerMainAddress", [](const TZODAVEEngine& e) { return e.ServerMainAddress(); }, "127.0.0.1"},
      {"ServerMainPort", [](const TZODAVEEngine& e) { return Text(e.ServerMainPort()); }, "12005"},
      {"ServerMainThreadCacheSize", [](const TZODAVEEngine& e) { return Text(e.ServerMainThreadCacheSize()); }, "10"},
      {"ServerAdminAddress", [](const TZODAVEEngine& e) { return e.ServerAdminAddress(); }, "127.0.0.1"},
      {"ServerAdminPort", [](const TZODAVEEngine& e) { return Text(e.ServerAdminPort()); }, "12006"},
      {"ServerAdminThreadCacheSize", [](const TZODAVEEngine& e) { return Text(e.ServerAdminThreadCacheSize()); }, "1"},
      {"ServerEncryptedOnly", [](const TZODAVEEngine& e) { return Text(e.ServerEncryptedOnly()); }, "False"},
      {"ServerEncryptionPassword",
       [](const TZODAVEEngine& e) { return Text(e.ServerEncryptionPassword() == kBuiltInServerPassword); }, "True"},
      {"ServerConfigFileName", [](const TZODAVEEngine& e) { return e.ServerConfigFileName(); }, "dbsrvr.scf"},
      {"ServerConfigPassword",
       [](const TZODAVEEngine& e) { return Text(e.ServerConfigPassword() == kBuiltInServerPassword); }, "True"},
      {"ServerAdminPassword", [](const TZODAVEEngine& e) { return e.ServerAdminPassword(); }, ""},
      {"ServerMaxMessageSize", [](const TZODAVEEngine& e) { return Text(e.ServerMaxMessageSize()); }, "268435456"},
      {"ServerMaxWorkers", [](const TZODAVEEngine& e) { return Text(e.ServerMaxWorkers()); }, "4096"},
      {"ServerLoginTimeout", [](const TZODAVEEngine& e) { return Text(e.ServerLoginTimeout()); }, "60"},
      {"ServerLoginFailures", [](const TZODAVEEngine& e) { return Text(e.ServerLoginFailures()); }, "5"},
      {"ServerLoginThrottleWindow", [](const TZODAVEEngine& e) { return Text(e.ServerLoginThrottleWindow()); },
       "60"},
      {"ServerFileFolders", [](const TZODAVEEngine& e) { return Text(e.ServerFileFolders().size()); }, "0"},
  };
  // The rows only read, so all of them share one engine without a reset in between, and a wrong
  // default does not hide the ones after it.
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(Engine()), c.expected);
  }
  // The built-in password is the engine's own, not empty.
  EXPECT_EQ(kBuiltInServerPassword.size(), 11u);
}

// One row is a full round trip: set goes through the public setter, read through the matching
// getter, and expected is the value that was really stored, which may differ from the one passed
// in.
struct StoreCase {
  const char* name;
  std::function<void(TZODAVEEngine&)> set;
  std::function<std::string(const TZODAVEEngine&)> read;
  const char* expected;
};

// Buffer sizes and counts have lower limits, and a smaller value is raised to the limit: index
// size 1000 becomes 32768, data count 15 becomes 16 and index count 0 becomes 8. A value above the
// limit is kept as it is, so 17 stays 17 and is not rounded to a multiple of 16.
TEST_F(EngineSettingsTest, ClampsAndNormalisationDecideTheStoredValue) {
  // The filter threshold and the read lock count behave differently from the buffers: a value out
  // of range is dropped and the previous one stays, so 101 leaves 1 and 0 leaves 100. An extension
  // gets a leading dot only if it has none. Setting the version raises no error but has no effect,
  // and an empty main address is stored as empty rather than turned back into 127.0.0.1.
  const StoreCase cases[] = {
      {"index buffer size 1000", [](TZODAVEEngine& e) { e.SetMaxTableIndexBufferSize(1000); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableIndexBufferSize()); }, "32768"},
      {"data buffer size 1", [](TZODAVEEngine& e) { e.SetMaxTableDataBufferSize(1); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableDataBufferSize()); }, "8192"},
      {"data buffer count 15", [](TZODAVEEngine& e) { e.SetMaxTableDataBufferCount(15); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableDataBufferCount()); }, "16"},
      {"data buffer count 17", [](TZODAVEEngine& e) { e.SetMaxTableDataBufferCount(17); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableDataBufferCount()); }, "17"},
      {"index buffer count 0", [](TZODAVEEngine& e) { e.SetMaxTableIndexBufferCount(0); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableIndexBufferCount()); }, "8"},
      {"blob buffer size 8191", [](TZODAVEEngine& e) { e.SetMaxTableBlobBufferSize(8191); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableBlobBufferSize()); }, "8192"},
      {"blob buffer count 31", [](TZODAVEEngine& e) { e.SetMaxTableBlobBufferCount(31); },
       [](const TZODAVEEngine& e) { return Text(e.MaxTableBlobBufferCount()); }, "32"},
      {"filter threshold 101 ignored", [](TZODAVEEngine& e) { e.SetTableFilterIndexThreshhold(101); },
       [](const TZODAVEEngine& e) { return Text(e.TableFilterIndexThreshhold()); }, "1"},
      {"filter threshold 100 kept", [](TZODAVEEngine& e) { e.SetTableFilterIndexThreshhold(100); },
       [](const TZODAVEEngine& e) { return Text(e.TableFilterIndexThreshhold()); }, "100"},
      {"max read lock count 0 ignored", [](TZODAVEEngine& e) { e.SetTableMaxReadLockCount(0); },
       [](const TZODAVEEngine& e) { return Text(e.TableMaxReadLockCount()); }, "100"},
      {"extension ix", [](TZODAVEEngine& e) { e.SetTableIndexExtension("ix"); },
       [](const TZODAVEEngine& e) { return e.TableIndexExtension(); }, ".ix"},
      {"extension .ix", [](TZODAVEEngine& e) { e.SetTableIndexExtension(".ix"); },
       [](const TZODAVEEngine& e) { return e.TableIndexExtension(); }, ".ix"},
      {"blob temp extension tmp", [](TZODAVEEngine& e) { e.SetTableBlobTempExtension("tmp"); },
       [](const TZODAVEEngine& e) { return e.TableBlobTempExtension(); }, ".tmp"},
      {"version is read only", [](TZODAVEEngine& e) { e.SetEngineVersion("9.99"); },
       [](const TZODAVEEngine& e) { return e.EngineVersion(); }, "4.51 Build 1"},
      {"explicit empty main address", [](TZODAVEEngine& e) { e.SetServerMainAddress(""); },
       [](const TZODAVEEngine& e) { return e.ServerMainAddress(); }, ""},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row has to start from the defaults. Without the reset the ".ix" row would find the
    // value left by the "ix" row and pass even if its setter did nothing, and the rows for ignored
    // values would depend on their position in the table.
    testing::ResetEngine();
    // Engine() is asked again after the reset, so no reference to the component is held across it.
    c.set(Engine());
    EXPECT_EQ(c.read(Engine()), c.expected);
  }
}

TEST_F(EngineSettingsTest, AnEmptyExtensionIsRejectedAndTheOldValueStays) {
  // Moves the setting away from its default first. If the rejected call fell back to ".dat"
  // instead of keeping the old value, the check below would notice.
  Engine().SetTableDataExtension("tab");
  EXPECT_THROW(Engine().SetTableDataExtension(""), data::EDatabaseError);
  EXPECT_EQ(Engine().TableDataExtension(), ".tab");
  // The extension is held in the engine root as well, so both places must still have the old value
  // after the exception.
  EXPECT_EQ(Instance().Handle().Settings().DataExtension, ".tab");
}

// set_current must pass the value the engine already has. The test changes no setting before
// activation, so that is the default, and a changed default has to be changed here too.
struct ActiveCase {
  const char* name;
  std::function<void(TZODAVEEngine&)> set_current;
  std::function<void(TZODAVEEngine&)> set_other;
};

TEST_F(EngineSettingsTest, WhileActiveAnEqualValuePassesAndAnotherRaises) {
  // The values are chosen to differ even after normalisation: an index buffer size of 1000 would
  // be raised to 32768, which is still not the current 65536, so the setter has to raise whether
  // it compares before or after clamping.
  const ActiveCase cases[] = {
      {"ServerMainPort", [](TZODAVEEngine& e) { e.SetServerMainPort(12005); },
       [](TZODAVEEngine& e) { e.SetServerMainPort(12007); }},
      {"EngineType", [](TZODAVEEngine& e) { e.SetEngineType(etClient); },
       [](TZODAVEEngine& e) { e.SetEngineType(etServer); }},
      {"EngineSignature", [](TZODAVEEngine& e) { e.SetEngineSignature("VWRMDL_CPS"); },
       [](TZODAVEEngine& e) { e.SetEngineSignature("OTHER"); }},
      {"LockFileName", [](TZODAVEEngine& e) { e.SetLockFileName("zodave.lck"); },
       [](TZODAVEEngine& e) { e.SetLockFileName("other.lck"); }},
      {"MaxTableIndexBufferSize", [](TZODAVEEngine& e) { e.SetMaxTableIndexBufferSize(65536); },
       [](TZODAVEEngine& e) { e.SetMaxTableIndexBufferSize(1000); }},
      {"TableDataExtension", [](TZODAVEEngine& e) { e.SetTableDataExtension(".dat"); },
       [](TZODAVEEngine& e) { e.SetTableDataExtension(".tab"); }},
      {"TableReadLockTimeout", [](TZODAVEEngine& e) { e.SetTableReadLockTimeout(90); },
       [](TZODAVEEngine& e) { e.SetTableReadLockTimeout(5); }},
      {"CreateTempTablesInDatabase", [](TZODAVEEngine& e) { e.SetCreateTempTablesInDatabase(false); },
       [](TZODAVEEngine& e) { e.SetCreateTempTablesInDatabase(true); }},
      {"ServerEncryptionPassword", [](TZODAVEEngine& e) { e.SetServerEncryptionPassword(kBuiltInServerPassword); },
       [](TZODAVEEngine& e) { e.SetServerEncryptionPassword("secret"); }},
      {"ServerAdminPassword", [](TZODAVEEngine& e) { e.SetServerAdminPassword(""); },
       [](TZODAVEEngine& e) { e.SetServerAdminPassword("secret"); }},
      {"ServerMaxMessageSize", [](TZODAVEEngine& e) { e.SetServerMaxMessageSize(268435456); },
       [](TZODAVEEngine& e) { e.SetServerMaxMessageSize(4096); }},
      {"ServerMaxWorkers", [](TZODAVEEngine& e) { e.SetServerMaxWorkers(4096); },
       [](TZODAVEEngine& e) { e.SetServerMaxWorkers(8); }},
      {"ServerLoginTimeout", [](TZODAVEEngine& e) { e.SetServerLoginTimeout(60); },
       [](TZODAVEEngine& e) { e.SetServerLoginTimeout(10); }},
      {"ServerLoginFailures", [](TZODAVEEngine& e) { e.SetServerLoginFailures(5); },
       [](TZODAVEEngine& e) { e.SetServerLoginFailures(3); }},
      {"ServerLoginThrottleWindow", [](TZODAVEEngine& e) { e.SetServerLoginThrottleWindow(60); },
       [](TZODAVEEngine& e) { e.SetServerLoginThrottleWindow(2); }},
      {"ServerFileFolders", [](TZODAVEEngine& e) { e.SetServerFileFolders({}); },
       [](TZODAVEEngine& e) { e.SetServerFileFolders({"/srv/files"}); }},
  };
  // The engine is activated once, and all rows run against it. The lambdas in the table have not
  // been called yet, so each setter meets an active engine.
  Engine().SetActive(true);
  ASSERT_TRUE(Engine().Active());
  for (const ActiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Storing the current value again must be allowed, so that code applying a whole set of
    // unchanged settings does not fail on an active engine.
    EXPECT_NO_THROW(c.set_current(Engine()));
    try {
      c.set_other(Engine());
      // Reached only if the setter let the new value through. The failure is recorded and the loop
      // goes on, so one run shows every setting that lacks the rule.
      ADD_FAILURE() << "no error";
    } catch (const data::EDatabaseError& e) {
      // The full text is compared, so a database error raised for another reason, such as a
      // rejected value, does not count as the active-engine rule.
      EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
    }
  }
  // Nothing changed.
  EXPECT_EQ(Engine().ServerMainPort(), 12005);
  // The loop alone would not catch a setter that stores the value first and raises afterwards;
  // these reads do.
  EXPECT_EQ(Engine().TableDataExtension(), ".dat");
  EXPECT_EQ(Engine().EngineType(), etClient);
  EXPECT_EQ(Engine().ServerMaxMessageSize(), 268435456);
  EXPECT_EQ(Engine().ServerMaxWorkers(), 4096);
  EXPECT_EQ(Engine().ServerLoginTimeout(), 60);
  EXPECT_EQ(Engine().ServerLoginFailures(), 5);
  EXPECT_EQ(Engine().ServerLoginThrottleWindow(), 60);
  // FilterRecordCounts may change any time.
  Engine().SetFilterRecordCounts(false);
  EXPECT_FALSE(Engine().FilterRecordCounts());
}

// The engine is never activated here. The setters alone must carry each value into the root, in
// contrast to the server settings in the next test.
TEST_F(EngineSettingsTest, NumericSettingsAndExtensionsReachTheEngineRootAtOnce) {
  // The buffer values lie above their lower limits (10000 over 8192, 20 over 16, 40000 over 32768,
  // 9 over 8, 9000 over 8192, 33 over 32), so they arrive unchanged. All the numbers set here
  // differ from each other, so two settings forwarded to each other's field would show up.
  Engine().SetMaxTableDataBufferSize(10000);
  Engine().SetMaxTableDataBufferCount(20);
  Engine().SetMaxTableIndexBufferSize(40000);
  Engine().SetMaxTableIndexBufferCount(9);
  Engine().SetMaxTableBlobBufferSize(9000);
  Engine().SetMaxTableBlobBufferCount(33);
  Engine().SetTableFilterIndexThreshhold(50);
  Engine().SetTableReadLockTimeout(11);
  Engine().SetTableWriteLockTimeout(12);
  Engine().SetTableTransLockTimeout(13);
  Engine().SetTableMaxReadLockCount(14);
  Engine().SetCreateTempTablesInDatabase(true);
  // The letter marks data, index or blob and the digit marks the group: 1 for the table files, 2
  // for backup, 3 for upgrade and 4 for temporary ones. No two extensions are equal, so a mix-up
  // between any of the twelve fields is visible.
  Engine().SetTableDataExtension("d1");
  Engine().SetTableIndexExtension("i1");
  Engine().SetTableBlobExtension("b1");
  Engine().SetTableDataBackupExtension("d2");
  Engine().SetTableIndexBackupExtension("i2");
  Engine().SetTableBlobBackupExtension("b2");
  Engine().SetTableDataUpgradeExtension("d3");
  Engine().SetTableIndexUpgradeExtension("i3");
  Engine().SetTableBlobUpgradeExtension("b3");
  Engine().SetTableDataTempExtension("d4");
  Engine().SetTableIndexTempExtension("i4");
  Engine().SetTableBlobTempExtension("b4");
  Engine().SetEngineSignature("SIG_TEST");
  Engine().SetEngineType(etServer);

  // The root is held by reference and not copied, which lets the last check see the engine type
  // change after this point.
  const TZODAVEEngineManager& root = Instance().Handle();
  // The cast is there to call Settings() on the manager held as const. The result is bound to a
  // const reference and is only read.
  const TZODAVEEngineSettings& s = const_cast<TZODAVEEngineManager&>(root).Settings();
  EXPECT_EQ(s.MaxDataBufferSize, 10000u);
  EXPECT_EQ(s.MaxDataBufferCount, 20u);
  EXPECT_EQ(s.MaxIndexBufferSize, 40000u);
  EXPECT_EQ(s.MaxIndexBufferCount, 9u);
  EXPECT_EQ(s.MaxBlobBufferSize, 9000u);
  EXPECT_EQ(s.MaxBlobBufferCount, 33u);
  EXPECT_EQ(s.FilterIndexThreshhold, 50);
  EXPECT_EQ(s.ReadLockTimeout, 11);
  EXPECT_EQ(s.WriteLockTimeout, 12);
  EXPECT_EQ(s.TransLockTimeout, 13);
  EXPECT_EQ(s.MaxReadLockCount, 14);
  EXPECT_TRUE(s.TempTablesInDatabase);
  // Joining three fields checks them in one comparison, and the dots show that the normalised
  // form, not the raw "d1", reached the root.
  EXPECT_EQ(s.DataExtension + s.IndexExtension + s.BlobExtension, ".d1.i1.b1");
  EXPECT_EQ(s.DataBackupExtension + s.IndexBackupExtension + s.BlobBackupExtension, ".d2.i2.b2");
  EXPECT_EQ(s.DataUpgradeExtension + s.IndexUpgradeExtension + s.BlobUpgradeExtension, ".d3.i3.b3");
  EXPECT_EQ(s.DataTempExtension + s.IndexTempExtension + s.BlobTempExtension, ".d4.i4.b4");
  EXPECT_EQ(root.Signature(), "SIG_TEST");
  EXPECT_TRUE(root.IsServer());
  // Switching back proves that the type is forwarded on each change and not only the first time,
  // in both directions.
  Engine().SetEngineType(etClient);
  EXPECT_FALSE(root.IsServer());
}

TEST_F(EngineSettingsTest, ServerSettingsAndTheLockFileReachTheEngineRootOnlyAtActivation) {
  // The factory below copies the settings it is given into received and counts its calls in made,
  // so the test can tell both what arrived and when.
  TZODAVEServerSettings received;
  int made = 0;
  // The lambda captures two local variables by reference, so it must not stay installed after this
  // test returns.
  Instance().Handle().SetServerManagerFactory([&](const TZODAVEServerSettings& settings) {
    received = settings;
    ++made;
    // The returned pointer is empty. The test needs no real server, only the settings handed to
    // the factory.
    return std::unique_ptr<IZODAVEServerManager>();
  });
  // These calls are made while the engine is inactive, since the active-engine rule would refuse a
  // changed value afterwards. Every value differs from its default, so a default slipping through
  // to the factory would be noticed.
  Engine().SetEngineType(etServer);
  Engine().SetLockFileName("mine.lck");
  Engine().SetServerName("SRV");
  Engine().SetServerDescription("Test server");
  Engine().SetServerMainAddress("");
  Engine().SetServerMainPort(23005);
  Engine().SetServerMainThreadCacheSize(4);
  Engine().SetServerAdminAddress("127.0.0.2");
  Engine().SetServerAdminPort(23006);
  Engine().SetServerAdminThreadCacheSize(2);
  Engine().SetServerEncryptedOnly(true);
  Engine().SetServerEncryptionPassword("enc");
  Engine().SetServerConfigFileName("conf.scf");
  Engine().SetServerConfigPassword("cfg");
  Engine().SetServerAdminPassword("adm");
  Engine().SetServerMaxMessageSize(65536);
  Engine().SetServerMaxWorkers(3);
  // Up to here the setters have only stored their values: the factory has not been called, and the
  // root still has another lock file name.
  EXPECT_EQ(made, 0);
  EXPECT_NE(Instance().Handle().LockFileName(), "mine.lck");

  Engine().SetActive(true);
  // Takes the factory out again before received and made go out of scope. Left in place, a later
  // activation would call it and write to variables that no longer exist.
  Instance().Handle().SetServerManagerFactory({});
  // Exactly one call: activation hands over the complete set of server settings at once, not one
  // call per setting.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Instance().Handle().LockFileName(), "mine.lck");
  EXPECT_EQ(received.server_name, "SRV");
  EXPECT_EQ(received.server_description, "Test server");
  EXPECT_EQ(received.main_address, "");
  EXPECT_EQ(received.main_port, 23005);
  EXPECT_EQ(received.main_thread_cache_size, 4);
  EXPECT_EQ(received.admin_address, "127.0.0.2");
  EXPECT_EQ(received.admin_port, 23006);
  EXPECT_EQ(received.admin_thread_cache_size, 2);
  EXPECT_TRUE(received.encrypted_only);
  EXPECT_EQ(received.encryption_password, "enc");
  EXPECT_EQ(received.config_file_name, "conf.scf");
  EXPECT_EQ(received.config_password, "cfg");
  EXPECT_EQ(received.admin_password, "adm");
  EXPECT_EQ(received.max_message_size, 65536);
  EXPECT_EQ(received.max_workers, 3);
}

TEST_F(EngineSettingsTest, TwoEngineComponentsShareTheInstance) {
  // The address is kept to show later that the instance is neither replaced when a second
  // component appears nor when that component goes away.
  TZODAVEEngineInstance* instance = GetEngineInstance();
  // Held by a unique_ptr so that the test can destroy it at a chosen moment. Together with the
  // component of the fixture it makes the count 2.
  auto second = std::make_unique<TZODAVEEngine>(nullptr);
  EXPECT_EQ(TZODAVEEngine::ComponentCount(), 2);
  EXPECT_EQ(&second->Instance(), instance);
  // The settings belong to the shared instance, so a write through either component is seen
  // through the other. The port goes from the second to the first, and the index extension below
  // goes the other way.
  second->SetServerMainPort(4711);
  EXPECT_EQ(Engine().ServerMainPort(), 4711);
  Engine().SetTableIndexExtension("ix");
  EXPECT_EQ(second->TableIndexExtension(), ".ix");
  // Destroying one component must leave the instance alive while another still uses it. The port
  // 4711 was set through the destroyed component and is still there, so settings outlive the
  // component that made them.
  second.reset();
  EXPECT_EQ(TZODAVEEngine::ComponentCount(), 1);
  EXPECT_EQ(GetEngineInstance(), instance);
  EXPECT_EQ(Engine().ServerMainPort(), 4711);
}

}  // namespace
}  // namespace orvelle::db
