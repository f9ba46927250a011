// python3 as an independent reference for the tests: Python's codecs, datetime, decimal, csv, zlib, sqlite3 and
// configparser compute the expected values that our own code must agree with.
//
// A script is given as text. It runs as "python3 -I -X utf8 <private folder>/oracle.py <args...>" (the interpreter
// named by ORVELLE_PYTHON3 when that is set, else python3 on the PATH): started with
// posix_spawnp and an argument list (never through a shell), isolated from the user's Python settings (-I), with
// UTF-8 standard streams whatever the locale (-X utf8). Its standard input comes from a file in the private
// folder; its standard output and standard error are read through pipes. The folder is removed before the call
// returns.
//
// Typical use:
//   const std::string out = PythonOutput("import sys\nprint(sys.stdin.read().upper())", "abc");
// or, where a failed run must stop the test:
//   const PythonResult r = RunPython({.script = kScript, .args = {path}});
//   ASSERT_TRUE(PythonSucceeded(r));
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test_support {

// What to run.
struct PythonRun {
  std::string script{};                       // The program text.
  std::vector<std::string> args{};            // sys.argv[1:].
  std::string input{};                        // The bytes on standard input (then end of file).
  std::size_t max_output = 64 * 1024 * 1024;  // More standard output than this stops the script.
};

// How a run ended.
struct PythonResult {
  bool started = false;    // python3 was found and started.
  int exit_status = -1;    // Its exit code; -1 when it did not start or was ended by a signal.
  bool truncated = false;  // It printed more than max_output bytes and was stopped (SIGKILL).
  std::string out;         // Standard output, at most max_output bytes.
  std::string err;         // Standard error, at most its first 64 KiB.
  std::string problem;     // Why it did not start or run to its end; empty otherwise.

  // Whether the script ran to exit status 0 and its whole output was read.
  bool ok() const { return started && exit_status == 0 && !truncated; }
};

// Runs `run.script` with python3 and waits for it to end. Never throws for a failure of python3 or the
// script: the result tells (see PythonSucceeded). Thread-safe; each call uses its own folder and pipes.
PythonResult RunPython(const PythonRun& run);

// Success when `result.ok()`; otherwise a failure message that says what went wrong (python3 missing, exit
// status, signal, too much output) followed by the script's standard error. For ASSERT_TRUE / EXPECT_TRUE.
::testing::AssertionResult PythonSucceeded(const PythonResult& result);

// Runs `script` and returns its standard output. When the run is not ok(), records a non-fatal failure of the
// running test (with the script's standard error) and returns what the script printed before it failed.
std::string PythonOutput(std::string_view script, std::string_view input = {},
                         const std::vector<std::string>& args = {});

// The text of the script file at `path` (e.g. TestDataPath("csv_cells.py")). When the file cannot be read, the
// returned script fails with a message naming it, so a run of it fails clearly.
std::string PythonScriptFile(const std::string& path);

}  // namespace orvelle::test_support
