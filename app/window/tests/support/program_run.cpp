/*
 * Starts the child with posix_spawn, its input from /dev/null and its two outputs on pipes. One
 * poll loop drains both pipes until end of file, then a second loop collects the exit status. Both
 * loops share the same deadline and the same kill step, so a child that hangs while writing or
 * after closing its outputs is bounded alike. Failures are returned in the result's problem text,
 * not thrown.
 */
#include "app/window/tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char **environ;

namespace orvelle::app::window::testing {
namespace {

constexpr std::size_t kMaxKept = 16 * 1024 * 1024;

// One owned descriptor.
class Fd {
 public:
  // Takes ownership of the descriptor; -1 means none.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
    fd_ = -1;
  }

 private:
  int fd_;  // Owned descriptor, or -1.
};

// Ties the action list to the scope, so that each return path of RunProgram destroys it.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions &) = delete;
  SpawnActions &operator=(const SpawnActions &) = delete;
  posix_spawn_file_actions_t *get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;  // The child's descriptor steps.
};

// The test's environment with `changes` applied, as NAME=value texts.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>> &changes) {
  // A changed name is first dropped from the inherited entries, then added back only if it has a
  // value. With A set to "1" and B nullopt, the child gets a single A=1 and no B.
  std::vector<std::string> entries;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (changes.count(name) == 0) entries.push_back(text);
  }
  for (const auto &[name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Capped at one second per wait; past the deadline it is 100 ms instead of 0, so that the loop
  // does not spin. 2500 ms left gives 1000, 300 gives 300, -5 gives 100.
  return left.count() <= 0 ? 100 : static_cast<int>(std::min<long long>(left.count(), 1000));
}

}  // namespace

ProgramResult RunProgram(const ProgramRun &run) {
  ProgramResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.problem = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  // Owned at once, so that a failure of the second pipe still closes the first.
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.problem = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  Fd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  // The pipe ends are close-on-exec, but dup2 clears that flag on its copies: the child keeps them
  // only as descriptors 0, 1 and 2.
  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), input.get(), 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);

  // posix_spawn wants mutable, null-terminated pointer arrays. The pointers refer into these local
  // strings, which must not change or move before the call.
  std::string program = run.program;
  std::vector<std::string> args = run.args;
  std::vector<char *> argv = {program.data()};
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(run.environment);
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // The parent must drop its write ends, or the reads below would never see end of file.
  input.Close();
  out_write.Close();
  err_write.Close();
  // posix_spawn returns the error number itself instead of setting errno.
  if (spawned != 0) {
    result.problem = program + " cannot be started: " + std::strerror(spawned);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  // The child is not reaped before the last loop, so its pid cannot have passed to another
  // process.
  const auto kill_at_limit = [&] {
    if (!result.killed && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      result.killed = true;
    }
  };
  char buffer[65536];
  while (out_read.valid() || err_read.valid()) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_read.valid()) fds[count++] = {out_read.get(), POLLIN, 0};
    if (err_read.valid()) fds[count++] = {err_read.get(), POLLIN, 0};
    const int ready = ::poll(fds, count, MillisecondsLeft(deadline));
    if (ready < 0 && errno != EINTR) break;
    kill_at_limit();
    // A killed child's own children may still hold the pipes: stop reading a little after the kill.
    if (result.killed && std::chrono::steady_clock::now() > deadline + std::chrono::seconds(10)) break;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Fd &fd = fds[i].fd == out_read.get() ? out_read : err_read;
      std::string &kept = &fd == &out_read ? result.out : result.err;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.Close();
        continue;
      }
      // Beyond the cap the bytes are read but dropped, so that the child does not block on a full
      // pipe. With 1000 bytes of room, a read of 65536 keeps 1000.
      kept.append(buffer, std::min(static_cast<std::size_t>(n), kMaxKept - std::min(kMaxKept, kept.size())));
    }
  }
  // Both pipes are closed: the child has ended or closed them; wait for its end within the same bound.
  int status = 0;
  for (;;) {
    // WNOHANG keeps the limit in force for a child that closed its outputs but still runs.
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) break;
    if (waited < 0 && errno != EINTR) {
      result.problem = std::string("waitpid: ") + std::strerror(errno);
      return result;
    }
    kill_at_limit();
    ::poll(nullptr, 0, 10);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string Describe(const ProgramResult &result) {
  std::string text;
  // Killed is tested before the signal, because a killed child normally has SIGKILL recorded as
  // its signal too.
  if (!result.started) {
    text = "not started: " + result.problem;
  } else if (result.killed) {
    text = "killed at the limit";
  } else if (result.signal != 0) {
    text = "ended by signal " + std::to_string(result.signal);
  } else {
    text = "exit status " + std::to_string(result.exit_status);
  }
  return text + "\n--- standard output ---\n" + result.out + "\n--- standard error ---\n" + result.err;
}

}  // namespace orvelle::app::window::testing
