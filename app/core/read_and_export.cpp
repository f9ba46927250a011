// The read-and-export run of TFrmMain.
//
// While the eBay keys are missing (start-up's LoadKeys), a run writes that line instead and reads nothing.
// For each checked account of the kind's list, in list order:
//   protocol "Verarbeite Account »name«"; locate, token, token expiry and interval checks (a failed check writes
//   its line and goes on with the next account); in per-account mode the in-memory table is emptied; the reader
//   fills the table and queues a log row for every transaction met for the first time.
// Export and bookkeeping (one file per account right after its reading, else one file after the last account):
//   the export step writes the file; only when it succeeded are the queued log rows written (one transaction of
//   the database) and then the last-run times moved to the run's end time. A failed export drops the queue and
//   moves no time, so the same transactions are read and exported again next time.
// On every path (also when an exception ends the run): the queue is dropped, the hourglass hidden and the run flag
// cleared. A close asked for meanwhile is carried out afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/core/model_cursor.h"
#include "app/database/dm_database.h"
#include "app/exporting/export_step.h"
#include "db/components/table/table.h"
#include "platform/data/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

constexpr const char* kNoAccountText =
    "Um Transaktionen einzulesen und zu exportieren müssen Sie im Bereich eBay-Einstellungen einmalig Ihre "
    "eBay-Accounts erfassen und Zugriffs-Tokens erstellen.";
constexpr const char* kNoAccountCheckedText =
    "Um Transaktionen einzulesen und zu exportieren müssen Sie mindestens einen Accounts mit einem Häkchen "
    "selektieren.";
constexpr const char* kNoTargetFolderText =
    "Um Transaktionen einzulesen und zu exportieren müssen Sie ein Zielverzeichnis angeben.";
constexpr const char* kLocateFailed = "Fehler: Locate fehlgeschlagen";
constexpr const char* kNoToken =
    "Fehler: Kein Token vorhanden - Erstellen Sie im Bereich eBay-Einstellungen einen Zugriffstoken für diesen "
    "Account.";
constexpr const char* kTokenExpired =
    "Fehler: Token abgelaufen - Erstellen Sie im Bereich eBay-Einstellungen einen neuen Zugriffstoken für diesen "
    "Account.";
constexpr const char* kIntervalTooShort =
    "Fehler: Abfrage-Intervall unterschritten - Ein Account darf nur in Intervallen größer zwei Minuten abgefragt "
    "werden.";
constexpr std::int64_t kMinimumIntervalMs = 2 * 60 * 1000;

const char* LastRunField(TransactionKind kind) { return kind == TransactionKind::Sell ? "DatLastSell" : "DatLastBuy"; }

// Milliseconds of a date-time field; an empty field counts as the earliest time.
std::int64_t FieldMs(const data::TField& field) {
  return field.IsNull() ? rtl::DateTimeToLinearMs(rtl::kMinDateTime) : rtl::DateTimeToLinearMs(field.AsDateTime());
}

// Marks the run's own edits of TblAccounts (the last-run times) for their scope, so the guard against account
// edits during a run lets them through.
class OwnAccountEdit {
 public:
  explicit OwnAccountEdit(bool& flag) : flag_(flag) { flag_ = true; }
  ~OwnAccountEdit() { flag_ = false; }
  OwnAccountEdit(const OwnAccountEdit&) = delete;
  OwnAccountEdit& operator=(const OwnAccountEdit&) = delete;

 private:
  bool& flag_;
};

// Deletes every record of an open table (the in-memory tables are shared, not open exclusively).
void DeleteAllRecords(data::TDataSet& table) {
  table.First();
  while (!table.IsEmpty()) table.Delete();
}

}  // namespace

