// An HTTP/1.1 server on 127.0.0.1 for the transport and call tests: it answers each connection's request with a
// scripted answer (one per connection) or with what a responder function makes of the request, and records every
// request's header lines and body. An answer may be held back until the test releases it (or the client leaves).
// An answer may keep its connection open for the client's next request (keep-alive); Connections() counts the
// connections accepted. With a TlsIdentity it speaks TLS with a certificate made when the test runs.
//
// Threads: one server thread, started by the constructor after the listening socket is ready and joined by Stop()
// (or the destructor); connections are served one after the other, except that a connection kept open after an
// answer is served on by a thread of its own, which the server thread joins when it stops. The recording and the
// script are guarded by a mutex; every public method is thread-safe. The responder runs in the server thread (and in
// the threads of kept connections).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace orvelle::ebay::testing {

// A self-signed certificate for 127.0.0.1 (P-256 key, valid for a day) and its PEM file, which a client names as
// its only trusted CA. The file lives in the system's temporary folder until the identity is destroyed.
class TlsIdentity {
 public:
  TlsIdentity() {
    key_.reset(EVP_EC_gen("P-256"));
    if (!key_) throw std::runtime_error("key generation failed");
    cert_.reset(X509_new());
    X509* c = cert_.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, key_.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(c, name);
    AddExtension(NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(NID_subject_alt_name, "IP:127.0.0.1");
    if (X509_sign(c, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");

    char path[] = "/tmp/orvelle_test_ca_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ca_file_ = path;
    FILE* f = fdopen(fd, "w");
    PEM_write_X509(f, c);
    fclose(f);
  }
  ~TlsIdentity() { unlink(ca_file_.c_str()); }
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  const std::string& CaFile() const { return ca_file_; }
  EVP_PKEY* Key() const { return key_.get(); }
  X509* Cert() const { return cert_.get(); }

 private:
  void AddExtension(int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert_.get(), cert_.get(), nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert_.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }

  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key_;  // The certificate's private key.
  std::unique_ptr<X509, CertFree> cert_;    // The self-signed certificate.
  std::string ca_file_;                     // PEM file of the certificate.
};

// What the server does on one connection.
struct ScriptedAnswer {
  enum class Then {
    kClose,  // Close the connection after sending `bytes`.
    kStall,  // Keep the connection open and silent until the client leaves or the server stops.
    kKeepOpen,  // Keep the connection open and answer the client's next request on it (`bytes` must not close it).
  };
  std::string bytes;          // Raw bytes sent once the request is read (status line, headers, body).
  Then then = Then::kClose;
  bool hold = false;          // Send only after a Release() (nothing when the client leaves or the server stops).
};

// A complete answer: status line, the given extra header lines, Content-Length, body.
inline std::string HttpAnswer(int status, std::string_view reason, std::string_view body,
                              const std::vector<std::string>& headers = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const std::string& h : headers) text += h + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

// A complete answer that leaves the connection open: status line, Content-Length, body.
inline std::string KeepAliveAnswer(int status, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// One request as the server read it.
struct RecordedRequest {
  std::string request_line;               // "POST /path HTTP/1.1"
  std::vector<std::string> header_lines;  // Every header line after the request line, in order, without CR LF.
  std::string body;                       // Content-Length bytes.
};

// Makes the answer to one request.
using HttpResponder = std::function<ScriptedAnswer(const RecordedRequest&)>;

class HttpTestServer {
 public:
  // Listens on 127.0.0.1 with a free port and starts serving `script`; a connection beyond the script gets the
  // script's last answer. With `tls` (borrowed; must outlive the server) every connection speaks TLS.
  explicit HttpTestServer(std::vector<ScriptedAnswer> script, const TlsIdentity* tls = nullptr)
      : HttpTestServer(ScriptResponder(std::move(script)), tls) {}
  // Serves every request with the answer `responder` makes of it.
  explicit HttpTestServer(HttpResponder responder, const TlsIdentity* tls = nullptr)
      : responder_(std::move(responder)) {
    if (tls != nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx_, tls->Cert());
      SSL_CTX_use_PrivateKey(ctx_, tls->Key());
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0) {
      throw std::runtime_error("test server cannot listen");
    }
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0 || pipe2(release_pipe_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpTestServer() {
    Stop();
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    close(release_pipe_[0]);
    close(release_pipe_[1]);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https with TLS).
  std::string Url(std::string_view path = "/api") const {
    return std::string(ctx_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
  }
  // The requests read so far, in order.
  std::vector<RecordedRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Number of connections accepted so far.
  int Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Waits until `count` requests have been read; false when that takes longer than `limit` (a test failure).
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }
  // Waits until `count` answers have been held back (released or not); false after `limit`.
  bool WaitForHeld(int count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
  }
  // Lets one held answer go (the next one to be held, when none waits now).
  void Release() {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(release_pipe_[1], &byte, 1);
  }
  // Ends every stalled connection and joins the server thread. Idempotent.
  void Stop() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(stop_pipe_[1], &byte, 1);
    thread_.join();
  }

 private:
  // A connection, plain or TLS.
  struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    ~Conn() {
      if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      if (fd >= 0) close(fd);
    }
  };

  // Waits until `fd` is readable or the server is stopped; false when stopped.
  bool WaitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
      const int n = poll(fds, 2, -1);
      if (n < 0) continue;
      if (fds[1].revents != 0) return false;
      if (fds[0].revents != 0) return true;
    }
  }

  // The responder that plays `script` back by connection number.
  HttpResponder ScriptResponder(std::vector<ScriptedAnswer> script) {
    return [this, script = std::move(script)](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      const std::size_t i = static_cast<std::size_t>(connections_ - 1);
      return script.empty() ? ScriptedAnswer{} : script[std::min(i, script.size() - 1)];
    };
  }

  // Holds an answer back until a Release() (true), the client leaving or the server stopping (false).
  bool WaitForRelease(const Conn& c) {
    {
      std::lock_guard lock(mutex_);
      ++held_;
    }
    changed_.notify_all();
    pollfd fds[3] = {{release_pipe_[0], POLLIN, 0}, {c.fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds, 3, -1) < 0) continue;
      if (fds[0].revents != 0) {
        char byte;
        return read(release_pipe_[0], &byte, 1) == 1;
      }
      if (fds[1].revents != 0 || fds[2].revents != 0) return false;
    }
  }

