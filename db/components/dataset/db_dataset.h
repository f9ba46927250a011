// TZODAVEDBDataSet: the dataset over a cursor (dataset.h) bound by name to a database component (database.h) of a
// session (session.h). The table and the query derive from it and create the cursor on the database it holds.
//
// Holding the database. A set of database-use flags (numbers 0 to 15) records why the dataset holds its database:
//   0  the cursor is open (set before the cursor opens, cleared after it closed)
//   3  the table reads table information or runs a maintenance operation while closed
//   4  the table reads its field definitions while closed
//   5  the table reads or changes its index definitions
//   6  a provider operation runs (a transaction started through IProviderSupport)
// (the query uses further numbers). The first flag set opens the database (the session of SessionName opens the
// database of DatabaseName and counts one user) and registers the dataset as a client of it; the last flag cleared
// unregisters it and lets the session count the user off (which closes a database that does not keep its
// connection, or frees a temporary one). A failed open records no flag. While the set is empty Database() is null.
// A database component destroyed while flags hold it empties the set (DatabaseDestroyed), so no dataset keeps a
// reference to it.
// Every operation that sets a flag for its own duration clears it on every path (DatabaseUse below).
//
// Names: a "\" in DatabaseName is read as "/". Renaming the database of a dataset that holds it raises "Cannot
// perform this operation on an open database"; renaming either name of an open dataset raises the framework's
// "Operation bei geöffneter Datenmenge nicht ausführbar"; setting a name to its current value never raises. While
// the component is loading its stored values, names are stored as they stand.
//
// Provider support (data::IProviderSupport): the quote character is '"'; transactions run on the database with
// flag 6 held from the start to the end; an engine error while applying becomes an EUpdateError with the engine's
// code. Statements run through the database's Execute (a query component) with flag 6 held.
//
// Ownership: the database component belongs to its session (or its owner), never to the dataset; Database() only
// borrows it while a flag is set.
//
// Thread safety: one thread at a time, like every dataset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/components/dataset/dataset.h"
#include "platform/data/provider_support.h"

namespace orvelle::db {

class TZODAVEDatabase;
class TZODAVEDatabaseManager;
class TZODAVESession;

// The database-use flags of the dataset components (see the top).
inline constexpr int kDBFlagOpen = 0;
inline constexpr int kDBFlagTableInfo = 3;
inline constexpr int kDBFlagFieldDefs = 4;
inline constexpr int kDBFlagIndexDefs = 5;
inline constexpr int kDBFlagProvider = 6;
inline constexpr int kDBFlagCount = 16;

class TZODAVEDBDataSet : public TZODAVEDataSet, public data::IProviderSupport {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEDBDataSet", &TZODAVEDataSet::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TZODAVEDBDataSet(std::string_view name = {}, rtl::Component* owner = nullptr);
  // Closes the dataset and lets go of the database. Never raises.
  ~TZODAVEDBDataSet() override;

  // ---- Binding (see "Names" at the top)
  const std::string& DatabaseName() const { return database_name_; }
  virtual void SetDatabaseName(std::string_view value);
  const std::string& SessionName() const { return session_name_; }
  virtual void SetSessionName(std::string_view value);
  // The database while a flag holds it, else null (borrowed).
  TZODAVEDatabase* Database() const { return database_; }
  // The engine's open database of Database(), or null.
  TZODAVEDatabaseManager* DBHandle() const;
  // The database's session; without a database the session named SessionName, and when there is none the default
  // session (null only before the unit is initialised).
  TZODAVESession* DBSession() const;

  // The session of SessionName opens the database of DatabaseName and counts one user; returns it. Raises what the
  // session and the database raise ("Session name '%s' is not valid", engine errors of the open).
  TZODAVEDatabase& OpenDatabase();
  // One user of `database` less (nothing for null).
  void CloseDatabase(TZODAVEDatabase* database);
  // The database closes its datasets through it: closes the dataset (the query also unprepares).
  virtual void CloseForDatabase();
  // The database component this dataset holds is being destroyed while flags other than the open flag still hold
  // it: every flag is dropped, the dataset leaves the database's client list and forgets it, without counting a
  // user off (the database and its session's entry go away). Nothing for another database. Never raises.
  void DatabaseDestroyed(TZODAVEDatabase& database) noexcept;

