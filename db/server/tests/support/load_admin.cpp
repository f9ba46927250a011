/*
 * Prepares a server for a load run and asks it how many sessions it has. Both entry points build
 * an AdminSession, which starts a client engine of its own, connects and logs in, and then work
 * through its administration interface. The session lasts until the function returns, so the
 * logout follows the last request.
 */
#include "db/server/tests/support/load_admin.h"

#include <algorithm>

#include "db/engine/events/server_manager.h"
#include "db/engine/remote/remote_installer.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/remote_administration.h"
#include "db/engine/session/session_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::load {
namespace {

constexpr uint32_t kAllRights = 2047;

// An administrator's session on the administration port, logged out when it goes.
class AdminSession {
 public:
  // The connection settings must be in place before Connect. If Connect or Login raises, the
  // destructor does not run, so no Logout is tried on a session that is not logged in.
  AdminSession(uint16_t admin_port, const std::string& admin_password) {
    engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    InstallRemoteClient(engine_);
    session_ = &engine_.StartSession();
    session_->SetIsRemote(true);
    session_->SetIsEncrypted(true);  // The administration port takes enciphered connections only.
    TZODAVERemoteConnection& connection = session_->RemoteConnection();
    connection.Address = "127.0.0.1";
    connection.Port = admin_port;
    connection.UserName = "Admin";
    connection.Password = admin_password;
    connection.Ping = false;
    connection.TimeOut = 60;
    session_->Connect();
    session_->Login();
  }
  ~AdminSession() {
    session_->Logout();
    engine_.CloseSession(*session_);
  }
  AdminSession(const AdminSession&) = delete;
  AdminSession& operator=(const AdminSession&) = delete;

  TZODAVERemoteAdministration& administration() { return session_->RemoteAdministration(); }

 private:
  TZODAVEEngineManager engine_;
  TZODAVESessionManager* session_ = nullptr;  // The engine's.
};

}  // namespace

void ServeLoadDatabase(uint16_t admin_port, const std::string& admin_password, const std::string& folder,
                       const LoadTarget& target, uint16_t connections) {
  AdminSession admin(admin_port, admin_password);
  TZODAVERemoteAdministration& administration = admin.administration();
  administration.AddRemoteDatabase(target.database, {.ServerPath = folder});
  if (target.user != "Admin") {
    administration.AddRemoteUser(target.user, {.UserPassword = target.password, .MaxConnections = connections});
    administration.AddRemoteDatabaseUser(target.database, target.user, kAllRights);
  }
  TZODAVEServerConfig config;
  rtl::StringList authorized;
  rtl::StringList blocked;
  // ModifyRemoteConfig takes all three, so the two lists are read here to be handed back as they
  // were.
  administration.GetRemoteConfig(config, authorized, blocked);
  // The sum is an int and is capped before the cast: 65530 connections give 65538, capped to
  // 65535, where the bare cast would wrap to 2.
  const uint16_t wanted = static_cast<uint16_t>(std::min<int32_t>(connections + 8, 65535));
  if (config.MaxConnections < wanted) {
    config.MaxConnections = wanted;
    administration.ModifyRemoteConfig(config, authorized, blocked);
  }
}

int32_t ServerSessionCount(uint16_t admin_port, const std::string& admin_password) {
  AdminSession admin(admin_port, admin_password);
  return admin.administration().GetRemoteSessionCount();
}

}  // namespace orvelle::db::load
