// What a load run needs of the server's administration, through its administration port (enciphered, logged in as
// "Admin"): the database published, the clients' user and enough connections, and the count of sessions. No test
// library; the engine's errors are raised.
#pragma once

#include <cstdint>
#include <string>

#include "db/server/tests/support/load_driver.h"

namespace orvelle::db::load {

// Publishes `folder` as target.database; a target.user other than "Admin" is added with target.password, every
// right on that database and `connections` connections at once; the server's MaxConnections is raised to at least
// `connections` + 8 (room for the administration and the test's own sessions).
void ServeLoadDatabase(uint16_t admin_port, const std::string& admin_password, const std::string& folder,
                       const LoadTarget& target, uint16_t connections);

// The server's main-port sessions, connected or dead.
int32_t ServerSessionCount(uint16_t admin_port, const std::string& admin_password);

}  // namespace orvelle::db::load