  // Reads some bytes; 0 at the end, the stop or an error.
  long ReadSome(Conn& c, char* buf, int size) const {
    if (c.ssl != nullptr && SSL_pending(c.ssl) > 0) return SSL_read(c.ssl, buf, size);
    if (!WaitReadable(c.fd)) return 0;
    if (c.ssl != nullptr) {
      const int n = SSL_read(c.ssl, buf, size);
      return n > 0 ? n : 0;
    }
    const ssize_t n = recv(c.fd, buf, static_cast<size_t>(size), 0);
    return n > 0 ? n : 0;
  }

  bool SendAll(Conn& c, std::string_view bytes) const {
    while (!bytes.empty()) {
      long n = c.ssl != nullptr ? SSL_write(c.ssl, bytes.data(), static_cast<int>(bytes.size()))
                                : send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one request (header block and Content-Length body); false when the client left first.
  bool ReadRequest(Conn& c, RecordedRequest& req) const {
    std::string data;
    char buf[16384];
    std::size_t header_end;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      const long n = ReadSome(c, buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t content_length = 0;
    std::string_view head(data.data(), header_end);
    bool first = true;
    while (!head.empty()) {
      const std::size_t eol = head.find("\r\n");
      const std::string_view line = head.substr(0, eol);
      if (first) {
        req.request_line = std::string(line);
        first = false;
      } else {
        req.header_lines.emplace_back(line);
        if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
          std::string_view v = line.substr(15);
          while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
          std::from_chars(v.data(), v.data() + v.size(), content_length);
        }
      }
      head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    }
    req.body = data.substr(header_end + 4);
    while (req.body.size() < content_length) {
      const long n = ReadSome(c, buf, sizeof buf);
      if (n <= 0) return false;
      req.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  void Serve() {
    // Kept connections end with the server: their threads see the stop as this one does.
    struct JoinKept {
      std::vector<std::thread>& threads;
      ~JoinKept() {
        for (std::thread& t : threads) t.join();
      }
    } join_kept{kept_};
    for (;;) {
      if (!WaitReadable(listen_fd_)) return;
      auto c = std::make_unique<Conn>();
      c->fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c->fd < 0) continue;
      // An answer larger than one TLS record goes out in several writes: without this, the second would wait for
      // the client's delayed acknowledgement of the first.
      const int no_delay = 1;
      setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      if (ctx_ != nullptr) {
        c->ssl = SSL_new(ctx_);
        SSL_set_fd(c->ssl, c->fd);
        if (SSL_accept(c->ssl) != 1) {
          SSL_free(c->ssl);
          c->ssl = nullptr;
          ERR_clear_error();
          continue;
        }
      }
      if (!ServeRequest(*c)) continue;
      // A kept connection is served by a thread of its own, so that other clients get connections meanwhile.
      kept_.emplace_back([this, kept = std::move(c)] {
        while (ServeRequest(*kept)) {
        }
      });
    }
  }

  // Reads and answers one request of `c`; true when the answer keeps the connection open for another one.
  bool ServeRequest(Conn& c) {
    RecordedRequest req;
    if (!ReadRequest(c, req)) return false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }
    changed_.notify_all();
    const ScriptedAnswer answer = responder_(req);
    if (answer.hold && !WaitForRelease(c)) return false;
    if (!SendAll(c, answer.bytes)) return false;
    if (answer.then == ScriptedAnswer::Then::kStall) {
      // Silent until the client goes away or the server stops.
      char buf[4096];
      while (ReadSome(c, buf, sizeof buf) > 0) {
      }
    }
    return answer.then == ScriptedAnswer::Then::kKeepOpen;
  }

  HttpResponder responder_;                 // Makes each answer; runs in the server thread.
  SSL_CTX* ctx_ = nullptr;                  // Owned; TLS context, or null for plain HTTP.
  int listen_fd_ = -1;                      // Owned listening socket.
  int stop_pipe_[2] = {-1, -1};             // Owned; a byte in it stops the server.
  int release_pipe_[2] = {-1, -1};          // Owned; each byte in it lets one held answer go.
  std::uint16_t port_ = 0;                  // The listening port.
  mutable std::mutex mutex_;                // Guards the fields below.
  std::vector<RecordedRequest> requests_;   // Requests read so far.
  int connections_ = 0;                     // Connections accepted so far.
  int held_ = 0;                            // Answers held back so far.
  mutable std::condition_variable changed_; // Notified when a request is recorded or an answer held.
  std::thread thread_;                      // The server thread.
  std::vector<std::thread> kept_;           // Threads of kept connections; used by the server thread only.
};

// A port on 127.0.0.1 where nobody listens (bound briefly, then released).
inline std::uint16_t UnusedLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace orvelle::ebay::testing
