// The server socket with its accept thread and workers, driven by clients on 127.0.0.1: serving many concurrent
// connections, reusing parked workers, the idle/active/connection counts, the worker limit, a worker whose client
// code raises, shutting down while clients are connected, restarting on the same port, and the settings.
#include "db/lib/net/server_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/lib/net/socket_errors.h"
#include "db/lib/net/tests/loopback_support.h"

namespace orvelle::db {
namespace {

using loopback::WaitUntil;

// What the workers of one server did.
struct WorkerCounts {
  std::atomic<int> created{0};    // Made by OnGetThread.
  std::atomic<int> destroyed{0};  // Freed.
  std::atomic<int> started{0};    // OnThreadStart.
  std::atomic<int> ended{0};      // OnThreadEnd.
  std::atomic<int> served{0};     // Requests answered.
  std::atomic<int> connects{0};   // OnClientConnect.
  std::atomic<int> disconnects{0};  // OnClientDisconnect.
  std::atomic<int> most_connections{0};  // Highest ActiveConnections seen at a connect.
};

// Reads one line ending in '\n' and answers "echo:<line>\n"; a line "raise" makes the client code raise, and a
// connection that ends before a whole line ends the work quietly.
class EchoWorker : public TZODAVEServerClientThread {
 public:
  EchoWorker(TZODAVEServerSocketWrapper* server, WorkerCounts* counts)
      : TZODAVEServerClientThread(server), counts_(counts) {}
  ~EchoWorker() override {
    TerminateAndWait();
    ++counts_->destroyed;
  }

 protected:
  void ClientExecute() override {
    TZODAVEServerClientSocketWrapper& client = *ClientSocketWrapper();
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
      if (client.ReceiveBuffer(&c, 1) != 1) return;
      line += c;
    }
    if (line == "raise\n") throw std::runtime_error("client code failed");
    const std::string answer = "echo:" + line;
    for (size_t done = 0; done < answer.size();) {
      const int32_t sent = client.SendBuffer(answer.data() + done, static_cast<int32_t>(answer.size() - done));
      if (sent <= 0) return;
      done += static_cast<size_t>(sent);
    }
    ++counts_->served;
  }

 private:
  WorkerCounts* counts_;  // Borrowed from the test.
};

// A server component on 127.0.0.1 whose workers are EchoWorkers made through OnGetThread.
class EchoServer {
 public:
  explicit EchoServer(int32_t thread_cache_size = 10) {
    socket_.SetAddress("127.0.0.1");
    socket_.SetThreadCacheSize(thread_cache_size);
    TZODAVEServerSocketWrapper* wrapper = &socket_.SocketWrapper();
    socket_.SetOnGetThread([this, wrapper](TZODAVEBaseObject* sender, std::unique_ptr<TZODAVEServerClientThread>& t) {
      EXPECT_EQ(sender, wrapper);
      ++counts_.created;
      t = std::make_unique<EchoWorker>(wrapper, &counts_);
    });
    socket_.SetOnThreadStart([this](TZODAVEBaseObject*, TZODAVEServerClientThread*) { ++counts_.started; });
    socket_.SetOnThreadEnd([this](TZODAVEBaseObject*, TZODAVEServerClientThread*) { ++counts_.ended; });
    socket_.SetOnClientConnect([this, wrapper](TZODAVEBaseObject*, TZODAVESocketWrapper*) {
      ++counts_.connects;
      const int now = wrapper->ActiveConnections();
      int most = counts_.most_connections.load();
      while (now > most && !counts_.most_connections.compare_exchange_weak(most, now)) {
      }
    });
    socket_.SetOnClientDisconnect([this](TZODAVEBaseObject*, TZODAVESocketWrapper*) { ++counts_.disconnects; });
  }

  void Open(uint16_t port = 0) {
    socket_.SetPort(port);
    socket_.Open(false);
    port_ = static_cast<uint16_t>(socket_.SocketWrapper().LocalPort());
  }