  // Sets or clears one database-use flag (see the top); returns whether it was set before. Numbers outside 0..15
  // count as never set and are not stored. Raises what OpenDatabase raises; the flag is then not recorded.
  virtual bool SetDBFlag(int flag, bool value);
  bool DBFlag(int flag) const { return flag >= 0 && flag < kDBFlagCount && (db_flags_ >> flag & 1U) != 0; }
  // The whole set, bit n for flag n.
  std::uint16_t DBFlags() const { return db_flags_; }

  // Holds one database-use flag for a scope and gives it back on every path: a flag that was set before stays set.
  class DatabaseUse {
   public:
    // Raises what SetDBFlag raises (nothing is held then).
    DatabaseUse(TZODAVEDBDataSet& dataset, int flag) : dataset_(dataset), flag_(flag) {
      was_set_ = dataset_.SetDBFlag(flag_, true);
    }
    ~DatabaseUse();
    DatabaseUse(const DatabaseUse&) = delete;
    DatabaseUse& operator=(const DatabaseUse&) = delete;
    // The database the flag holds.
    TZODAVEDatabase& Database() const { return *dataset_.Database(); }

   private:
    TZODAVEDBDataSet& dataset_;  // The dataset holding the database (borrowed).
    int flag_;                   // The flag held.
    bool was_set_ = false;       // Set before the scope: left set.
  };

  // ---- Provider support (data::IProviderSupport)
  // Holds flag 6 and runs `sql` through the database's Execute, with a parameter copy when `params` has any; with
  // `result`, a new query (handed over through it) runs the statement and stays open on a final SELECT. Returns
  // the rows affected. Flag 6 goes back to its previous state on every path.
  int PSExecuteStatement(std::string_view sql, const data::TParams* params,
                         std::unique_ptr<data::TDataSet>* result = nullptr) override;
  std::string PSGetQuoteChar() const override { return "\""; }
  // Whether the session of SessionName has a database of DatabaseName inside a transaction (false when either is
  // missing). Raises "Session name '%s' is not valid" for an unknown session.
  bool PSInTransaction() const override;
  // Holds flag 6 and starts a transaction over the whole database; on failure flag 6 goes back and the failure
  // passes on.
  void PSStartTransaction() override;
  // With a database: commits with a forced flush or rolls back, without the database's OnCommit and OnRollback
  // events; then flag 6 is cleared, also on failure.
  void PSEndTransaction(bool commit) override;
  // The framework's step, then, while open, the dataset re-reads its records from the cursor.
  void PSReset() override;
  // An engine error becomes an EUpdateError with its message, an empty context, its code, the previous error's code
  // (0 without one) and the engine error itself as the wrapped exception; any other exception the framework's.
  std::unique_ptr<data::EUpdateError> PSGetUpdateException(std::exception_ptr e,
                                                           const data::EUpdateError* previous) override;
  bool PSIsSQLBased() const override { return false; }
  bool PSIsSQLSupported() const override { return true; }
  // OnUpdateRecord answering uaApplied means done; otherwise an update object that holds SQL (TZODAVEUpdateSQL)
  // runs its statement of `kind` for the delta's record (provider_update_statement.h: "OLD_" parameters take old
  // values; no row affected raises "Datensatz nicht gefunden oder von einem anderen Benutzer geändert"); an empty
  // statement or no such object leaves the record not done.
  bool PSUpdateRecord(data::TUpdateKind kind, data::TDataSet& delta) override;

 protected:
  // Flag 0 first, then the dataset's open; the dataset's close first, then flag 0 cleared (on every path).
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;

  // The path of `table_name` in the held database: for a remote session the database's RemoteDatabase, otherwise
  // its folder, each with a trailing "/", followed by the name. REQUIRES: Database() is not null.
  std::string FullTableNameOf(std::string_view table_name) const;

 private:
  // Rebinds a database component of DatabaseName that fell back to the default session to the session it names,
  // once that session exists and does not know the name itself.
  void EnsureDatabaseSession();
  // Lets go of the database whatever flags are left (destruction).
  void ReleaseDatabase() noexcept;

  std::uint16_t db_flags_ = 0;           // FDBFlags: bit n set while flag n holds the database.
  TZODAVEDatabase* database_ = nullptr;  // FDatabase: the held database (borrowed), null while no flag is set.
  std::string database_name_;            // FDatabaseName ("\" read as "/").
  std::string session_name_;             // FSessionName.
};

// The full name of `table_name` in `database` (see TZODAVEDBDataSet::FullTableNameOf): remote when the database's
// session is remote. The folder is the engine database's while connected, else the component's Directory.
std::string FullTableNameIn(const TZODAVEDatabase& database, std::string_view table_name);

}  // namespace orvelle::db
