/*
 * Runs a script in a child python3 and collects its output, exit status and errors. RunPython
 * writes script and input to a temporary folder, spawns the interpreter with its standard streams
 * redirected, drains both pipes through ReadPipes and only then waits for the child. Each stage
 * that fails records its reason in the result's problem, which PythonSucceeded turns into a test
 * message. Because standard input is a file, the parent never has to feed the child while it reads
 * from it.
 */
#include "platform/testing/python_oracle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/testing/temp_dir.h"

extern char** environ;

namespace orvelle::test_support {
namespace {

constexpr std::size_t kMaxErr = 64 * 1024;  // Standard error kept for the failure message.

// A file descriptor closed by the destructor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  // A copy would close the same number twice, the second time perhaps after it had been given to
  // another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // With -1 a repeated Close() does nothing, and ReadPipes stops polling the stream.
    fd_ = -1;
  }

 private:
  int fd_ = -1;  // Owned descriptor, or -1.
};

// posix_spawn_file_actions_t destroyed by the destructor.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;  // The dup2 steps of the child.
};

bool WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string ErrnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Reads both pipes until both reach end of file. Standard output beyond `max_output` kills the child.
void ReadPipes(Fd& out, Fd& err, pid_t pid, std::size_t max_output, PythonResult& result) {
  // Both pipes are polled together: reading one to its end first could block for ever, with the
  // child stuck writing to the other, full one.
  char buffer[65536];
  while (out.valid() || err.valid()) {
    pollfd fds[2];
    nfds_t count = 0;
    // Closed streams are left out, so standard error moves to index 0 once standard output has
    // ended.
    if (out.valid()) fds[count++] = {out.get(), POLLIN, 0};
    if (err.valid()) fds[count++] = {err.get(), POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      result.problem = ErrnoText("poll", errno);
      ::kill(pid, SIGKILL);
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Hang-up and error events count too, not just POLLIN: the read below then returns 0 or
      // fails, which closes the stream and lets the loop end.
      if (fds[i].revents == 0) continue;
      // A closed `out` holds -1 and equals no polled descriptor, so the entry is then taken as
      // `err`.
      Fd& fd = fds[i].fd == out.get() ? out : err;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.Close();
        continue;
      }
      const auto size = static_cast<std::size_t>(n);
      if (&fd == &err) {
        // Bytes past the limit are still read but dropped, so that the child does not block on a
        // full pipe. With 65000 bytes kept, a read of 1000 adds 536.
        if (result.err.size() < kMaxErr) result.err.append(buffer, std::min(size, kMaxErr - result.err.size()));
      } else if (result.out.size() + size > max_output) {
        // out.size() never exceeds max_output here, so the subtraction cannot wrap. With a limit
        // of 10 and 8 bytes held, a read of 5 adds 2.
        result.out.append(buffer, max_output - result.out.size());
        result.truncated = true;
        result.problem = "more than " + std::to_string(max_output) + " bytes of output";
        ::kill(pid, SIGKILL);
        // Ends the reading of standard output; the loop goes on until standard error ends as well.
        out.Close();
      } else {
        result.out.append(buffer, size);
      }
    }
  }
}

}  // namespace

PythonResult RunPython(const PythonRun& run) {
  PythonResult result;
  TempDir dir("orvelle-python");
  if (!dir.ok()) {
    result.problem = "no temporary folder for the script";
    return result;
  }
  std::string script_path = dir.File("oracle.py");
  const std::string input_path = dir.File("input");
  if (!WriteAll(script_path, run.script) || !WriteAll(input_path, run.input)) {
    result.problem = "cannot write the script or its input to " + dir.path();
    return result;
  }

  Fd input(::open(input_path.c_str(), O_RDONLY | O_CLOEXEC));
  int out_pipe[2];
  int err_pipe[2];
  if (!input.valid()) {
    result.problem = ErrnoText("open " + input_path, errno);
    return result;
  }
  // O_CLOEXEC keeps the pipe ends out of children that other threads start; such a child would
  // hold a write end open and delay end of file. The copies that dup2 makes at 0, 1 and 2 lack the
  // flag and so survive the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.problem = ErrnoText("pipe", errno);
    return result;
  }
  // Owned before the next step that can fail, so an early return closes both ends.
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.problem = ErrnoText("pipe", errno);
    return result;
  }
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), input.get(), 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);

  // ORVELLE_PYTHON3 names the interpreter when set (scripts/test resolves version-manager shims, which start
  // slowly, to the interpreter behind them); otherwise python3 is found on the PATH.
  const char* chosen = std::getenv("ORVELLE_PYTHON3");
  std::string program = (chosen != nullptr && *chosen != '\0') ? chosen : "python3";
  std::string isolated = "-I", option = "-X", utf8 = "utf8";
  // argv needs writable char pointers, so the arguments are copied. The copy must be complete
  // before pointers into its strings are taken, and must outlive the spawn.
  std::vector<std::string> args = run.args;
  std::vector<char*> argv = {program.data(), isolated.data(), option.data(), utf8.data(), script_path.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  // The child has its own copies by now. If the parent kept its write ends, the pipes would never
  // reach end of file and ReadPipes would not return.
  input.Close();
  out_write.Close();
  err_write.Close();
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    result.problem = ErrnoText("python3 cannot be started", spawned);
    return result;
  }
  result.started = true;

  ReadPipes(out_read, err_read, pid, run.max_output, result);

  int status = 0;
  // Also reached after ReadPipes has killed the child, so that no zombie is left. A signal that
  // interrupts the wait just repeats it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.problem = ErrnoText("waitpid", errno);
      return result;
    }
  }
  // A signal is reported only when no problem is recorded yet; otherwise the SIGKILL sent for too
  // much output would hide the real reason.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status) && result.problem.empty()) {
    result.problem = "python3 was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

::testing::AssertionResult PythonSucceeded(const PythonResult& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (!result.problem.empty()) {
    failure << result.problem;
  } else {
    failure << "python3 exited with status " << result.exit_status;
  }
  if (!result.err.empty()) failure << "\n--- python3 standard error ---\n" << result.err;
  return failure;
}

std::string PythonOutput(std::string_view script, std::string_view input, const std::vector<std::string>& args) {
  PythonResult result = RunPython({.script = std::string(script), .args = args, .input = std::string(input)});
  EXPECT_TRUE(PythonSucceeded(result));
  // A member is not moved implicitly on return; without std::move the output would be copied.
  return std::move(result.out);
}

std::string PythonScriptFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The path as a Python bytes literal, every byte outside printable ASCII escaped.
    std::string literal = "b'";
    for (const char c : path) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '\'') {
        literal += c;
      } else {
        static constexpr char kDigits[] = "0123456789abcdef";
        literal += "\\x";
        literal += kDigits[byte >> 4];
        literal += kDigits[byte & 15];
      }
    }
    // SystemExit with a text prints it to standard error and exits with status 1. A path of the
    // bytes C3 A9 becomes b'\xc3\xa9', so no quote or odd byte in a path can break the script.
    return "raise SystemExit('cannot read the script ' + " + literal + "'.decode('utf-8', 'replace'))\n";
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvelle::test_support
