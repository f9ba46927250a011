// TDMDB: the application's database module. It holds the database "Orvelle" in the data folder with the stored
// tables Accounts, SellLog and BuyLog (creation, migration of outdated tables, refusal of newer ones), the log of
// exported transactions, and the in-memory tables SELL and BUY of the database "Memory" that carry one run's
// transactions from the eBay reader to the export.
//
// Life cycle (the controller's start-up, on the main thread):
//   construction   DataModuleCreate: a private folder for the engine's temporary files is made with mkdtemp
//                  (mode 0700) in the user's temporary folder and given to the session "Default" as PrivateDir;
//                  the components are set up with their design values and events.
//   start-up       Database().SetDirectory(data folder); Database().Open(); CheckAndCreateTables(); ReorgDB();
//                  CheckTableVersionTooNew(); CreateTransactionTables(); OpenTables().
//   destruction    closes the tables and the database, gives the session its previous PrivateDir back and removes
//                  the private folder with what it holds. Never raises.
//
// The log of a run. LogSelling / LogBuying only queue the row for the running export; the look-ups
// (IsSellingInLog / IsBuyingInLog) consult the stored log first, then the queue, so a transaction met twice in one
// run is a re-read the second time. WritePendingLog writes the queued rows, in the order they were queued, inside
// one transaction of the database, after the export succeeded; DiscardPendingLog drops them (failed export, table
// emptied, end of the run, an exception). So no row is stored for a transaction that never reached a file, and a
// write that fails before its commit stores none of the run's rows.
//
// Dialogs: ReorgDB shows the warning "Datenbankaktualisierung notwendig" per rebuilt table, CheckTableVersionTooNew
// the error "Datenbank zu neu" per table too new; the hourglass is on while a table is rebuilt, also on failure.
//
// Errors: engine errors (db::EZODAVEEngineError) and the components' database errors pass to the caller unchanged.
//
// Ownership and threads: the module owns its components; the seams are borrowed. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/main_model.h"
#include "app/core/seams.h"
#include "platform/rtl/date_time.h"

namespace orvelle::data {
class TDataSet;
class TDataSource;
}  // namespace orvelle::data

namespace orvelle::db {
class TZODAVEDatabase;
class TZODAVEQuery;
class TZODAVETable;
}  // namespace orvelle::db

namespace orvelle::app {

struct DMDBComponents;

// The name of the application's database component and the in-memory database.
inline constexpr std::string_view kDatabaseName = "Orvelle";
inline constexpr std::string_view kMemoryDatabaseName = "Memory";

// TblAccounts' calculated field TokenExists.
inline constexpr std::string_view kTokenExistsText = "Token vorhanden";
inline constexpr std::string_view kNoTokenText = "Kein Token vorhanden";

class TDMDB {
 public:
  // DataModuleCreate with `temp_folder` as the user's temporary folder (GetTempDir). REQUIRES: the database
  // components are initialised (the session "Default" exists); `dialogs` and `cursor` outlive the module. Raises
  // rtl::Exception when the private folder cannot be made.
  TDMDB(Dialogs& dialogs, Cursor& cursor, std::string_view temp_folder);
  ~TDMDB();
  TDMDB(const TDMDB&) = delete;
  TDMDB& operator=(const TDMDB&) = delete;

  // ---- Components (owned by the module)
  db::TZODAVEDatabase& Database() const;
  // Accounts, ordered by Account; events BeforePost, OnCalcFields, OnNewRecord.
  db::TZODAVETable& TblAccounts() const;
  data::TDataSource& DsrAccounts() const;
  // SELL and BUY of the database "Memory"; event BeforePost.
  db::TZODAVETable& TblSell() const;
  db::TZODAVETable& TblBuy() const;
  db::TZODAVETable& TransactionTable(TransactionKind kind) const;
  data::TDataSource& DsrSell() const;
  data::TDataSource& DsrBuy() const;
  // The private folder of the session's temporary files (removed by the destructor).
  const std::string& PrivateFolder() const { return private_folder_; }

