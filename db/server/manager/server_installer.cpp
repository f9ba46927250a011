// The database server's factory on the engine root.
#include "db/server/manager/server_installer.h"

#include <memory>

#include "db/engine/root/engine_manager.h"
#include "db/server/manager/server_manager.h"
#include "db/server/wire/manager_wire_end.h"

namespace orvelle::db {

// Gives the engine a factory that builds a server manager from the settings and attaches its wire
// end before handing it over, so the engine receives it already connected.
void InstallDatabaseServer(TZODAVEEngineManager& engine) {
  engine.SetServerManagerFactory([&engine](const TZODAVEServerSettings& settings) {
    auto manager = std::make_unique<TZODAVEServerManager>(engine, settings);
    AttachWireEnd(*manager);
    return manager;
  });
}

}  // namespace orvelle::db
