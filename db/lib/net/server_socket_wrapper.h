// TZODAVEServerSocketWrapper: a listening socket that serves each connection on a worker thread of its own.
//
// Listen starts an accept thread. For every connection it accepts, the accept thread wraps the socket
// (TZODAVEServerClientSocketWrapper), counts the connection in, takes a worker (a parked one from the thread stack,
// else one from OnGetThread, else CreateThread), registers it in the table of active workers and hands it the
// connection. The worker runs ClientExecute, closes the connection (which counts it out), unregisters, and then
//   - parks on the thread stack for the next connection while fewer than ThreadCacheSize workers are parked (and
//     always during a shutdown), or
//   - ends, when the cache is full or ClientExecute let an exception escape: it puts itself on the list of ended
//     workers, which the listening wrapper joins and frees at its next accept and in CloseSocket.
// A connection that arrives while MaxNumThreads workers are active is closed at once (counted in and out).
//
// Ownership: the listening wrapper owns the accept thread, the thread stack (parked workers) and the ended workers;
// the table of active workers only borrows them, and a worker owns its client wrapper. Every worker is in exactly one
// of: the accept thread's hands, the table of active workers, the thread stack, the ended list; it moves between them
// under the threads lock, so CloseSocket finds and joins every one.
//
// CloseSocket, under the wrapper's lock: marks the shutdown, stops the accept thread (shutting the listening socket
// down wakes its accept) and closes the socket, terminates and joins every active worker in ascending handle order
// (closing its connection ends a receive that blocks in ClientExecute), then joins and frees the ended and parked
// workers. On every path the table of active workers is emptied and freed and the shutdown mark cleared. Closing a
// closed wrapper does nothing.
//
// Locks, in order: the wrapper's lock (CloseSocket) -> the threads lock (a spin lock, held only briefly) -> the
// thread stack's section -> the ended list's mutex. The connection count is atomic.
// Events run in the thread that causes them: OnAccept (the listening wrapper's socket event), OnClientConnect and
// OnGetThread in the accept thread; OnThreadStart, OnThreadEnd, OnClientDisconnect and OnClientError in the worker
// (OnClientDisconnect also in the thread that closes a connection). Set every handler before Listen. None of the
// wrapper's operations may be called from inside its own handlers or workers except the counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "db/lib/threads/event.h"
#include "db/lib/base/handle_objects.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/lib/threads/spin_lock.h"
#include "db/lib/threads/thread.h"
#include "db/lib/threads/thread_cache.h"

namespace orvelle::db {

class TZODAVEServerClientThread;

// A handler may supply the wrapper of an accepted socket (built over that socket); otherwise the default one is made.
using TZODAVEGetSocketWrapperEvent = std::function<void(
    TZODAVEBaseObject* sender, int socket, std::unique_ptr<TZODAVEServerClientSocketWrapper>& client_socket)>;
// A handler may supply a new worker (not necessarily started); otherwise CreateThread makes one.
using TZODAVEGetThreadEvent =
    std::function<void(TZODAVEBaseObject* sender, std::unique_ptr<TZODAVEServerClientThread>& socket_thread)>;
using TZODAVEThreadNotifyEvent = std::function<void(TZODAVEBaseObject* sender, TZODAVEServerClientThread* thread)>;

// The accept loop of one listening wrapper.
class TZODAVEServerAcceptThread : public TZODAVEThread {
 public:
  // A thread at tpLower for socket_wrapper (borrowed); not started.
  explicit TZODAVEServerAcceptThread(TZODAVEServerSocketWrapper* socket_wrapper);

  TZODAVEServerSocketWrapper* ServerSocketWrapper() const noexcept { return server_socket_wrapper_; }

 protected:
  // Accepts until terminated; a failed accept is followed by the next one.
  void Execute() override;

 private:
  TZODAVEServerSocketWrapper* server_socket_wrapper_;  // The listening wrapper; not owned.
};

// A worker: serves one connection at a time. The server's own worker class overrides ClientExecute.
class TZODAVEServerClientThread : public TZODAVEThread {
 public:
  // A worker at tpLower for socket_wrapper (borrowed); not started.
  explicit TZODAVEServerClientThread(TZODAVEServerSocketWrapper* socket_wrapper);
  // Terminates and joins the thread (a no-op for one that has ended), then frees the client wrapper.
  // REQUIRES: a subclass with state of its own stops the thread (TerminateAndWait) in its destructor; the listening
  // wrapper always does so before it frees a worker.
  ~TZODAVEServerClientThread() override;

