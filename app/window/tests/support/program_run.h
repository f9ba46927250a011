// Runs a program as a child process for the process tests: an argument list (never a shell), an environment made
// from the test's own with some variables set or removed, standard output and standard error read through pipes,
// and a bound after which the child is killed (the test then fails: a program that should end by itself did not).
//
// Thread-safe; the caller's thread blocks until the child has ended.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::app::window::testing {

struct ProgramRun {
  std::string program{};                                            // Path of the executable.
  std::vector<std::string> args{};                                  // Its arguments (without the program name).
  std::map<std::string, std::optional<std::string>> environment{};  // Set (value) or removed (nullopt).
  std::chrono::seconds limit = std::chrono::seconds(240);           // Killed (SIGKILL) after this.
};

struct ProgramResult {
  bool started = false;  // The program could be started.
  bool killed = false;   // It had to be killed at the limit.
  int exit_status = -1;  // Its exit code; -1 when it ended by a signal or never ran.
  int signal = 0;        // The signal that ended it, else 0.
  std::string out;       // Standard output (at most 16 MiB kept).
  std::string err;       // Standard error (at most 16 MiB kept).
  std::string problem;   // Why it could not be started; empty otherwise.
};

ProgramResult RunProgram(const ProgramRun &run);

// "exit status N", "killed at the limit" or "signal N", then standard error: for failure messages.
std::string Describe(const ProgramResult &result);

}  // namespace orvelle::app::window::testing
