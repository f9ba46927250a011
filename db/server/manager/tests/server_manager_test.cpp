// The server manager: its configuration file's name, its ports' log entries and up time, the log record's cuts and
// byte form, the dead-session timer's interval, and the administration that reaches it through the engine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "db/engine/events/log_record_layout.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"
#include "support/config_rig.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ReadFileBytes;
using test_support::ServerRig;

// The table checks the naming function alone. The rig then shows that the constructor applies it
// to a full path and creates the file at once.
TEST(ServerManager, ConfigurationFileNameGetsItsExtension) {
  struct NameCase {
    const char* given;
    const char* file;
  };
  // The extension goes behind a foreign one instead of replacing it, and a name that already ends
  // in it keeps its own spelling.
  const NameCase cases[] = {
      {"", "dbsrvr.scf"}, {"server.cfg", "server.cfg.scf"}, {"conf.SCF", "conf.SCF"}, {"a/b.scf", "a/b.scf"}};
  for (const NameCase& c : cases) EXPECT_EQ(ServerConfigFileName(c.given), c.file) << c.given;

  ServerRig rig;
  TZODAVEServerSettings settings = rig.Settings();
  settings.config_file_name = rig.dir.File("server.cfg");
  TZODAVEServerManager& manager = rig.Create(settings);
  EXPECT_EQ(manager.ConfigFileName(), rig.dir.File("server.cfg.scf"));
  // Comparing the whole directory listing also catches a second or leftover file.
  EXPECT_EQ(rig.dir.Files(), (std::vector<std::string>{"server.cfg.scf"})) << "written at once, no dbsrvr.scf";
  EXPECT_EQ(test_support::FileMode(rig.dir.File("server.cfg.scf")), 0600);
  EXPECT_TRUE(manager.ServerConfiguration().LoginUser("Admin", "admin-pw"));
}

TEST(ServerManager, PortsLogOnceAndUpTimeFollowsTheMainPort) {
  ServerRig rig;
  TZODAVEServerManager& manager = rig.Create();
  int starts = 0;
  rig.engine.OnServerStart = [&starts] { ++starts; };
  // Drops what construction logged, so the counts below cover the port calls alone.
  rig.log.Clear();
  EXPECT_EQ(manager.GetUpTime(), -1);

  // The second start finds the port running and the second stop finds it closed. Both do nothing,
  // which is why one entry of each type and one host event are expected.
  manager.StartMainServer();
  manager.StartMainServer();
  EXPECT_GE(manager.GetUpTime(), 0);
  EXPECT_TRUE(manager.MainServer().Opened());
  // Port 0 lets the system choose a free port. The socket reports the chosen one, while the log
  // texts below keep the configured 0.
  EXPECT_NE(manager.MainServer().SocketWrapper().LocalPort(), 0);
  manager.StopMainServer();
  manager.StopMainServer();
  EXPECT_EQ(manager.GetUpTime(), -1);
  EXPECT_EQ(starts, 1) << "the host's start event, once";

  const auto started = rig.log.OfType(leServerStart);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Text, "Starting server on address 127.0.0.1 and port 0");
  const auto stopped = rig.log.OfType(leServerStop);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].Text, "Stopping server on address 127.0.0.1 and port 0");

  manager.StartAdminServer();
  manager.StopAdminServer();
  manager.StopAdminServer();
  // One stop of the main port plus two of the admin port, the second of them on a port already
  // closed.
  EXPECT_EQ(rig.log.OfType(leServerStop).size(), 3u) << "the admin port logs every stop";
  EXPECT_EQ(rig.log.OfType(leServerStop).back().Text, "Stopping admin server on address 127.0.0.1 and port 0");
  for (const TZODAVELogRecord& r : rig.log.Records()) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(r.Category, static_cast<uint8_t>(lcInformation));
    EXPECT_EQ(r.ServerVersion, 45100);
    EXPECT_EQ(r.ClientSession, 0u);
    EXPECT_EQ(r.ClientThread, 0u);
    EXPECT_EQ(r.ClientRequest, 0);
    EXPECT_EQ(r.ClientAddress, "");
  }
}

