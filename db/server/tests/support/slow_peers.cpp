/*
 * Keeps a fixed set of slots, each holding one connection at a time, in a poll loop on one thread.
 * The constructor builds the request bytes once and lays out the slots; Run opens them, sends the
 * pings that are due, polls, and hands events to Watch, which finishes a connect or passes an
 * ended connection to CloseSlot. Only the thread touches the slots while it runs. The figures and
 * the problem text reach the test under mutex_, the flags as atomics.
 */
#include "support/slow_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>

#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::test_support {

using db::TZODAVEFrameWriter;

namespace {

constexpr int64_t kPingIntervalMs = 500;
// Also bounds how late the loop sees stop_, a cleared replacing_ or a ping that has fallen due.
constexpr int kPollMs = 50;
// Where a stalled peer stops: inside the signature, after it, after the size, after the header, inside the body,
// one byte before the end (0 stands for that).
constexpr int kCuts[] = {1, 16, 20, 27, 40, 0};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The enum values 0 to 2 index figures_, so a further kind needs a larger array.
size_t KindIndex(SlowPeerKind kind) { return static_cast<size_t>(kind); }

// Returns a copy of the finished message because the writer ends with the call. `pack` is a plain
// function pointer, so a lambda passed here can capture nothing.
std::vector<uint8_t> Request(db::TZODAVEEngineManager& engine, uint16_t code,
                             void (*pack)(TZODAVEFrameWriter&)) {
  TZODAVEFrameWriter writer;
  writer.BeginPack();
  pack(writer);
  writer.EndRequest(engine, {.signature = db::SignatureBytesOf(engine), .code = code});
  return {writer.Data(), writer.Data() + writer.TotalSize()};
}

}  // namespace

const char* SlowPeerKindName(SlowPeerKind kind) {
  switch (kind) {
    case SlowPeerKind::kSilent:
      return "silent";
    case SlowPeerKind::kPingOnly:
      return "ping-only";
    case SlowPeerKind::kStalled:
      return "stalled";
  }
  return "?";
}

// One place in the set, kept across replacements: kind, address and cut stay, so a new connection
// behaves like the one before it. An fd below 0 means that nothing is open.
struct SlowPeers::Slot {
  SlowPeerKind kind = SlowPeerKind::kSilent;
  std::string address;
  size_t cut = 0;             // Bytes of the connect request a stalled peer sends.
  int fd = -1;
  bool connecting = false;    // The non-blocking connect has not finished.
  bool counted = false;       // It was opened once (for AllOpened).
  int64_t started_ms = 0;     // Just before the connect.
  int64_t next_ping_ms = 0;
};

SlowPeers::SlowPeers(Options options) : options_(std::move(options)) {
  // The slot loop takes a remainder by the number of addresses, which must not be zero.
  if (options_.addresses.empty()) options_.addresses.push_back("127.0.0.1");
  db::TZODAVEEngineManager engine;
  ping_ = Request(engine, db::REQUEST_PING, [](TZODAVEFrameWriter&) {});
  connect_ = Request(engine, db::REQUEST_CONNECTPARAMS, [](TZODAVEFrameWriter& w) {
    w.PackValue<int64_t>(45100);
    w.PackValue<uint8_t>(0);
    w.PackString("SLOW 1");
    w.PackValue<uint32_t>(1);
  });
  int n = 0;
  for (SlowPeerKind kind : kSlowPeerKinds) {
    for (int i = 0; i < options_.per_kind; ++i, ++n) {
      Slot slot;
      slot.kind = kind;
      // n runs on across the kinds while i starts again for each: with 200 per kind and 3
      // addresses, the first ping-only peer has n = 200 and takes address 200 % 3 = 2.
      slot.address = options_.addresses[static_cast<size_t>(n) % options_.addresses.size()];
      // i = 5 picks the 0, which becomes the request's size less one; i = 6 starts again at 1
      // byte.
      const int cut = kCuts[static_cast<size_t>(i) % std::size(kCuts)];
      slot.cut = cut == 0 ? connect_.size() - 1 : static_cast<size_t>(cut);
      slots_.push_back(std::move(slot));
    }
  }
}

SlowPeers::~SlowPeers() {
  stop_.store(true);
  // The thread uses the slots and their sockets, so it has to end before they are closed. It is
  // not joinable when Start was never called.
  if (thread_.joinable()) thread_.join();
  for (Slot& slot : slots_) {
    if (slot.fd >= 0) ::close(slot.fd);
  }
}

// To be called once: assigning over a thread that is still joinable terminates the program.
void SlowPeers::Start() { thread_ = std::thread([this] { Run(); }); }

SlowPeerFigures SlowPeers::Figures(SlowPeerKind kind) const {
  std::lock_guard lock(mutex_);
  return figures_[KindIndex(kind)];
}

std::string SlowPeers::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void SlowPeers::Fail(const std::string& problem) {
  std::lock_guard lock(mutex_);
  // The first problem is kept; failures repeated by later rounds do not replace it.
  if (problem_.empty()) problem_ = problem;
}

