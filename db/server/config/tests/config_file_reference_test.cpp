// The configuration file against an independent reader and writer written from its description in Python (struct,
// zlib, Blowfish through openssl): the server reads what the reference writes in every layout version, and the
// reference reads what the server writes.
#include <cstdlib>
#include <string>
#include <vector>

#include "db/server/config/config_file_format.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "support/config_rig.h"

namespace orvelle::db {
namespace {

using test_support::ConfigRig;
using test_support::DumpContent;

// The reference script does not hold the cipher itself, so the path of a second script travels
// with every call.
std::string CipherScript() {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  // The fallback climbs four folders, which leads from db/server/config/tests to the source root.
  // It is relative to the working directory, so without the variable the test has to run from a
  // folder at that depth.
  return std::string(root != nullptr ? root : "../../../..") + "/db/engine/codec/tests/blowfish_cbc_reference.py";
}

// Runs the reference with `args`; empty with *skip set when it cannot run its cipher.
std::string Reference(const std::vector<std::string>& args, std::string* skip) {
  // The cipher script's path goes first because the reference expects it ahead of the command
  // word, such as "write" or "read".
  std::vector<std::string> all{CipherScript()};
  all.insert(all.end(), args.begin(), args.end());
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("config_file_reference.py")),
       .args = all});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  // Searching backwards from position 0 can only match at the start, so this is a prefix test:
  // "SKIP" further inside a dump does not count.
  if (r.out.rfind("SKIP", 0) == 0) {
    *skip = r.out;
    // An empty result alone does not tell a skip from empty output, so callers test *skip before
    // they use the text.
    return {};
  }
  return r.out;
}

struct VersionCase {
  const char* name;
  int64_t version;
};

TEST(ConfigFileReference, ServerReadsEveryLayoutTheReferenceWrites) {
  const VersionCase cases[] = {
      {"current", 45100},
      {"4.00, no procedures", 40000},
      {"4.04, no procedures", 40400},
      {"4.05, procedures without description", 40500},
      {"4.08, users without maximum connections", 40800},
      {"4.21, databases without description", 42100},
      {"4.22, procedures without description", 42200},
      {"4.23, procedures with description", 42300},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRig rig;
    std::string skip;
    // The reference writes the file and returns its own dump of what it wrote. The umlaut in the
    // password makes both sides agree on the bytes that the key is derived from.
    const std::string expected =
        Reference({"write", rig.FileName(), "pässword", std::to_string(c.version)}, &skip);
    // Skipping returns from the whole test, so the remaining versions are not tried either.
    if (!skip.empty()) GTEST_SKIP() << skip;
    TZODAVEServerConfiguration& config = rig.Open("pässword");
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty log.
    EXPECT_EQ(rig.log.Count(), 0u) << rig.log.Records().front().Text;
    // The dump takes the same version number as the reference, so both texts describe the same
    // layout.
    EXPECT_EQ(DumpContent(config.Content(), c.version), expected);
    // Reading an older layout must not count as a change, or the next write would replace a file
    // nobody edited.
    EXPECT_FALSE(config.IsDirty());
  }
}

TEST(ConfigFileReference, ReferenceReadsWhatTheServerWrites) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open("Kennwort");
  rtl::StringList authorized, blocked;
  authorized.Add("10.0.*");
  authorized.Add("127.0.0.1");
  blocked.Add("10.0.0.66");
  config.ModifyServer({.DenyLogins = true,
                       .MaxConnections = 12,
                       .ConnectTimeout = 90,
                       .DeadSessionInterval = 45,
                       .DeadSessionExpires = 0,
                       .MaxDeadSessions = 3,
                       .TempDirectory = "/srv/tmp"},
                      authorized, blocked);
  ASSERT_TRUE(config.AddUser("Anna", {.UserPassword = "pw€", .UserDescription = "Kasse", .MaxConnections = 4}));
  ASSERT_TRUE(config.AddUser("root", {.UserPassword = "x", .IsAdministrator = true, .MaxConnections = 100}));
  bool directory_error = false;
  ASSERT_TRUE(config.AddDatabase("Sales", {.DatabaseDescription = "Verkäufe", .ServerPath = "data/sales"},
                                 directory_error));
  ASSERT_TRUE(config.AddDatabaseUser("Sales", "a*", 3));
  ASSERT_TRUE(config.AddDatabaseUser("Sales", "*", 1));
  ASSERT_TRUE(config.AddProcedure("Report", "Bericht"));
  ASSERT_TRUE(config.AddProcedureUser("Report", "Anna", 1));
  // The values are chosen to expose misread fields: 0xBEEF is 48879, which a signed 16-bit read
  // would turn negative, and the day flags read differently when reversed.
  TZODAVEServerEvent event{.EventDescription = "Sicherung", .EventRunType = 3, .EventStartDate = 45000,
                           .EventEndDate = 46000.5, .EventStartTime = 0.25, .EventEndTime = 0.75,
                           .EventInterval = 0xBEEF, .EventDays = {true, true, false, false, false, false, true},
                           .EventDayOfMonth = 33, .EventDayOfWeek = 2};
  // The first and the twelfth month are set, so a reader that loses either end of the list gives a
  // different dump.
  event.EventMonths[0] = event.EventMonths[11] = true;
  ASSERT_TRUE(config.AddEvent("Weekly", event));
  // No explicit write was made. A clean state shows that the changes above have already reached
  // the file the reference is about to read.
  ASSERT_FALSE(config.IsDirty());

  std::string skip;
  const std::string read = Reference({"read", rig.FileName(), "Kennwort"}, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(read, DumpContent(config.Content(), kConfigFileVersion));
}

// The short-limits configuration the server tests start their servers with: the server reads the time-out and the
// connection limit and nothing else.
TEST(ConfigFileReference, ServerReadsTheLimitsOnlyConfiguration) {
  ConfigRig rig;
  std::string skip;
  const std::string expected = Reference({"settings", rig.FileName(), "pässword", "2", "700"}, &skip);
  // This has to come before opening: without the reference's file the server would start from its
  // defaults, with a time-out of 300 instead of 2.
  if (!skip.empty()) GTEST_SKIP() << skip;
  TZODAVEServerConfiguration& config = rig.Open("pässword");
  EXPECT_EQ(rig.log.Count(), 0u) << rig.log.Records().front().Text;
  EXPECT_EQ(DumpContent(config.Content(), kConfigFileVersion), expected);
  EXPECT_EQ(config.Timeout(), 2);
  EXPECT_EQ(config.MaxConnections(), 700);
  EXPECT_FALSE(config.Content().DenyLogins);
  // An empty list of authorized addresses would refuse even loopback, so this shows that clients
  // can still connect under the limits-only file.
  EXPECT_TRUE(config.CheckIPAddress("127.0.0.2"));
  EXPECT_TRUE(config.Content().Users.empty());
}

}  // namespace
}  // namespace orvelle::db
