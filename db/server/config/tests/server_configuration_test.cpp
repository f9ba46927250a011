// The configuration's decisions: the bootstrap administrator, rights by the first matching pattern in the server's
// order, address lists, logins, connection counts, re-keying and the path rules.
#include <string>

#include "db/engine/events/log_record.h"
#include "platform/testing/file_bytes.h"
#include "support/config_rig.h"

namespace orvelle::db {
namespace {

using test_support::ConfigRig;
using test_support::FileMode;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

struct BootstrapCase {
  const char* name;
  std::string setting;        // The host's administrator password.
  // Empty means that the host gave none, and a random password is generated if an administrator
  // has to be made.
  bool admin_file_before;     // A password file of an earlier start exists.
  bool file_has_admin;        // The configuration file holds an administrator.
  // Happens when an administrator is needed and no password is set, but a password file already
  // exists: it is neither reused nor overwritten.
  bool refused;               // The start is refused.
  bool password_file_after;   // A new password file is written.
};

TEST(ServerConfiguration, BootstrapAdministrator) {
  const BootstrapCase cases[] = {
      {"no file, no setting", "", false, false, false, true},
      {"setting given", "Start-Kennwort", false, false, false, false},
      {"password file present", "", true, false, true, false},
      {"file with an administrator", "", true, true, false, false},
  };
  for (const BootstrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigRig rig;
    // The administrator is added in a session of its own and then closed, so that the next opening
    // has to get it from the file.
    if (c.file_has_admin) {
      TZODAVEServerConfiguration& config = rig.Open();
      ASSERT_TRUE(config.AddUser("boss", {.UserPassword = "b", .IsAdministrator = true}));
      rig.Close();
    }
    const std::string admin_file = rig.File("server.admin");
    if (c.admin_file_before) WriteFileBytes(admin_file, "Admin\nearlier\n");
    TZODAVEServerConfiguration& config = rig.Open();
    // Entries from opening are dropped, so the counts below cover EnsureAdministrator alone.
    rig.log.Clear();

    if (c.refused) {
      try {
        config.EnsureAdministrator(c.setting);
        ADD_FAILURE() << "the start went on";
      } catch (const EZODAVEServerStartError& e) {
        // The message has to name the password file, since that is what the operator must deal
        // with before the server will start.
        EXPECT_NE(std::string(e.what()).find(admin_file), std::string::npos) << e.what();
      }
      // A refused start changes nothing: the old password file keeps its text and no user is left
      // in the configuration.
      EXPECT_EQ(ReadFileBytes(admin_file), "Admin\nearlier\n");
      EXPECT_TRUE(config.Content().Users.empty());
      continue;
    }
    config.EnsureAdministrator(c.setting);
    const TZODAVEConfigContent content = config.Content();
    // An existing administrator settles the matter before the password file is looked at, so the
    // leftover file of this case causes no refusal.
    if (c.file_has_admin) {
      EXPECT_EQ(content.Users.size(), 1u) << "nothing added";
      EXPECT_EQ(rig.log.Count(), 0u);
      continue;
    }
    ASSERT_EQ(content.Users.count("Admin"), 1u);
    const TZODAVEConfigUser& admin = content.Users.at("Admin");
    EXPECT_TRUE(admin.Administrator);
    EXPECT_EQ(admin.FullName, "Server Administrator");
    EXPECT_EQ(admin.Description,
              "Default Administrator - For security reasons please remove after establishing existing users and "
              "administrators");
    EXPECT_FALSE(config.IsDirty()) << "written at once";
    if (c.password_file_after) {
      const std::string text = ReadFileBytes(admin_file);
      ASSERT_EQ(text.rfind("Admin\n", 0), 0u) << text;
      // The text is "Admin", a line feed, the password and a final line feed. Skipping 6
      // characters and taking 7 off the length leaves the password: 29 characters in all give 22.
      const std::string password = text.substr(6, text.size() - 7);
      // 16 bytes are 128 bits, and at 6 bits a character that takes 21.3, so 22 characters.
      EXPECT_EQ(password.size(), 22u) << "16 random bytes in base64url without padding";
      EXPECT_EQ(password.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos);
      EXPECT_EQ(FileMode(admin_file), 0600);
      EXPECT_TRUE(config.LoginUser("Admin", password));
      const auto entries = rig.log.OfType(leConfiguration);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].Category, static_cast<uint8_t>(lcWarning));
      EXPECT_NE(entries[0].Text.find(admin_file), std::string::npos);
      EXPECT_EQ(entries[0].Text.find(password), std::string::npos) << "the password is never logged";
    } else {
      EXPECT_EQ(ReadFileBytes(admin_file), "");
      // With a setting given, that password itself must work, and no password file is left behind.
      EXPECT_TRUE(config.LoginUser("Admin", c.setting));
    }
    EXPECT_EQ(FileMode(rig.FileName()), 0600);
  }
}

