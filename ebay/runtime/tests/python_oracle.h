// Runs a python3 script as an independent reference for the tests: the script reads `input` on stdin and its stdout
// is returned. Started with posix_spawnp and an argument list; input and output pass through temporary files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace orvelle::ebay::test {

inline std::string RunPython(const std::string& script, const std::string& input) {
  char in_name[] = "/tmp/orvelle_oracle_inXXXXXX";
  char out_name[] = "/tmp/orvelle_oracle_outXXXXXX";
  const int in_fd = mkstemp(in_name);
  const int out_fd = mkstemp(out_name);
  if (in_fd < 0 || out_fd < 0) throw std::runtime_error("mkstemp failed");
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("write failed");
  }
  lseek(in_fd, 0, SEEK_SET);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  std::vector<std::string> args{"python3", "-c", script};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_fd);
  close(out_fd);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  std::ifstream out(out_name, std::ios::binary);
  std::stringstream text;
  text << out.rdbuf();
  unlink(in_name);
  unlink(out_name);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("python3 failed");
  return text.str();
}

// The lines of `text` (without their line ends).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvelle::ebay::test
