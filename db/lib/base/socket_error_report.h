// Socket error numbers handed to the engine from any thread (engine_services.h, SetSocketErrorNumber).
//
// The sockets of every engine of a process report to the one set of services installed: a process that runs a
// database server engine beside engines of remote clients has the clients' sockets report to the server's engine,
// which may stop and free itself while a client thread is losing its connection. A report therefore runs under a
// shared lock that InstallEngineServices takes alone: once the services are withdrawn (InstallEngineServices
// returned), no report is still inside them, and their owner may free them at once.
#pragma once

#include <cstdint>

namespace orvelle::db {

// Hands `error_code` to the installed services' SetSocketErrorNumber (the defaults keep nothing). Any thread.
void ReportSocketErrorNumber(int32_t error_code);

}  // namespace orvelle::db
