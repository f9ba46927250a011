// What the request families' tests share: the real server program with a configured database "Shop" (the tables
// the test makes in its folder), a database "Other" that the user Rita may not open, Rita who may only read Shop,
// Carl who may read and create there but not drop, one folder for the server's files; remote sessions through the
// remote client; raw frames of chosen client versions; parameter sets; the same database on a server in this
// process, for what needs short lock waits. Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/tests/dbserver_run.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/remote_administration.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/engine_params.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "db/server/sessions/server_session.h"
#include "db/server/tests/support/session_client.h"
#include "support/server_rig.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::requests_rig {

using server_test::Dbserver;
using server_test::kAdminPassword;

inline constexpr uint32_t kReadRight = 1u << kRightRead;
inline constexpr uint32_t kCreateRight = 1u << kRightCreate;

// One parameter value of a set a test builds: an integer (its 4 bytes), a string of `size` bytes, or a memo BLOB
// (by reference: its slot is 8 bytes).
struct ParamValue {
  uint8_t type;
  int32_t size;
  std::string bytes;
};

// The engine parameter set of the values, as a caller builds it.
inline TZODAVEParamSet MakeParams(const std::vector<ParamValue>& values) {
  TZODAVEParamSet set;
  for (size_t i = 0; i < values.size(); ++i) {
    const ParamValue& v = values[i];
    TZODAVEFieldDefinition d;
    d.FieldNum = static_cast<uint16_t>(i + 1);
    d.FieldName = "Param_" + std::to_string(i);
    d.DataType = v.type;
    d.SubType = v.type == kDataTypeBlob ? kSubTypeMemo : 0;
    d.DataSize = v.size;
    d.Offset = static_cast<uint16_t>(set.values.size());
    set.values.push_back(1);
    std::vector<uint8_t> slot(static_cast<size_t>(v.size), 0);
    if (v.type == kDataTypeBlob) {
      PutLittleEndian<int32_t>(slot.data(), static_cast<int32_t>(v.bytes.size()));
      set.blobs.push_back(v.bytes);
    } else {
      std::memcpy(slot.data(), v.bytes.data(), std::min(slot.size(), v.bytes.size()));
    }
    set.values.insert(set.values.end(), slot.begin(), slot.end());
    set.definitions.push_back(d);
  }
  return set;
}

inline std::string Int32Bytes(int32_t value) {
  std::string bytes(4, '\0');
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

// A logged-in remote session whose client the test holds (for raw requests); traffic_password: the server's.
struct Client : session_rig::SessionRig {
  Client(uint16_t port, const std::string& user, const std::string& password,
         const std::string& traffic_password = {})
      : SessionRig(port, user, password) {
    if (!traffic_password.empty()) session.SetEncryptPassword(traffic_password);
    session.SetRemoteCalls(&client);
    Open();
  }
  ~Client() { session.SetRemoteCalls(nullptr); }

  // The result code of one request with the parameters `pack` adds.
  uint16_t Raw(uint16_t code, const std::function<void(TZODAVEFrameWriter&)>& pack) {
    TZODAVERemoteRequest request(client, code);
    pack(request.Params());
    request.SendReceive();
    return request.ResultCode();
  }

  TZODAVERemoteClient client{session};
};

// Tables of the small test layout (ID, Name) made in a folder by a local engine, closed before the server uses them.
inline void MakeTables(const std::string& folder, const std::vector<std::string>& names) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  engine_testing::TFakeSessionOwner owner(engine);
  TZODAVEDatabaseManager database(owner, folder, "Shop");
  for (const std::string& name : names) {
    TZODAVETableManager& table = database.CreateTable(name, {}, engine_testing::TestFields(false), 0,
                                                      engine_testing::TestIndexes(), /*is_temporary=*/false,
                                                      /*use_temporary_flag=*/false, /*is_result_set=*/false);
    database.CloseTable(table, false, false, false, false);
  }
}

