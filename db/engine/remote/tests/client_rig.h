// An engine with one remote session and its remote client pointed at 127.0.0.1:port, for the client's tests.
// Pinging is off unless a test switches it on; credentials "Admin" / "pw"; time-out 30 seconds.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "db/engine/remote/remote_client.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db::client_rig {

class ClientRig {
 public:
  explicit ClientRig(uint16_t port) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session = &engine.StartSession();
    session->SetIsRemote(true);
    TZODAVERemoteConnection& connection = session->RemoteConnection();
    connection.Address = "127.0.0.1";
    connection.Port = port;
    connection.Ping = false;
    connection.UserName = "Admin";
    connection.Password = "pw";
    connection.TimeOut = 30;
    client = std::make_unique<TZODAVERemoteClient>(*session);
    session->SetRemoteCalls(client.get());
  }
  ~ClientRig() {
    session->SetRemoteCalls(nullptr);
    client.reset();
    engine.CloseSession(*session);
  }
  ClientRig(const ClientRig&) = delete;
  ClientRig& operator=(const ClientRig&) = delete;

  TZODAVERemoteConnection& connection() { return session->RemoteConnection(); }

  TZODAVEEngineManager engine;
  TZODAVESessionManager* session = nullptr;
  std::unique_ptr<TZODAVERemoteClient> client;
};

// The engine error code `action` raises; 0 when it raises none, -1 for another exception.
inline int ErrorOf(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EZODAVEEngineError& error) {
    if (message != nullptr) *message = error.ErrorMessage();
    return error.ErrorCode();
  } catch (...) {
    return -1;
  }
  return 0;
}

// Waits until `condition` holds (true) or 20 seconds pass (false); polls, never sleeps a fixed time for a result.
inline bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The threads of this process (entries of /proc/self/task).
inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

}  // namespace orvelle::db::client_rig
