// The real server program against an independent client: dbserver runs as a process on free ports of 127.0.0.1
// over a configuration written beforehand (a user with rights on some databases and procedures), and a Python
// script written from the message format (session_client_reference.py: struct and zlib, the credentials block
// enciphered by openssl through the Blowfish reference) connects, logs in, sends the session requests and checks
// every reply field by field. Afterwards the server ends on SIGTERM and its configuration holds the password the
// client changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/root/engine_manager.h"
#include "db/lib/os/os_layer.h"
#include "db/server/config/server_configuration.h"
#include "db/server/tests/support/log_capture.h"
#include "db/server/tests/support/server_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

constexpr const char* kTrafficPassword = "verkehr";
constexpr const char* kConfigPassword = "konfig";
constexpr const char* kServerName = "PYTEST";
constexpr const char* kServerDescription = "Server fuer den Python-Client";
constexpr uint32_t kSalesRights = 0b101;  // Read and update.

// What the configuration holds, and what the user Anna may see of it (in the server's order).
struct Published {
  std::vector<std::string> anna_databases;
  std::vector<std::string> anna_procedures;
};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// Writes the configuration the server starts from: Anna, the database Sales with her own rights, forty databases
// every user may read (so that her list is longer than 1,024 bytes), one she may not see, and two procedures.
Published WriteConfiguration(const std::string& folder) {
  TZODAVEEngineManager engine;
  test_support::LogCapture log;
  TZODAVEServerConfiguration config(engine, DefaultOSLayer(), log.ConfigFunction());
  config.SetFileName(folder + "/server.cfg.scf");  // The name the program gives "server.cfg".
  config.SetPassword(kConfigPassword);
  config.ReadFromFile();
  mkdir((folder + "/data").c_str(), 0700);
  Published published;
  EXPECT_TRUE(config.AddUser("Anna", {.UserPassword = "anna-1", .MaxConnections = 5}));
  bool directory_error = false;
  const auto add_database = [&](const std::string& name, const std::string& pattern, uint32_t rights) {
    EXPECT_TRUE(config.AddDatabase(name, {.DatabaseDescription = name, .ServerPath = folder + "/data"},
                                   directory_error))
        << name;
    if (!pattern.empty()) {
      EXPECT_TRUE(config.AddDatabaseUser(name, pattern, rights)) << name;
    }
  };
  for (int i = 10; i < 50; ++i) {
    const std::string name = "Filiale_Nummer_Umsatzdaten_" + std::to_string(i);
    add_database(name, "*", 1);
    published.anna_databases.push_back(name);
  }
  add_database("Sales", "Anna", kSalesRights);
  published.anna_databases.push_back("Sales");
  add_database("Secret", "", 0);
  EXPECT_TRUE(config.AddProcedure("Monatsabschluss", "month end"));
  EXPECT_TRUE(config.AddProcedureUser("Monatsabschluss", "Anna", 1));
  EXPECT_TRUE(config.AddProcedure("Geheim", "not for Anna"));
  published.anna_procedures.push_back("Monatsabschluss");
  EXPECT_TRUE(config.WriteToFile());
  return published;
}

TEST(PythonClient, ChecksTheHandshakeAndTheSessionRequestsOfTheServerProgram) {
  test_support::TempDir dir("orvelle-python-client");
  const Published published = WriteConfiguration(dir.path());
  test_support::WriteFileBytes(dir / "server.ini",
                               std::string("[Server]\nName=") + kServerName + "\nDescription=" + kServerDescription +
                                   "\nMainPort=0\nAdminPort=0\nConfigFile=server.cfg\nConfigPassword=" +
                                   kConfigPassword + "\nEncryptionPassword=" + kTrafficPassword +
                                   "\nAdminPassword=geheim\nLogFile=dbserver.log\n");
  test_support::ServerProcess server(ORVELLE_DBSERVER, dir / "server.ini");
  const std::vector<std::string> lines = server.ReadLines(2);
  ASSERT_EQ(lines.size(), 2u) << server.ReadErrors();
  const uint16_t main_port = test_support::PrintedPort(lines[0], "main");
  ASSERT_NE(main_port, 0) << lines[0];

  const std::string blowfish =
      std::string(getenv("ORVELLE_SOURCE_DIR")) + "/db/engine/codec/tests/blowfish_cbc_reference.py";
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("session_client_reference.py")),
       .args = {std::to_string(main_port), kTrafficPassword, blowfish, kServerName, kServerDescription, "Anna",
                "anna-1", "anna-2", "Sales", std::to_string(kSalesRights), Joined(published.anna_procedures),
                Joined(published.anna_databases)}});
  ASSERT_TRUE(test_support::PythonSucceeded(result)) << result.out;
  const size_t skip = result.out.find("SKIP ");
  if (skip != std::string::npos) GTEST_SKIP() << result.out.substr(skip);
  const std::vector<std::string> checked = {
      "REQUEST_GETSERVERNAME before connect", "REQUEST_CONNECTPARAMS", "REQUEST_GETSERVERNAME before login",
      "REQUEST_LOGIN refused", "REQUEST_LOGIN", "REQUEST_SESSIONPARAMS", "REQUEST_ADDPASSWORD",
      "REQUEST_DELPASSWORD", "REQUEST_DELALLPASSWORDS", "REQUEST_GETSERVERNAME", "REQUEST_GETSERVERDESC",
      "REQUEST_GETDBNAMES", "REQUEST_GETPROCNAMES", "REQUEST_GETDATETIME", "REQUEST_GETUTCDATETIME",
      "REQUEST_GETDBUSER", "REQUEST_GETDBUSER for another user", "REQUEST_GETDBUSER of an unknown database",
      "REQUEST_DELALLMEMTABLES without a computer name", "REQUEST_DELALLMEMTABLES",
      "REQUEST_MODIFYUSERPASSWORD for another user", "REQUEST_MODIFYUSERPASSWORD", "REQUEST_LOGOUT",
      "REQUEST_CONNECTPARAMS", "REQUEST_LOGIN with the new password"};
  std::string expected;
  for (const std::string& line : checked) expected += line + " ok\n";
  EXPECT_EQ(result.out, expected);

  server.Terminate();
  ASSERT_EQ(server.Wait(), 0) << server.ReadErrors();
  TZODAVEEngineManager engine;
  test_support::LogCapture log;
  TZODAVEServerConfiguration config(engine, DefaultOSLayer(), log.ConfigFunction());
  config.SetFileName(dir / "server.cfg.scf");
  config.SetPassword(kConfigPassword);
  config.ReadFromFile();
  EXPECT_TRUE(config.LoginUser("Anna", "anna-2")) << "the changed password was written";
  EXPECT_FALSE(config.LoginUser("Anna", "anna-1"));
}

}  // namespace
}  // namespace orvelle::db