// The run's state that must be released on every path.
class TFrmMain::RunScope {
 public:
  RunScope(TFrmMain& owner, TransactionKind kind) : owner_(owner), kind_(kind) { owner_.model_.running = true; }
  ~RunScope() {
    owner_.dmdb_->DiscardPendingLog(kind_);
    owner_.cursor_->SetHourglass(false);
    owner_.model_.running = false;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  std::vector<std::string> account_ids;  // The accounts whose reading succeeded, in list order.

 private:
  TFrmMain& owner_;
  TransactionKind kind_;
};

void TFrmMain::BtnStartSellClick() { ReadAndExport(TransactionKind::Sell); }

void TFrmMain::BtnStartBuyClick() { ReadAndExport(TransactionKind::Buy); }

void TFrmMain::ReadAndExport(TransactionKind kind) {
  if (model_.running || closed_ || !dmdb_) return;  // one run at a time
  Guarded([this, kind] { RunStep(kind); });
  if (model_.close_requested && !closed_) CloseNow();
}

void TFrmMain::RunStep(TransactionKind kind) {
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  CheckList& list = model_.Accounts(kind);
  ExportPageOptions& page = model_.Page(kind);
  // Without the eBay keys nothing can be read: the run says what is missing instead (no file, no time moves).
  if (!missing_keys_.empty()) {
    model_.EdtProtocol.clear();
    AddProtocolLine(missing_keys_);
    return;
  }
  // 1. Preconditions.
  if (accounts.IsEmpty()) {
    ShowError(kNoAccountHeader, kNoAccountText);
    return;
  }
  if (!list.AnyChecked()) {
    ShowError(kNoAccountCheckedHeader, kNoAccountCheckedText);
    return;
  }
  if (rtl::Trim(page.EdtExportPath).empty()) {
    ShowError(kNoTargetFolderHeader, kNoTargetFolderText);
    return;
  }
  RunScope run(*this, kind);
  // 2. Empty format boxes of both pages.
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  for (ExportPageOptions* each : {&model_.sell, &model_.buy}) {
    if (each->CbxExportDelimiter.text.empty()) each->CbxExportDelimiter.text = ";";
    if (each->CbxExportDecimalSeparator.text.empty()) each->CbxExportDecimalSeparator.text = settings.DecimalSeparator;
    if (each->CbxExportDateFormat.text.empty()) each->CbxExportDateFormat.text = settings.ShortDateFormat;
    if (each->CbxExportTimeFormat.text.empty()) each->CbxExportTimeFormat.text = settings.ShortTimeFormat;
  }
  // 3. A fresh protocol and an empty table.
  model_.EdtProtocol.clear();
  seams_.event_pump->ProcessMessages();
  db::TZODAVETable& table = dmdb_->TransactionTable(kind);
  DeleteAllRecords(table);
  dmdb_->DiscardPendingLog(kind);
  // 4. The accounts.
  const rtl::TDateTime dat_to = rtl::Now();
  const bool per_account = page.ChkExportAddAccount;
  bool any_read = false;
  // The list may change while pending events are processed: walk a copy.
  const std::vector<CheckItem> items = list.items;
  for (const CheckItem& item : items) {
    if (!item.checked) continue;
    if (!model_.EdtProtocol.empty()) AddProtocolLine("");
    AddProtocolLine(rtl::Format("Verarbeite Account »%s«", item.text));
    if (!accounts.Locate("Account", data::Variant(item.text), {data::TLocateOption::loCaseInsensitive})) {
      AddProtocolLine(kLocateFailed);
      AddProtocolLine("");
      continue;
    }
    if (accounts.FieldByName("Token").IsNull()) {
      AddProtocolLine(kNoToken);
      AddProtocolLine("");
      continue;
    }
    const std::int64_t now_ms = rtl::DateTimeToLinearMs(rtl::Now());
    if (FieldMs(accounts.FieldByName("DatTokenExp")) <= now_ms) {
      AddProtocolLine(kTokenExpired);
      AddProtocolLine("");
      continue;
    }
    if (now_ms - FieldMs(accounts.FieldByName(LastRunField(kind))) < kMinimumIntervalMs) {
      AddProtocolLine(kIntervalTooShort);
      AddProtocolLine("");
      continue;
    }
    if (per_account) {
      DeleteAllRecords(table);
      dmdb_->DiscardPendingLog(kind);
    }
    const std::string account = accounts.FieldByName("Account").AsString();
    const std::string token = accounts.FieldByName("Token").AsString();
    const std::string account_id = accounts.FieldByName("Id").AsString();
    const bool read = kind == TransactionKind::Sell
                          ? seams_.reader->GetSellerTransactions(account, token, page.ChkExportIncludeUpdates, dat_to)
                          : seams_.reader->GetMyEbayBuying(account, token, page.ChkExportIncludeUpdates);
    if (!read) continue;
    run.account_ids.push_back(account_id);
    any_read = true;
    if (per_account && ExportStep(kind, account)) {
      dmdb_->WritePendingLog(kind);
      const OwnAccountEdit own_edit(own_account_edit_);
      dmdb_->UpdateDatLast(account_id, LastRunField(kind), dat_to);
    }
  }
  // 5. One file for all accounts.
  if (any_read && !per_account) {
    AddProtocolLine("");
    if (ExportStep(kind, accounts.FieldByName("Account").AsString())) {
      dmdb_->WritePendingLog(kind);
      const OwnAccountEdit own_edit(own_account_edit_);
      for (const std::string& id : run.account_ids) dmdb_->UpdateDatLast(id, LastRunField(kind), dat_to);
    }
  }
  // 6.
  AddProtocolLine("");
  AddProtocolLine("Fertig");
}

bool TFrmMain::ExportStep(TransactionKind kind, const std::string& account) {
  const bool exported =
      ExportTransactions(kind, model_.Page(kind), dmdb_->TransactionTable(kind), account, *seams_.mail,
                         [this](const std::string& line) { AddProtocolLine(line); });
  if (!exported) dmdb_->DiscardPendingLog(kind);
  return exported;
}

}  // namespace orvelle::app
