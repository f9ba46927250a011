// A dead session of the server program is resumed from a new connection by its handle and unique id, with its
// open cursor and its transaction: the remote client, cut off through the fault proxy while idle, reconnects on its
// next request; the cursor reads on from where the client stood and the transaction commits what was written
// before the cut. Reconnects with the handle and a wrong or empty unique id are refused (11280, connection closed)
// and leave the dead session as it was. A 4.37 client (old_client_resume.py, an independent client in Python) is
// served, but having no unique id it cannot resume its session. An administrator's session is resumed the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/server_password.h"
#include "db/lib/net/tests/loopback_support.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "proxied_shop.h"
#include "support/fault_proxy.h"
#include "support/session_client.h"

namespace orvelle::db {
namespace {

using proxied_shop::CountOfID;
using proxied_shop::ProxiedClient;
using proxied_shop::ProxiedShop;
using request_tests::ReadRow;
using request_tests::Row;
using request_tests::RowNumber;

constexpr int32_t kRows = 10;
constexpr int32_t kWrittenInTheTransaction = 500;

TEST(SessionResume, ADeadSessionGoesOnWithItsCursorAndTransactionOnlyForItsUniqueID) {
  ProxiedShop shop(kRows);
  ORVELLE_REQUIRE_SERVER(shop.server);
  test_support::FaultProxy proxy(shop.server.main_port());
  ProxiedClient client(proxy.port());
  TZODAVECursor& items = client.Cursor("Items");
  items.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(items.RecordSize()), 0);
  items.SetToBegin();
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  ASSERT_EQ(ReadRow(items, record), RowNumber(2, kRows));
  client.Shop().StartTransaction(/*no_remote_call=*/false, nullptr);
  std::vector<uint8_t> added(record.size(), 0);
  items.InitRecord(added.data());
  request_tests::PutRow(items, added, {kWrittenInTheTransaction, "Neu", 1});
  items.AppendRecord(added.data());
  items.SetToBegin();
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);  // The client stands on row 2 again.

  const int32_t handle = client.session.RemoteID();
  const std::string unique_id = client.client.RemoteUniqueID();
  ASSERT_EQ(unique_id.size(), 38u) << unique_id;
  TZODAVERemoteAdministration& administration = shop.Administration();
  proxy.CutAll();
  ASSERT_TRUE(loopback::WaitUntil([&] { return administration.GetRemoteConnectedSessionCount() == 0; },
                                  "the session dead"));
  EXPECT_EQ(administration.GetRemoteSessionCount(), 1);

  struct Refused {
    const char* name;
    std::string unique_id;
  };
  std::string other_id = unique_id;
  other_id[1] = other_id[1] == '0' ? '1' : '0';
  const Refused refused[] = {{"another unique id", other_id}, {"an empty unique id", ""}};
  TZODAVEEngineManager raw_engine;
  for (const Refused& attempt : refused) {
    SCOPED_TRACE(attempt.name);
    wire_test::SessionClient stranger(raw_engine, shop.server.main_port(), std::string(kBuiltInServerPassword));
    EXPECT_EQ(stranger.Reconnect(handle, attempt.unique_id), ZODAVE_REMOTECONNECT);
    EXPECT_EQ(stranger.Call(REQUEST_GETSERVERNAME), 0xFFFF) << "the connection is closed";
  }
  EXPECT_EQ(administration.GetRemoteSessionCount(), 1) << "the dead session is kept";
  EXPECT_EQ(administration.GetRemoteConnectedSessionCount(), 0);

  // The next read finds the connection closed, reconnects through the proxy and resumes the session.
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  EXPECT_EQ(ReadRow(items, record), RowNumber(3, kRows)) << "the row after the client's";
  EXPECT_EQ(proxy.connections(), 2);
  EXPECT_EQ(client.session.RemoteID(), handle);
  EXPECT_EQ(administration.GetRemoteSessionCount(), 1) << "the same session, no new one";
  EXPECT_EQ(administration.GetRemoteConnectedSessionCount(), 1);
  EXPECT_EQ(CountOfID(shop.folder.path(), kWrittenInTheTransaction), 0) << "not committed yet";
  client.Shop().CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, /*no_remote_call=*/false);
  EXPECT_EQ(CountOfID(shop.folder.path(), kWrittenInTheTransaction), 1) << "the transaction went on and committed";
}

// An administration session outlives its connection as a main-port session does: the administrator's client, cut
// off while idle (the server has noticed and logged the closed connection), resumes it on its next request, which
// is answered; the server logs the resumption.
TEST(SessionResume, ACutAdministrationConnectionIsResumedByItsNextRequest) {
  ProxiedShop shop(kRows);
  ORVELLE_REQUIRE_SERVER(shop.server);
  test_support::FaultProxy proxy(shop.server.admin_port());
  ProxiedClient admin(proxy.port(), /*encrypted=*/true);
  TZODAVERemoteAdministration& administration = admin.session.RemoteAdministration();
  EXPECT_EQ(administration.GetRemoteSessionCount(), 0);
  const int32_t handle = admin.session.RemoteID();
  const std::string log = shop.server.dir() + "/dbserver.log";
  auto logged = [&](const std::string& text) {
    return test_support::ReadFileBytes(log).find(text) != std::string::npos;
  };

  proxy.CutAll();
  ASSERT_TRUE(loopback::WaitUntil([&] { return logged("Admin connection closed"); }, "the cut noticed"));
  EXPECT_EQ(administration.GetRemoteSessionCount(), 0) << "answered on the resumed session";
  EXPECT_EQ(proxy.connections(), 2);
  EXPECT_EQ(admin.session.RemoteID(), handle);
  EXPECT_TRUE(logged("Admin re-connection accepted"));
  EXPECT_FALSE(logged("Admin re-connection rejected"));
}

TEST(SessionResume, AClientOfVersion437IsServedButCannotResume) {
  ProxiedShop shop(1);
  ORVELLE_REQUIRE_SERVER(shop.server);
  const std::string blowfish =
      std::string(std::getenv("ORVELLE_SOURCE_DIR")) + "/db/engine/codec/tests/blowfish_cbc_reference.py";
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("old_client_resume.py")),
       .args = {std::to_string(shop.server.main_port()), std::string(kBuiltInServerPassword), blowfish, "Admin",
                server_test::kAdminPassword}});
  ASSERT_TRUE(test_support::PythonSucceeded(result)) << result.out;
  if (result.out.rfind("SKIP ", 0) == 0) GTEST_SKIP() << result.out;
  EXPECT_EQ(result.out,
            "REQUEST_CONNECTPARAMS ok\nREQUEST_LOGIN ok\nREQUEST_GETSERVERNAME ok\nREQUEST_RECONNECT refused ok\n");
  TZODAVERemoteAdministration& administration = shop.Administration();
  ASSERT_TRUE(loopback::WaitUntil([&] { return administration.GetRemoteConnectedSessionCount() == 0; },
                                  "the old client's connections ended"));
  EXPECT_EQ(administration.GetRemoteSessionCount(), 1) << "its session stays dead, not resumed, not doubled";
}

}  // namespace
}  // namespace orvelle::db
