/*
 * Counts the rows a statement changes and turns that count into commits of a transaction it either
 * started or found running. The constructor settles ownership and interval, RowChanged commits on
 * multiples of the interval, and Finish or the destructor closes what is left. The caller's row
 * count is written through a reference, so it moves while the statement runs.
 */
#include "db/sql/change/query_auto_transaction.h"

#include <algorithm>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

TZODAVEAutoTransaction::TZODAVEAutoTransaction(TZODAVEDatabaseManager& database, TZODAVECursor& target,
                                               const Options& options, std::unique_ptr<rtl::StringList>& tables,
                                               int32_t& rows_affected)
    : database_(database),
      target_(target),
      interval_given_(options.interval_given),
      flush_(options.flush),
      interval_(options.interval_given ? std::max(options.commit_interval, 0) : 0),
      rows_affected_(rows_affected) {
  if (database_.InTransaction()) return;
  if (!interval_given_) {
    const TZODAVEEngineSettings& settings = database_.Engine().Settings();
    const int64_t record_size = std::max(target_.PhysicalRecordSize(), 1);
    // Widened to 64 bits so that doubling the buffer size cannot overflow. For example, a
    // 64,000-byte buffer and 1,000-byte records give 128 rows, unless MaxDataBufferCount is
    // smaller.
    const int64_t by_size = static_cast<int64_t>(settings.MaxDataBufferSize) * 2 / record_size;
    interval_ = static_cast<int32_t>(std::min<int64_t>(by_size, settings.MaxDataBufferCount));
  }
  if (!tables) tables = std::make_unique<rtl::StringList>();
  tables->Clear();
  tables->Add(target_.TableName());
  database_.StartTransaction(/*no_remote_call=*/false, tables.get());
  owned_ = true;
}

TZODAVEAutoTransaction::~TZODAVEAutoTransaction() {
  if (!finished_) Rollback();
}

void TZODAVEAutoTransaction::RowChanged() {
  ++rows_;
  // An interval of 0 never commits in between: "every multiple" read literally.
  const bool at_interval = interval_ > 0 && rows_ % interval_ == 0;
  if (owned_) {
    if (at_interval) {
      database_.CommitTransaction(flush_, /*release_locks=*/false, /*no_remote_call=*/false);
      target_.SynchLastUpdateStamps();
      // Set only after the commit succeeded: with an interval of 100, an abort after 250 rows
      // leaves 200 here.
      rows_affected_ = rows_;
    }
    return;
  }
  rows_affected_ = rows_;
  if (interval_given_ && at_interval) {
    database_.CommitTransaction(flush_, /*release_locks=*/false, /*no_remote_call=*/false);
    target_.SynchLastUpdateStamps();
  }
}

void TZODAVEAutoTransaction::Finish(bool completed) {
  if (!completed) {
    finished_ = true;
    Rollback();
    return;
  }
  // Commits before finished_ is set, so if this throws, the destructor still rolls back.
  if (owned_) database_.CommitTransaction(flush_, /*release_locks=*/true, /*no_remote_call=*/false);
  finished_ = true;
  rows_affected_ = rows_;
}

void TZODAVEAutoTransaction::Rollback() noexcept {
  // A caller's transaction is never rolled back here, only one started by this object and still
  // open.
  if (!owned_ || !database_.InTransaction()) return;
  try {
    database_.RollbackTransaction(/*no_remote_call=*/false);
  } catch (...) {
    // The statement's own error (or its abort) is what the caller hears of; a failed rollback leaves the
    // transaction to the database's own recovery.
  }
}

}  // namespace orvelle::db
