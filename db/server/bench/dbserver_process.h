// The server program dbserver as a process for the benchmarks: started with posix_spawn on a settings file of its
// own folder (both ports 0 on 127.0.0.1, the administrator's password given), its ports read from the two lines it
// prints, stopped with SIGTERM and waited for. Failures raise std::runtime_error (benchmarks run without the test
// library). Thread safety: one thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace orvelle::db::bench {

class DbserverProcess {
 public:
  // Starts `program` with its settings in `folder` (which must exist): the lines of the [Server] section below
  // plus `more_settings`.
  DbserverProcess(const std::string& program, const std::string& folder, const std::string& admin_password,
                  const std::string& more_settings = {}) {
    const std::string ini = folder + "/server.ini";
    std::ofstream(ini) << "[Server]\nMainPort=0\nAdminPort=0\nConfigFile=server.cfg\nAdminPassword=" << admin_password
                       << "\nLogFile=dbserver.log\n"
                       << more_settings;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the server's output");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program_text = program;
    std::string argument = ini;
    char* argv[] = {program_text.data(), argument.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + program);
    }
    for (const std::string& line : ReadLines(2)) {
      if (line.starts_with("main ")) main_port_ = PortOf(line);
      if (line.starts_with("admin ")) admin_port_ = PortOf(line);
    }
    if (main_port_ == 0 || admin_port_ == 0) throw std::runtime_error("the server printed no ports");
  }
  ~DbserverProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  DbserverProcess(const DbserverProcess&) = delete;
  DbserverProcess& operator=(const DbserverProcess&) = delete;

  uint16_t main_port() const { return main_port_; }
  uint16_t admin_port() const { return admin_port_; }

 private:
  // Standard output up to `count` lines, or until it ends; a minute at most.
  std::vector<std::string> ReadLines(size_t count) {
    std::vector<std::string> lines;
    std::string pending;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (lines.size() < count && std::chrono::steady_clock::now() < give_up) {
      pollfd entry{.fd = out_, .events = POLLIN, .revents = 0};
      if (poll(&entry, 1, 1000) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    return lines;
  }
  // The port of a line "<name> <address>:<port>".
  static uint16_t PortOf(const std::string& line) {
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
  }

  pid_t pid_ = -1;
  int out_ = -1;  // Read end of its standard output.
  uint16_t main_port_ = 0;
  uint16_t admin_port_ = 0;
};

}  // namespace orvelle::db::bench
