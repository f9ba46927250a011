// Writing the configuration file: a failure at any step leaves the file whole (old or new content, never a part)
// and the backup the previous good file; both are owner-only; a failed write is logged and repeated by the next.
#include <cerrno>
#include <string>

#include "db/engine/events/log_record.h"
#include "db/lib/os/fault_os.h"
#include "db/engine/root/server_password.h"
#include "db/server/config/config_file_format.h"
#include "platform/testing/file_bytes.h"
#include "support/config_rig.h"

namespace orvelle::db {
namespace {

using test_support::ConfigRig;
using test_support::FileMode;
using test_support::ReadFileBytes;

// The users of a configuration file, or "unreadable" / "missing".
std::string UsersIn(TZODAVEEngineManager& engine, const std::string& path, std::string_view password) {
  const std::string bytes = ReadFileBytes(path);
  if (bytes.empty()) return "missing";
  TMD5Digest digest;
  MD5String(password, digest);
  const auto key_bytes = MD5DigestBytes(digest);
  TZODAVECipherData key = engine.CryptoInit(key_bytes.data(), 16);
  TZODAVEConfigContent content;
  try {
    DecodeConfigFile(engine, key, std::vector<uint8_t>(bytes.begin(), bytes.end()), content);
  } catch (const std::exception&) {
    return "unreadable";
  }
  std::string users;
  for (const auto& [name, user] : content.Users) users += name + ",";
  return users;
}

struct WriteFaultCase {
  const char* name;
  TZODAVEOSCall call;
  int n;                         // The n-th call of that kind in the write fails.
  bool exchange_unsupported;
  const char* file_after;        // Users in the .scf after the failed write.
  const char* backup_after;      // Users in the .scb.
};

TEST(ConfigWrite, EveryFailedStepLeavesWholeFiles) {
  // Before the failing write: .scf holds "a,b," (V1), .scb "a," (V0); the write adds "c" (V2).
  const WriteFaultCase cases[] = {
      {"write", TZODAVEOSCall::kWrite, 1, false, "a,b,", "a,"},
      {"sync", TZODAVEOSCall::kFlush, 1, false, "a,b,", "a,"},
      {"exchange", TZODAVEOSCall::kExchange, 1, false, "a,b,", "a,"},
      {"folder sync", TZODAVEOSCall::kFlushDirectory, 1, false, "a,b,c,", "a,b,"},
      {"rename aside, no exchange", TZODAVEOSCall::kRename, 1, true, "a,b,", "missing"},
      {"rename into place, no exchange", TZODAVEOSCall::kRename, 2, true, "missing", "a,b,"},
      {"no exchange, nothing fails", TZODAVEOSCall::kRename, 0, true, "a,b,c,", "a,b,"},
  };
  for (const WriteFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEFaultOSLayer fault(DefaultOSLayer());
    ConfigRig rig(fault);
    TZODAVEServerConfiguration& config = rig.Open();
    ASSERT_TRUE(config.AddUser("a", {}));
    ASSERT_TRUE(config.AddUser("b", {}));
    ASSERT_EQ(UsersIn(rig.engine, rig.FileName(), "secret"), "a,b,");
    ASSERT_EQ(UsersIn(rig.engine, rig.File("server.scb"), "secret"), "a,");

    fault.SetExchangeUnsupported(c.exchange_unsupported);
    if (c.n > 0) fault.FailCallAt(c.call, c.n, EIO);
    rig.log.Clear();
    ASSERT_TRUE(config.AddUser("c", {}));
    EXPECT_EQ(UsersIn(rig.engine, rig.FileName(), "secret"), c.file_after);
    EXPECT_EQ(UsersIn(rig.engine, rig.File("server.scb"), "secret"), c.backup_after);
    EXPECT_TRUE(ReadFileBytes(rig.File("server.scf.tmp")).empty()) << "no temporary file left";
    const bool failed = c.n > 0;
    EXPECT_EQ(config.IsDirty(), failed);
    const auto entries = rig.log.OfType(leConfiguration);
    ASSERT_EQ(entries.size(), failed ? 1u : 0u);
    if (failed) {
      EXPECT_EQ(entries[0].Text.rfind("Server could not save configuration file to disk - ", 0), 0u) << entries[0].Text;
      EXPECT_EQ(entries[0].Category, static_cast<uint8_t>(lcError));
    }

    // A later write puts the whole change in place.
    ASSERT_TRUE(config.WriteToFile());
    EXPECT_EQ(UsersIn(rig.engine, rig.FileName(), "secret"), "a,b,c,");
    for (const char* file : {"server.scf", "server.scb"}) EXPECT_EQ(FileMode(rig.File(file)), 0600) << file;
  }
}

TEST(ConfigWrite, ReaderFindingOnlyTheBackupReadsIt) {
  TZODAVEFaultOSLayer fault(DefaultOSLayer());
  ConfigRig rig(fault);
  TZODAVEServerConfiguration& config = rig.Open();
  ASSERT_TRUE(config.AddUser("a", {}));
  fault.SetExchangeUnsupported(true);
  fault.FailCallAt(TZODAVEOSCall::kRename, 2, EIO);  // Crash between the two renames.
  ASSERT_TRUE(config.AddUser("b", {}));
  ASSERT_EQ(ReadFileBytes(rig.FileName()), "");
  rig.log.Clear();

  TZODAVEServerConfiguration& again = rig.Open();
  EXPECT_EQ(again.Content().Users.size(), 1u);
  const auto entries = rig.log.OfType(leConfiguration);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Category, static_cast<uint8_t>(lcWarning));
  EXPECT_NE(entries[0].Text.find(rig.File("server.scb")), std::string::npos) << entries[0].Text;
}

TEST(ConfigWrite, OnlyAChangeWritesAndOtherNamesGetAppendedBackup) {
  ConfigRig rig;
  auto config = std::make_unique<TZODAVEServerConfiguration>(rig.engine, DefaultOSLayer(), rig.log.ConfigFunction());
  config->SetFileName(rig.File("server.cfg"));
  config->ReadFromFile();
  EXPECT_TRUE(config->WriteToFile());
  EXPECT_EQ(ReadFileBytes(rig.File("server.cfg")), "") << "nothing unsaved, nothing written";
  ASSERT_TRUE(config->AddUser("a", {}));
  ASSERT_TRUE(config->AddUser("b", {}));
  EXPECT_EQ(UsersIn(rig.engine, rig.File("server.cfg.scb"), kBuiltInServerPassword), "a,");
}

}  // namespace
}  // namespace orvelle::db
