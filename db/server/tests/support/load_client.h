// One client of the load driver (load_driver.h): its session's open database, its cursors and prepared statements,
// what it knows of its own key range (the rows it committed), and its log. The driver makes one per thread.
//
// Thread safety: one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/server/tests/support/load_driver.h"

namespace orvelle::db {
class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEStatementManager;
}  // namespace orvelle::db

namespace orvelle::db::load {

// A row of LoadItems as the client committed it.
struct ItemRow {
  std::string name;
  int32_t qty = 0;
  std::string body;
};
using ItemRows = std::map<int32_t, ItemRow>;

class LoadClient {
 public:
  // Opens the cursors on both tables and prepares the statements on `database` (the caller's, open).
  // REQUIRES: database outlives this; log outlives this. Raises the engine's errors.
  LoadClient(TZODAVEDatabaseManager& database, const LoadPlan& plan, int32_t client, ClientLog& log);
  // Frees the statements and cursors; errors dropped.
  ~LoadClient();
  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  // Carries out one operation of the plan, trying it again after another client's lock. Raises an engine error
  // that ends the client (the unit under way is then in the log's unknown).
  void Step();

 private:
  enum class Outcome { kDone, kRetry };
  // Frees the statements and cursors; errors dropped.
  void Free() noexcept;
  Outcome TryOperation(int choice);

  // The operations; each returns after its writes were committed (or raises).
  void Append(bool single);
  void Modify(bool single);
  void Delete(bool single);
  void BlockRead();
  void Sql(int kind);
  void Transaction();
  void Counter();

  // The write about to be sent: logged as unknown when its call raises an error that ends the client.
  void Intend(const Change& change);
  // A write carried out, in the unit under way, and what it makes of the client's rows.
  void Note(const Change& change);
  // The unit under way is committed: logged, its rows become the client's.
  void CommitUnit(bool force_flush);
  // The unit under way was not carried out (another client's lock, a rollback): forgotten.
  void DropUnit();
  // Puts the rows the unit under way changed back to the client's committed ones.
  void RevertUnitRows();

  int32_t NewId();
  int32_t SomeOwnId();  // 0 when the client has no row.
  std::string NewName();
  std::string NewBody();
  void Fault(const std::string& what);

  TZODAVEDatabaseManager& database_;
  const LoadPlan& plan_;
  int32_t client_;
  ClientLog& log_;
  std::mt19937 random_;
  TZODAVECursor* items_ = nullptr;              // Owned by the database until freed here.
  TZODAVECursor* counters_ = nullptr;           // Owned by the database until freed here.
  TZODAVEStatementManager* insert_ = nullptr;   // "INSERT ... VALUES (?, ?, ?, ?)"
  TZODAVEStatementManager* update_ = nullptr;   // "UPDATE ... WHERE ID = ?"
  TZODAVEStatementManager* delete_ = nullptr;   // "DELETE ... WHERE ID = ?"
  ItemRows rows_;           // The client's rows as committed.
  ItemRows unit_rows_;      // The client's rows as the unit under way leaves them.
  // The IDs of the rows the unit under way changed: only these differ between rows_ and unit_rows_, so a unit's
  // end copies them alone instead of every row the client has (with their Bodies) twice per operation.
  std::vector<int32_t> unit_ids_;
  Commit unit_;             // The changes of the unit under way.
  std::optional<Change> pending_;  // The write whose call is under way.
  int32_t next_seq_ = 0;    // IDs given out so far.
};

}  // namespace orvelle::db::load
