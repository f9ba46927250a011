// A server configuration file with chosen limits, written by the independent Python writer
// (config/tests/config_file_reference.py) for a server program that a test starts: a configuration of the current
// layout that holds only the connection time-out (`Timeout`, seconds) and the most connected main-port sessions
// (`MaxConnections`), everything else at a new configuration's defaults (logins allowed from every address ("*"),
// no users, so the server adds its administrator). The time-out is the one every wait for a client's bytes ends after.
//
//   dbserver settings ConfigFile=server.cfg, ConfigPassword empty  ->  WriteServerConfigFile(dir + "/server.cfg.scf",
//                                                                       kBuiltInServerPassword, {.timeout = 2})
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::test_support {

struct ServerConfigLimits {
  uint16_t timeout = 60;           // Seconds.
  uint16_t max_connections = 100;  // Connected main-port sessions.
};

// Writes the file at `path` enciphered with `password`. Returns "" when it was written, "SKIP <reason>" when the
// writer cannot encipher here (openssl without its legacy provider); records a test failure and returns the
// writer's errors when it failed otherwise.
std::string WriteServerConfigFile(const std::string& path, std::string_view password,
                                  const ServerConfigLimits& limits);

}  // namespace orvelle::test_support
