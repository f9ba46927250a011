/*
 * Builds the database module's components, gives the accounts and transaction tables their fields
 * and event handlers, and points the default session's temporary files at a private folder. The
 * constructor does these steps in a fixed order and changes the session last. From then on the
 * datasets call back into the module: a new account gets its Id, the calculated token text is
 * filled in, and rows are corrected or completed just before they are posted. Destruction releases
 * the components first, then restores the session's folder setting, then deletes the folder on
 * disk.
 */
#include "app/database/dm_database.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/database/dm_database_components.h"
#include "app/database/table_scripts.h"
#include "app/database/transaction_amounts.h"
#include "app/database/transaction_fields.h"
#include "app/util/globals.h"
#include "db/components/session/session.h"
#include "db/components/engine/unit_globals.h"
#include "platform/data/field.h"
#include "platform/data/field_factory.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app {
namespace {

// The persistent fields of TblAccounts: the stored columns as the creation script declares them (sizes in bytes;
// the account name of 60 characters has 240), and the calculated TokenExists.
struct AccountField {
  std::string_view name;
  data::TFieldType type;
  // In this and the next member, 0 means that AddAccountFields leaves the field class's own value
  // alone, as for the memo, date-time and word columns.
  int bytes;
  int display_width;
};
constexpr AccountField kAccountFields[] = {
    {"Id", data::ftFixedChar, 38, 38},
    {"Account", data::ftFixedChar, 240, 60},
    {"Token", data::ftMemo, 0, 0},
    {"SID", data::ftFixedChar, 255, 255},
    {"DatTokenExp", data::ftDateTime, 0, 0},
    {"DatLastSell", data::ftDateTime, 0, 0},
    {"DatLastBuy", data::ftDateTime, 0, 0},
    {"TokenExists", data::ftString, 40, 40},
    {"eBayAdditionalMinutes", data::ftWord, 0, 0},
};

// Each field is fully configured before its ownership moves into the dataset. TokenExists is
// marked as calculated because its text comes from TblAccountsCalcFields; its 40 bytes hold the
// longer of the two texts, "Kein Token vorhanden", with 20 characters.
void AddAccountFields(data::TDataSet& dataset) {
  for (const AccountField& definition : kAccountFields) {
    std::unique_ptr<data::TField> field = data::DefaultFieldClass(definition.type);
    field->SetFieldName(std::string(definition.name));
    if (definition.bytes > 0) field->SetSize(definition.bytes);
    if (definition.display_width > 0) field->SetDisplayWidth(definition.display_width);
    if (definition.name == "TokenExists") field->SetFieldKind(data::fkCalculated);
    dataset.Fields().Add(std::move(field));
  }
}

void SetLines(db::TZODAVEQuery& query, std::span<const std::string_view> lines) {
  query.SQL().BeginUpdate();
  query.SQL().Clear();
  for (std::string_view line : lines) query.SQL().Add(line);
  query.SQL().EndUpdate();
}

}  // namespace

// The data sources take the addresses of the tables, which are declared before them and so are
// already constructed here.
DMDBComponents::DMDBComponents()
    : dsr_accounts(&tbl_accounts), dsr_sell(&tbl_sell), dsr_buy(&tbl_buy) {
  database.SetDatabaseName(kDatabaseName);
  database.SetSessionName(db::kDefaultSessionName);
  for (db::TZODAVETable* table : {&tbl_accounts, &tbl_exists, &tbl_old}) table->SetDatabaseName(kDatabaseName);
  tbl_accounts.SetTableName("Accounts");
  tbl_accounts.SetIndexFieldNames("Account");
  for (db::TZODAVEQuery* query : {&qry_insert, &qry_create, &qry_sell_log_search, &qry_buy_log_search, &qry_sell_log,
                                  &qry_buy_log}) {
    query->SetDatabaseName(kDatabaseName);
  }
  // RebuildTable inserts records through this query's result, so the result has to be editable.
  qry_insert.SetRequestLive(true);
  qry_sell_log.SetRequestLive(true);
  qry_buy_log.SetRequestLive(true);
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    // The log statements get their SQL once, here. IsInLog and WritePendingLog change only
    // parameters afterwards, which lets them keep the statement they prepared on first use.
    SetLines(LogSearch(kind), LogLookUpScript(kind));
    SetLines(LogInsert(kind), LogInsertScript(kind));
    db::TZODAVETable& table = Transactions(kind);
    table.SetDatabaseName(kMemoryDatabaseName);
    table.SetTableName(TransactionTableName(kind));
  }
}

TDMDB::TDMDB(Dialogs& dialogs, Cursor& cursor, std::string_view temp_folder)
    : dialogs_(dialogs), cursor_(cursor), components_(std::make_unique<DMDBComponents>()) {
  AddAccountFields(components_->tbl_accounts);
  AddTransactionFields(TransactionKind::Sell, components_->tbl_sell);
  AddTransactionFields(TransactionKind::Buy, components_->tbl_buy);
  BindEvents();
  // Last, because the destructor does not run when a constructor throws: if the folder cannot be
  // made, the session is still unchanged and releasing the members is enough.
  DataModuleCreate(temp_folder);
}