  // Sets the terminated flag, closes a connected client wrapper (ending a receive that blocks in ClientExecute) and
  // wakes the worker; the wake-up happens also when the close raised. Thread-safe.
  void Terminate() override;

  // The connection being served (or last served); nullptr before the first. Valid while the worker serves it.
  TZODAVEServerClientSocketWrapper* ClientSocketWrapper() const noexcept { return client_socket_wrapper_.get(); }
  TZODAVEServerSocketWrapper* ServerSocketWrapper() const noexcept { return server_socket_wrapper_; }

 protected:
  void Execute() override;
  // Serves the connection in ClientSocketWrapper(); does nothing here. Runs in the worker. Exceptions should be
  // handled inside: one that escapes ends the worker after its connection is closed.
  virtual void ClientExecute() {}
  // The client wrapper's socket events: seConnect counts the connection in, seDisconnect counts it out.
  virtual void DoSocketEvent(TZODAVESocketWrapper* client, TZODAVESocketEvent socket_event);
  // The client wrapper's send and receive failures, passed to the listening wrapper's DoClientError.
  virtual void DoErrorEvent(TZODAVESocketWrapper* client, TZODAVESocketError error, int32_t& error_code);

 private:
  friend class TZODAVEServerSocketWrapper;

  // Frees the previous client wrapper, takes client, points its events at this worker and wakes the worker.
  // Called by the accept thread for a worker that waits (new or parked) and is registered as active.
  void AssignConnection(std::unique_ptr<TZODAVEServerClientSocketWrapper> client);
  // Runs ClientExecute (when usable), closes the connection, unregisters; ends the worker unless it was parked.
  void ServeConnection(bool usable);

  std::unique_ptr<TZODAVEServerClientSocketWrapper> client_socket_wrapper_;  // The connection, owned.
  TZODAVEServerSocketWrapper* server_socket_wrapper_;                         // The listening wrapper; not owned.
  TZODAVEEvent event_;  // Wakes the worker for a connection or when it is terminated.
};

class TZODAVEServerSocketWrapper : public TZODAVESocketWrapper {
 public:
  // Defaults: ThreadCacheSize 64, MaxNumThreads 4096; socket as TZODAVESocketWrapper (kInvalidSocket for none).
  explicit TZODAVEServerSocketWrapper(int socket = kInvalidSocket);
  // CloseSocket (errors are not reported), then frees the thread stack.
  ~TZODAVEServerSocketWrapper() override;

  // The inherited Listen; once listening, creates the table of active workers (capacity MaxNumThreads) and starts
  // the accept thread. A failure closes the socket again and raises.
  void Listen(std::string_view name, std::string_view address, std::string_view service, uint16_t port,
              bool no_delay) override;
  // One accept of the accept thread (see the header comment): -1 at once during a shutdown or when the accept
  // failed; else the accepted socket, now served or (beyond MaxNumThreads) closed. Raises what the handlers and
  // CreateThread raise (the connection is then closed and counted out) and the capacity error of the worker table.
  int Accept() override;
  // Shuts the server down (see the header comment). REQUIRES: not called from the server's own threads.
  void CloseSocket() override;

  // A new, not started worker for this wrapper.
  virtual std::unique_ptr<TZODAVEServerClientThread> CreateThread();
  virtual void DoThreadStart(TZODAVEServerClientThread* thread);
  virtual void DoThreadEnd(TZODAVEServerClientThread* thread);
  // OnGetSocketWrapper's wrapper, else a new TZODAVEServerClientSocketWrapper(socket, this).
  virtual std::unique_ptr<TZODAVEServerClientSocketWrapper> GetSocketWrapper(int socket);
  // Takes a worker (parked, else OnGetThread's, else CreateThread's), registers it as active and hands it the
  // connection, which it takes out of client_socket_wrapper; returns the worker (borrowed). On a failure (the table
  // is full, a handler or the thread start raised) client_socket_wrapper is left as it was and the worker is parked
  // or ended.
  virtual TZODAVEServerClientThread* GetThread(
      std::unique_ptr<TZODAVEServerClientSocketWrapper>& client_socket_wrapper);
  virtual void DoClientConnect(TZODAVESocketWrapper* client_socket_wrapper);
  virtual void DoClientDisconnect(TZODAVESocketWrapper* client_socket_wrapper);
  virtual void DoClientError(TZODAVESocketWrapper* client_socket_wrapper, TZODAVESocketError error,
                             int32_t& error_code);

