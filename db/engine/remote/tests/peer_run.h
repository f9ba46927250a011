// PeerRun: the independent Python server (remote_peer.py) on a thread of the test, through the oracle runner.
//
// Life cycle:
//   PeerRun peer("codec", {{"identity", ...}})   starts python3 on its own thread and waits until the peer wrote its
//                                                port (or ended early: port() is then 0 and Finish tells why)
//   ... the client talks to 127.0.0.1:port() ...
//   peer.WaitForSignal("closed")                 where the client must act only after a step of the peer
//   peer.Signal("asked")                         where the peer must act only after a step of the test
//   const PeerOutcome& outcome = peer.Finish()   waits for the peer's end and returns what it printed
// The destructor (on every path, also when a check of the test failed first) asks the peer to stop through its stop
// file and joins the thread, so no peer outlives its test.
//
// The peer prints "<step> ok" per checked request and "done" at its end; PeerOutcome::steps holds those lines
// without the "SKIP" lines, which go to skipped (checks that could not run here, e.g. no openssl with Blowfish).
// Thread safety: one test thread uses one PeerRun.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/lib/os/system_info.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::peer_test {

// What the peer printed, split.
struct PeerOutcome {
  test_support::PythonResult run;     // The whole run (exit status, standard error).
  std::vector<std::string> steps;     // Its lines without the "SKIP" lines.
  std::vector<std::string> skipped;   // The reasons of its "SKIP" lines.
};

// The values every scenario checks the handshake against: this process's identity and the calling thread.
inline std::map<std::string, std::string> IdentityValues() {
  std::map<std::string, std::string> values;
  values["identity"] = ComputerName() + std::to_string(CurrentProcessID());
  values["thread"] = std::to_string(CurrentThreadID());
  return values;
}

// The value that makes the peer decipher credentials blocks (through the Blowfish reference and openssl, a few
// processes per login); without it the peer checks their size only.
inline std::pair<std::string, std::string> BlowfishValue() {
  const char* source = std::getenv("ORVELLE_SOURCE_DIR");
  const std::string root = source != nullptr ? source : ".";
  return {"blowfish", root + "/db/engine/codec/tests/blowfish_cbc_reference.py"};
}

// "<step> ok" for each step name, then "done": the lines a scenario that ran through prints.
inline std::vector<std::string> StepsOk(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& name : names) lines.push_back(name + " ok");
  lines.push_back("done");
  return lines;
}

class PeerRun {
 public:
  // Starts the scenario with IdentityValues() and `values` (which win).
  PeerRun(const std::string& scenario, const std::map<std::string, std::string>& values = {}) : dir_("orvelle-peer") {
    std::map<std::string, std::string> all = IdentityValues();
    for (const auto& [name, value] : values) all[name] = value;
    std::vector<std::string> args = {scenario, dir_.path()};
    for (const auto& [name, value] : all) args.push_back(name + "=" + value);
    thread_ = std::thread([this, args] {
      outcome_.run = test_support::RunPython(
          {.script = test_support::PythonScriptFile(test_support::TestDataPath("remote_peer.py")), .args = args});
      finished_.store(true);
    });
    WaitForPort();
  }
  PeerRun(const PeerRun&) = delete;
  PeerRun& operator=(const PeerRun&) = delete;
  ~PeerRun() {
    if (thread_.joinable()) {
      test_support::WriteFileBytes(dir_ / "stop", "stop");
      thread_.join();
    }
  }

  // The port the peer listens on; 0 when it ended before it listened.
  uint16_t port() const { return port_; }

  // Waits until the peer signals the step `name` (its file appears) or ends; true when it signalled.
  bool WaitForSignal(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!finished_.load() && std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(std::filesystem::path(dir_.path()) / name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::filesystem::exists(std::filesystem::path(dir_.path()) / name);
  }

  // Signals the step `name` to the peer (a scenario that waits for it goes on).
  void Signal(const std::string& name) { test_support::WriteFileBytes(dir_ / name, ""); }

  // Tells the peer that the test is done (a scenario that waits for the client not to come back ends then).
  void Stop() { test_support::WriteFileBytes(dir_ / "stop", "stop"); }

  // Waits for the peer's end; returns what it printed.
  const PeerOutcome& Finish() {
    if (thread_.joinable()) thread_.join();
    if (split_) return outcome_;
    split_ = true;
    std::istringstream lines(outcome_.run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("SKIP ", 0) == 0) {
        outcome_.skipped.push_back(line.substr(5));
      } else {
        outcome_.steps.push_back(line);
      }
    }
    return outcome_;
  }

 private:
  // Waits until the port file holds a number or the peer ended (python3 missing, a failure before listening).
  void WaitForPort() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!finished_.load() && std::chrono::steady_clock::now() < deadline) {
      const std::string text = test_support::ReadFileBytes(dir_ / "port");
      unsigned value = 0;
      if (!text.empty() && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{}) {
        port_ = static_cast<uint16_t>(value);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  test_support::TempDir dir_;        // The port and stop files.
  std::thread thread_;               // Runs python3 (RunPython waits for its end).
  std::atomic<bool> finished_{false};
  PeerOutcome outcome_;              // Filled by the thread, then split by Finish.
  uint16_t port_ = 0;
  bool split_ = false;               // Finish has split the output.
};

// Stops the test when the peer does not listen: skipped when python3 is missing, else failed with its errors.
#define ORVELLE_REQUIRE_PEER(peer)                                                                      \
  if ((peer).port() == 0) {                                                                             \
    const ::orvelle::db::peer_test::PeerOutcome& peer_outcome_ = (peer).Finish();                       \
    if (!peer_outcome_.run.started) GTEST_SKIP() << "python3 is not available: " << peer_outcome_.run.problem; \
    FAIL() << "the peer did not listen: " << peer_outcome_.run.err;                                     \
  }

// Skips the test when a check of the peer could not run here (its "SKIP" lines); else checks that the peer ran
// through with exactly `expected_steps`.
#define ORVELLE_EXPECT_PEER_STEPS(outcome, expected_steps)                                     \
  do {                                                                                         \
    if (!(outcome).skipped.empty()) GTEST_SKIP() << (outcome).skipped.front();                 \
    EXPECT_TRUE(::orvelle::test_support::PythonSucceeded((outcome).run)) << (outcome).run.out; \
    EXPECT_EQ((outcome).steps, (expected_steps)) << (outcome).run.err;                         \
  } while (false)

}  // namespace orvelle::db::peer_test
