// Real engine failures for the tests of the engine error: opening a table that does not exist, and appending a
// record whose key a unique index holds already, through an engine session of the process's engine (which must be
// active).
#pragma once

#include <string>
#include <string_view>

namespace orvelle::db {
class TZODAVESessionManager;
class TZODAVEDatabaseManager;
}  // namespace orvelle::db

namespace orvelle::db::testing {

// An engine session with the database of one folder open; closed and ended on destruction.
class TFolderDatabase {
 public:
  // REQUIRES: the engine is active.
  explicit TFolderDatabase(std::string_view folder);
  ~TFolderDatabase();
  TFolderDatabase(const TFolderDatabase&) = delete;
  TFolderDatabase& operator=(const TFolderDatabase&) = delete;

  TZODAVEDatabaseManager& Database() const { return *database_; }
  // Opens the table `name`, which must not exist: the engine raises its error.
  void OpenMissingTable(std::string_view name);
  // Creates the table `name` (one integer field with a unique primary index over it) and appends two records with
  // the same value through an exclusive cursor: the second append raises the key violation.
  void AppendDuplicateKey(std::string_view name);

 private:
  TZODAVESessionManager* session_;    // Borrowed from the engine root, ended by the destructor.
  TZODAVEDatabaseManager* database_;  // Borrowed from the session, closed by the destructor.
};

}  // namespace orvelle::db::testing
