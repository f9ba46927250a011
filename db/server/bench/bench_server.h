// A database server installed in the benchmark's own process for the server's and the remote client's benchmarks:
// its main port on a free port of 127.0.0.1, its configuration in a folder of its own (removed afterwards), the user
// Anna with the password "a". The options say what the benchmarks differ in: the worker threads kept, the traffic
// password the clients must share, and how many connections Anna and the server take at once.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "db/engine/root/engine_manager.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::bench {

struct BenchServerOptions {
  int32_t thread_cache_size = 4;       // Idle workers kept by the main port.
  std::string encryption_password;     // The traffic password.
  uint16_t max_connections = 100;      // Anna's connections at once.
  int32_t server_max_connections = 0;  // The server's limit of connected sessions; 0 keeps its default.
};

class BenchServer {
 public:
  explicit BenchServer(const BenchServerOptions& options) {
    char pattern[] = "/tmp/orvelle-bench-server-XXXXXX";
    folder_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    InstallDatabaseServer(engine_);
    engine_.SetIsServer(true);
    TZODAVEServerSettings settings{.server_name = "BENCH",
                                   .main_address = "127.0.0.1",
                                   .main_thread_cache_size = options.thread_cache_size,
                                   .admin_address = "127.0.0.1",
                                   .encryption_password = options.encryption_password,
                                   .config_file_name = folder_ + "/server",
                                   .config_password = "bench",
                                   .admin_password = "bench"};
    engine_.Initialize(folder_ + "/zodave.lck", settings);
    manager_ = dynamic_cast<TZODAVEServerManager*>(engine_.ServerManager());
    TZODAVEServerConfiguration& configuration = manager_->ServerConfiguration();
    configuration.AddUser("Anna", {.UserPassword = "a", .MaxConnections = options.max_connections});
    if (options.server_max_connections > 0) {
      TZODAVEServerConfig config;
      rtl::StringList authorized, blocked;
      configuration.GetServer(config, authorized, blocked);
      config.MaxConnections = options.server_max_connections;
      configuration.ModifyServer(config, authorized, blocked);
    }
    engine_.StartMainServer();
  }
  ~BenchServer() {
    engine_.Reset();
    std::error_code ignored;
    if (folder_ != "/tmp") std::filesystem::remove_all(folder_, ignored);
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  uint16_t Port() { return static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort()); }
  TZODAVEServerManager& Manager() { return *manager_; }
  // The folder of the configuration (and of anything else the benchmark keeps there).
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  TZODAVEEngineManager engine_;
  TZODAVEServerManager* manager_ = nullptr;
};

}  // namespace orvelle::db::bench
