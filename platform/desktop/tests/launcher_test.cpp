/*
 * Tests SpawnLauncher with real child processes. The helper program writes down what it was
 * started with, in the file named by an environment variable, and the tests wait for that report
 * and compare it with what they asked for. They cover what a child inherits, the error numbers of
 * failed starts, and the reaping of children with and without a reaper thread. Each test must set
 * the variable before it starts the helper, because a child gets its environment at the start.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop/launcher.h"
#include "platform/desktop/tests/support/started_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::desktop {
namespace {

using test_support::ProcessReport;
using test_support::ReportHelperPath;
using test_support::ScopedEnv;
using test_support::TempDir;

// Descriptors this process holds open, inheritable on purpose (no close-on-exec): a file, a socket pair and a
// pipe, as a database file and a server connection would be.
class InheritableDescriptors {
 public:
  explicit InheritableDescriptors(const std::string& file) {
    // A failed open leaves -1 in first place, which ok() refuses and the destructor skips.
    fds_.push_back(::open(file.c_str(), O_RDWR | O_CREAT, 0600));
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) fds_.insert(fds_.end(), {pair[0], pair[1]});
    int pipe_fds[2] = {-1, -1};
    if (::pipe(pipe_fds) == 0) fds_.insert(fds_.end(), {pipe_fds[0], pipe_fds[1]});
  }
  ~InheritableDescriptors() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  InheritableDescriptors(const InheritableDescriptors&) = delete;
  InheritableDescriptors& operator=(const InheritableDescriptors&) = delete;
  // Five means that the file (1), the socket pair (2) and the pipe (2) were all made. open takes
  // the lowest free number, so a first one above 2 shows that 0-2 were in use already and none of
  // the held descriptors can pass for a standard one.
  bool ok() const { return fds_.size() == 5 && fds_[0] > 2; }

 private:
  std::vector<int> fds_;
};

// Signal n is bit n - 1 of the mask, so signals 1-31 are the low 31 bits; SIGPIPE (13), for
// example, is 0x1000.
constexpr std::uint64_t kStandardSignals = 0x7FFFFFFF;

class LauncherTest : public ::testing::Test {
 protected:
  TempDir dir_{"orvelle-launcher"};
  ScopedEnv report_env_{"ORVELLE_REPORT_FILE"};
};

// SIGPIPE ignored (as the program does from its start) and SIGUSR1 blocked on this thread while it lives.
class ChangedSignals {
 public:
  // Ignored and blocked signals, unlike handlers, survive the start of a new program, so a
  // launcher that does not reset them would hand both on to the child.
  ChangedSignals() {
    old_pipe_ = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_);
  }
  ~ChangedSignals() {
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    ::signal(SIGPIPE, old_pipe_);
  }
  ChangedSignals(const ChangedSignals&) = delete;
  ChangedSignals& operator=(const ChangedSignals&) = delete;

 private:
  sighandler_t old_pipe_;
  sigset_t old_mask_{};
};

TEST_F(LauncherTest, ChildGetsItsArgumentsOnlyStandardDescriptorsDefaultSignalsAndIsReaped) {
  // No arguments at all, then text that a shell would split, drop or expand, then characters that
  // the report itself has to escape.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"two words", "", "line\nbreak", "--option", "Verkäufe ä.csv", "$HOME;*"},
      {"back\\slash", "\"quoted\""},
  };
  // Both the descriptors and the changed signals must be in place before the first Spawn, or the
  // checks on the child would prove nothing.
  InheritableDescriptors held(dir_ / "held.db");
  ASSERT_TRUE(held.ok());
  const ChangedSignals signals;
  SpawnLauncher launcher;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A file of its own for each case, so that the wait cannot be satisfied by the report of the
    // case before.
    const std::string report_file = dir_ / ("report" + std::to_string(i));
    report_env_.Set(report_file.c_str());
    std::vector<std::string> argv = {ReportHelperPath()};
    argv.insert(argv.end(), cases[i].begin(), cases[i].end());
    ASSERT_EQ(launcher.Spawn(argv), 0) << i;
    const std::optional<ProcessReport> report = test_support::WaitForReport(report_file);
    ASSERT_TRUE(report) << i;
    // The comparison includes argv[0], the helper's path, and would show a lost empty argument or
    // a changed order.
    EXPECT_EQ(report->args, argv) << i;
    EXPECT_EQ(report->fds, (std::vector<int>{0, 1, 2})) << i;
    // Signals 1-31; the C library keeps two of the real-time signals for itself.
    EXPECT_EQ(report->ignored_signals & kStandardSignals, 0u) << i;
    EXPECT_EQ(report->blocked_signals & kStandardSignals, 0u) << i;
    // Reaping happens on another thread some time after the child ends, so this waits instead of
    // looking once.
    EXPECT_TRUE(test_support::WaitUntilGone(report->pid)) << "child " << report->pid << " left in state "
                                                          << test_support::ProcessState(report->pid);
  }
}

TEST_F(LauncherTest, FailedStartsGiveTheirErrorNumber) {
  const std::string not_executable = dir_ / "plain.sh";
  test_support::WriteFileBytes(not_executable, "#!/bin/sh\nexit 0\n");
  // Without any execute bit the start is refused even for root, so the expected EACCES does not
  // depend on who runs the test.
  ASSERT_EQ(::chmod(not_executable.c_str(), 0644), 0);
  const std::string regular = dir_ / "regular";
  test_support::WriteFileBytes(regular, "x");
  struct Case {
    std::vector<std::string> argv;
    int expected;
  };
  // Names without "/" go through the PATH search and the others are used directly. The path below
  // a regular file gives ENOTDIR, since one of its folders is not a folder.
  const std::vector<Case> cases = {
      {{"orvelle-no-such-program", "x"}, ENOENT},
      {{dir_ / "missing"}, ENOENT},
      {{not_executable}, EACCES},
      {{dir_.path()}, EACCES},
      {{regular + "/below"}, ENOTDIR},
      {{}, EINVAL},
      {{""}, EINVAL},
  };
  SpawnLauncher launcher;
  for (const Case& c : cases) {
    // The empty list has no argv[0] to show in a failure message.
    const std::string shown = c.argv.empty() ? "<none>" : c.argv[0];
    EXPECT_EQ(launcher.Spawn(c.argv), c.expected) << shown;
    EXPECT_FALSE(launcher.Start(c.argv)) << shown;
  }
  // The same launcher still starts a program after all the failures.
  EXPECT_TRUE(launcher.Start({"true"}));
}

TEST_F(LauncherTest, ChildWithoutReaperThreadIsReapedByTheNextSpawn) {
  int attempts = 0;
  // Stands in for a system that has no thread left: it drops the body it is given and throws, so
  // no reaper ever runs for this child.
  SpawnLauncher no_threads([&attempts](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const std::string report_file = dir_ / "orphan";
  report_env_.Set(report_file.c_str());
  // Starts at -1 so that a Spawn that throws cannot pass for a successful start.
  int result = -1;
  EXPECT_NO_THROW(result = no_threads.Spawn({ReportHelperPath()}));
  EXPECT_EQ(result, 0);
  // One attempt shows that Spawn did ask for a reaper and met the failure.
  EXPECT_EQ(attempts, 1);
  const std::optional<ProcessReport> report = test_support::WaitForReport(report_file);
  ASSERT_TRUE(report);
  // Nobody waits for it yet: it ends as a zombie.
  ASSERT_TRUE(test_support::WaitUntil([&] { return test_support::ProcessState(report->pid) == 'Z'; }));
  // The next start collects it, on the caller's thread, before it returns.
  SpawnLauncher normal;
  // A different SpawnLauncher object is used on purpose: the unreaped child has to be remembered
  // outside the launcher that started it.
  ASSERT_EQ(normal.Spawn({"true"}), 0);
  // Looked at once, without waiting, because a wait would also accept a child reaped only after
  // Spawn had returned.
  EXPECT_EQ(test_support::ProcessState(report->pid), '\0');
}

}  // namespace
}  // namespace orvelle::desktop
