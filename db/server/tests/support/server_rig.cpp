/*
 * Sets up an engine as a server and owns at most one server manager over it, which each Create
 * replaces.
 */
#include "support/server_rig.h"

namespace orvelle::test_support {

ServerRig::ServerRig() {
  engine.SetIsServer(true);
  engine.OnServerLogEvent = [this](const db::TZODAVELogRecord& record) { log.Add(record); };
}

// The manager was built over engine, so it goes before the members do.
ServerRig::~ServerRig() { manager_.reset(); }

db::TZODAVEServerSettings ServerRig::Settings() const {
  return {.server_name = "TESTSRV",
          .server_description = "Test server",
          .main_address = "127.0.0.1",
          .main_port = 0,
          .main_thread_cache_size = 2,
          .admin_address = "127.0.0.1",
          .admin_port = 0,
          .admin_thread_cache_size = 1,
          .encryption_password = "wire",
          .config_file_name = dir.File("server.scf"),
          .config_password = "conf",
          .admin_password = "admin-pw"};
}

db::TZODAVEServerManager& ServerRig::Create(const db::TZODAVEServerSettings& settings) {
  // Freed before the next one is built, so two managers never share the engine; references from an
  // earlier Create end here.
  manager_.reset();
  manager_ = std::make_unique<db::TZODAVEServerManager>(engine, settings);
  return *manager_;
}

}  // namespace orvelle::test_support