// A listening socket of the test's own holds a port, so the admin port's attempt to open the same
// one must fail.
TEST(ServerManager, PortThatCannotOpenLogsAnErrorAndRaises) {
  const int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in address{};
  // The port stays 0 from the initialisation, so bind picks a free one and getsockname reads it
  // back below.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);

  ServerRig rig;
  TZODAVEServerSettings settings = rig.Settings();
  settings.admin_port = ntohs(address.sin_port);
  TZODAVEServerManager& manager = rig.Create(settings);
  rig.log.Clear();
  EXPECT_ANY_THROW(manager.StartAdminServer());
  // The blocker has to stay open until the start was attempted, or the port would be free.
  close(blocker);
  const auto entries = rig.log.OfType(leServerStart);
  // The start is logged before the port opens, so the failure comes second, under the same event
  // type.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].Category, static_cast<uint8_t>(lcError));
  // Searching backwards from position 0 tests for a prefix. The error text between the brackets is
  // left unchecked.
  EXPECT_EQ(entries[1].Text.rfind("Internal error starting admin server [", 0), 0u) << entries[1].Text;
  EXPECT_EQ(entries[1].Text.back(), ']');
}

TEST(ServerManager, LogRecordsAreCutAtCharacterBoundaries) {
  ServerRig rig;
  TZODAVEServerManager& manager = rig.Create();
  manager.SetRequestNames([](uint16_t request) { return request == 7 ? std::string(40, 'R') : std::string(); });
  rig.log.Clear();
  // "ä" is two bytes: 127 of them and one "x" make 255 bytes; one more "ä" would straddle the cut.
  std::string text = "x";
  // The text becomes 1 + 150 * 2 = 301 bytes, well above the limit of 255.
  for (int i = 0; i < 150; ++i) text += "ä";
  // 59 + 2 = 61 bytes: the limit of 60 falls inside the last character, which is therefore dropped
  // whole, leaving 59. The user name below does the same at 30, with 29 + 2 bytes.
  std::string address(59, 'a');
  address += "ö";
  // The entry only views its strings. The temporary user name lives until the end of this
  // statement, which covers the call.
  manager.LogEvent({.Category = lcWarning, .EventType = leConnect, .Text = text, .Session = 3, .Thread = 4,
                    .Request = 7, .User = std::string(29, 'u') + "ü", .Encrypted = true, .Address = address,
                    .ClientVersion = 44800});
  const auto records = rig.log.Records();
  ASSERT_EQ(records.size(), 1u);
  const TZODAVELogRecord& r = records[0];
  EXPECT_EQ(r.Text.size(), 255u);
  EXPECT_EQ(r.Text, text.substr(0, 255));
  EXPECT_EQ(r.ClientAddress, std::string(59, 'a'));
  EXPECT_EQ(r.ClientUser, std::string(29, 'u'));
  EXPECT_EQ(r.ClientRequestName, std::string(30, 'R'));
  EXPECT_EQ(r.ClientVersion, 44800);
  EXPECT_TRUE(r.ClientEncrypted);

  // The byte form, against Python's struct.
  TZODAVELogRecord fixed_time = r;
  // LogEvent stamps the current time, so a fixed value takes its place. 45000.5 has an exact
  // binary form.
  fixed_time.DateTime = 45000.5;
  const auto bytes = PackLogRecord(fixed_time);
  const auto hex = [](const std::string& s) {
    return test_support::Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // "<" means little-endian without padding, and "p" is a string behind a length byte, so 256p
  // holds 255 bytes of text, 61p holds 60 and 31p holds 30. The thread (4) precedes the session
  // (3) at the end. The strings travel as hex so that their bytes reach Python unchanged.
  const std::string expected = test_support::PythonOutput(
      "import struct,sys\n"
      "a=[bytes.fromhex(s) for s in sys.argv[1:]]\n"
      "r=struct.pack('<dBB256pqq61p?31pH31pII', 45000.5, 1, 3, a[0], 45100, 44800, a[1], True, a[2], 7, a[3], 4, 3)\n"
      "assert len(r) == 416\n"
      "print(r.hex())\n",
      {}, {hex(r.Text), hex(r.ClientAddress), hex(r.ClientUser), hex(r.ClientRequestName)});
  EXPECT_EQ(test_support::Hex(bytes.data(), bytes.size()) + "\n", expected);
}

TEST(ServerManager, DeadSessionIntervalChangesFromManyThreads) {
  ServerRig rig;
  TZODAVEServerManager& manager = rig.Create();
  EXPECT_EQ(manager.DeadSessionTimerInterval(), 30000u) << "the configuration's 30 seconds";
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t <= 4; ++t)
    threads.emplace_back([&manager, t] {
      for (int i = 0; i < 20; ++i) manager.SetDeadSessionTimerInterval(t * 1000);
    });
  // All setters must be done before the interval is read. Any thread may come last, so each of the
  // four values is accepted, but nothing else.
  for (std::thread& thread : threads) thread.join();
  const uint32_t interval = manager.DeadSessionTimerInterval();
  EXPECT_TRUE(interval >= 1000 && interval <= 4000 && interval % 1000 == 0) << interval;
  manager.SetDeadSessionTimerInterval(0);
  EXPECT_EQ(manager.DeadSessionTimerInterval(), 1000u) << "0: once a second";
}

