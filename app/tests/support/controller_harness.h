// A controller on private folders for the application's tests.
//
// RegisterApplicationEnvironment() starts the application once per test program run (StartUp with LC_ALL=C, so the
// German preset holds) and ends it after the last test. A ControllerHarness then gives one test (or one row of a
// table) its own world: XDG_DATA_HOME, HOME and TMPDIR point into private temporary folders, the clock stands at
// 2024-05-03 14:05:09, the seams are recording fakes with the fake reader, and the export folder is empty.
// Everything is restored when the harness ends (posted calls that did not run are dropped).
//
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/tests/support/fake_reader.h"
#include "app/tests/support/recording_seams.h"
#include "platform/desktop/launcher.h"
#include "platform/rtl/date_time.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::testing {

// Registers the application environment with GoogleTest for the calling file (at namespace scope; it runs when a
// test of such a file runs: test_support::AddFileEnvironment).
::testing::Environment* RegisterApplicationEnvironment(std::source_location where = std::source_location::current());

// The fixed time of every harness: 2024-05-03 14:05:09.000.
rtl::TDateTime HarnessStartTime();

// An account to store in Accounts. Times are offsets from the clock in milliseconds; none: null.
struct AccountRow {
  std::string name{};
  std::optional<std::string> token = "TOKEN";
  std::optional<std::int64_t> token_expires_ms = std::int64_t{30} * 86'400'000;
  std::optional<std::int64_t> last_sell_ms{};
  std::optional<std::int64_t> last_buy_ms{};
};

class ControllerHarness {
 public:
  ControllerHarness();
  ~ControllerHarness();
  ControllerHarness(const ControllerHarness&) = delete;
  ControllerHarness& operator=(const ControllerHarness&) = delete;

  // Creates the controller with `arguments` as the command line and runs FormCreate; binds the fake reader (a
  // real reader is the test's to bind).
  TFrmMain& Create(std::vector<std::string> arguments = {});
  TFrmMain& Form() { return *form_; }
  MainModel& Model() { return form_->Model(); }
  // Ends the controller (as the window's destruction does) without closing it.
  void Destroy();

  // Stores an account (REQUIRES: Create ran) and refills both account lists (the page "Exportieren" is shown).
  void AddAccount(const AccountRow& row);
  // Replaces Accounts by an empty table of user major version 6, newer than the program (REQUIRES: Create ran).
  // The next start-up then asks the program to end.
  void ReplaceAccountsByNewerTable();
  // The account's DatLastSell / DatLastBuy ("DatLastSell" or "DatLastBuy"); nullopt when null or no such account.
  std::optional<rtl::TDateTime> LastRun(const std::string& account, const char* field);
  // Whether the log of `kind` holds the transaction (stored rows only; no run may be in progress).
  bool Logged(TransactionKind kind, const std::string& item_id, const std::string& transaction_id);

  // The folder exports go to, and both pages pointed at it.
  const std::string& ExportFolder() const { return export_folder_; }
  void PointPagesAt(const std::string& folder);
  // The protocol with the export folder written as "<tmp>".
  std::vector<std::string> Protocol() const;
  // The names of the files in the export folder, sorted.
  std::vector<std::string> ExportFiles() const;
  std::string SettingsFile() const;

  RecordingSeams fakes;
  FakeReader reader;
  std::vector<std::string> exceptions;                    // messages that reached rtl::HandleException
  std::vector<std::vector<std::string>> started_programs;  // argument lists given to the launcher
  TokenActions* token_actions = nullptr;                   // handed to the controller by Create
  TransactionReader* real_reader = nullptr;                // handed to the controller instead of `reader` when set
  int closes = 0;                                          // times the controller closed the window itself

 private:
  test_support::TempDir data_{"app-data"};
  test_support::TempDir home_{"app-home"};
  test_support::TempDir tmp_{"app-tmp"};
  test_support::TempDir exe_{"app-exe"};
  test_support::TempDir export_{"app-export"};
  test_support::ScopedEnv xdg_data_home_{"XDG_DATA_HOME"};
  test_support::ScopedEnv home_env_{"HOME"};
  test_support::ScopedEnv tmpdir_env_{"TMPDIR"};
  std::string export_folder_;          // export_ with "/Export" (made by the first export)
  std::unique_ptr<desktop::Launcher> previous_launcher_;  // The launcher before the harness's recording one.
  std::unique_ptr<TFrmMain> form_;     // The controller under test.
};

}  // namespace orvelle::app::testing
