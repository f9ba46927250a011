// Stopping the main port while a request waits for a lock: session A holds a database-wide transaction, session
// B's append waits for its transaction byte (the lock time-outs are an hour). The stop closes both connections (A's
// session stays as a dead session with its transaction, to be resumed) and joins the port's workers: B's wait must
// end at once instead of at its time-out (B's client gets the lock error or learns that its connection is gone),
// the engine's lock waits are not cancelled any more once the port is closed, and neither append is in the table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "db/server/tests/support/load_driver.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait_until.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::WaitUntil;

int SleepsOf(const TZODAVEFaultOSLayer& layer) {
  int sleeps = 0;
  for (const TZODAVEOSCallRecord& call : layer.CallLog()) sleeps += call.kind == TZODAVEOSCall::kSleep ? 1 : 0;
  return sleeps;
}

// Appends a row with `id` to LoadItems through `database`.
void AppendItem(TZODAVEDatabaseManager& database, int32_t id) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  try {
    cursor.SetTableName(load::kLoadItems);
    cursor.OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.InitRecord(record.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    cursor.PutField(1, record.data(), bytes);
    cursor.AppendRecord(record.data());
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  cursor.Destroy();
}

TEST(ServerStop, EndsRequestsWaitingForLocksOfTheSessionsItDisconnects) {
  test_support::ServerRig rig;  // Its folder and settings; the server runs on an engine over a counting layer.
  test_support::TempDir data("orvelle-server-stop");
  load::MakeLoadTables(data.path(), 1);
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer layer{posix};
  TZODAVEEngineManager engine{layer};
  InstallDatabaseServer(engine);
  engine.SetIsServer(true);
  engine.Settings().ReadLockTimeout = 3600;
  engine.Settings().WriteLockTimeout = 3600;
  engine.Settings().TransLockTimeout = 3600;
  TZODAVEServerSettings settings = rig.Settings();
  settings.encryption_password = std::string(kBuiltInServerPassword);
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName, settings);
  auto* manager = dynamic_cast<TZODAVEServerManager*>(engine.ServerManager());
  ASSERT_NE(manager, nullptr);
  engine.StartAdminServer();
  engine.StartMainServer();
  const auto main_port = static_cast<uint16_t>(manager->MainServer().SocketWrapper().LocalPort());
  const auto admin_port = static_cast<uint16_t>(manager->AdminServer().SocketWrapper().LocalPort());
  {
    session_rig::SessionRig admin(admin_port, "Admin", "admin-pw");
    admin.session.SetIsEncrypted(true);
    admin.Open();
    admin.session.RemoteAdministration().AddRemoteDatabase("Load", {.ServerPath = data.path()});
    admin.session.Logout();
  }

  session_rig::SessionRig holder(main_port, "Admin", "admin-pw");
  holder.Open();
  TZODAVEDatabaseManager& held = holder.session.OpenDatabase("Load", "", false);
  held.StartTransaction(/*no_remote_call=*/false, nullptr);
  AppendItem(held, 1'000'001);

  session_rig::SessionRig waiter(main_port, "Admin", "admin-pw");
  waiter.Open();
  TZODAVEDatabaseManager& waiting = waiter.session.OpenDatabase("Load", "", false);
  layer.ClearCallLog();
  uint16_t waiter_error = 0;
  std::thread append([&] {
    try {
      AppendItem(waiting, 2'000'001);
    } catch (const EZODAVEEngineError& error) {
      waiter_error = error.ErrorCode();
    }
  });
  // The server's worker has tried the lock a hundred times and sleeps between its attempts.
  ASSERT_TRUE(WaitUntil([&] { return SleepsOf(layer) > 0; })) << "the append never waited for the lock";

  engine.StopMainServer();  // Without the cancelled waits this returns only after the hour.
  append.join();
  // The lock error the wait would have ended with at its time-out, or the connection gone.
  EXPECT_TRUE(waiter_error == ZODAVE_WRITELOCK || waiter_error == ZODAVE_TRANSLOCK ||
              waiter_error == ZODAVE_REMOTECOMMLOST || waiter_error == ZODAVE_REMOTECONNECT)
      << waiter_error;
  EXPECT_FALSE(engine.LockWaitsCancelled());
  engine.StopAdminServer();
  engine.Reset();  // Frees the dead session: its transaction is rolled back.
  EXPECT_EQ(load::LoadTableLines(data.path()), std::vector<std::string>{"C|1|0"}) << "neither append is there";
}

}  // namespace
}  // namespace orvelle::db
