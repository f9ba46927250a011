/*
 * Spawns a program with its output and errors on pipes, reads those pipes under deadlines, and
 * signals and reaps the process. Start must come first, since it sets the process id and
 * descriptors the other methods test. Bytes read past what a caller asked for wait in pending
 * buffers, and errors are also kept in a bounded copy that is searched for sanitizer reports. Once
 * the exit is stored, no method signals or waits for that process id again.
 */
#include "db/server/tests/support/dbserver_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

extern char** environ;

namespace orvelle::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The cap keeps the value within poll's int argument; Wait simply loops when a capped poll
  // returns early.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// posix_spawn's file actions and attributes for the child, released together.
class SpawnSetup {
 public:
  // These calls return their error number instead of setting errno. The first failure stays in
  // error_ and skips the remaining steps, so Start has one value to check.
  SpawnSetup(int out, int err) {
    error_ = posix_spawn_file_actions_init(&actions_);
    actions_made_ = error_ == 0;
    if (error_ == 0) {
      error_ = posix_spawnattr_init(&attributes_);
      attributes_made_ = error_ == 0;
    }
    // In order: the standard streams put in place, then everything above 2 closed.
    if (error_ == 0) error_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec, but the duplicates made here are not, so the streams
    // survive the exec.
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
    // Must follow the two duplications, because it also closes the original pipe ends they copy
    // from.
    if (error_ == 0) error_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error_ == 0) error_ = posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error_ == 0) error_ = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error_ == 0) {
      // Without these flags posix_spawn ignores the two signal sets stored above.
      error_ = posix_spawnattr_setflags(&attributes_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }
  }
  // Only what was successfully initialised may be destroyed, hence one flag for each object.
  ~SpawnSetup() {
    if (attributes_made_) posix_spawnattr_destroy(&attributes_);
    if (actions_made_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int error() const { return error_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_made_ = false;
  bool attributes_made_ = false;
  int error_ = 0;
};

// Resetting to -1 makes a second call harmless: Wait closes the pidfd and the destructor passes it
// here again.
void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What each sanitizer writes at the start of a report: the name of the sanitizer followed by a colon ("WARNING:
// ThreadSanitizer: data race", "ERROR: AddressSanitizer: heap-use-after-free", "ERROR: LeakSanitizer: detected
// memory leaks"), and UndefinedBehaviorSanitizer's "<file>:<line>:<column>: runtime error: ..." line.
constexpr std::string_view kSanitizerMarks[] = {"ThreadSanitizer:", "AddressSanitizer:", "LeakSanitizer:",
                                                "UndefinedBehaviorSanitizer:", ": runtime error: "};

// The text from the start of the line holding the first mark of a sanitizer report; "" without one.
std::string FirstSanitizerReport(const std::string& errors) {
  // npos is the largest size_t, so a mark that is not found never wins the minimum.
  size_t first = std::string::npos;
  for (std::string_view mark : kSanitizerMarks) first = std::min(first, errors.find(mark));
  if (first == std::string::npos) return {};
  // Backs up to the start of the mark's line. In "listening\nWARNING: ThreadSanitizer: data race"
  // the mark is at 19 and the newline at 9, so the text starts at 10, with "WARNING".
  const size_t line = errors.rfind('\n', first);
  return errors.substr(line == std::string::npos ? 0 : line + 1);
}

// Splits a waitpid status: exit code 3 gives {3, 0}, death by SIGKILL gives {-1, 9}.
DbserverExit ExitOf(int raw) {
  DbserverExit exit;
  if (WIFEXITED(raw)) exit.exit_status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) exit.signal = WTERMSIG(raw);
  return exit;
}

}  // namespace

// A reaped child is skipped, because the system may have given its process id to another process.
DbserverChild::~DbserverChild() {
  if (pid_ > 0 && !exit_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  CloseIfOpen(pidfd_);
  CloseIfOpen(out_);
  CloseIfOpen(err_);
}

std::string DbserverChild::Start(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, since the close calls may overwrite errno.
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::string("no pipe: ") + std::strerror(error);
  }
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into texts, which must not grow or change from here until the spawn has
  // returned.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  int error = 0;
  {
    SpawnSetup setup(out[1], err[1]);
    error = setup.error();
    if (error == 0) error = ::posix_spawn(&pid_, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  }
  ::close(out[1]);
  ::close(err[1]);
  // This process has closed its write ends by now; while it held them, reads would never see the
  // end of the child's output.
  out_ = out[0];
  err_ = err[0];
  if (error != 0) {
    // A failed spawn leaves the id unspecified, and -1 makes Signal, Wait and the destructor do
    // nothing. The read ends stay open until the destructor.
    pid_ = -1;
    return "cannot start " + program + ": " + std::strerror(error);
  }
  // The child is not yet reaped, so its id cannot have been reused. On failure this is -1 and Wait
  // sleeps between checks instead.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  return {};
}

std::vector<std::string> DbserverChild::ReadLines(size_t count, std::chrono::milliseconds limit) {
  std::vector<std::string> lines;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // Buffered lines are served before polling. With "a\nb\nc" pending and a count of 1, "a" is
    // returned and "b\nc" stays for the next call.
    for (size_t end; lines.size() < count && (end = pending_out_.find('\n')) != std::string::npos;) {
      lines.push_back(pending_out_.substr(0, end));
      pending_out_.erase(0, end + 1);
    }
    if (lines.size() >= count || out_ < 0) break;
    pollfd entry{.fd = out_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // The limit passed.
    char buffer[512];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A last line without a newline is not returned; it stays in pending_out_.
    if (n <= 0) break;  // The output ended.
    pending_out_.append(buffer, static_cast<size_t>(n));
  }
  return lines;
}

std::string DbserverChild::ReadErrors(std::chrono::milliseconds limit) {
  std::string text = std::move(pending_errors_);
  pending_errors_.clear();
  text += DrainErrors(limit);
  return text;
}

std::string DbserverChild::SanitizerReport(std::chrono::milliseconds limit) {
  // Keeps the drained text for ReadErrors, while the search runs over errors_seen_, which also
  // covers text already handed out.
  pending_errors_ += DrainErrors(limit);
  return FirstSanitizerReport(errors_seen_);
}

std::string DbserverChild::DrainErrors(std::chrono::milliseconds limit) {
  std::string text;
  const Clock::time_point deadline = Clock::now() + limit;
  while (err_ >= 0) {
    pollfd entry{.fd = err_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // Appends only what still fits: with 10 bytes of room left, the first 10 bytes of text are kept,
  // and once full, none.
  errors_seen_.append(text, 0, kKeptErrors - std::min(kKeptErrors, errors_seen_.size()));
  return text;
}

bool DbserverChild::Signal(int signal) { return pid_ > 0 && !exit_ && ::kill(pid_, signal) == 0; }

std::optional<DbserverExit> DbserverChild::Wait(std::chrono::milliseconds limit) {
  if (exit_ || pid_ <= 0) return exit_;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    int raw = 0;
    // Checked before the deadline, so even a limit of zero reaps a child that has already ended.
    const pid_t ended = ::waitpid(pid_, &raw, WNOHANG);
    if (ended == pid_) {
      exit_ = ExitOf(raw);
      CloseIfOpen(pidfd_);
      return exit_;
    }
    if (ended < 0 && errno != EINTR) return std::nullopt;  // Not our child (never expected).
    if (Clock::now() >= deadline) return std::nullopt;
    if (pidfd_ >= 0) {
      pollfd entry{.fd = pidfd_, .events = POLLIN, .revents = 0};
      ::poll(&entry, 1, MillisecondsLeft(deadline));
    } else {
      // Bounds the delay in noticing the exit when there is no pidfd to poll.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

uint16_t PrintedPort(const std::string& line, const std::string& name) {
  const std::string prefix = name + " 127.0.0.1:";
  if (!line.starts_with(prefix)) return 0;
  int port = 0;
  for (size_t i = prefix.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    port = port * 10 + (line[i] - '0');
    if (port > 65535) return 0;
  }
  return static_cast<uint16_t>(port);
}

std::string DbserverSettings(const std::string& admin_password, const std::string& more_settings) {
  // The password is inserted as it stands, so a newline in it would begin another settings line.
  return "[Server]\nMainPort=0\nAdminPort=0\nConfigFile=server.cfg\nAdminPassword=" + admin_password +
         "\nLogFile=dbserver.log\n" + more_settings;
}

}  // namespace orvelle::test_support
