// The wire end of a server manager's two ports: each accepted connection is served by a TZODAVEBaseServerThread
// (base_server_thread.h) whose host is the manager: its engine, its log, the configuration's time-out, the settings'
// largest message and the manager's connection cipher. Each port admits at most the settings' MaxWorkers
// connections at once.
//
// The main port's workers are TZODAVEServerThreads (db/server/dispatch), the administration port's
// TZODAVEAdminThreads (db/server/admin).
//
// Thread safety: attach while both ports are closed (right after the manager is made), from the thread that owns it.
#pragma once

namespace orvelle::db {

class TZODAVEServerManager;

// REQUIRES: both ports closed; the manager outlives its ports' workers (it joins them when it stops the ports).
void AttachWireEnd(TZODAVEServerManager& manager);

}  // namespace orvelle::db
