#include "db/lib/net/server_socket_wrapper.h"

#include <unistd.h>

#include <cassert>
#include <exception>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// Holds the write side of a spin lock for one scope.
class SpinWriteGuard {
 public:
  explicit SpinWriteGuard(TZODAVEReadWriteSpinLock& lock) : lock_(lock) { lock_.BeginWrite(); }
  ~SpinWriteGuard() { lock_.EndWrite(); }
  SpinWriteGuard(const SpinWriteGuard&) = delete;
  SpinWriteGuard& operator=(const SpinWriteGuard&) = delete;

 private:
  TZODAVEReadWriteSpinLock& lock_;  // Borrowed; outlives the guard.
};

// Holds a socket wrapper's lock for one scope.
class WrapperGuard {
 public:
  explicit WrapperGuard(TZODAVESocketWrapper& wrapper) : wrapper_(wrapper) { wrapper_.Lock(); }
  ~WrapperGuard() { wrapper_.Unlock(); }
  WrapperGuard(const WrapperGuard&) = delete;
  WrapperGuard& operator=(const WrapperGuard&) = delete;

 private:
  TZODAVESocketWrapper& wrapper_;  // Borrowed; outlives the guard.
};

// Runs step, keeping the first exception of a sequence of steps in failure.
template <typename Step>
void RunStep(std::exception_ptr& failure, Step step) noexcept {
  try {
    step();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace

// ---- accept thread ----

TZODAVEServerAcceptThread::TZODAVEServerAcceptThread(TZODAVEServerSocketWrapper* socket_wrapper)
    : TZODAVEThread(TZODAVEThreadPriority::tpLower), server_socket_wrapper_(socket_wrapper) {}

void TZODAVEServerAcceptThread::Execute() {
  while (!Terminated()) {
    try {
      server_socket_wrapper_->Accept();
    } catch (...) {
      // The connection has been closed and counted out; the next one is served as usual.
    }
  }
}

// ---- worker ----

TZODAVEServerClientThread::TZODAVEServerClientThread(TZODAVEServerSocketWrapper* socket_wrapper)
    : TZODAVEThread(TZODAVEThreadPriority::tpLower), server_socket_wrapper_(socket_wrapper) {}

TZODAVEServerClientThread::~TZODAVEServerClientThread() {
  try {
    TerminateAndWait();
  } catch (...) {
    // Only a failing close of a connection can raise here; the thread has been woken all the same.
    WaitFor();
  }
}

void TZODAVEServerClientThread::Terminate() {
  TZODAVEThread::Terminate();
  try {
    if (client_socket_wrapper_ != nullptr && client_socket_wrapper_->Connected()) client_socket_wrapper_->CloseSocket();
  } catch (...) {
    event_.Signal();
    throw;
  }
  event_.Signal();
}

void TZODAVEServerClientThread::AssignConnection(std::unique_ptr<TZODAVEServerClientSocketWrapper> client) {
  client_socket_wrapper_ = std::move(client);
  client_socket_wrapper_->SetOnSocketEvent(
      [this](TZODAVEBaseObject*, TZODAVESocketWrapper* wrapper, TZODAVESocketEvent event) {
        DoSocketEvent(wrapper, event);
      });
  client_socket_wrapper_->SetOnErrorEvent(
      [this](TZODAVEBaseObject*, TZODAVESocketWrapper* wrapper, TZODAVESocketError error, int32_t& error_code) {
        DoErrorEvent(wrapper, error, error_code);
      });
  event_.Signal();
}

void TZODAVEServerClientThread::Execute() {
  bool usable = true;
  try {
    server_socket_wrapper_->DoThreadStart(this);
  } catch (...) {
    rtl::HandleException(std::current_exception());
    usable = false;  // Closes the connection it is handed without serving it, and ends.
  }
  while (!Terminated()) {
    event_.WaitFor(kInfinite);
    if (Terminated()) break;
    ServeConnection(usable);
  }
  try {
    server_socket_wrapper_->DoThreadEnd(this);
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

void TZODAVEServerClientThread::ServeConnection(bool usable) {
  bool reusable = usable;
  if (usable) {
    try {
      ClientExecute();
    } catch (...) {
      rtl::HandleException(std::current_exception());
      reusable = false;
    }
  }
  try {
    client_socket_wrapper_->CloseSocket();
  } catch (...) {
    rtl::HandleException(std::current_exception());
    reusable = false;
  }
  // Once parked, the worker belongs to the thread stack and may already be serving its next connection.
  if (!server_socket_wrapper_->UnregisterWorker(this, reusable)) TZODAVEThread::Terminate();
}

void TZODAVEServerClientThread::DoSocketEvent(TZODAVESocketWrapper* client, TZODAVESocketEvent socket_event) {
  if (socket_event == TZODAVESocketEvent::seConnect) server_socket_wrapper_->CountIn(client);
  if (socket_event == TZODAVESocketEvent::seDisconnect) server_socket_wrapper_->CountOut(client);
}

void TZODAVEServerClientThread::DoErrorEvent(TZODAVESocketWrapper* client, TZODAVESocketError error,
                                             int32_t& error_code) {
  server_socket_wrapper_->DoClientError(client, error, error_code);
}

// ---- listening wrapper ----

TZODAVEServerSocketWrapper::TZODAVEServerSocketWrapper(int socket) : TZODAVESocketWrapper(socket) {}

TZODAVEServerSocketWrapper::~TZODAVEServerSocketWrapper() {
  try {
    TZODAVEServerSocketWrapper::CloseSocket();
  } catch (...) {
    // Every thread has been joined all the same; a destructor has nobody to report to.
  }
}

void TZODAVEServerSocketWrapper::Listen(std::string_view name, std::string_view address, std::string_view service,
                                        uint16_t port, bool no_delay) {
  TZODAVESocketWrapper::Listen(name, address, service, port, no_delay);
  if (!Connected()) return;
  try {
    {
      SpinWriteGuard guard(threads_lock_);
      threads_ = std::make_unique<TZODAVEHandleObjects>(max_num_threads_, /*objects_are_lockable=*/false);
      num_threads_ = 0;
    }
    accept_thread_ = std::make_unique<TZODAVEServerAcceptThread>(this);
    accept_thread_->Start();
  } catch (...) {
    try {
      CloseSocket();
    } catch (...) {
      // The failure to start is the one to report.
    }
    throw;
  }
}

int TZODAVEServerSocketWrapper::Accept() {
  if (disconnecting_.load()) return kInvalidSocket;
  JoinEndedWorkers();
  const int socket = TZODAVESocketWrapper::Accept();
  if (socket == kInvalidSocket) return kInvalidSocket;
  std::unique_ptr<TZODAVEServerClientSocketWrapper> client;
  try {
    client = GetSocketWrapper(socket);
  } catch (...) {
    ::close(socket);
    throw;
  }
  bool counted = false;
  try {
    if (NoDelaySet()) client->SetNoDelay();
    DoSocketEvent(client.get(), TZODAVESocketEvent::seAccept);
    counted = true;
    CountIn(client.get());
    GetThread(client);
  } catch (...) {
    if (counted) {
      RefuseConnection(std::move(client));
    } else {
      client.reset();
    }
    throw;
  }
  return socket;
}

std::unique_ptr<TZODAVEServerClientThread> TZODAVEServerSocketWrapper::CreateThread() {
  return std::make_unique<TZODAVEServerClientThread>(this);
}

std::unique_ptr<TZODAVEServerClientSocketWrapper> TZODAVEServerSocketWrapper::GetSocketWrapper(int socket) {
  std::unique_ptr<TZODAVEServerClientSocketWrapper> client;
  if (on_get_socket_wrapper_) on_get_socket_wrapper_(this, socket, client);
  if (client == nullptr) client = std::make_unique<TZODAVEServerClientSocketWrapper>(socket, this);
  return client;
}

TZODAVEServerClientThread* TZODAVEServerSocketWrapper::GetThread(
    std::unique_ptr<TZODAVEServerClientSocketWrapper>& client_socket_wrapper) {
  std::unique_ptr<TZODAVEServerClientThread> worker(static_cast<TZODAVEServerClientThread*>(thread_stack_.Pop()));
  if (worker == nullptr && on_get_thread_) on_get_thread_(this, worker);
  if (worker == nullptr) worker = CreateThread();
  if (!worker->Started()) worker->Start();
  try {
    RegisterWorker(worker.get());
  } catch (...) {
    ReleaseUnusedWorker(std::move(worker));
    throw;
  }
  // Registered: the table of active workers tracks it until it unregisters.
  TZODAVEServerClientThread* assigned = worker.release();
  assigned->AssignConnection(std::move(client_socket_wrapper));
  return assigned;
}

void TZODAVEServerSocketWrapper::RegisterWorker(TZODAVEServerClientThread* worker) {
  SpinWriteGuard guard(threads_lock_);
  assert(threads_ != nullptr);
  threads_->AddObject(worker, /*acquire_lock=*/false);
  ++num_threads_;
}

void TZODAVEServerSocketWrapper::ReleaseUnusedWorker(std::unique_ptr<TZODAVEServerClientThread> worker) noexcept {
  if (thread_stack_.Count() < thread_cache_size_.load()) {
    thread_stack_.Push(worker.release());
    return;
  }
  try {
    worker->TerminateAndWait();
  } catch (...) {
    // It has no connection to close; the destructor joins it.
  }
}

bool TZODAVEServerSocketWrapper::UnregisterWorker(TZODAVEServerClientThread* worker, bool reusable) {
  SpinWriteGuard guard(threads_lock_);
  const bool registered = threads_ != nullptr && threads_->RemoveObject(worker, /*release_lock=*/false);
  if (registered) --num_threads_;
  const bool park = registered && reusable &&
                    (disconnecting_.load() || thread_stack_.Count() < thread_cache_size_.load());
  if (park) {
    thread_stack_.Push(worker);
    return true;
  }
  std::lock_guard lock(ended_mutex_);
  ended_workers_.emplace_back(worker);
  return false;
}

void TZODAVEServerSocketWrapper::JoinEndedWorkers() noexcept {
  std::vector<std::unique_ptr<TZODAVEServerClientThread>> ended;
  {
    std::lock_guard lock(ended_mutex_);
    ended.swap(ended_workers_);
  }
  // Each has left its loop; it is joined before it is freed, so its end notice has run.
  for (std::unique_ptr<TZODAVEServerClientThread>& worker : ended) {
    try {
      worker->WaitFor();
    } catch (...) {
      // The destructor tries again.
    }
    worker.reset();
  }
}

void TZODAVEServerSocketWrapper::RefuseConnection(
    std::unique_ptr<TZODAVEServerClientSocketWrapper> client_socket_wrapper) noexcept {
  if (client_socket_wrapper == nullptr) return;
  try {
    client_socket_wrapper->CloseSocket();
  } catch (...) {
    // The descriptor is released all the same.
  }
  try {
    CountOut(client_socket_wrapper.get());
  } catch (...) {
    // The count is down; a failing handler changes nothing here.
  }
}

void TZODAVEServerSocketWrapper::CountIn(TZODAVESocketWrapper* client_socket_wrapper) {
  AtomicIncrement(num_connections_);
  DoClientConnect(client_socket_wrapper);
}

void TZODAVEServerSocketWrapper::CountOut(TZODAVESocketWrapper* client_socket_wrapper) {
  AtomicDecrement(num_connections_);
  DoClientDisconnect(client_socket_wrapper);
}

int32_t TZODAVEServerSocketWrapper::ActiveThreads() {
  threads_lock_.BeginRead();
  const int32_t result = num_threads_;
  threads_lock_.EndRead();
  return result;
}

void TZODAVEServerSocketWrapper::CloseSocket() {
  WrapperGuard guard(*this);
  disconnecting_.store(true);
  std::exception_ptr failure;
  StopAcceptThread(failure);
  StopActiveWorkers(failure);
  FreeWorkerTable();
  JoinEndedWorkers();
  RunStep(failure, [this] { thread_stack_.Clear(); });
  disconnecting_.store(false);
  if (failure) std::rethrow_exception(failure);
}

void TZODAVEServerSocketWrapper::StopAcceptThread(std::exception_ptr& failure) {
  if (accept_thread_ == nullptr) {
    RunStep(failure, [this] { TZODAVESocketWrapper::CloseSocket(); });
    return;
  }
  accept_thread_->Terminate();
  // Shutting the listening socket down ends a blocking accept; the descriptor is closed once the accept has left it.
  RunStep(failure, [this] { TZODAVESocketWrapper::CloseSocket(); });
  RunStep(failure, [this] { accept_thread_->WaitFor(); });
  accept_thread_.reset();
}

void TZODAVEServerSocketWrapper::StopActiveWorkers(std::exception_ptr& failure) {
  int32_t handle = 0;
  for (;;) {
    TZODAVEHandleObject* found = nullptr;
    {
      SpinWriteGuard guard(threads_lock_);
      if (threads_ == nullptr || !threads_->NextObject(handle, found)) return;
    }
    // Valid until this shutdown frees it: a worker leaves the table only for the thread stack or the ended list.
    auto* worker = static_cast<TZODAVEServerClientThread*>(found);
    RunStep(failure, [worker] { worker->Terminate(); });
    RunStep(failure, [worker] { worker->WaitFor(); });
    // A worker terminated before it woke for its connection is still registered: the thread stack takes it.
    SpinWriteGuard guard(threads_lock_);
    if (threads_->RemoveObject(worker, /*release_lock=*/false)) {
      --num_threads_;
      thread_stack_.Push(worker);
    }
  }
}

void TZODAVEServerSocketWrapper::FreeWorkerTable() noexcept {
  SpinWriteGuard guard(threads_lock_);
  if (threads_ == nullptr) return;
  // The table only borrows its workers: empty it before it is freed.
  int32_t handle = 0;
  TZODAVEHandleObject* found = nullptr;
  while (threads_->NextObject(handle, found)) threads_->RemoveObject(found, /*release_lock=*/false);
  threads_.reset();
  num_threads_ = 0;
}

void TZODAVEServerSocketWrapper::DoThreadStart(TZODAVEServerClientThread* thread) {
  if (on_thread_start_) on_thread_start_(this, thread);
}

void TZODAVEServerSocketWrapper::DoThreadEnd(TZODAVEServerClientThread* thread) {
  if (on_thread_end_) on_thread_end_(this, thread);
}

void TZODAVEServerSocketWrapper::DoClientConnect(TZODAVESocketWrapper* client_socket_wrapper) {
  if (on_client_connect_) on_client_connect_(this, client_socket_wrapper);
}

void TZODAVEServerSocketWrapper::DoClientDisconnect(TZODAVESocketWrapper* client_socket_wrapper) {
  if (on_client_disconnect_) on_client_disconnect_(this, client_socket_wrapper);
}

void TZODAVEServerSocketWrapper::DoClientError(TZODAVESocketWrapper* client_socket_wrapper, TZODAVESocketError error,
                                               int32_t& error_code) {
  if (on_client_error_) on_client_error_(this, client_socket_wrapper, error, error_code);
}

}  // namespace orvelle::db
