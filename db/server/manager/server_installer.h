// Installing the database server into an engine root: from then on, initialising the engine as a server makes a
// TZODAVEServerManager from the server settings (server_manager.h), and resetting it frees the server.
//
// Called once by the engine instance when it is made (the program's start), before the engine is initialised.
// Thread safety: configuration of the engine; one thread, while the engine is not initialised.
#pragma once

namespace orvelle::db {

class TZODAVEEngineManager;

// REQUIRES: engine outlives every server it makes (it owns them).
void InstallDatabaseServer(TZODAVEEngineManager& engine);

}  // namespace orvelle::db
