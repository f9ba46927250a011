// Starting and driving the engine's test helper process.
#include "db/engine/tests/support/helper_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs a child process over two pipes: the constructor makes them its standard input and output,
// Post writes a line to it, ReadLine takes one back, and the kill functions signal, reap and
// close. Answers are matched to commands by order alone, so whatever a Post leads to must be read
// before the next Send. A pid_ of -1 means there is no process to signal or reap.
extern char** environ;

namespace orvelle::test_support {

namespace {

void CloseIf(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

EngineHelperProcess::EngineHelperProcess(const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of the child, while the dup2 copies survive the
  // exec. A child holding in[1] would never see the end of its own input.
  if (pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> argv_text = {ORVELLE_ENGINE_TEST_HELPER};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_text, so it must be complete by now and outlive the spawn.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // While this process held out[1], reading would never reach end of file after the child's death.
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error;
    pid_ = -1;
    CloseIf(to_);
    CloseIf(from_);
    return;
  }
  // A helper that died early must not kill us with SIGPIPE when we write to it.
  signal(SIGPIPE, SIG_IGN);
}

EngineHelperProcess::~EngineHelperProcess() { Kill(); }

bool EngineHelperProcess::Post(std::string_view command) {
  if (pid_ <= 0) return false;
  std::string line(command);
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = write(to_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string EngineHelperProcess::Send(std::string_view command) { return Post(command) ? ReadLine() : std::string(); }

std::string EngineHelperProcess::ReadLine() {
  if (from_ < 0) return {};
  for (;;) {
    // One read may bring several lines or part of one: from "done 1\ndone 2\n" this call returns
    // "done 1" and the next finds "done 2" without reading.
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string answer = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return answer;
    }
    char chunk[4096];
    const ssize_t n = read(from_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    buffered_.append(chunk, static_cast<size_t>(n));
  }
}

void EngineHelperProcess::KillProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<std::string> EngineHelperProcess::KillAndReadRest() {
  KillProcess();
  CloseIf(to_);
  std::vector<std::string> rest;
  // The pipe keeps what was written before the kill, so from_ closes only after this loop.
  for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) rest.push_back(line);
  CloseIf(from_);
  return rest;
}

void EngineHelperProcess::Kill() {
  KillProcess();
  CloseIf(to_);
  CloseIf(from_);
}

bool EngineHelperProcess::WaitKilledBySignal() {
  if (pid_ <= 0) return false;
  CloseIf(to_);  // End of input: a helper still running ends by itself.
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  CloseIf(from_);
  return WIFSIGNALED(status);
}

}  // namespace orvelle::test_support
