// FaultProxy: a TCP relay on 127.0.0.1 between remote clients and a server, for tests that need a connection to
// fail at a chosen place. It frames the traffic by the plain first 20 bytes of every message (16 bytes signature,
// then the total size as a little-endian int32), which travel in clear also on an encrypted connection, so it
// relays encrypted sessions unchanged. On request it
//   - cuts a connection at a chosen byte of a chosen message in either direction: the first `bytes` bytes of the
//     message go through, then both sides of that connection are closed (the server side with an orderly end, so
//     the server reads what went through before it sees the end);
//   - holds one direction (messages wait in the proxy until released) or delays it (each message waits a while);
//   - hands every whole message to a hook that may record it, change its bytes or replace it (fuzzing, replay).
//
//   FaultProxy proxy(server.main_port());           // listens on 127.0.0.1:proxy.port()
//   proxy.CutAt(ProxyDirection::kToClient, ReplyTo(REQUEST_APPENDRECORD), 0);  // the append runs, its reply is lost
//   ... a client connected to proxy.port() appends; it reconnects through the proxy ...
//   WaitUntil([&] { return proxy.cuts() == 1; });
//
// Every accepted connection is relayed to a new connection to the server, each direction by a thread of its own,
// until one side ends it; connections are numbered from 0 in the order they were accepted. A message goes on once
// it is whole (a sender that ends inside a message: the part that came, then the end). A prefix that frames no
// message (a total below 20 bytes or above 256 MiB, so that a malformed stream is relayed as it is) switches its
// direction to relaying bytes as they come; rules and the hook then no longer see that direction.
//
// The destructor closes the listener and every relayed connection at once, so a message not yet relayed is lost:
// a client's logout, which gets no reply, reaches the server only if the test waits for open_connections() to be 0
// first (else the session stays dead on the server). It joins all threads, on every path. Thread
// safety: every public method may be called from any thread; the hook and the matchers run on the relay threads
// (one at a time per direction of a connection, several connections at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::test_support {

enum class ProxyDirection : uint8_t { kToServer, kToClient };

// One whole message as it passes through the proxy.
struct ProxyMessage {
  ProxyDirection direction = ProxyDirection::kToServer;
  int connection = 0;          // The relayed connection, from 0 in the order accepted.
  int index = 0;               // The message's number in its direction on its connection, from 0.
  uint16_t answering = 0;      // To the client: the plain code of the client's last request on this connection
                               // other than a ping (1) or a callback answer (780); 0 before any.
  std::vector<uint8_t> bytes;  // The whole message, header first.

  // Bytes 21-22 read as plain: the request code, or the reply's result code. Meaningful on unencrypted traffic
  // (and for the connect and reconnect exchanges, which are never encrypted); 0xFFFF for a message under 23 bytes.
  uint16_t Code() const;
};

// Chooses a message; runs on a relay thread.
using ProxyMatch = std::function<bool(const ProxyMessage&)>;

// A request to the server whose plain code is `code`.
ProxyMatch RequestCoded(uint16_t code);
// The server's reply (not a callback) to the client's request `code`.
ProxyMatch ReplyTo(uint16_t code);
// A callback (result 11284) the server sends while it serves the client's request `code`.
ProxyMatch CallbackDuring(uint16_t code);
// Every message.
ProxyMatch AnyMessage();

class FaultProxy {
 public:
  // Listens on 127.0.0.1 at a port the system chooses and relays to 127.0.0.1:server_port. A listener that cannot
  // be made leaves port() 0.
  explicit FaultProxy(uint16_t server_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  uint16_t port() const { return port_; }

  // Arms a cut: the next message in `direction` that `match` chooses gets its first `bytes` bytes (at most its
  // size) through, then its connection is closed on both sides. From the moment the rule fires nothing more is
  // forwarded the other way, so a peer's answer to the bytes let through never reaches the other side. One shot;
  // rules armed together fire in the order armed. cuts() counts the rules that fired.
  void CutAt(ProxyDirection direction, ProxyMatch match, size_t bytes);
  int cuts() const;
  // Messages in `direction` wait in the proxy (in order) until Release. A message already on its way goes on.
  void Hold(ProxyDirection direction);
  void Release(ProxyDirection direction);
  // Each further message in `direction` waits `delay` before it goes on (0: none).
  void SetDelay(ProxyDirection direction, std::chrono::milliseconds delay);
  // Called with every whole message before the cut rules look at it; it may change `bytes` (any length; empty
  // sends nothing). An empty function removes the hook.
  void SetHook(std::function<void(ProxyMessage&)> hook);
  // Closes every relayed connection now (both sides, orderly to the server); new connections are still relayed.
  void CutAll();
  // Connections accepted so far, and those of them still relayed in at least one direction.
  int connections() const;
  int open_connections() const;
  // Messages that went on whole, by direction (those a cut shortened and those the hook emptied excluded).
  int forwarded(ProxyDirection direction) const;

 private:
  struct Link;

  void AcceptLoop();
  void Relay(Link& link, ProxyDirection direction);
  // Waits while `direction` is held, then out its delay; false when the proxy or the link is closing.
  bool WaitToForward(Link& link, ProxyDirection direction);
  // The first armed rule for `direction` that chooses `message`, taken out of the list; -1 for none.
  std::ptrdiff_t TakeCut(const ProxyMessage& message);
  void CloseLink(Link& link);

  struct CutRule {
    ProxyDirection direction;
    ProxyMatch match;
    size_t bytes;
  };

  uint16_t server_port_;
  int listener_ = -1;                            // Listening socket; -1 when it could not be made.
  uint16_t port_ = 0;
  mutable std::mutex mutex_;                     // Guards everything below but the threads' own state.
  std::condition_variable changed_;              // Hold released, delay changed, stopping.
  bool stopping_ = false;
  std::vector<CutRule> rules_;                   // Armed cuts, in the order armed.
  int cuts_ = 0;
  bool held_[2] = {false, false};                // By direction.
  std::chrono::milliseconds delay_[2] = {};      // By direction.
  int forwarded_[2] = {0, 0};                    // By direction.
  std::shared_ptr<std::function<void(ProxyMessage&)>> hook_;  // Copied out under the lock, called outside it.
  int accepted_ = 0;                             // Connections accepted so far.
  std::vector<std::unique_ptr<Link>> links_;     // Accepted connections not yet joined, in order.
  std::thread accept_thread_;                    // Last: starts once everything above is made.
};

}  // namespace orvelle::test_support
