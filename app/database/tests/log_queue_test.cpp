// The log of exported transactions: rows are only queued while a run reads, the look-ups see the stored log first
// and then the queue, the queue reaches SellLog / BuyLog in one transaction, and a write that fails in the engine's
// operating-system layer stores none of the rows and raises.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/database/table_scripts.h"
#include "app/database/tests/dmdb_fixture.h"
#include "db/components/engine/engine_instance.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::app {
namespace {

using testing::DMDBFixture;

class LogQueueTest : public DMDBFixture {
 protected:
  // The stored rows of the kind's log as "<record Id>|<ItemId>|<TransactionId>", by record Id.
  std::vector<std::string> StoredRows(TransactionKind kind) {
    return Rows("SELECT " + std::string(LogRecordIdColumn(kind)) + ", ItemId, TransactionId FROM " +
                std::string(LogTableName(kind)) + " ORDER BY " + std::string(LogRecordIdColumn(kind)));
  }
};

TEST_F(LogQueueTest, RowsAreQueuedSeenByTheLookUpAndStoredOnlyWhenWritten) {
  ASSERT_FALSE(StartUp());
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    SCOPED_TRACE(LogTableName(kind));
    const TransactionKind other = kind == TransactionKind::Sell ? TransactionKind::Buy : TransactionKind::Sell;
    TDMDB& db = Module();
    // The kind's own entry points, as the eBay reader calls them.
    const auto log = [&](const char* id, const char* item, const char* transaction) {
      if (kind == TransactionKind::Sell) {
        db.LogSelling(id, item, transaction);
      } else {
        db.LogBuying(id, item, transaction);
      }
    };
    const auto look_up = [&](const char* item, const char* transaction) {
      return kind == TransactionKind::Sell ? db.IsSellingInLog(item, transaction)
                                           : db.IsBuyingInLog(item, transaction);
    };
    const std::vector<std::string> other_rows = StoredRows(other);

    EXPECT_EQ(look_up("110012345678", "2345678901"), "");
    log("{AAAAAAAA-0000-0000-0000-000000000001}", "110012345678", "2345678901");
    log("{AAAAAAAA-0000-0000-0000-000000000002}", "110012345678", "0");
    // Met again in the same run: a re-read carrying the Id of its first reading.
    EXPECT_EQ(look_up("110012345678", "2345678901"), "{AAAAAAAA-0000-0000-0000-000000000001}");
    EXPECT_EQ(look_up("110012345678", "0"), "{AAAAAAAA-0000-0000-0000-000000000002}");
    EXPECT_EQ(look_up("110012345678", "999"), "");
    // The other kind's log is its own (sales are written first, so purchases see them there).
    EXPECT_EQ(db.IsInLog(other, "110012345678", "0"),
              kind == TransactionKind::Sell ? "" : "{AAAAAAAA-0000-0000-0000-000000000002}");
    EXPECT_EQ(db.PendingLogCount(kind), 2u);
    EXPECT_EQ(db.PendingLogCount(other), 0u);
    EXPECT_TRUE(StoredRows(kind).empty());

    db.WritePendingLog(kind);
    EXPECT_EQ(db.PendingLogCount(kind), 0u);
    EXPECT_FALSE(db.Database().InTransaction());
    EXPECT_EQ(StoredRows(kind), (std::vector<std::string>{"{AAAAAAAA-0000-0000-0000-000000000001}|110012345678|2345678901",
                                                         "{AAAAAAAA-0000-0000-0000-000000000002}|110012345678|0"}));
    // Each row has a new GUID of its own.
    std::set<std::string> ids;
    for (const std::string& id : Rows("SELECT Id FROM " + std::string(LogTableName(kind)))) {
      EXPECT_EQ(id.size(), 38u) << id;
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2u);
    // The stored log answers with the Id of the first export.
    EXPECT_EQ(look_up("110012345678", "2345678901"), "{AAAAAAAA-0000-0000-0000-000000000001}");

    // Dropped rows are neither seen nor stored; an empty queue writes nothing.
    log("{AAAAAAAA-0000-0000-0000-000000000003}", "220000000000", "1");
    EXPECT_EQ(look_up("220000000000", "1"), "{AAAAAAAA-0000-0000-0000-000000000003}");
    db.DiscardPendingLog(kind);
    EXPECT_EQ(look_up("220000000000", "1"), "");
    db.WritePendingLog(kind);
    EXPECT_EQ(StoredRows(kind).size(), 2u);
    EXPECT_EQ(StoredRows(other), other_rows);
  }
  // The stored log outlives the module.
  ASSERT_FALSE(StartUp());
  EXPECT_EQ(Module().IsSellingInLog("110012345678", "0"), "{AAAAAAAA-0000-0000-0000-000000000002}");
  EXPECT_EQ(Module().PendingLogCount(TransactionKind::Sell), 0u);
}

// The engine's operating-system layer fails one of the commit's writes of the data file (the new records, then the
// file's header): the transaction is rolled back, nothing of it is stored, the queue is gone, and the next write
// works.
class LogWriteFailureTest : public LogQueueTest {
 protected:
  void SetUp() override {
    LogQueueTest::SetUp();
    db::GetEngineInstance()->Handle().SetOSLayer(fault_);
  }

  db::TZODAVEPosixOSLayer posix_;
  db::TZODAVEFaultOSLayer fault_{posix_};
};

TEST_F(LogWriteFailureTest, AFailedWriteStoresNoneOfTheRowsAndRaises) {
  ASSERT_FALSE(StartUp());
  struct Case {
    const char* name;
    db::TZODAVEOSCall call;
    int n;  // the n-th call of that kind from WritePendingLog on fails
  };
  const std::vector<Case> cases = {
      {"the records' write", db::TZODAVEOSCall::kWrite, 1},
      {"the header's write", db::TZODAVEOSCall::kWrite, 2},
  };
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(LogTableName(kind)) + ": " + c.name);
      const std::vector<std::string> before = StoredRows(kind);
      for (int i = 0; i < 3; ++i) {
        Module().Log(kind, "{BBBBBBBB-0000-0000-0000-00000000000" + std::to_string(i) + "}", "330000000000",
                     std::to_string(i));
      }
      fault_.FailCallAt(c.call, c.n, EIO);
      EXPECT_THROW(Module().WritePendingLog(kind), std::exception);
      fault_.FailCallAt(c.call, 0, 0);
      EXPECT_EQ(Module().PendingLogCount(kind), 0u);
      EXPECT_FALSE(Module().Database().InTransaction());
      EXPECT_EQ(StoredRows(kind), before);
      EXPECT_EQ(Module().IsInLog(kind, "330000000000", "0"), "");
    }
    // The database goes on: the next run's rows are stored.
    Module().Log(kind, "{CCCCCCCC-0000-0000-0000-000000000000}", "440000000000", "7");
    Module().WritePendingLog(kind);
    EXPECT_EQ(StoredRows(kind), std::vector<std::string>{"{CCCCCCCC-0000-0000-0000-000000000000}|440000000000|7"});
  }
}

}  // namespace
}  // namespace orvelle::app
