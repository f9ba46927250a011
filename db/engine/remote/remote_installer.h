// Installing the remote client into an engine root: from then on a remote session of that engine makes its
// TZODAVERemoteClient (remote_client.h) when it first needs one, and owns it.
//
// Called once by the engine instance when it is made, beside the server's installer; engine-level tests call it
// themselves. Thread safety: configuration of the engine; one thread, before sessions use it.
#pragma once

namespace orvelle::db {

class TZODAVEEngineManager;

void InstallRemoteClient(TZODAVEEngineManager& engine);

}  // namespace orvelle::db