TEST(ServerConfiguration, FirstMatchingPatternInTheServersOrderGivesTheRights) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open();
  bool directory_error = false;
  ASSERT_TRUE(config.AddDatabase("Sales", {}, directory_error));
  ASSERT_TRUE(config.AddDatabaseUser("Sales", "a*", 1));
  // Added second but sorted first, so this pattern decides for Anna too: she gets 2047 and not the
  // 1 of "a*".
  ASSERT_TRUE(config.AddDatabaseUser("Sales", "*", 2047));
  ASSERT_TRUE(config.AddDatabase("Stock", {}, directory_error));
  ASSERT_TRUE(config.AddDatabaseUser("Stock", "b*", 3));
  ASSERT_TRUE(config.AddUser("Anna", {.UserPassword = "a"}));
  ASSERT_TRUE(config.AddUser("Root", {.UserPassword = "r", .IsAdministrator = true}));

  rtl::StringList patterns;
  ASSERT_TRUE(config.GetDatabaseUserList("sales", patterns));
  EXPECT_EQ(patterns.ToVector(), (std::vector<std::string>{"*", "a*"})) << "\"*\" sorts before letters";
  struct RightsCase {
    const char* user;
    const char* database;
    uint32_t rights;
    bool readable;
  };
  // Anna matches nothing on Stock and gets 0. Bob gets 3 through "b*" although no such user was
  // added, since patterns look only at the name. Root needs no pattern, but even an administrator
  // has no rights on a database that does not exist.
  const RightsCase cases[] = {
      {"Anna", "Sales", 2047, true},  {"anna", "SALES", 2047, true}, {"Anna", "Stock", 0, false},
      {"Bob", "Stock", 3, true},      {"Root", "Stock", 2047, true}, {"Anna", "Nowhere", 0, false},
      {"Root", "Nowhere", 0, false},
  };
  for (const RightsCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " on " + c.database);
    EXPECT_EQ(config.GetDatabaseRights(c.user, c.database), c.rights);
    std::string path = "unchanged";
    EXPECT_EQ(config.CheckForDatabase(c.user, c.database, path), c.readable);
  }
  rtl::StringList visible;
  config.GetDatabaseList("Anna", /*check_admin=*/true, visible);
  EXPECT_EQ(visible.ToVector(), std::vector<std::string>{"Sales"});
  config.GetDatabaseList("Root", /*check_admin=*/true, visible);
  // The list still held Anna's one entry, so a call that appended instead of replacing would give
  // 3.
  EXPECT_EQ(visible.Count(), 2);
  EXPECT_EQ(TZODAVEServerConfiguration::GetAdminRights(), 2047u);

  ASSERT_TRUE(config.AddProcedure("Report", ""));
  // The pattern matches "anna" without regard to case. Root does not match it and passes below
  // only as an administrator.
  ASSERT_TRUE(config.AddProcedureUser("Report", "A*", 1));
  EXPECT_TRUE(config.CheckForProcedure("anna", "report"));
  EXPECT_FALSE(config.CheckForProcedure("Bob", "Report"));
  EXPECT_TRUE(config.CheckForProcedure("Root", "Report"));
}

TEST(ServerConfiguration, AddressLists) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open();
  struct AddressCase {
    std::vector<std::string> authorized;
    std::vector<std::string> blocked;
    const char* address;
    bool passes;
  };
  // An address has to match the authorized list and must not match the blocked one, which wins
  // when both match. An empty authorized list refuses everyone, loopback included.
  const AddressCase cases[] = {
      {{"192.168.*"}, {"192.168.1.13"}, "192.168.1.12", true},
      {{"192.168.*"}, {"192.168.1.13"}, "192.168.1.13", false},
      {{"192.168.*"}, {"192.168.1.13"}, "10.0.0.1", false},
      {{}, {}, "127.0.0.1", false},
      {{"*"}, {}, "127.0.0.1", true},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.address);
    rtl::StringList authorized, blocked;
    authorized.AddStrings(c.authorized);
    blocked.AddStrings(c.blocked);
    TZODAVEServerConfig settings;
    rtl::StringList ignored1, ignored2;
    // ModifyServer takes the complete settings, so the current ones are fetched first and handed
    // back, and only the two address lists change.
    config.GetServer(settings, ignored1, ignored2);
    // All cases share one configuration, so each call has to replace the lists of the case before.
    // Otherwise the empty lists would still let addresses through.
    config.ModifyServer(settings, authorized, blocked);
    EXPECT_EQ(config.CheckIPAddress(c.address), c.passes);
  }
}

