// The read-and-export run with a fake reader on a private data folder: the protocol (golden, the temporary folder
// written "<tmp>"), the files written, the last-run times and the log rows, for the run's edge cases; a failed
// export (nothing logged, no time moved, no program, no mail, and the same transactions the next time); the
// unattended run of START and EXIT.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/database/dm_database.h"
#include "app/tests/support/controller_harness.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/table/table.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/os_layer.h"
#include "db/lib/os/posix_os.h"
#include "platform/data/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/deferred.h"

namespace orvelle::app {
namespace {

using testing::AccountRow;
using testing::ControllerHarness;
using testing::FakeTransaction;

::testing::Environment* const run_application_environment = testing::RegisterApplicationEnvironment();

// The protocol is compared line by line with these texts, so a change of wording in the run has to
// be made here as well.
constexpr const char* kTokenExpiredLine =
    "Fehler: Token abgelaufen - Erstellen Sie im Bereich eBay-Einstellungen einen neuen Zugriffstoken für diesen "
    "Account.";
constexpr const char* kIntervalLine =
    "Fehler: Abfrage-Intervall unterschritten - Ein Account darf nur in Intervallen größer zwei Minuten abgefragt "
    "werden.";
constexpr const char* kNothingNew = "Keine neuen oder aktualisierten Transaktionen vorhanden.";
// Milliseconds, the unit of the accounts' time offsets and of the test clock's steps.
constexpr std::int64_t kMinuteMs = 60'000;

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, so a check that
// some text is absent proves something only beside a check that other text is present.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets just the fields the run's checks look at; the others keep the defaults of FakeTransaction.
FakeTransaction Sale(const std::string& item, const std::string& transaction, const std::string& title) {
  FakeTransaction t;
  t.item_id = item;
  t.transaction_id = transaction;
  t.title = title;
  return t;
}

// What a run leaves behind, checked per account: whether its DatLastSell is the run's time.
struct AccountOutcome {
  std::string account;
  // False means unchanged from before the run, which may be an older time or none at all.
  bool time_moved;
};

// One row of the table below. An omitted protocol or file list is still compared and then stands
// for an empty one, while times, logged and not_logged are checked only for the entries they name.
struct RunCase {
  const char* name = "";
  std::vector<AccountRow> accounts{};
  std::map<std::string, std::vector<FakeTransaction>> sales{};  // by account
  std::function<void(MainModel&)> options{};                    // page options before the run
  std::vector<std::string> protocol{};
  std::vector<std::string> files{};
  std::vector<AccountOutcome> times{};
  std::vector<std::string> logged{};      // item ids (transaction "1") in SellLog after the run
  std::vector<std::string> not_logged{};  // item ids not in SellLog
  std::function<void(ControllerHarness&)> check{};  // anything further
};

TEST(Run, EdgeCasesOfTheSalesRun) {
  // Two cases bracket the waiting time: a last run 119,999 ms ago is refused, one 120,000 ms ago
  // is accepted. An account that is skipped, for its token or for the interval, writes its error
  // and leaves the other accounts to run. An empty reading writes no file but still counts as a
  // run, so its time moves.
  const std::vector<RunCase> cases = {
      {.name = "two accounts in one file",
       .accounts = {{.name = "anna"}, {.name = "bernd"}},
       .sales = {{"anna", {Sale("1001", "1", "Annas Artikel")}}, {"bernd", {Sale("2001", "1", "Bernds Artikel")}}},
       .protocol = {"Verarbeite Account »anna«", "Lese 1 Verkäufe für »anna«", "Lese Verkauf 1 von 1: 1001", "",
                    "Verarbeite Account »bernd«", "Lese 1 Verkäufe für »bernd«", "Lese Verkauf 1 von 1: 2001", "",
                    "Exportiere »<tmp>/Export/Verkäufe.csv«", "", "Fertig"},
       .files = {"Verkäufe.csv"},
       .times = {{"anna", true}, {"bernd", true}},
       .logged = {"1001", "2001"},
       .check =
           [](ControllerHarness& h) {
             // Both titles in the same file show that the rows of the first account were kept
             // while the second was read.
             const std::string csv = ReadFile(h.ExportFolder() + "/Verkäufe.csv");
             EXPECT_NE(csv.find("Annas Artikel"), std::string::npos);
             EXPECT_NE(csv.find("Bernds Artikel"), std::string::npos);
           }},
      {.name = "one file per account, the table emptied between",
       .accounts = {{.name = "anna"}, {.name = "bernd"}},
       .sales = {{"anna", {Sale("1001", "1", "Annas Artikel")}}, {"bernd", {Sale("2001", "1", "Bernds Artikel")}}},
       .options = [](MainModel& m) { m.sell.ChkExportAddAccount = true; },
       .protocol = {"Verarbeite Account »anna«", "Lese 1 Verkäufe für »anna«", "Lese Verkauf 1 von 1: 1001",
                    "Exportiere »<tmp>/Export/anna_Verkäufe.csv«", "", "Verarbeite Account »bernd«",
                    "Lese 1 Verkäufe für »bernd«", "Lese Verkauf 1 von 1: 2001",
                    "Exportiere »<tmp>/Export/bernd_Verkäufe.csv«", "", "Fertig"},
       .files = {"anna_Verkäufe.csv", "bernd_Verkäufe.csv"},
       .times = {{"anna", true}, {"bernd", true}},
       .logged = {"1001", "2001"},
       .check =
           [](ControllerHarness& h) {
             // Rows of the first account left in the table would turn up here; the check for the
             // second account's title rules out an empty or missing file.
             const std::string second = ReadFile(h.ExportFolder() + "/bernd_Verkäufe.csv");
             EXPECT_EQ(second.find("Annas Artikel"), std::string::npos);
             EXPECT_NE(second.find("Bernds Artikel"), std::string::npos);
           }},
      {.name = "a token expired a minute ago",
       .accounts = {{.name = "anna", .token_expires_ms = -kMinuteMs}, {.name = "bernd"}},
       .sales = {{"anna", {Sale("1001", "1", "A")}}, {"bernd", {Sale("2001", "1", "B")}}},
       .protocol = {"Verarbeite Account »anna«", kTokenExpiredLine, "", "", "Verarbeite Account »bernd«",
                    "Lese 1 Verkäufe für »bernd«", "Lese Verkauf 1 von 1: 2001", "",
                    "Exportiere »<tmp>/Export/Verkäufe.csv«", "", "Fertig"},
       .files = {"Verkäufe.csv"},
       .times = {{"anna", false}, {"bernd", true}},
       .logged = {"2001"},
       .not_logged = {"1001"}},
      {.name = "a second run within two minutes",
       .accounts = {{.name = "anna", .last_sell_ms = -(2 * kMinuteMs - 1)}},
       .sales = {{"anna", {Sale("1001", "1", "A")}}},
       .protocol = {"Verarbeite Account »anna«", kIntervalLine, "", "", "Fertig"},
       .files = {},
       .times = {{"anna", false}},
       .not_logged = {"1001"}},
      {.name = "a run exactly two minutes after the last",
       .accounts = {{.name = "anna", .last_sell_ms = -2 * kMinuteMs}},
       .sales = {{"anna", {Sale("1001", "1", "A")}}},
       .protocol = {"Verarbeite Account »anna«", "Lese 1 Verkäufe für »anna«", "Lese Verkauf 1 von 1: 1001", "",
                    "Exportiere »<tmp>/Export/Verkäufe.csv«", "", "Fertig"},
       .files = {"Verkäufe.csv"},
       .times = {{"anna", true}},
       .logged = {"1001"}},
      {.name = "an empty reading still moves the time",
       .accounts = {{.name = "anna"}},
       .sales = {{"anna", {}}},
       .protocol = {"Verarbeite Account »anna«", "", kNothingNew, "", "Fertig"},
       .files = {},
       .times = {{"anna", true}}},
      {.name = "empty format boxes of both pages are filled",
       .accounts = {{.name = "anna"}},
       .sales = {{"anna", {}}},
       .options =
           [](MainModel& m) {
             // Two of the three boxes belong to the purchases page although a sales run follows,
             // to show that the run fills both pages and not just its own.
             m.buy.CbxExportDelimiter.text = "";
             m.buy.CbxExportDateFormat.text = "";
             m.sell.CbxExportTimeFormat.text = "";
           },
       .protocol = {"Verarbeite Account »anna«", "", kNothingNew, "", "Fertig"},
       .times = {{"anna", true}},
       .check =
           [](ControllerHarness& h) {
             EXPECT_EQ(h.Model().buy.CbxExportDelimiter.text, ";");
             // The decimal separators are not emptied by this case's options; they are already
             // empty in a new model.
             EXPECT_EQ(h.Model().buy.CbxExportDecimalSeparator.text, ",");
             EXPECT_EQ(h.Model().sell.CbxExportDecimalSeparator.text, ",");
             EXPECT_EQ(h.Model().buy.CbxExportDateFormat.text, "dd.MM.yyyy");
             EXPECT_EQ(h.Model().sell.CbxExportTimeFormat.text, "hh:mm");
           }},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own harness. Log rows carried over from an earlier case would turn its
    // sales into updates, and a stored time could trip the two-minute interval.
    ControllerHarness h;
    h.Create();
    for (const AccountRow& row : c.accounts) h.AddAccount(row);
    for (const auto& [account, sales] : c.sales) h.reader.accounts[account].sales = sales;
    if (c.options) c.options(h.Model());
    // Taken before the click, because an account that must not move may already have a time, as in
    // the interval case. Comparing with "no time" would be wrong there.
    std::map<std::string, std::optional<rtl::TDateTime>> before;
    for (const AccountOutcome& o : c.times) before[o.account] = h.LastRun(o.account, "DatLastSell");

    h.Form().BtnStartSellClick();

    // Compared whole, so order and blank lines count too. With one shared file a blank line
    // follows each account's reading; with one file per account the export line follows at once.
    EXPECT_EQ(h.Protocol(), c.protocol);
    EXPECT_EQ(h.ExportFiles(), c.files);
    // Skipped accounts are reported in the protocol alone; no case here may open a dialog.
    EXPECT_TRUE(h.fakes.dialogs.shown.empty());
    EXPECT_EQ(h.exceptions, std::vector<std::string>{});
    for (const AccountOutcome& o : c.times) {
      SCOPED_TRACE(o.account);
      if (o.time_moved) {
        // The test clock moves only when a test advances it, so the time of the run equals the
        // harness's start time exactly.
        EXPECT_EQ(h.LastRun(o.account, "DatLastSell"), testing::HarnessStartTime());
      } else {
        EXPECT_EQ(h.LastRun(o.account, "DatLastSell"), before[o.account]);
      }
    }
    for (const std::string& item : c.logged) EXPECT_TRUE(h.Logged(TransactionKind::Sell, item, "1")) << item;
    for (const std::string& item : c.not_logged) EXPECT_FALSE(h.Logged(TransactionKind::Sell, item, "1")) << item;
    EXPECT_FALSE(h.Model().running);
    EXPECT_FALSE(h.Model().hourglass);
    if (c.check) c.check(h);
  }
}

// A target folder below a regular file: the writer fails. Nothing is logged, no time moves, no program starts and
// no mail goes out; once the folder is repaired, the next run exports the same transactions as new ones.
TEST(Run, AFailedExportLosesNoTransaction) {
  ControllerHarness h;
  h.Create();
  h.AddAccount({.name = "anna"});
  h.AddAccount({.name = "bernd"});
  h.reader.accounts["anna"].sales = {Sale("1001", "1", "A")};
  h.reader.accounts["bernd"].sales = {Sale("2001", "1", "B")};
  // A folder cannot be created below a regular file whatever rights the user has, so the export
  // fails on any machine and even when the tests run as root.
  const std::string blocker = h.ExportFolder() + "-blocker";
  std::ofstream(blocker) << "a regular file";
  h.PointPagesAt(blocker + "/Export");
  MainModel& m = h.Model();
  // Program and mail are both switched on, so that their absence after the failure means the run
  // held them back and not that nobody asked for them.
  m.sell.ChkExportExecuteApplication = true;
  m.sell.EdtExportExecuteApplicationName = "/usr/bin/buchhaltung";
  m.sell.ChkExportSendMail = true;
  m.sell.EdtExportSendMailAdress = "buero@example.org";

  h.Form().BtnStartSellClick();

  const std::vector<std::string> expected = {
      "Verarbeite Account »anna«", "Lese 1 Verkäufe für »anna«", "Lese Verkauf 1 von 1: 1001", "",
      "Verarbeite Account »bernd«", "Lese 1 Verkäufe für »bernd«", "Lese Verkauf 1 von 1: 2001", "",
      "Exportiere »<tmp>/Export-blocker/Export/Verkäufe.csv«",
      "Verzeichnis \"<tmp>/Export-blocker/Export\" nicht gefunden und nicht erstellbar", "", "Fertig"};
  EXPECT_EQ(h.Protocol(), expected);
  // Both accounts share the one file that failed, so neither may move on.
  for (const char* account : {"anna", "bernd"}) EXPECT_EQ(h.LastRun(account, "DatLastSell"), std::nullopt);
  EXPECT_FALSE(h.Logged(TransactionKind::Sell, "1001", "1"));
  EXPECT_FALSE(h.Logged(TransactionKind::Sell, "2001", "1"));
  // The queued log rows are dropped with the failed export and not kept for later; the next run
  // reads the transactions and queues them afresh.
  EXPECT_EQ(h.Form().DMDB().PendingLogCount(TransactionKind::Sell), 0u);
  EXPECT_TRUE(h.started_programs.empty());
  EXPECT_TRUE(h.fakes.mail.sent.empty());

  // Repaired, three minutes later.
  h.PointPagesAt(h.ExportFolder());
  // With no time stored the interval would not refuse a run at once. The three minutes give the
  // second run a time of its own, which the check on DatLastSell below can tell from the first.
  rtl::AdvanceTestClock(3 * kMinuteMs);
  h.Form().BtnStartSellClick();
  EXPECT_EQ(h.ExportFiles(), std::vector<std::string>{"Verkäufe.csv"});
  EXPECT_TRUE(h.Logged(TransactionKind::Sell, "1001", "1"));
  EXPECT_TRUE(h.Logged(TransactionKind::Sell, "2001", "1"));
  db::TZODAVETable& sell = h.Form().DMDB().TblSell();
  int records = 0;
  for (sell.First(); !sell.Eof(); sell.Next()) {
    ++records;
    // The failed run logged nothing, so both sales must count as new again. Had they been logged,
    // they would come back marked as updates.
    EXPECT_FALSE(sell.FieldByName("IsUpdate").AsBoolean());
  }
  EXPECT_EQ(records, 2);
  // The clock has stood still since the click, so reading it now gives the time the run stored.
  const rtl::TDateTime second_run = rtl::Now();
  for (const char* account : {"anna", "bernd"}) EXPECT_EQ(h.LastRun(account, "DatLastSell"), second_run);
  // One program start and one mail over both runs together; the checks before the repair place
  // them in the second.
  EXPECT_EQ(h.started_programs.size(), 1u);
  EXPECT_EQ(h.fakes.mail.sent.size(), 1u);
}

// One file per account, the first account's file cannot be written (a folder stands in its place): only the
// second account is logged and moves on.
TEST(Run, PerAccountModeMovesOnlyTheAccountWhoseExportSucceeded) {
  ControllerHarness h;
  h.Create();
  h.AddAccount({.name = "anna"});
  h.AddAccount({.name = "bernd"});
  h.reader.accounts["anna"].sales = {Sale("1001", "1", "A")};
  h.reader.accounts["bernd"].sales = {Sale("2001", "1", "B")};
  h.Model().sell.ChkExportAddAccount = true;
  // The folder is made by hand because the obstacle for the first account has to lie inside it
  // before the run starts.
  ASSERT_EQ(::mkdir(h.ExportFolder().c_str(), 0700), 0);
  // A folder under the name of the CSV file keeps that file from being opened for writing, while
  // the second account's path stays free.
  ASSERT_EQ(::mkdir((h.ExportFolder() + "/anna_Verkäufe.csv").c_str(), 0700), 0);

  h.Form().BtnStartSellClick();

  // In this mode each file settles its own account: the failure holds back the log row and the
  // time of "anna" without touching "bernd". With a shared file both would stay behind.
  EXPECT_EQ(h.LastRun("anna", "DatLastSell"), std::nullopt);
  EXPECT_EQ(h.LastRun("bernd", "DatLastSell"), testing::HarnessStartTime());
  EXPECT_FALSE(h.Logged(TransactionKind::Sell, "1001", "1"));
  EXPECT_TRUE(h.Logged(TransactionKind::Sell, "2001", "1"));
  // The failed file does not break off the run, which goes on to the next account and ends as
  // usual.
  EXPECT_EQ(h.Protocol().back(), "Fertig");
}

// A transaction met twice in one run is a re-read the second time: it keeps the Id of its first record.
TEST(Run, ATransactionReadTwiceInOneRunIsAnUpdateTheSecondTime) {
  ControllerHarness h;
  h.Create();
  h.AddAccount({.name = "anna"});
  // Item id and transaction id are both the same, and these two together are what the log is asked
  // for.
  h.reader.accounts["anna"].sales = {Sale("1001", "1", "A"), Sale("1001", "1", "A")};

  h.Form().BtnStartSellClick();

  db::TZODAVETable& sell = h.Form().DMDB().TblSell();
  std::vector<std::pair<std::string, bool>> records;
  for (sell.First(); !sell.Eof(); sell.Next()) {
    // The rows are copied out first, so that their number can be checked before single records are
    // compared.
    records.emplace_back(sell.FieldByName("Id").AsString(), sell.FieldByName("IsUpdate").AsBoolean());
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].second);
  EXPECT_TRUE(records[1].second);
  // Log rows are stored only after the export, so the second reading has to recognise the first
  // before anything about it is in the log.
  EXPECT_EQ(records[0].first, records[1].first);
  EXPECT_TRUE(h.Logged(TransactionKind::Sell, "1001", "1"));
}

// A reader that raises ends the run: the queue is dropped, no time moves, the hourglass and the run flag are
// cleared, and the exception reaches the handler.
TEST(Run, AReaderThatRaisesEndsTheRunCleanly) {
  ControllerHarness h;
  h.Create();
  h.AddAccount({.name = "anna"});
  h.reader.accounts["anna"].sales = {Sale("1001", "1", "A"), Sale("1002", "1", "B")};
  // The argument counts transactions from 1. Raising at the second breaks off the run with one
  // sale already read, which the checks below must not find queued, logged or exported.
  h.reader.on_transaction = [&h](int n) {
    h.fakes.cursor.SetHourglass(true);  // as the reader shows it
    if (n == 2) throw rtl::Exception("Lesefehler");
  };

  h.Form().BtnStartSellClick();

  // The exception does not leave the click; it arrives once at the handler, where the harness
  // collects it.
  EXPECT_EQ(h.exceptions, std::vector<std::string>{"Lesefehler"});
  EXPECT_EQ(h.Form().DMDB().PendingLogCount(TransactionKind::Sell), 0u);
  EXPECT_EQ(h.LastRun("anna", "DatLastSell"), std::nullopt);
  EXPECT_FALSE(h.Logged(TransactionKind::Sell, "1001", "1"));
  EXPECT_FALSE(h.Model().running);
  EXPECT_FALSE(h.Model().hourglass);
  // The reader switched the hourglass on and never off, so it is the controller that has to clear
  // it after the exception, on the cursor as well as in the model.
  EXPECT_FALSE(h.fakes.cursor.hourglass);
  EXPECT_TRUE(h.ExportFiles().empty());
}

// The log rows cannot be written (the engine's file layer fails a write after the export): no time moves, and the
// next run reads and exports the same transactions again as new ones.
TEST(Run, AFailedLogWriteMovesNoTimeAndTheNextRunRepeats) {
  // Both layers are declared before the harness and so outlive it; the engine uses them until the
  // restorer has run.
  db::TZODAVEPosixOSLayer posix;
  db::TZODAVEFaultOSLayer fault{posix};
  // Ends after the harness (which leaves the engine inactive): the engine gets its own layer back.
  struct LayerRestorer {
    // Locals are destroyed in reverse order: first the harness, then this object, then the two
    // layers. The engine therefore lets go of the fault layer while that still exists, and later
    // tests get the default one.
    ~LayerRestorer() {
      db::GetEngineInstance()->SetActive(false);
      db::GetEngineInstance()->Handle().SetOSLayer(db::DefaultOSLayer());
    }
  } restorer;
  ControllerHarness h;
  // Set before Create, so that what the engine opens from there on goes through the layer that can
  // fail.
  db::GetEngineInstance()->Handle().SetOSLayer(fault);
  h.Create();
  h.AddAccount({.name = "anna"});
  h.reader.accounts["anna"].sales = {Sale("1001", "1", "A")};
  // The mail goes out after the file was written and before the log rows are: fail the engine's next write there.
  h.Model().sell.ChkExportSendMail = true;
  h.Model().sell.EdtExportSendMailAdress = "buero@example.org";
  // The file is written and the mail is on its way when the log write fails. The repeat therefore
  // delivers the same sale a second time, which is accepted so that none is lost.
  h.fakes.mail.on_send = [&fault, &h] {
    // Arms the fault for the very next write. The two conditions confine it to the first run: they
    // hold only while no time is stored and nothing has been raised.
    if (h.LastRun("anna", "DatLastSell") == std::nullopt && h.exceptions.empty()) fault.FailWriteAt(1);
  };

  h.Form().BtnStartSellClick();

  EXPECT_EQ(h.exceptions.size(), 1u);
  // The time stays unset because it may move only once the log rows are stored. Moved earlier, it
  // would mark as done a run whose sales the log does not know.
  EXPECT_EQ(h.LastRun("anna", "DatLastSell"), std::nullopt);
  EXPECT_FALSE(h.Logged(TransactionKind::Sell, "1001", "1"));
  EXPECT_FALSE(h.Model().running);

  rtl::AdvanceTestClock(3 * kMinuteMs);
  h.fakes.mail.on_send = nullptr;
  h.Form().BtnStartSellClick();
  // Still the one exception of the first run, so the second raised nothing.
  EXPECT_EQ(h.exceptions.size(), 1u);
  EXPECT_TRUE(h.Logged(TransactionKind::Sell, "1001", "1"));
  EXPECT_EQ(h.LastRun("anna", "DatLastSell"), rtl::Now());
}

// The transaction id is fixed and the title derived from the item: "5001" gives "Kauf 5001".
FakeTransaction Purchase(const std::string& item) {
  FakeTransaction t;
  t.item_id = item;
  t.transaction_id = "1";
  t.title = "Kauf " + item;
  return t;
}

// The unattended run: START posts the run, which reads sales and then purchases (whose protocol replaces the
// sales lines); EXIT closes the window afterwards and the settings are saved once. Every protocol line and the
// reason for a skipped kind also go to standard output.
TEST(Run, StartAndExitRunBothKindsUnattended) {
  // An omitted list of readings, protocol lines or dialog headers stands for "none" and is checked
  // as such; stdout_lines only names lines that must occur among others.
  struct Case {
    const char* name = "";
    std::vector<std::string> arguments{};
    std::vector<AccountRow> accounts{};
    std::function<void(ControllerHarness&)> arrange{};
    std::vector<TransactionKind> readings{};
    std::vector<std::string> protocol{};
    std::vector<std::string> dialog_headers{};
    std::vector<std::string> stdout_lines{};  // lines standard output must hold
    int closes = 0;
  };
  // The arguments vary in case and prefix, and STARTUP starts a run as well, so more than the
  // exact word START is accepted. Cases without EXIT expect no close. EXIT closes the window even
  // when there was nothing to read.
  const std::vector<Case> cases = {
      {.name = "START and EXIT",
       .arguments = {"/start", "-EXIT"},
       .accounts = {{.name = "anna"}},
       .readings = {TransactionKind::Sell, TransactionKind::Buy},
       .protocol = {"Verarbeite Account »anna«", "Lese 1 Käufe für »anna«", "Lese Kauf 1 von 1: 5001", "",
                    "Exportiere »<tmp>/Export/Käufe.csv«", "", "Fertig"},
       .stdout_lines = {"Lese Verkauf 1 von 1: 1001", "Lese Kauf 1 von 1: 5001", "Fertig"},
       .closes = 1},
      {.name = "START with an empty sales target folder",
       .arguments = {"STARTUP"},
       .accounts = {{.name = "anna"}},
       .arrange = [](ControllerHarness& h) { h.Model().sell.EdtExportPath = "  "; },
       .readings = {TransactionKind::Buy},
       .protocol = {"Verarbeite Account »anna«", "Lese 1 Käufe für »anna«", "Lese Kauf 1 von 1: 5001", "",
                    "Exportiere »<tmp>/Export/Käufe.csv«", "", "Fertig"},
       .dialog_headers = {"Fehlendes Zielverzeichnis"}},
      {.name = "START with no account checked",
       .arguments = {"/START", "/exit"},
       .accounts = {{.name = "anna"}},
       .arrange =
           [](ControllerHarness& h) {
             // Each kind has its own list of accounts. With only the sales list unchecked, the
             // purchases would still be read.
             h.Model().LbxAccountsSell.items[0].checked = false;
             h.Model().LbxAccountsBuy.items[0].checked = false;
           },
       .stdout_lines = {"Kein eBay-Account ausgewählt"},
       .closes = 1},
      {.name = "START without any account",
       .arguments = {"-start"},
       .stdout_lines = {"Kein eBay-Account erfasst"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    h.Create(c.arguments);
    for (const AccountRow& row : c.accounts) h.AddAccount(row);
    // The reader holds data for "anna" even in the case without accounts; an empty list of
    // readings there shows that stored accounts decide what is read.
    h.reader.accounts["anna"].sales = {Sale("1001", "1", "A")};
    h.reader.accounts["anna"].purchases = {Purchase("5001")};
    if (c.arrange) c.arrange(h);
    ::testing::internal::CaptureStdout();
    // The run that START posted takes place here, inside the capture of standard output. Create
    // only queued it, so the accounts and options set since then are in place when it begins.
    rtl::ProcessPending();
    const std::string out = ::testing::internal::GetCapturedStdout();

    std::vector<TransactionKind> readings;
    for (const auto& call : h.reader.calls) readings.push_back(call.kind);
    EXPECT_EQ(readings, c.readings);
    // After sales and purchases only the purchase lines are left here, which is why the sales line
    // is looked for in standard output. When both kinds are skipped the protocol stays empty.
    EXPECT_EQ(h.Protocol(), c.protocol);
    std::vector<std::string> headers;
    for (const auto& shown : h.fakes.dialogs.shown) headers.push_back(shown.header);
    // A missing target folder opens its dialog even in the unattended run, and the purchases
    // follow all the same. Missing or unchecked accounts are reported on standard output without a
    // dialog.
    EXPECT_EQ(headers, c.dialog_headers);
    // The added line break ties the match to the end of a line, so a longer line that merely
    // begins with the text does not count.
    for (const std::string& line : c.stdout_lines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line;
    // The export page is shown even if both kinds were skipped.
    EXPECT_EQ(h.Model().active_page, MainPage::TabExport);
    EXPECT_EQ(h.closes, c.closes);
    EXPECT_EQ(h.Form().Closed(), c.closes == 1);
    if (c.closes == 1) {
      // Saved when it closed, and only then.
      EXPECT_EQ(::access(h.SettingsFile().c_str(), F_OK), 0);
      // Deleting the file makes a second save visible: closing again must return true and leave
      // the file missing.
      ASSERT_EQ(::unlink(h.SettingsFile().c_str()), 0);
      EXPECT_TRUE(h.Form().FormClose());
      EXPECT_NE(::access(h.SettingsFile().c_str(), F_OK), 0);
    }
  }
}

// The buttons, unlike START, show the dialogs of missing preconditions.
TEST(Run, TheButtonsShowTheDialogsOfMissingPreconditions) {
  // Here arrange has to spoil just one condition of the sales page, since a button starts a single
  // kind; the first case needs none, as it stores no account.
  struct Case {
    const char* name = "";
    std::vector<AccountRow> accounts{};
    std::function<void(ControllerHarness&)> arrange{};
    std::string header;
    std::string text;
  };
  const std::vector<Case> cases = {
      {.name = "no account stored",
       .header = "Kein eBay-Account erfasst",
       .text = "Um Transaktionen einzulesen und zu exportieren müssen Sie im Bereich eBay-Einstellungen einmalig "
               "Ihre eBay-Accounts erfassen und Zugriffs-Tokens erstellen."},
      {.name = "no account checked",
       .accounts = {{.name = "anna"}},
       .arrange = [](ControllerHarness& h) { h.Model().LbxAccountsSell.items[0].checked = false; },
       .header = "Kein eBay-Account ausgewählt",
       .text = "Um Transaktionen einzulesen und zu exportieren müssen Sie mindestens einen Accounts mit einem "
               "Häkchen selektieren."},
      {.name = "no target folder",
       .accounts = {{.name = "anna"}},
       .arrange = [](ControllerHarness& h) { h.Model().sell.EdtExportPath = ""; },
       .header = "Fehlendes Zielverzeichnis",
       .text = "Um Transaktionen einzulesen und zu exportieren müssen Sie ein Zielverzeichnis angeben."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    h.Create();
    for (const AccountRow& row : c.accounts) h.AddAccount(row);
    if (c.arrange) c.arrange(h);
    // A marker line. A refused click must leave the protocol of the previous run standing, so the
    // conditions have to be checked before it is cleared.
    h.Model().EdtProtocol = {"from before"};
    h.Form().BtnStartSellClick();
    // Stops the test if no dialog was shown, because the lines below read the first entry.
    ASSERT_EQ(h.fakes.dialogs.shown.size(), 1u);
    EXPECT_EQ(h.fakes.dialogs.shown[0].kind, DialogKind::Error);
    EXPECT_EQ(h.fakes.dialogs.shown[0].header, c.header);
    EXPECT_EQ(h.fakes.dialogs.shown[0].text, c.text);
    EXPECT_EQ(h.fakes.dialogs.shown[0].buttons, std::vector<DialogButton>{DialogButton::Ok});
    EXPECT_TRUE(h.reader.calls.empty());
    EXPECT_EQ(h.Model().EdtProtocol, std::vector<std::string>{"from before"});
    EXPECT_FALSE(h.Model().running);
  }
}

// A second run within two minutes of the first skips the account (no file, no dialog); exactly two minutes after
// the first it reads again, and with updates wanted the transactions come back as updates under their first Id.
TEST(Run, ASecondRunWaitsTwoMinutes) {
  ControllerHarness h;
  h.Create();
  h.AddAccount({.name = "anna"});
  h.reader.accounts["anna"].sales = {Sale("1001", "1", "A")};
  h.Form().BtnStartSellClick();
  ASSERT_EQ(h.ExportFiles(), std::vector<std::string>{"Verkäufe.csv"});
  // IsInLog gives the stored Id rather than a yes or no; it is kept to compare with the record of
  // the later run.
  const std::string first_id = h.Form().DMDB().IsInLog(TransactionKind::Sell, "1001", "1");
  // With the first file gone, any file found later must come from a later run.
  ASSERT_EQ(::unlink((h.ExportFolder() + "/Verkäufe.csv").c_str()), 0);

  // 119,999 ms after the first run, one millisecond short of the limit.
  rtl::AdvanceTestClock(2 * kMinuteMs - 1);
  h.Form().BtnStartSellClick();
  EXPECT_EQ(h.Protocol(), (std::vector<std::string>{"Verarbeite Account »anna«", kIntervalLine, "", "", "Fertig"}));
  EXPECT_TRUE(h.ExportFiles().empty());
  // The count stays at one: the account is refused before the reader is called.
  EXPECT_EQ(h.reader.calls.size(), 1u);
  // A refused run must not store its own time. If it did, the wait would start again and the run
  // one millisecond later would be refused too.
  EXPECT_EQ(h.LastRun("anna", "DatLastSell"), testing::HarnessStartTime());

  // Now exactly 120,000 ms have passed since the first run, and the limit itself is allowed.
  rtl::AdvanceTestClock(1);
  h.Form().BtnStartSellClick();
  EXPECT_EQ(h.reader.calls.size(), 2u);
  EXPECT_EQ(h.ExportFiles(), std::vector<std::string>{"Verkäufe.csv"});
  db::TZODAVETable& sell = h.Form().DMDB().TblSell();
  sell.First();
  ASSERT_FALSE(sell.Eof());
  // The sale has been in the log since the first run, so it comes back marked as an update. It is
  // exported at all because updates are included, as a new model has it.
  EXPECT_TRUE(sell.FieldByName("IsUpdate").AsBoolean());
  EXPECT_EQ(sell.FieldByName("Id").AsString(), first_id);
  // The accepted run stores its own time, two minutes after the harness's start, and the next wait
  // counts from there.
  EXPECT_EQ(h.LastRun("anna", "DatLastSell"), rtl::Now());
  EXPECT_TRUE(h.fakes.dialogs.shown.empty());
}

}  // namespace
}  // namespace orvelle::app
