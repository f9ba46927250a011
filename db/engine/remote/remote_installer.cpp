/*
 * Gives the engine a factory without captures; it builds a new client around the asking session
 * and hands over ownership.
 */
#include "db/engine/remote/remote_installer.h"

#include <memory>

#include "db/engine/remote/remote_client.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

void InstallRemoteClient(TZODAVEEngineManager& engine) {
  engine.SetRemoteClientFactory([](TZODAVESessionManager& session) -> std::unique_ptr<TZODAVESessionRemoteCalls> {
    return std::make_unique<TZODAVERemoteClient>(session);
  });
}

}  // namespace orvelle::db