// The server with Shop, Other, Rita and Carl (see the top). Tables named in `tables` are made in Shop's folder
// first.
class ShopServer : public ::testing::Test {
 protected:
  void StartServer(const std::vector<std::string>& tables) {
    MakeTables(shop_.path(), tables);
    server_ = std::make_unique<Dbserver>("FileFolders=" + files_.path() + "\n");
    ORVELLE_REQUIRE_SERVER(*server_);
    session_rig::SessionRig admin(server_->admin_port(), "Admin", kAdminPassword);
    admin.session.SetIsEncrypted(true);  // The administration port takes enciphered connections only.
    admin.Open();
    TZODAVERemoteAdministration& administration = admin.session.RemoteAdministration();
    administration.AddRemoteDatabase("Shop", {.DatabaseDescription = "Laden", .ServerPath = shop_.path()});
    administration.AddRemoteDatabase("Other", {.DatabaseDescription = "", .ServerPath = other_.path()});
    administration.AddRemoteUser("Rita", {.UserPassword = "rita-1", .MaxConnections = 5});
    administration.AddRemoteDatabaseUser("Shop", "Rita", kReadRight);
    administration.AddRemoteUser("Carl", {.UserPassword = "carl-1", .MaxConnections = 5});
    administration.AddRemoteDatabaseUser("Shop", "Carl", kReadRight | kCreateRight);
    admin.session.Logout();
  }

  uint16_t Port() const { return server_->main_port(); }

  // A raw connection of a client of `version`, logged in (as the administrator unless told); the handle of Shop
  // opened by it.
  int32_t OpenShop(wire_test::SessionClient& client, int64_t version, const std::string& user = "Admin",
                   const std::string& password = kAdminPassword) {
    EXPECT_EQ(client.Connect(version).result, 0);
    EXPECT_EQ(client.Login(user, password), 0);
    const uint16_t result = client.Call(REQUEST_OPENDATADIR, [&](TZODAVEFrameWriter& params) {
      params.PackString("Shop");
      if (version >= 41700) params.PackValue<uint8_t>(0);
    });
    EXPECT_EQ(result, 0);
    return result == 0 ? client.Reply().UnpackValue<int32_t>() : 0;
  }
  std::unique_ptr<wire_test::SessionClient> RawClient() {
    return std::make_unique<wire_test::SessionClient>(raw_engine_, Port(), std::string(kBuiltInServerPassword));
  }

  test_support::TempDir shop_{"orvelle-shop"};
  test_support::TempDir other_{"orvelle-other"};
  test_support::TempDir files_{"orvelle-files"};
  test_support::TempDir outside_{"orvelle-outside"};
  std::unique_ptr<Dbserver> server_;
  TZODAVEEngineManager raw_engine_;  // The raw clients' engine.
};

// The same database Shop on a server installed in this process, whose lock waits the test sets short (one second):
// the real server program waits 90 seconds for a lock a transaction holds. Clients use kTrafficPassword.
class InProcessShopServer : public ::testing::Test {
 protected:
  static constexpr const char* kTrafficPassword = "wire";

  void StartServer(const std::vector<std::string>& tables) {
    MakeTables(shop_.path(), tables);
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName, rig_.Settings());
    TZODAVEEngineSettings& settings = rig_.engine.Settings();
    settings.ReadLockTimeout = settings.WriteLockTimeout = settings.TransLockTimeout = 1;
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    TZODAVEServerConfiguration& configuration = manager_->ServerConfiguration();
    ASSERT_TRUE(configuration.AddUser("Anna", {.UserPassword = "a", .MaxConnections = 5}));
    bool directory_error = false;
    ASSERT_TRUE(configuration.AddDatabase("Shop", {.DatabaseDescription = "", .ServerPath = shop_.path()},
                                          directory_error));
    ASSERT_TRUE(configuration.AddDatabaseUser("Shop", "Anna", kAllDatabaseRights));
    rig_.engine.StartMainServer();
  }
  void TearDown() override { rig_.engine.Reset(); }

  uint16_t Port() { return static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort()); }

  test_support::TempDir shop_{"orvelle-shop"};
  test_support::ServerRig rig_;
  TZODAVEServerManager* manager_ = nullptr;
};

}  // namespace orvelle::db::requests_rig