  // ---- Tables (REQUIRE: the database is connected)
  // Creates each stored table that does not exist, by its creation script.
  void CheckAndCreateTables();
  // Rebuilds each stored table whose user major version is below the required one (RebuildTable).
  void ReorgDB();
  // Shows "Datenbank zu neu" for each stored table whose user major version is above the required one; true when
  // there was one: the application is to terminate.
  bool CheckTableVersionTooNew();
  // Creates SELL and BUY anew in "Memory" from their persistent fields, with the default creation settings.
  void CreateTransactionTables();
  // Opens TblAccounts, TblSell and TblBuy.
  void OpenTables();

  bool TableExists(std::string_view table_name);
  // The stored table's user major version.
  int GetTableMajorVersion(std::string_view table_name);
  // The version the table's creation script asks for (GetRequiredMajorVersion, table_scripts.h).
  int RequiredMajorVersion(std::string_view table_name) const;
  // Renames the table to the first free "<name>_Old_<n>" (n = 1, 2, ...), after the warning dialog; creates it anew
  // and copies every record field by field (fields of the same name; the new ones stay null). The old table stays.
  void RebuildTable(std::string_view table_name);

  // ---- Log
  // The Id a transaction had in its first export ("" when it was never logged): the stored log's row, else a row
  // queued in this run. The look-up runs a parameterised SELECT on the log's ItemIdTransactionId index.
  std::string IsSellingInLog(std::string_view item_id, std::string_view transaction_id);
  std::string IsBuyingInLog(std::string_view item_id, std::string_view transaction_id);
  std::string IsInLog(TransactionKind kind, std::string_view item_id, std::string_view transaction_id);
  // Queues the log row of a transaction read into the export table with record Id `record_id`.
  void LogSelling(std::string_view sell_id, std::string_view item_id, std::string_view transaction_id);
  void LogBuying(std::string_view buy_id, std::string_view item_id, std::string_view transaction_id);
  void Log(TransactionKind kind, std::string_view record_id, std::string_view item_id,
           std::string_view transaction_id);
  // Writes the queued rows of `kind` in queue order, each with a new GUID as its Id, inside one transaction of the
  // log table; on failure rolls the transaction back and raises: a failed write stores no row (the engine's commit
  // is all or nothing, also for a process killed inside it). The queue is empty afterwards on every path.
  // REQUIRES: no transaction of the database is active.
  void WritePendingLog(TransactionKind kind);
  // Drops the queued rows of `kind`. Never raises.
  void DiscardPendingLog(TransactionKind kind) noexcept;
  // The number of queued rows of `kind`.
  size_t PendingLogCount(TransactionKind kind) const;

  // ---- Accounts
  // Locates the account by Id and, when found, sets the field named `field_name` ("DatLastSell" or "DatLastBuy")
  // to `dat_to` and posts it (TblAccountsBeforePost applies); nothing when not found. REQUIRES: TblAccounts open.
  void UpdateDatLast(std::string_view account_id, std::string_view field_name, rtl::TDateTime dat_to);

 private:
  // One queued log row.
  struct PendingRow {
    std::string record_id;
    std::string item_id;
    std::string transaction_id;
  };

  void DataModuleCreate(std::string_view temp_folder);
  void BindEvents();
  void TblAccountsNewRecord(data::TDataSet& dataset);
  void TblAccountsCalcFields(data::TDataSet& dataset);
  void TblAccountsBeforePost(data::TDataSet& dataset);
  void TblSellBeforePost(data::TDataSet& dataset);
  void TblBuyBeforePost(data::TDataSet& dataset);
  std::vector<PendingRow>& Pending(TransactionKind kind);
  const std::vector<PendingRow>& Pending(TransactionKind kind) const;
  db::TZODAVEQuery& LookUpQuery(TransactionKind kind) const;
  db::TZODAVEQuery& InsertQuery(TransactionKind kind) const;

  Dialogs& dialogs_;                        // Borrowed: the warning and error dialogs.
  Cursor& cursor_;                          // Borrowed: the hourglass while a table is rebuilt.
  std::string private_folder_;              // The mkdtemp folder of the session's temporary files.
  std::string previous_private_dir_;        // The session's PrivateDir before construction.
  std::unique_ptr<DMDBComponents> components_;  // The components of the module.
  std::vector<PendingRow> pending_sell_;    // Log rows of the running sales export, in reading order.
  std::vector<PendingRow> pending_buy_;     // Log rows of the running purchases export, in reading order.
};

}  // namespace orvelle::app
