// Slow peers of a server's main port for tests: connections from loopback addresses (127.0.0.x) that take a
// worker each and never get anywhere.
//   silent     connect and send nothing
//   ping-only  send a ping (request 1, which gets no reply) at once and every half second, and never connect
//   stalled    stop inside a message: a connect request cut after 1, 16, 20, 27, 40 bytes or one byte before its
//              end, in turn
// One thread opens them all (non-blocking connects, so a full accept queue stalls nothing) and watches each until
// the server closes it. While replacing is on, a closed connection is opened again at once, so the server holds
// the full number for as long as the test needs; StopReplacing ends that, and the rest is waited for.
//
// A lifetime counts from just before the connect to the moment the close is seen, so it is never shorter than the
// time the server held the connection: one below the server's time-out means the server closed it early.
//
//   SlowPeers peers({.port = main_port, .per_kind = 200, .addresses = {"127.0.0.2", "127.0.0.3"}});
//   peers.Start();  WaitUntil(peers.AllOpened()) ... a good client works ...
//   peers.StopReplacing();  WaitUntil(peers.AllClosed());  peers.Figures(SlowPeerKind::kStalled) ...
// Thread safety: the queries may be called from any thread; Start and StopReplacing from the test's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::test_support {

enum class SlowPeerKind { kSilent, kPingOnly, kStalled };
inline constexpr SlowPeerKind kSlowPeerKinds[] = {SlowPeerKind::kSilent, SlowPeerKind::kPingOnly,
                                                  SlowPeerKind::kStalled};
const char* SlowPeerKindName(SlowPeerKind kind);

struct SlowPeerFigures {
  int opened = 0;           // Connections opened (the first ones and their replacements).
  int closed = 0;           // Of those, closed by the server.
  int open_now = 0;         // Open at the moment asked.
  int answered = 0;         // Connections on which the server sent any byte (none should get a reply).
  int64_t shortest_ms = -1; // The shortest lifetime of a closed one; -1 while none closed.
  int64_t pings = 0;        // Pings sent (ping-only peers).
};

class SlowPeers {
 public:
  struct Options {
    uint16_t port = 0;                     // The server's main port on 127.0.0.1.
    int per_kind = 200;                    // Connections of each kind held at once.
    std::vector<std::string> addresses{};  // Local addresses the connections come from, in turn.
  };
  explicit SlowPeers(Options options);
  // Stops the thread and closes what is still open.
  ~SlowPeers();
  SlowPeers(const SlowPeers&) = delete;
  SlowPeers& operator=(const SlowPeers&) = delete;

  void Start();
  // Every connection has been opened once (its connect finished and its bytes sent).
  bool AllOpened() const { return all_opened_.load(); }
  // From now on a connection the server closes stays closed.
  void StopReplacing() { replacing_.store(false); }
  // Replacing is off and the server has closed every connection.
  bool AllClosed() const { return all_closed_.load(); }
  SlowPeerFigures Figures(SlowPeerKind kind) const;
  // What went wrong on this side (a socket that could not be made, bound or connected); empty when nothing did.
  std::string Problem() const;

 private:
  struct Slot;
  void Run();
  void Open(Slot& slot);
  void Watch(Slot& slot, int16_t revents, int64_t now_ms);
  void CloseSlot(Slot& slot, int64_t now_ms, bool by_server);
  void Fail(const std::string& problem);

  Options options_;
  std::vector<uint8_t> ping_;         // A whole ping request.
  std::vector<uint8_t> connect_;      // A whole connect request, sent cut.
  std::vector<Slot> slots_;           // Touched by the thread only.
  std::atomic<bool> replacing_{true};
  std::atomic<bool> stop_{false};
  std::atomic<bool> all_opened_{false};
  std::atomic<bool> all_closed_{false};
  mutable std::mutex mutex_;          // Guards figures_ and problem_.
  SlowPeerFigures figures_[3]{};
  std::string problem_;
  std::thread thread_;
};

}  // namespace orvelle::test_support