  // Open client connections. Thread-safe.
  int32_t ActiveConnections() const noexcept { return num_connections_.load(); }
  // Workers registered as active. Thread-safe.
  int32_t ActiveThreads();
  // Workers parked for reuse. Thread-safe.
  int32_t IdleThreads() { return thread_stack_.Count(); }
  int32_t ThreadCacheSize() const noexcept { return thread_cache_size_.load(); }
  // Takes effect at the next parking decision; allowed while listening.
  void SetThreadCacheSize(int32_t value) noexcept { thread_cache_size_.store(value); }
  int32_t MaxNumThreads() const noexcept { return max_num_threads_; }
  // Takes effect at the next Listen. REQUIRES: value >= 1.
  void SetMaxNumThreads(int32_t value) noexcept { max_num_threads_ = value; }

  void SetOnGetSocketWrapper(TZODAVEGetSocketWrapperEvent handler) { on_get_socket_wrapper_ = std::move(handler); }
  void SetOnGetThread(TZODAVEGetThreadEvent handler) { on_get_thread_ = std::move(handler); }
  void SetOnThreadStart(TZODAVEThreadNotifyEvent handler) { on_thread_start_ = std::move(handler); }
  void SetOnThreadEnd(TZODAVEThreadNotifyEvent handler) { on_thread_end_ = std::move(handler); }
  void SetOnClientConnect(TZODAVESocketNotifyEvent handler) { on_client_connect_ = std::move(handler); }
  void SetOnClientDisconnect(TZODAVESocketNotifyEvent handler) { on_client_disconnect_ = std::move(handler); }
  void SetOnClientError(TZODAVESocketErrorEvent handler) { on_client_error_ = std::move(handler); }

 private:
  friend class TZODAVEServerClientThread;

  // AtomicIncrement of the count, DoClientConnect / AtomicDecrement, DoClientDisconnect.
  void CountIn(TZODAVESocketWrapper* client_socket_wrapper);
  void CountOut(TZODAVESocketWrapper* client_socket_wrapper);
  // Closes a connection no worker took, and counts it out.
  void RefuseConnection(std::unique_ptr<TZODAVEServerClientSocketWrapper> client_socket_wrapper) noexcept;
  // Adds worker to the table of active workers (raises the table's capacity error).
  void RegisterWorker(TZODAVEServerClientThread* worker);
  // Parks a worker that got no connection, or ends and frees it when the cache is full.
  void ReleaseUnusedWorker(std::unique_ptr<TZODAVEServerClientThread> worker) noexcept;
  // Called by a worker whose connection is closed: unregisters it and parks it (true) or puts it on the ended list
  // (false), under the threads lock.
  bool UnregisterWorker(TZODAVEServerClientThread* worker, bool reusable);
  // Joins and frees the workers on the ended list.
  void JoinEndedWorkers() noexcept;
  // Shutdown steps of CloseSocket; each records its first failure in failure.
  void StopAcceptThread(std::exception_ptr& failure);
  void StopActiveWorkers(std::exception_ptr& failure);
  void FreeWorkerTable() noexcept;

  std::atomic<int32_t> thread_cache_size_{64};       // Most workers kept parked.
  int32_t max_num_threads_ = 4096;                   // Capacity of the worker table at the next Listen.
  std::atomic<int32_t> num_connections_{0};          // Open client connections.
  TZODAVEThreadStack thread_stack_;                  // Parked workers, owned.
  TZODAVEReadWriteSpinLock threads_lock_;            // Guards threads_, num_threads_ and the moves of workers.
  std::unique_ptr<TZODAVEHandleObjects> threads_;    // Active workers (borrowed), from Listen to CloseSocket.
  int32_t num_threads_ = 0;                          // Number of active workers.
  std::atomic<bool> disconnecting_{false};           // CloseSocket shuts the server down.
  std::unique_ptr<TZODAVEServerAcceptThread> accept_thread_;  // The accept loop, while listening.
  std::mutex ended_mutex_;                           // Guards ended_workers_.
  std::vector<std::unique_ptr<TZODAVEServerClientThread>> ended_workers_;  // Workers that ended their loop.
  TZODAVEGetSocketWrapperEvent on_get_socket_wrapper_;
  TZODAVEGetThreadEvent on_get_thread_;
  TZODAVEThreadNotifyEvent on_thread_start_;          // A worker begins its life.
  TZODAVEThreadNotifyEvent on_thread_end_;            // A worker ends its life.
  TZODAVESocketNotifyEvent on_client_connect_;        // A connection is counted in.
  TZODAVESocketNotifyEvent on_client_disconnect_;     // A connection is counted out.
  TZODAVESocketErrorEvent on_client_error_;           // A send or receive failure on a connection.
};

}  // namespace orvelle::db
