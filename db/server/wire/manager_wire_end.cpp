/*
 * Gives a server manager two factories, one per port, that build a worker around a listening
 * socket. Workers from both share one adapter, which passes each host call on to the manager and
 * keeps no state beyond its reference to it. No worker is built until a factory is called.
 */
#include "db/server/wire/manager_wire_end.h"

#include <memory>
#include <string>

#include "db/server/admin/admin_thread.h"
#include "db/server/dispatch/server_thread.h"
#include "db/server/manager/server_manager.h"
#include "db/server/wire/base_server_thread.h"
#include "db/server/wire/wire_host.h"

namespace orvelle::db {

namespace {

constexpr int32_t kMillisecondsPerSecond = 1000;

class ManagerWireHost final : public IZODAVEWireHost {
 public:
  explicit ManagerWireHost(TZODAVEServerManager& manager) : manager_(manager) {}

  TZODAVEEngineManager& Engine() override { return manager_.Engine(); }
  // Designated initializers must follow the target struct's field order; a field left out here
  // would silently take its default.
  void LogEvent(const TZODAVEWireLogEntry& entry) override {
    manager_.LogEvent({.Category = entry.category,
                       .EventType = entry.event_type,
                       .Text = entry.text,
                       .Session = entry.session_handle,
                       .Thread = entry.thread_id,
                       .Request = entry.request_code,
                       .User = entry.user_name,
                       .Encrypted = entry.encrypted,
                       .Address = entry.client_address,
                       .ClientVersion = entry.client_version});
  }
  int32_t TimeoutMs() override {
    // The product is an int32_t, so a configured 30 gives 30000 and values above 2147483 would
    // overflow.
    return static_cast<int32_t>(manager_.ServerConfiguration().Timeout()) * kMillisecondsPerSecond;
  }
  int32_t MaxMessageSize() override { return manager_.Settings().max_message_size; }
  TZODAVECipherData NewEncryptionData() override { return manager_.NewEncryptionData(); }

 private:
  TZODAVEServerManager& manager_;  // The server (borrowed; outlives its workers).
};

}  // namespace

void AttachWireEnd(TZODAVEServerManager& manager) {
  // Both lambdas copy this pointer, keeping the host alive after the function returns. Workers
  // receive only *host, so a factory must outlast them.
  auto host = std::make_shared<ManagerWireHost>(manager);
  manager.SetMainWorkerFactory([host, &manager](TZODAVEServerSocketWrapper* listening_socket) {
    return std::unique_ptr<TZODAVEServerClientThread>(
        std::make_unique<TZODAVEServerThread>(manager, *host, listening_socket));
  });
  manager.SetAdminWorkerFactory([host, &manager](TZODAVEServerSocketWrapper* listening_socket) {
    return std::unique_ptr<TZODAVEServerClientThread>(
        std::make_unique<TZODAVEAdminThread>(manager, *host, listening_socket));
  });
}

}  // namespace orvelle::db
