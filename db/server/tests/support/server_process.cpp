#include "support/server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace orvelle::test_support {

ServerProcess::ServerProcess(const std::string& program, const std::string& ini_path) {
  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::string program_text = program;
  std::string argument = ini_path;
  char* argv[] = {program_text.data(), argument.data(), nullptr};
  EXPECT_EQ(posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  ::close(out_);
  ::close(err_);
}

std::vector<std::string> ServerProcess::ReadLines(size_t lines) {
  std::vector<std::string> result;
  std::string pending;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (result.size() < lines && std::chrono::steady_clock::now() < give_up) {
    pollfd entry{.fd = out_, .events = POLLIN, .revents = 0};
    if (poll(&entry, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      result.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return result;
}

std::string ServerProcess::ReadErrors() {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

void ServerProcess::Terminate() { kill(pid_, SIGTERM); }

void ServerProcess::Kill() { kill(pid_, SIGKILL); }

int ServerProcess::Wait() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int raw = 0;
  for (;;) {
    const pid_t ended = waitpid(pid_, &raw, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "the server process did not end";
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waited_ = true;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status_;
}

uint16_t PrintedPort(const std::string& line, const std::string& name) {
  const std::string prefix = name + " 127.0.0.1:";
  if (!line.starts_with(prefix)) return 0;
  return static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
}

}  // namespace orvelle::test_support
