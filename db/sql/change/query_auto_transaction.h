// The automatic transaction of INSERT ... SELECT, UPDATE and DELETE: the rows a data-change statement changes are
// committed in steps of a commit interval, and an error or an abort rolls back what the last step left open.
//
// Life cycle:
//   construct   when the database is not in a transaction (no prior transaction): the commit interval, unless
//               COMMIT INTERVAL gave one, becomes the smaller of (MaxDataBufferSize * 2) / the target's physical
//               record size and MaxDataBufferCount; the table list holds the target's name alone; a transaction
//               starts over it. Inside a caller's transaction nothing starts.
//   RowChanged  after every changed row (see below for the commits and the rows affected).
//   Finish      the statement ran to its end (commit) or was aborted (rollback of the open step).
//   destroy     without Finish (an exception on its way): the open step is rolled back; never raises.
//
// Commits: an interval of 0 (given, or computed from a record larger than twice the data buffer or from a buffer
// count of 0) means no intermediate commit. Otherwise, without a prior transaction, every multiple of the interval
// commits (keeping the locks and the transaction going), brings the target's update stamps up to date and sets the
// rows affected; inside a caller's transaction only a given COMMIT INTERVAL commits periodically, and the rows
// affected follow every row.
#pragma once

#include <cstdint>
#include <memory>

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;

class TZODAVEAutoTransaction {
 public:
  struct Options {
    int32_t commit_interval = 0;   // COMMIT INTERVAL n when interval_given.
    bool interval_given = false;
    bool flush = false;            // COMMIT ... FLUSH: every commit flushes.
  };
  // target: the open cursor of the changed table (borrowed, outlives this object). tables: the statement's table
  // list of the transaction (created when null). rows_affected: the statement's count, kept up to date. Raises the
  // errors of StartTransaction.
  TZODAVEAutoTransaction(TZODAVEDatabaseManager& database, TZODAVECursor& target, const Options& options,
                         std::unique_ptr<rtl::StringList>& tables, int32_t& rows_affected);
  ~TZODAVEAutoTransaction();
  TZODAVEAutoTransaction(const TZODAVEAutoTransaction&) = delete;
  TZODAVEAutoTransaction& operator=(const TZODAVEAutoTransaction&) = delete;

  // One more row changed; commits at the interval. Raises the errors of CommitTransaction (the destructor then
  // rolls back).
  void RowChanged();
  // The end of the statement: completed commits the rest (releasing the locks) and sets the rows affected to every
  // row changed; aborted rolls the open step back, the rows affected staying those committed before.
  void Finish(bool completed);

  // True when this object started the transaction (the database was not in one).
  bool Owned() const { return owned_; }
  int32_t CommitInterval() const { return interval_; }
  int32_t RowsChanged() const { return rows_; }

 private:
  void Rollback() noexcept;

  TZODAVEDatabaseManager& database_;
  TZODAVECursor& target_;
  bool owned_ = false;          // Started here (no prior transaction).
  bool interval_given_ = false;
  bool flush_ = false;
  bool finished_ = false;
  int32_t interval_ = 0;        // Rows between intermediate commits; 0 none.
  int32_t rows_ = 0;            // Rows changed so far.
  int32_t& rows_affected_;
};

}  // namespace orvelle::db
