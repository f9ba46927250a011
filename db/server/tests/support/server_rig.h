// A server engine for the server's tests: an engine root that counts as a server, whose server log goes into a
// LogCapture and whose scheduled-event handler a test sets, and settings for a server on 127.0.0.1 with free
// ports and its configuration in a private folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine/root/engine_manager.h"
#include "db/server/manager/server_manager.h"
#include "platform/testing/temp_dir.h"
#include "support/log_capture.h"

namespace orvelle::test_support {

class ServerRig {
 public:
  ServerRig();
  ~ServerRig();

  // Settings of a server on 127.0.0.1, ports 0 (any free one), configuration "<folder>/server.scf", the
  // administrator password "admin-pw".
  db::TZODAVEServerSettings Settings() const;
  // A new server manager over the engine (the previous one freed first).
  db::TZODAVEServerManager& Create(const db::TZODAVEServerSettings& settings);
  db::TZODAVEServerManager& Create() { return Create(Settings()); }
  db::TZODAVEServerManager& Manager() { return *manager_; }
  // Frees the server manager.
  void Destroy() { manager_.reset(); }

  TempDir dir{"server"};
  LogCapture log;                  // Outlives the engine, whose server may still log while it goes.
  db::TZODAVEEngineManager engine;

 private:
  std::unique_ptr<db::TZODAVEServerManager> manager_;  // The server, or null.
};

}  // namespace orvelle::test_support
