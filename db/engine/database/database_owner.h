// The narrow view a table manager and a database lock manager have of the database and the session they belong to.
//
// TZODAVEDatabaseOwner is the database (the database manager implements it): its folder, its modes, its name for
// errors, the names of its tables, its lock manager and its session. TZODAVESessionOwner is the session (the
// session manager implements it): the settings every table of the session shares and the table passwords the
// session knows. Tests implement both with small fakes.
//
// Thread safety: a database and its session are used by one thread at a time; so are these views.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/lib/crypto/md5.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVEDatabaseCursor;
class TZODAVEDatabaseLockManager;
class TZODAVEDatabaseStatement;
class TZODAVEEngineManager;
class TZODAVEPassword;
class TZODAVESessionManager;

class TZODAVESessionOwner {
 public:
  virtual ~TZODAVESessionOwner() = default;

  // The engine the session belongs to.
  virtual TZODAVEEngineManager& Engine() = 0;
  // The engine runs the database server and the session is not inside an engine callback.
  virtual bool IsServer() const = 0;
  // The percentage between two progress reports (100 div the number of steps; 100 without steps).
  virtual uint16_t ProgressPercent() const = 0;
  // Traffic encryption, and what the server told at connect (remote sessions; false and 0 locally).
  virtual bool IsEncrypted() const { return false; }
  virtual double RemoteEngineVersion() const { return 0; }
  virtual int32_t RemoteEngineBuildNumber() const { return 0; }
  // A database tells its session that a cursor or statement manager is leaving it (the session's OnRemoveCursor
  // and OnRemoveStatementManager handlers); nothing by default.
  virtual void DoRemoveCursor(TZODAVEDatabaseCursor& /*cursor*/) {}
  virtual void DoRemoveStatementManager(TZODAVEDatabaseStatement& /*statement_manager*/) {}
  // The session works through a database server (then no table file is touched here), and is connected to it.
  virtual bool IsRemote() const = 0;
  virtual bool Connected() const = 0;
  // Flush to the device after every write; take the read lock and check for changes before every read.
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  // Further attempts of a record, table or semaphore lock, and the milliseconds between two attempts.
  virtual uint8_t LockRetries() const = 0;
  virtual uint16_t LockWait() const = 0;

  // The session object passwords are made for (null in tests without one).
  virtual TZODAVESessionManager* SessionManager() = 0;
  // Adds a password text to the session's list (nothing for an empty text or one already listed).
  virtual void AddPassword(std::string_view password) = 0;
  // The session's password object with exactly this text, or null.
  virtual TZODAVEPassword* GetDataPassword(std::string_view password) = 0;
  // The first session password whose cipher deciphers `digest` to its own digest, or null.
  virtual TZODAVEPassword* CheckForDigest(const TMD5Digest& digest) = 0;
  // Asks the application for a password (it adds one with AddPassword): true when it supplied one.
  virtual bool AskForPassword() = 0;

 protected:
  TZODAVESessionOwner() = default;
  TZODAVESessionOwner(const TZODAVESessionOwner&) = default;
  TZODAVESessionOwner& operator=(const TZODAVESessionOwner&) = default;
};

class TZODAVEDatabaseOwner {
 public:
  virtual ~TZODAVEDatabaseOwner() = default;

  virtual TZODAVEEngineManager& Engine() = 0;
  virtual TZODAVESessionOwner& Session() = 0;

  // The folder of the tables, ending with "/" (empty for the in-memory database opened without a path).
  virtual std::string Directory() const = 0;
  // The database lives in memory ("Memory"): its files are in-memory files.
  virtual bool InMemory() const = 0;
  // Nothing of the database may be written (its lock file could not be opened for writing).
  virtual bool ReadOnly() const = 0;
  // Shared tables without users stay open until the database closes them.
  virtual bool KeepTablesOpen() const = 0;
  // The name errors report for the database.
  virtual std::string ProperDatabaseName() const = 0;
  // Fills `names` with the base names (no path, no extension) of the database's data files, in listing order.
  virtual void ListTableNames(rtl::StringList& names) = 0;
  // The database's lock manager; null for a remote database.
  virtual TZODAVEDatabaseLockManager* LockManager() = 0;
  // Commits of the database keep the folder's journal (database/commit_journal.h): its tables then keep the old
  // images of what their transactions change, for the journal. False unless the database says so.
  virtual bool KeepsCommitJournal() const { return false; }

 protected:
  TZODAVEDatabaseOwner() = default;
  TZODAVEDatabaseOwner(const TZODAVEDatabaseOwner&) = default;
  TZODAVEDatabaseOwner& operator=(const TZODAVEDatabaseOwner&) = default;
};

}  // namespace orvelle::db
