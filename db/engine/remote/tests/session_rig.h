// SessionRig: an initialised engine with the remote client installed and one remote session aimed at a server on
// 127.0.0.1 (the Python peer or the dbserver process), with the settings the tests share: no pings (the tests that
// ping turn them on), a time-out that no loaded machine reaches, and the credentials the peer expects.
//
// Life cycle:
//   SessionRig rig(port)        the session is remote and not connected; change RemoteConnection() before Open
//   rig.Open()                 Connect, then Login
//   ... requests through rig.session ...
//   rig.session.Logout()       (the destructor closes the session in any case, logged in or not)
// Thread safety: one test thread uses one rig.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/remote/remote_installer.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::session_rig {

using engine_testing::EngineErrorOf;

struct SessionRig {
  explicit SessionRig(uint16_t port, const std::string& user = "Admin", const std::string& password = "geheim") {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    InstallRemoteClient(engine);
    session.SetIsRemote(true);
    TZODAVERemoteConnection& connection = session.RemoteConnection();
    connection.Address = "127.0.0.1";
    connection.Port = port;
    connection.UserName = user;
    connection.Password = password;
    connection.Ping = false;
    connection.TimeOut = 120;
  }
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  void Open() {
    session.Connect();
    session.Login();
  }

  TZODAVEEngineManager engine;
  TZODAVESessionManager& session = engine.StartSession();
};

// The strings of a list, for comparisons.
inline std::vector<std::string> Strings(const rtl::StringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// A string list made of the given strings (a temporary one may go where a list is read).
class NameList : public rtl::StringList {
 public:
  explicit NameList(const std::vector<std::string>& strings) { AddStrings(strings); }
};

}  // namespace orvelle::db::session_rig