TEST(ServerManager, DestroyWritesWhatIsUnsaved) {
  ServerRig rig;
  TZODAVEFaultOSLayer fault(DefaultOSLayer());
  // Set before the manager is created, so that its configuration writes through the fault layer.
  rig.engine.SetOSLayer(fault);
  TZODAVEServerManager& manager = rig.Create();
  ASSERT_TRUE(manager.ServerConfiguration().AddUser("late", {}));
  // Armed only after the user was added, so the write that fails is that of the password change.
  // The change still succeeds in memory and leaves the configuration dirty.
  fault.FailWriteAt(1);
  ASSERT_TRUE(manager.ServerConfiguration().ModifyUserPassword("late", "x"));
  EXPECT_TRUE(manager.ServerConfiguration().IsDirty());
  EXPECT_TRUE(rig.log.WaitFor("Server could not save configuration file to disk - ", 1, 0));
  rig.Destroy();

  // A separate configuration on the default layer reads the file from disk, independent of the
  // destroyed manager's memory.
  TZODAVEServerConfiguration reread(rig.engine, DefaultOSLayer(), {});
  reread.SetFileName(rig.dir.File("server.scf"));
  reread.SetPassword("conf");
  reread.ReadFromFile();
  TZODAVEServerUser user;
  ASSERT_TRUE(reread.GetUser("late", user));
  // The new password shows that destruction wrote the change whose first save had failed.
  EXPECT_EQ(user.UserPassword, "x");
}

TEST(ServerManager, AdministrationThroughTheEngineReachesTheConfiguration) {
  ServerRig rig;
  // The engine calls this factory while initialising, so the calls below pass through its own
  // forwarding.
  rig.engine.SetServerManagerFactory(
      [&rig](const TZODAVEServerSettings& settings) { return std::make_unique<TZODAVEServerManager>(rig.engine, settings); });
  rig.engine.Initialize(rig.dir.File("zodave.lck"), rig.Settings());
  const std::string file = rig.dir.File("server.scf");
  const std::string before = ReadFileBytes(file);
  ASSERT_FALSE(before.empty());
  for (const char* name : {"memory", "Memory", "REMOTE_QUERY", ""}) {
    SCOPED_TRACE(name);
    try {
      rig.engine.AddServerDatabase(name, {});
      // Without this, a name accepted without an exception would pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 11293);
    }
  }
  EXPECT_EQ(ReadFileBytes(file), before) << "the file is not touched";
  rig.engine.AddServerUser("Anna", {.UserPassword = "a"});
  EXPECT_NE(ReadFileBytes(file), before);
  rtl::StringList users;
  rig.engine.GetServerUserNames(users);
  EXPECT_EQ(users.ToVector(), (std::vector<std::string>{"Admin", "Anna"}));
  // No port was started here, hence no up time and no sessions.
  EXPECT_EQ(rig.engine.GetServerUpTime(), -1);
  EXPECT_EQ(rig.engine.GetServerSessionCount(), 0);
  rig.engine.Reset();
}

}  // namespace
}  // namespace orvelle::db
