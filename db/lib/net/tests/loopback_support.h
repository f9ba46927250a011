// Plain POSIX peers on 127.0.0.1 for the socket tests: a raw listener, a raw client, a port nobody listens on, and
// waiting for a condition (never for a fixed time).
#pragma once

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "platform/testing/wait_until.h"

namespace orvelle::db::loopback {

// Owns one descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;  // The descriptor, -1 for none.
};

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 at a port the system chooses.
class RawListener {
 public:
  explicit RawListener(int backlog = 16) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_.get(), backlog), 0);
    port_ = PortOf(fd_.get());
  }
  uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }
  // Blocks until a connection arrives.
  Descriptor Accept() { return Descriptor(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
  // Connections waiting in the accept queue, and the most the queue admits (from the kernel's view of a listener).
  bool QueueFull() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd_.get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    return info.tcpi_unacked > info.tcpi_sacked;
  }

 private:
  Descriptor fd_;
  uint16_t port_ = 0;
};

// A blocking client connection to 127.0.0.1:port; invalid when the connect failed.
inline Descriptor RawConnect(uint16_t port) {
  Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(port);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.Reset();
  return fd;
}

// A port on 127.0.0.1 that nobody listens on: bound once by the system's choice, then released.
inline uint16_t UnusedPort() {
  Descriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(0);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 0;
  return PortOf(fd.get());
}

// Sends all of text; false on a failure.
inline bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t sent = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// Makes the next close of fd reset the connection (RST) instead of ending it in order.
inline void ResetOnClose(int fd) {
  const linger abort_close{.l_onoff = 1, .l_linger = 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
}

// Checks condition until it holds; fails the test (returning false) only when it has not held for a minute, which
// no loaded machine needs.
template <typename Condition>
bool WaitUntil(Condition condition, const char* what) {
  if (test_support::WaitUntil(condition, std::chrono::minutes(1))) return true;
  ADD_FAILURE() << "never happened: " << what;
  return false;
}

// Milliseconds since start.
inline int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Interrupts the thread that makes it with SIGUSR1 every few milliseconds until Stop (or the end of its life). The
// handler only counts and is installed without SA_RESTART, so a blocked call returns EINTR; the previous handler
// comes back at the end.
class SignalStorm {
 public:
  SignalStorm() : target_(pthread_self()) {
    struct sigaction action{};
    action.sa_handler = [](int) { Seen().fetch_add(1); };
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(sigaction(SIGUSR1, &action, &previous_), 0);
    Seen().store(0);
    thread_ = std::thread([this] {
      while (running_.load()) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~SignalStorm() {
    Stop();
    sigaction(SIGUSR1, &previous_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  void Stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
  }
  // Signals the target has taken.
  static int Count() { return Seen().load(); }

 private:
  static std::atomic<int>& Seen() {
    static std::atomic<int> seen{0};
    return seen;
  }

  pthread_t target_;                   // The interrupted thread.
  struct sigaction previous_{};        // The handler to restore.
  std::atomic<bool> running_{true};    // False once Stop was called.
  std::thread thread_;                 // Sends the signals.
};

// Whether the thread `tid` of this process sleeps (blocked in a call), from /proc.
inline bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && line.size() > end_of_name + 2 && line[end_of_name + 2] == 'S';
}

}  // namespace orvelle::db::loopback