  TZODAVEServerSocket& socket() { return socket_; }
  TZODAVEServerSocketWrapper& wrapper() { return socket_.SocketWrapper(); }
  WorkerCounts& counts() { return counts_; }
  uint16_t port() const { return port_; }

  // Waits until no connection is open and no worker active, with idle workers parked.
  bool Settles(int32_t idle) {
    return WaitUntil(
        [&] {
          return wrapper().ActiveConnections() == 0 && wrapper().ActiveThreads() == 0 && wrapper().IdleThreads() == idle;
        },
        "the server settles");
  }

 private:
  WorkerCounts counts_;  // Declared first: the workers count into it until the component is gone.
  TZODAVEServerSocket socket_;
  uint16_t port_ = 0;
};

// A client connection to the echo server.
class EchoClient {
 public:
  explicit EchoClient(uint16_t port) : wrapper_(kInvalidSocket) {
    wrapper_.Open("", "127.0.0.1", "", port, 30000, /*no_delay=*/true);
  }
  void Send(const std::string& line) {
    for (size_t done = 0; done < line.size();) {
      done += static_cast<size_t>(wrapper_.SendBuffer(line.data() + done, static_cast<int32_t>(line.size() - done)));
    }
  }
  // Everything the server sends until it closes the connection.
  std::string ReadToEnd() {
    std::string text;
    char buffer[256];
    for (int32_t n; (n = wrapper_.ReceiveBuffer(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  TZODAVEClientSocketWrapper& wrapper() { return wrapper_; }

 private:
  TZODAVEClientSocketWrapper wrapper_;
};

// One request on a fresh connection; the answer until the server closes.
std::string Ask(uint16_t port, const std::string& line) {
  EchoClient client(port);
  client.Send(line);
  return client.ReadToEnd();
}

// Opens clients connections from a few threads, holds them until the server has accepted all of them, then asks
// on each and checks the answers. Returns the number of correct answers.
int ServeConcurrently(EchoServer& server, int clients, int threads) {
  std::atomic<int> correct{0};
  std::atomic<int> connected{0};
  const int base = server.counts().connects.load();
  std::vector<std::thread> drivers;
  for (int t = 0; t < threads; ++t) {
    drivers.emplace_back([&, t] {
      std::vector<std::unique_ptr<EchoClient>> own;
      for (int i = t; i < clients; i += threads) own.push_back(std::make_unique<EchoClient>(server.port()));
      connected += static_cast<int>(own.size());
      // Every connection is accepted and has its worker before any is answered, so all are served at once.
      WaitUntil([&] { return server.counts().connects.load() - base >= clients; }, "every client is accepted");
      for (size_t k = 0; k < own.size(); ++k) own[k]->Send("client " + std::to_string(t) + "/" + std::to_string(k) + "\n");
      for (size_t k = 0; k < own.size(); ++k) {
        if (own[k]->ReadToEnd() == "echo:client " + std::to_string(t) + "/" + std::to_string(k) + "\n") ++correct;
      }
    });
  }
  for (std::thread& driver : drivers) driver.join();
  EXPECT_EQ(connected.load(), clients);
  return correct.load();
}

TEST(ServerSocket, ServesTwoHundredConcurrentClientsAndReusesParkedWorkers) {
  constexpr int kClients = 200;
  EchoServer server(/*thread_cache_size=*/50);
  server.Open();
  EXPECT_EQ(ServeConcurrently(server, kClients, /*threads=*/8), kClients);
  EXPECT_EQ(server.counts().most_connections.load(), kClients);
  EXPECT_EQ(server.counts().created.load(), kClients);  // Nothing was parked yet.
  ASSERT_TRUE(server.Settles(/*idle=*/50));

  // The second round takes the 50 parked workers and makes only the rest.
  EXPECT_EQ(ServeConcurrently(server, kClients, /*threads=*/8), kClients);
  EXPECT_EQ(server.counts().created.load(), kClients + kClients - 50);
  ASSERT_TRUE(server.Settles(/*idle=*/50));
  EXPECT_EQ(server.counts().served.load(), 2 * kClients);
  EXPECT_EQ(server.counts().disconnects.load(), 2 * kClients);

  server.socket().Close();
  EXPECT_EQ(server.wrapper().IdleThreads(), 0);
  EXPECT_EQ(server.counts().destroyed.load(), server.counts().created.load());  // Every worker joined and freed.
  EXPECT_EQ(server.counts().ended.load(), server.counts().started.load());
}

TEST(ServerSocket, FirstConnectionMakesAWorkerAndTheNextReusesIt) {
  EchoServer server;
  server.Open();
  EchoClient first(server.port());
  WaitUntil([&] { return server.wrapper().ActiveConnections() == 1 && server.wrapper().ActiveThreads() == 1; },
            "the connection is counted and served");
  EXPECT_EQ(server.counts().created.load(), 1);
  first.Send("one\n");
  EXPECT_EQ(first.ReadToEnd(), "echo:one\n");
  ASSERT_TRUE(server.Settles(/*idle=*/1));  // The connection falls when the worker closes it; the worker parks.

  EXPECT_EQ(Ask(server.port(), "two\n"), "echo:two\n");
  EXPECT_EQ(server.counts().created.load(), 1);  // Reused without OnGetThread.
  EXPECT_EQ(server.counts().started.load(), 1);
  ASSERT_TRUE(server.Settles(/*idle=*/1));
  server.socket().Close();
  EXPECT_EQ(server.counts().destroyed.load(), 1);
}

TEST(ServerSocket, WithoutACacheEveryWorkerEndsAfterItsConnection) {
  EchoServer server(/*thread_cache_size=*/0);
  server.Open();
  for (const char* line : {"a\n", "b\n", "c\n"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Ask(server.port(), line), std::string("echo:") + line);
    ASSERT_TRUE(server.Settles(/*idle=*/0));
  }
  EXPECT_EQ(server.counts().created.load(), 3);
  WaitUntil([&] { return server.counts().ended.load() == 3; }, "every worker ends");
  server.socket().Close();
  EXPECT_EQ(server.counts().destroyed.load(), 3);
}

TEST(ServerSocket, AWorkerWhoseClientCodeRaisesIsNotReused) {
  EchoServer server;
  server.Open();
  EXPECT_EQ(Ask(server.port(), "raise\n"), "");  // The connection is closed all the same.
  ASSERT_TRUE(server.Settles(/*idle=*/0));
  WaitUntil([&] { return server.counts().ended.load() == 1; }, "the failed worker ends");
  EXPECT_EQ(Ask(server.port(), "after\n"), "echo:after\n");
  EXPECT_EQ(server.counts().created.load(), 2);
  // The next accept has joined and freed the ended worker.
  WaitUntil([&] { return server.counts().destroyed.load() == 1; }, "the ended worker is freed");
  server.socket().Close();
  EXPECT_EQ(server.counts().destroyed.load(), 2);
}

TEST(ServerSocket, AConnectionBeyondTheWorkerLimitIsClosed) {
  EchoServer server;
  server.socket().SetMaxNumThreads(1);
  server.Open();
  EchoClient served(server.port());
  WaitUntil([&] { return server.wrapper().ActiveThreads() == 1; }, "the first connection has its worker");
  EchoClient refused(server.port());
  std::string answer;
  try {
    answer = refused.ReadToEnd();
  } catch (const EZODAVESocketException&) {
    // A reset instead of an orderly end is as good: the connection is not left hanging.
  }
  EXPECT_EQ(answer, "");
  WaitUntil([&] { return server.wrapper().ActiveConnections() == 1; }, "the refused connection is counted out");
  served.Send("still served\n");
  EXPECT_EQ(served.ReadToEnd(), "echo:still served\n");
  // The worker taken for the refused connection was parked, not lost; the served one parked after it.
  ASSERT_TRUE(server.Settles(/*idle=*/2));
  EXPECT_EQ(server.counts().created.load(), 2);
}

TEST(ServerSocket, ClosingWithConnectedClientsJoinsEveryThreadAndRestartsOnTheSamePort) {
  EchoServer server;
  server.Open();
  const uint16_t port = server.port();
  std::vector<std::unique_ptr<EchoClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<EchoClient>(port));
  WaitUntil([&] { return server.wrapper().ActiveThreads() == 5; }, "every client has its worker");
  EXPECT_EQ(server.wrapper().ActiveConnections(), 5);

  server.socket().Close();  // The workers block in a receive; closing their connections ends them.
  EXPECT_FALSE(server.socket().Opened());
  EXPECT_EQ(server.wrapper().ActiveConnections(), 0);
  EXPECT_EQ(server.wrapper().ActiveThreads(), 0);
  EXPECT_EQ(server.wrapper().IdleThreads(), 0);
  EXPECT_EQ(server.counts().created.load(), 5);
  EXPECT_EQ(server.counts().destroyed.load(), 5);
  // A worker terminated before its body began never starts its life, so it does not end it either.
  EXPECT_EQ(server.counts().ended.load(), server.counts().started.load());
  for (auto& client : clients) EXPECT_EQ(client->ReadToEnd(), "");  // Ended by the server.
  const int disconnects = server.counts().disconnects.load();
  server.socket().Close();  // Closing again does nothing.
  EXPECT_EQ(server.counts().disconnects.load(), disconnects);

  server.Open(port);  // The same port again, with the old connections still in TIME_WAIT.
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(Ask(port, "again\n"), "echo:again\n");
}

TEST(ServerSocket, SettingsAndEvents) {
  TZODAVEServerSocket socket;
  EXPECT_EQ(socket.ThreadCacheSize(), 10);
  EXPECT_EQ(socket.MaxNumThreads(), 4096);
  EXPECT_EQ(socket.SocketWrapper().ThreadCacheSize(), 10);
  TZODAVEServerSocketWrapper bare;
  EXPECT_EQ(bare.ThreadCacheSize(), 64);

  std::vector<std::string> calls;
  socket.SetOnListen([&](TZODAVEBaseObject* sender, TZODAVESocketWrapper*) {
    EXPECT_EQ(sender, &socket);
    calls.emplace_back("listen");
  });
  std::atomic<int> accepts{0};
  std::atomic<bool> accepted_no_delay{false};
  socket.SetOnAccept([&](TZODAVEBaseObject*, TZODAVESocketWrapper* client) {
    EXPECT_NE(client, &socket.SocketWrapper());  // The accepted connection's wrapper.
    accepted_no_delay = client->NoDelaySet();    // Taken over from the listening socket.
    ++accepts;
  });
  socket.SetOnDisconnect([&](TZODAVEBaseObject*, TZODAVESocketWrapper*) { calls.emplace_back("disconnect"); });
  socket.SetAddress("127.0.0.1");
  socket.SetMaxNumThreads(8);
  socket.Open(/*no_delay=*/true);
  ASSERT_TRUE(socket.Opened());

  EXPECT_THROW(socket.SetMaxNumThreads(9), EZODAVESocketException);
  EXPECT_EQ(socket.MaxNumThreads(), 8);
  socket.SetThreadCacheSize(3);  // Allowed while open.
  EXPECT_EQ(socket.ThreadCacheSize(), 3);

  // A worker made by CreateThread (no OnGetThread) serves nothing and closes the connection.
  EchoClient client(static_cast<uint16_t>(socket.SocketWrapper().LocalPort()));
  EXPECT_EQ(client.ReadToEnd(), "");
  EXPECT_TRUE(accepted_no_delay.load());
  WaitUntil([&] { return socket.SocketWrapper().IdleThreads() == 1; }, "the worker parks");
  EXPECT_EQ(accepts.load(), 1);
  socket.Close();
  socket.Close();
  EXPECT_EQ(calls, (std::vector<std::string>{"listen", "disconnect"}));
}

}  // namespace
}  // namespace orvelle::db
