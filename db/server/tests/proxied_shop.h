// What the fault tests of the harness share: the server program with the database "Shop" over a folder holding the
// table "Items" (remote_shop.h's layout, rows 1 .. n) and the BLOB table "notes" (blob_table.h's layout, empty), an
// administrator session on the administration port that does not go through any proxy; and remote sessions that
// reach the server through a fault proxy, each with its remote client held by the test (for the session's handle
// and unique id).
//
//   ProxiedShop shop(10);
//   ORVELLE_REQUIRE_SERVER(shop.server);
//   test_support::FaultProxy proxy(shop.server.main_port());
//   ProxiedClient client(proxy.port());          // logged in as the administrator
//   TZODAVECursor& items = client.Cursor("Items");  // "Shop" opened on first use
//
// Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/tests/dbserver_run.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/base/engine_error.h"
#include "db/server/requests/tests/blob_table.h"
#include "db/server/requests/tests/remote_shop.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::proxied_shop {

using server_test::Dbserver;
using server_test::kAdminPassword;

struct ProxiedShop {
  explicit ProxiedShop(int32_t rows) : admin(server.admin_port(), "Admin", kAdminPassword) {
    request_tests::MakeTable(folder.path(), "Items", rows);
    request_tests::MakeBlobTable(folder.path(), "notes");
    if (server.main_port() == 0) return;
    admin.session.SetIsEncrypted(true);  // The administration port takes enciphered connections only.
    admin.Open();
    Administration().AddRemoteDatabase("Shop", {.ServerPath = folder.path()});
  }
  ~ProxiedShop() {
    try {
      admin.session.Logout();
    } catch (const EZODAVEEngineError&) {
    }
  }
  ProxiedShop(const ProxiedShop&) = delete;
  ProxiedShop& operator=(const ProxiedShop&) = delete;

  TZODAVERemoteAdministration& Administration() { return admin.session.RemoteAdministration(); }

  test_support::TempDir folder{"orvelle-proxied-shop"};
  Dbserver server;
  session_rig::SessionRig admin;  // On the administration port, directly.
};

// A remote session logged in at `port` (a proxy's), as the administrator unless told, enciphered when asked (the
// administration port takes nothing else); traffic_password: the server's when it is not the built-in one. Its
// cursors and "Shop" go with it; the destructor logs out (also when closing "Shop" fails), and errors of that
// farewell (a connection a test cut for good) are swallowed. The logout is sent without a reply: a proxy in between
// must stay until it has relayed it (its open_connections() 0), else the session is left dead on the server.
struct ProxiedClient : session_rig::SessionRig {
  explicit ProxiedClient(uint16_t port, bool encrypted = false, const std::string& user = "Admin",
                         const std::string& password = kAdminPassword, const std::string& traffic_password = {})
      : SessionRig(port, user, password) {
    if (!traffic_password.empty()) session.SetEncryptPassword(traffic_password);
    session.SetIsEncrypted(encrypted);
    session.SetRemoteCalls(&client);
    Open();
  }
  ~ProxiedClient() {
    if (database != nullptr) {
      try {
        database->Reset(/*reset_cursors=*/true);
        session.CloseDatabase(*database);
      } catch (const EZODAVEEngineError&) {
      }
    }
    session.Logout();  // Swallows its errors; the server frees the session.
    session.SetRemoteCalls(nullptr);
  }
  ProxiedClient(const ProxiedClient&) = delete;
  ProxiedClient& operator=(const ProxiedClient&) = delete;

  TZODAVEDatabaseManager& Shop() {
    if (database == nullptr) database = &session.OpenDatabase("Shop", "", false);
    return *database;
  }
  TZODAVECursor& Cursor(const std::string& table) {
    TZODAVECursor& cursor = TZODAVECursor::Create(Shop());
    cursor.SetTableName(table);
    return cursor;
  }

  TZODAVERemoteClient client{session};
  TZODAVEDatabaseManager* database = nullptr;  // "Shop" once opened; the session's.
};

// How many rows of Items in `folder` have the ID, as a local session reads them.
inline int CountOfID(const std::string& folder, int32_t id) {
  int count = 0;
  for (const request_tests::Row& row : request_tests::LocalRows(folder)) count += row.id == id ? 1 : 0;
  return count;
}

}  // namespace orvelle::db::proxied_shop