void SlowPeers::Open(Slot& slot) {
  slot.started_ms = NowMs();
  slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (slot.fd < 0) {
    Fail(std::string("socket: ") + std::strerror(errno));
    return;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(options_.port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (inet_pton(AF_INET, slot.address.c_str(), &local.sin_addr) != 1 ||
      bind(slot.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Fail("bind to " + slot.address + ": " + std::strerror(errno));
    ::close(slot.fd);
    slot.fd = -1;
    return;
  }
  if (connect(slot.fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
    // The text is made before the close, which could change errno.
    Fail(std::string("connect: ") + std::strerror(errno));
    ::close(slot.fd);
    slot.fd = -1;
    return;
  }
  // Set even when the connect succeeded at once: the socket then polls as writable, and Watch
  // takes the same finishing step.
  slot.connecting = true;
  std::lock_guard lock(mutex_);
  ++figures_[KindIndex(slot.kind)].opened;
  ++figures_[KindIndex(slot.kind)].open_now;
}

// With by_server false (a connect that failed) only open_now changes, so the closed count and the
// shortest lifetime speak of the server alone.
void SlowPeers::CloseSlot(Slot& slot, int64_t now_ms, bool by_server) {
  ::close(slot.fd);
  slot.fd = -1;
  slot.connecting = false;
  std::lock_guard lock(mutex_);
  SlowPeerFigures& figures = figures_[KindIndex(slot.kind)];
  --figures.open_now;
  if (!by_server) return;
  ++figures.closed;
  const int64_t lifetime = now_ms - slot.started_ms;
  // From -1, a lifetime of 30000 is taken, 29000 then replaces it, and 31000 changes nothing.
  if (figures.shortest_ms < 0 || lifetime < figures.shortest_ms) figures.shortest_ms = lifetime;
}

void SlowPeers::Watch(Slot& slot, int16_t revents, int64_t now_ms) {
  if (slot.connecting) {
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
    int error = 0;
    socklen_t length = sizeof error;
    // A failed connect wakes the poll too; only SO_ERROR tells it from a finished one.
    getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      Fail(std::string("connect: ") + std::strerror(error));
      CloseSlot(slot, now_ms, /*by_server=*/false);
      return;
    }
    slot.connecting = false;
    // Small enough for the socket's buffer: the whole piece goes out at once.
    if (slot.kind == SlowPeerKind::kStalled) {
      (void)::send(slot.fd, connect_.data(), slot.cut, MSG_NOSIGNAL);
    } else if (slot.kind == SlowPeerKind::kPingOnly) {
      // Due in the next round. Without this, a replacement would keep the due time of the
      // connection before it.
      slot.next_ping_ms = now_ms;
    }
    // Never cleared, so a later replacement does not hold back AllOpened.
    slot.counted = true;
    return;
  }
  if ((revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) == 0) return;
  uint8_t buffer[512];
  // Reading takes the bytes out of the socket; left there, they would make every poll return at
  // once.
  const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    std::lock_guard lock(mutex_);
    ++figures_[KindIndex(slot.kind)].answered;
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Reached by an orderly end (0) and by errors such as a reset; both count as closed by the
  // server.
  CloseSlot(slot, now_ms, /*by_server=*/true);
}

void SlowPeers::Run() {
  for (Slot& slot : slots_) Open(slot);
  std::vector<pollfd> entries;
  // Filled in step with entries, so index i means the same slot in both. The pointers hold because
  // slots_ does not grow after the constructor.
  std::vector<Slot*> watched;
  while (!stop_.load()) {
    const int64_t now = NowMs();
    entries.clear();
    watched.clear();
    bool all_counted = true;
    for (Slot& slot : slots_) {
      if (slot.fd < 0 && replacing_.load() && !stop_.load()) Open(slot);
      all_counted = all_counted && slot.counted;
      if (slot.fd < 0) continue;
      if (slot.kind == SlowPeerKind::kPingOnly && !slot.connecting && now >= slot.next_ping_ms) {
        // A ping counts only when it was sent whole.
        if (::send(slot.fd, ping_.data(), ping_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ping_.size())) {
          std::lock_guard lock(mutex_);
          ++figures_[KindIndex(slot.kind)].pings;
        }
        // Moved on after a failed send as well, so a broken connection is not tried in every
        // round; the poll reports its end.
        slot.next_ping_ms = now + kPingIntervalMs;
      }
      // POLLOUT is asked for only while connecting: an open, idle socket is nearly always
      // writable, and the loop would spin.
      entries.push_back({.fd = slot.fd,
                         .events = static_cast<int16_t>(slot.connecting ? POLLOUT : (POLLIN | POLLRDHUP)),
                         .revents = 0});
      watched.push_back(&slot);
    }
    if (all_counted) all_opened_.store(true);
    if (entries.empty()) {
      // replacing_ is never switched on again, so no slot can open later and the thread may end.
      if (!replacing_.load()) {
        all_closed_.store(true);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));  // Nothing open: opened again next round.
      continue;
    }
    if (::poll(entries.data(), entries.size(), kPollMs) <= 0) continue;
    // Read anew after the poll: `now` may be 50 ms old by then and would make lifetimes too short.
    const int64_t seen = NowMs();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].revents != 0) Watch(*watched[i], entries[i].revents, seen);
    }
  }
}

}  // namespace orvelle::test_support
