/*
 * Sets up the surroundings in which controller tests run a real TFrmMain: temporary folders, a
 * fixed clock, a recording program launcher and fakes passed in through the form's seams. A
 * process-wide environment starts the application once with German formats, and each
 * ControllerHarness then redirects the process's global state in its constructor and puts it back
 * in its destructor. Create must come before the helpers that use the form, which reach into its
 * model and database directly.
 */
#include "app/tests/support/controller_harness.h"

#include <algorithm>
#include <filesystem>

#include "app/core/startup.h"
#include "app/database/dm_database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/query/query.h"
#include "db/components/table/table.h"
#include "db/components/engine/unit_globals.h"
#include "platform/data/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/file_environment.h"

namespace orvelle::app::testing {
namespace {

class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before StartUp, so the whole start-up already runs under this locale.
    lc_all_.emplace("LC_ALL", "C");
    StartUp();
    // Comes after StartUp, which sets the process's format settings itself and would otherwise
    // replace the German ones.
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  }
  void TearDown() override {
    // Shuts down while LC_ALL is still "C"; only then is the old value restored.
    ShutDown();
    lc_all_.reset();
  }

 private:
  std::optional<test_support::ScopedEnv> lc_all_;  // LC_ALL=C while the program runs.
};

// Deactivates the process's engine, so that a harness starts from a closed engine and may swap its OS layer.
void DeactivateEngine() {
  // There may be no engine instance yet, in which case nothing needs closing.
  if (db::TZODAVEEngineInstance* instance = db::GetEngineInstance()) instance->SetActive(false);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop: "aa" with "a" to "ab" gives "abab". An empty search text would match at every
// position and is returned unchanged.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

::testing::Environment* RegisterApplicationEnvironment(std::source_location where) {
  return test_support::AddFileEnvironment<ApplicationEnvironment>(where);
}

rtl::TDateTime HarnessStartTime() { return rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0); }

ControllerHarness::ControllerHarness() {
  // The folders are redirected before any form exists, so the program under test keeps its files
  // out of the user's home.
  xdg_data_home_.Set(data_.path().c_str());
  home_env_.Set(home_.path().c_str());
  tmpdir_env_.Set(tmp_.path().c_str());
  rtl::SetTestClock(HarnessStartTime());
  // Collects the messages for the test to inspect. The lambda holds this object's address, so the
  // destructor has to remove the handler.
  rtl::SetExceptionHandler([this](std::exception_ptr e) { exceptions.push_back(rtl::ExceptionMessage(e)); });
  previous_launcher_ = desktop::SetLauncher(std::make_unique<RecordingLauncher>(&started_programs));
  DeactivateEngine();
  fakes.environment.executable_folder = exe_.path() + "/";
  // Only the path is set here; the folder itself is not created.
  export_folder_ = export_.path() + "/Export";
}

ControllerHarness::~ControllerHarness() {
  // The form goes first, while the engine, launcher, handler and clock it may use are still in
  // place. Deferred calls are discarded after that, so none left by the form runs in a later test.
  form_.reset();
  DeactivateEngine();
  rtl::DiscardPending();
  desktop::SetLauncher(std::move(previous_launcher_));
  rtl::SetExceptionHandler({});
  rtl::ClearTestClock();
}

TFrmMain& ControllerHarness::Create(std::vector<std::string> arguments) {
  fakes.environment.arguments = std::move(arguments);
  // A real reader set by the test takes precedence over the fake one.
  form_ = std::make_unique<TFrmMain>(fakes.Seams(real_reader != nullptr ? real_reader : &reader), token_actions);
  // Installed before FormCreate, so a close requested during creation is counted too.
  form_->SetCloseHook([this] { ++closes; });
  form_->FormCreate("6.4.2");
  // The fake reader needs the form's database module, and the export paths must be set last so
  // that they override whatever FormCreate left in the model.
  reader.Bind(form_->DMDB());
  PointPagesAt(export_folder_);
  return *form_;
}

// The folders and the clock stay, so a following Create acts like a restart on the same data.
void ControllerHarness::Destroy() { form_.reset(); }

void ControllerHarness::PointPagesAt(const std::string& folder) {
  form_->Model().sell.EdtExportPath = folder;
  form_->Model().buy.EdtExportPath = folder;
}

// Times are offsets in milliseconds from the current clock: with the start time, 3600000 means
// 15:05:09. A value that is not given leaves its field unset.
void ControllerHarness::AddAccount(const AccountRow& row) {
  db::TZODAVETable& accounts = form_->DMDB().TblAccounts();
  const std::int64_t now_ms = rtl::DateTimeToLinearMs(rtl::Now());
  const auto set_time = [&accounts, now_ms](const char* field, const std::optional<std::int64_t>& offset) {
    if (offset) accounts.FieldByName(field).SetAsDateTime(rtl::LinearMsToDateTime(now_ms + *offset));
  };
  accounts.Append();
  accounts.FieldByName("Account").SetAsString(row.name);
  if (row.token) accounts.FieldByName("Token").SetAsString(*row.token);
  set_time("DatTokenExp", row.token_expires_ms);
  set_time("DatLastSell", row.last_sell_ms);
  set_time("DatLastBuy", row.last_buy_ms);
  accounts.Post();
  // Runs the form's page change once the row is posted, so its handler already finds the new
  // account.
  form_->PageControlPageChanging(MainPage::TabExport);
}

void ControllerHarness::ReplaceAccountsByNewerTable() {
  // An open table cannot be dropped. It stays closed afterwards.
  form_->DMDB().TblAccounts().Close();
  for (const char* sql :
       {"DROP TABLE Accounts",
        "CREATE TABLE Accounts (Id CHAR(38), Account CHAR(240), Token MEMO COMPRESS 0, SID CHAR(255), "
        "DatTokenExp TIMESTAMP, DatLastSell TIMESTAMP, DatLastBuy TIMESTAMP, eBayAdditionalMinutes WORD, "
        "UNIQUE PRIMARY KEY (Id) COMPRESS FULL USER MAJOR VERSION 6 USER MINOR VERSION 0)",
        "CREATE INDEX Account ON Accounts (Account)"}) {
    db::TZODAVEQuery query;
    query.SetDatabaseName("Orvelle");
    query.SQL().Add(sql);
    query.ExecSQL();
  }
}

// Gives no value both for an unknown account and for an empty field. Locate moves the form's own
// table to the found row.
std::optional<rtl::TDateTime> ControllerHarness::LastRun(const std::string& account, const char* field) {
  db::TZODAVETable& accounts = form_->DMDB().TblAccounts();
  if (!accounts.Locate("Account", data::Variant(account), {})) return std::nullopt;
  const data::TField& value = accounts.FieldByName(field);
  if (value.IsNull()) return std::nullopt;
  return value.AsDateTime();
}

bool ControllerHarness::Logged(TransactionKind kind, const std::string& item_id, const std::string& transaction_id) {
  return !form_->DMDB().IsInLog(kind, item_id, transaction_id).empty();
}

// Replaces the temporary folder, which differs from run to run, so a test can expect
// "<tmp>/Export" literally.
std::vector<std::string> ControllerHarness::Protocol() const {
  std::vector<std::string> lines;
  for (const std::string& line : form_->Model().EdtProtocol) lines.push_back(ReplaceAll(line, export_.path(), "<tmp>"));
  return lines;
}

std::vector<std::string> ControllerHarness::ExportFiles() const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code a missing export folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(export_folder_, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted for comparison.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ControllerHarness::SettingsFile() const { return data_.path() + "/Pelmora/Orvelle/Orvelle.ini"; }

}  // namespace orvelle::app::testing