TEST(ServerConfiguration, LoginsAndConnectionCounts) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open();
  ASSERT_TRUE(config.AddUser("Anna", {.UserPassword = "Geheim", .MaxConnections = 2}));
  EXPECT_TRUE(config.LoginUser("anna", "Geheim"));
  EXPECT_FALSE(config.LoginUser("Anna", "geheim")) << "passwords compare exactly";
  EXPECT_FALSE(config.LoginUser("Anna", "Geheim2"));
  // An unknown user is refused even with an empty password.
  EXPECT_FALSE(config.LoginUser("Bob", ""));
  // The check also counts the connection when it succeeds. With a limit of 2 the first two calls
  // pass, the third fails, and one disconnect makes room for exactly one more.
  EXPECT_TRUE(config.CheckUserMaxConnections("Anna"));
  EXPECT_TRUE(config.CheckUserMaxConnections("Anna"));
  EXPECT_FALSE(config.CheckUserMaxConnections("Anna"));
  config.DisconnectUser("Anna");
  EXPECT_TRUE(config.CheckUserMaxConnections("Anna"));
  // A name that is not in the configuration has no allowance at all, so the answer is no rather
  // than unlimited.
  EXPECT_FALSE(config.CheckUserMaxConnections("Bob"));
  EXPECT_FALSE(config.AddUser("ANNA", {})) << "names compare without case";
}

TEST(ServerConfiguration, PasswordChangedOnlyInLetterCaseDoesNotReKey) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open("Passwort");
  ASSERT_TRUE(config.AddUser("a", {}));
  // The key comes from a digest that depends on letter case, so "PASSWORT" would give a different
  // key. The call has to leave both the stored spelling and the key alone.
  config.SetPassword("PASSWORT");
  EXPECT_EQ(config.Password(), "Passwort");
  // This change forces a write after the call, so the file on disk shows which key is really in
  // use.
  ASSERT_TRUE(config.AddUser("b", {}));
  rig.Close();
  // Opening with the first spelling finds both users. Had the key changed, the read would fail,
  // log an error and start with none.
  EXPECT_EQ(rig.Open("Passwort").Content().Users.size(), 2u);
  EXPECT_EQ(rig.log.Count(), 0u);
}

TEST(ServerConfiguration, DatabasePathsAreKeptAsGivenAndExpandedBesideTheFile) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open();
  // An administrator may open any existing database, so the path lookup below needs no user
  // pattern on Sales.
  ASSERT_TRUE(config.AddUser("Root", {.IsAdministrator = true}));
  bool directory_error = false;
  ASSERT_TRUE(config.AddDatabase("Sales", {.ServerPath = "data\\sales"}, directory_error));
  EXPECT_FALSE(directory_error);
  TZODAVEServerDatabase database;
  ASSERT_TRUE(config.GetDatabase("Sales", database));
  // Only the separator is changed on storing: the path stays relative and is expanded when the
  // database is looked up.
  EXPECT_EQ(database.ServerPath, "data/sales");
  std::string path;
  ASSERT_TRUE(config.CheckForDatabase("Root", "Sales", path));
  // A relative path is resolved against the folder of the configuration file and not the working
  // directory, so the result does not depend on where the server was started.
  EXPECT_EQ(path, rig.File("data/sales"));
  EXPECT_NE(FileMode(path), -1) << "made with its parents";

  // A plain file stands where a parent folder would be needed, so the database's folder cannot be
  // made.
  WriteFileBytes(rig.File("blocker"), "a file");
  EXPECT_FALSE(config.AddDatabase("Bad", {.ServerPath = "blocker/sub"}, directory_error));
  EXPECT_TRUE(directory_error);
  // The failed folder must leave no entry behind, or clients would be offered a database without a
  // place on disk.
  EXPECT_FALSE(config.GetDatabase("Bad", database));
}

TEST(ServerConfiguration, EventsKeepLastRunAcrossModifyAndRecordOnlyCompletedRuns) {
  ConfigRig rig;
  TZODAVEServerConfiguration& config = rig.Open();
  ASSERT_TRUE(config.AddEvent("Backup", {.EventRunType = 1, .EventInterval = 2, .EventLastRun = 99}));
  TZODAVEServerEvent event;
  ASSERT_TRUE(config.GetEvent("backup", event));
  EXPECT_EQ(event.EventLastRun, 0) << "Add ignores LastRun";
  // The start time given here is held until the run completes. It must not yet show as the last
  // run, as an interrupted run does not count.
  ASSERT_TRUE(config.ModifyEventInProgress("Backup", true, 45000.5));
  ASSERT_TRUE(config.GetEvent("Backup", event));
  EXPECT_TRUE(event.EventInProgress);
  EXPECT_FALSE(config.IsDirty()) << "the run's state is not stored";
  // No time is passed: the call takes over the 45000.5 noted when the run began, and the check
  // further down finds that value.
  ASSERT_TRUE(config.ModifyEventLastRun("Backup"));
  // The new definition leaves the last run unset. It has to be carried over from the stored event,
  // or editing a schedule would forget that the event had already run.
  ASSERT_TRUE(config.ModifyEvent("Backup", {.EventRunType = 2, .EventInterval = 1}));
  ASSERT_TRUE(config.GetEvent("Backup", event));
  EXPECT_EQ(event.EventLastRun, 45000.5);
  EXPECT_EQ(event.EventRunType, 2);
  // An event may be deleted while it runs, so an unknown name is answered with false and not with
  // an exception.
  EXPECT_FALSE(config.ModifyEventLastRun("Gone"));
  EXPECT_FALSE(config.ModifyEventInProgress("Gone", true, 1));
}

}  // namespace
}  // namespace orvelle::db