TDMDB::~TDMDB() {
  try {
    // The tables and queries go before the folder that serves the session's temporary files is
    // deleted.
    components_.reset();
  } catch (...) {
    // The components' destructors drop their own errors; nothing is left to do with one here.
  }
  if (db::TZODAVESession* session = db::GetDefaultSession(); session != nullptr) {
    try {
      // The old folder is restored only while the session still points at this module's folder, so
      // a PrivateDir set by someone else in the meantime is kept.
      if (session->PrivateDir() == private_folder_) session->SetPrivateDir(previous_private_dir_);
    } catch (...) {
    }
  }
  std::error_code ignored;
  // With an error_code, a failed deletion is reported in the code instead of thrown, and what
  // could not be removed stays on disk.
  if (!private_folder_.empty()) std::filesystem::remove_all(private_folder_, ignored);
}

void TDMDB::DataModuleCreate(std::string_view temp_folder) {
  std::string folder(temp_folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes are gone by now, except for the root itself: "/tmp//" gives
  // "/tmp/Orvelle-XXXXXX" and "/" gives "/Orvelle-XXXXXX", not a name with a double slash.
  std::string pattern = (folder == "/" ? "" : folder) + "/Orvelle-XXXXXX";
  // mkdtemp replaces the six X in place, so on success pattern holds the name of the folder it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) {
    // Saved first, since building the message below may overwrite errno.
    const int error = errno;
    throw rtl::EOSError("Das temporäre Verzeichnis in »" + std::string(temp_folder) +
                            "« kann nicht angelegt werden: " + rtl::SystemErrorMessage(error),
                        error);
  }
  private_folder_ = pattern;
  db::TZODAVESession& session = *db::GetDefaultSession();
  // Read before it is overwritten; the destructor needs it to put the session back.
  previous_private_dir_ = session.PrivateDir();
  session.SetPrivateDir(private_folder_);
}

// The handlers capture this. That pointer stays valid because the module cannot be copied or moved
// and owns the tables that call them.
void TDMDB::BindEvents() {
  db::TZODAVETable& accounts = components_->tbl_accounts;
  accounts.OnNewRecord = [this](data::TDataSet& dataset) { TblAccountsNewRecord(dataset); };
  accounts.OnCalcFields = [this](data::TDataSet& dataset) { TblAccountsCalcFields(dataset); };
  accounts.BeforePost = [this](data::TDataSet& dataset) { TblAccountsBeforePost(dataset); };
  components_->tbl_sell.BeforePost = [this](data::TDataSet& dataset) { TblSellBeforePost(dataset); };
  components_->tbl_buy.BeforePost = [this](data::TDataSet& dataset) { TblBuyBeforePost(dataset); };
}

db::TZODAVEDatabase& TDMDB::Database() const { return components_->database; }
db::TZODAVETable& TDMDB::TblAccounts() const { return components_->tbl_accounts; }
data::TDataSource& TDMDB::DsrAccounts() const { return components_->dsr_accounts; }
db::TZODAVETable& TDMDB::TblSell() const { return components_->tbl_sell; }
db::TZODAVETable& TDMDB::TblBuy() const { return components_->tbl_buy; }
db::TZODAVETable& TDMDB::TransactionTable(TransactionKind kind) const { return components_->Transactions(kind); }
data::TDataSource& TDMDB::DsrSell() const { return components_->dsr_sell; }
data::TDataSource& TDMDB::DsrBuy() const { return components_->dsr_buy; }

// Sets the Id as soon as the record is inserted; UpdateDatLast later finds the account by it.
void TDMDB::TblAccountsNewRecord(data::TDataSet& dataset) {
  dataset.FieldByName("Id").SetAsString(NewGuidString());
}

// Only whether Token is null decides the text; the token's content is not looked at.
void TDMDB::TblAccountsCalcFields(data::TDataSet& dataset) {
  dataset.FieldByName("TokenExists")
      .SetAsString(dataset.FieldByName("Token").IsNull() ? kNoTokenText : kTokenExistsText);
}

// Keeps DatLastSell from lying in the future: at 14:00 a value of 14:05 is stored as 14:00, while
// an earlier or equal one is left as it is. The clock is read once, so the time compared is also
// the time stored.
void TDMDB::TblAccountsBeforePost(data::TDataSet& dataset) {
  data::TField& last_sell = dataset.FieldByName("DatLastSell");
  if (last_sell.IsNull()) return;
  // Compared in whole milliseconds, as every date-time of the application is.
  const rtl::TDateTime now = rtl::Now();
  if (rtl::DateTimeToLinearMs(last_sell.AsDateTime()) > rtl::DateTimeToLinearMs(now)) last_sell.SetAsDateTime(now);
}

void TDMDB::TblSellBeforePost(data::TDataSet& dataset) { ComputeTransactionAmounts(dataset); }
void TDMDB::TblBuyBeforePost(data::TDataSet& dataset) { ComputeTransactionAmounts(dataset); }

// Locate moves the cursor of the shared accounts table, so the account found becomes the current
// record and stays so afterwards. Post runs TblAccountsBeforePost, which may lower a DatLastSell
// given here.
void TDMDB::UpdateDatLast(std::string_view account_id, std::string_view field_name, rtl::TDateTime dat_to) {
  db::TZODAVETable& accounts = components_->tbl_accounts;
  if (!accounts.Locate("Id", data::Variant(std::string(account_id)), {})) return;
  accounts.Edit();
  accounts.FieldByName(field_name).SetAsDateTime(dat_to);
  accounts.Post();
}

}  // namespace orvelle::app
