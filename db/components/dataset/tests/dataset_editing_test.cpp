// Changing records through the dataset, with sqlite3 as the oracle of the result: Edit/Post, Edit/Cancel, Delete
// and Append (CopyOnAppend) over 10,000 rows; bookmarks; record locks seen from a second session; a record changed
// or deleted by another user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/dataset.h"
#include "db/components/engine/engine_component.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/dataset_fixture.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::MakeRows;
using testing::Row;
using testing::RowsOracle;
using testing::TCursorDataSet;

::testing::Environment* const dataset_editing_engine_environment = testing::RegisterEngineEnvironment();

constexpr int kRows = 10'000;

// The engine error code `action` raises; 0 when it raises none.
uint16_t EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZODAVEEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

std::vector<int> ScanIds(TCursorDataSet& dataset) {
  std::vector<int> ids;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) ids.push_back(dataset.FieldByName("ID").AsInteger());
  return ids;
}

std::string Join(const std::vector<int>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i > 0 ? "," : "") + std::to_string(ids[i]);
  return text;
}

class DataSetEditingTest : public testing::TDataSetFixture {
 protected:
  void TearDown() override {
    if (other_cursor_ != nullptr) other_cursor_->Destroy();
    other_cursor_ = nullptr;
    other_database_.reset();
    other_session_.reset();
    TDataSetFixture::TearDown();
  }

  // A cursor on `table` of a second session on the same folder; it waits for no lock (one try).
  TZODAVECursor& OtherCursor(std::string_view table = "Rows") {
    other_session_ = std::make_unique<TZODAVESession>();
    other_session_->SetSessionName("Zweite");
    other_session_->SetLockRetryCount(0);
    other_session_->SetLockWaitTime(1);
    other_database_ = std::make_unique<TZODAVEDatabase>();
    other_database_->SetSessionName("Zweite");
    other_database_->SetDatabaseName("Andere");
    other_database_->SetDirectory(Folder());
    other_database_->Open();
    other_cursor_ = &TZODAVECursor::Create(*other_database_->Handle());
    other_cursor_->SetTableName(table);
    other_cursor_->OpenCursor();
    return *other_cursor_;
  }

  // Whether the second session can lock the record of RecordID `id` (it unlocks it again).
  bool OtherCanLock(int32_t id) {
    TZODAVECursor& cursor = *other_cursor_;
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      if (TZODAVECursor::GetRecordID(record.data()) != id) continue;
      try {
        cursor.LockRecord(0);
      } catch (const EZODAVEEngineError&) {
        return false;
      }
      // A granted lock leaves the table's read lock held for the caller's read: end both.
      cursor.UnlockRecord(cursor.PhysicalRecordNumber());
      cursor.ReadUnlockTable();
      return true;
    }
    ADD_FAILURE() << "no record " << id;
    return false;
  }

  std::unique_ptr<TZODAVESession> other_session_;
  std::unique_ptr<TZODAVEDatabase> other_database_;
  TZODAVECursor* other_cursor_ = nullptr;
};

// One pass over the rows in ID order changes every 97th, cancels an edit of every 131st and deletes every 173rd;
// then rows are appended, some as copies of the record the dataset stands on. The rows left, in Name order, are
// those sqlite3 orders the same way.
TEST_F(DataSetEditingTest, EditPostCancelDeleteAndAppendAgreeWithSqlite) {
  std::vector<Row> rows = MakeRows(kRows);
  CreateRows(rows);
  std::map<int, Row> expected;
  for (const Row& row : rows) expected[row.id] = row;

  TCursorDataSet& dataset = NewDataSet("Rows", "ById");
  dataset.Open();
  data::TField& id = dataset.FieldByName("ID");
  data::TField& name = dataset.FieldByName("Name");
  data::TField& amount = dataset.FieldByName("Amount");
  dataset.First();
  while (!dataset.Eof()) {
    const int n = id.AsInteger();
    if (n % 173 == 0) {
      dataset.Delete();
      expected.erase(n);
      continue;
    }
    if (n % 97 == 0) {
      dataset.Edit();
      name.SetAsString("Größe-" + std::to_string(n));
      if (n % 2 == 0) amount.Clear();
      dataset.Post();
      expected[n].name = "Größe-" + std::to_string(n);
      if (n % 2 == 0) expected[n].amount.reset();
    } else if (n % 131 == 0) {
      dataset.Edit();
      name.SetAsString("verworfen");
      amount.SetAsInteger(1);
      dataset.Cancel();
    }
    dataset.Next();
  }
  EXPECT_EQ(dataset.RecordCount(), static_cast<int>(expected.size()));

  // Appends: with CopyOnAppend the new record starts as a copy of the record the cursor stands on.
  for (int k = 1; k <= 20; ++k) {
    const bool copy = k % 2 == 0;
    dataset.SetCopyOnAppend(copy);
    dataset.First();
    dataset.MoveBy(k * 37);
    const int source = id.AsInteger();
    dataset.Append();
    const int n = kRows + k;
    Row row = copy ? expected.at(source) : Row{};
    EXPECT_EQ(name.IsNull(), !row.name.has_value()) << "appended row " << k;
    if (row.name) {
      EXPECT_EQ(name.AsString(), *row.name) << "appended row " << k;
    }
    id.SetAsInteger(n);
    dataset.FieldByName("Price").SetAsFloat(k);
    dataset.Post();
    row.id = n;
    row.price = k;
    expected[n] = row;
  }

  std::vector<Row> left;
  for (const auto& [n, row] : expected) left.push_back(row);
  const std::vector<std::string> oracle = RowsOracle(left, {"ORDER BY Name, ID", "ORDER BY ID"});
  ASSERT_EQ(oracle.size(), 2u);
  dataset.Close();
  TCursorDataSet& by_name = NewDataSet("Rows", "ByName");
  by_name.Open();
  EXPECT_EQ(Join(ScanIds(by_name)), oracle[0]);
  TCursorDataSet& by_id = NewDataSet("Rows", "ById");
  by_id.Open();
  EXPECT_EQ(Join(ScanIds(by_id)), oracle[1]);
  // Every value as sqlite3 holds it: a sample of the changed and appended rows.
  for (int n : {97, 194, 131, 262, kRows + 1, kRows + 2, kRows + 20}) {
    SCOPED_TRACE(n);
    by_id.First();
    while (!by_id.Eof() && by_id.FieldByName("ID").AsInteger() != n) by_id.Next();
    ASSERT_FALSE(by_id.Eof());
    const Row& row = expected.at(n);
    EXPECT_EQ(by_id.FieldByName("Name").IsNull(), !row.name.has_value());
    if (row.name) {
      EXPECT_EQ(by_id.FieldByName("Name").AsString(), *row.name);
    }
    EXPECT_EQ(by_id.FieldByName("Amount").IsNull(), !row.amount.has_value());
    EXPECT_EQ(by_id.FieldByName("Price").AsFloat(), row.price);
  }
}

TEST_F(DataSetEditingTest, BookmarksAndRecNo) {
  CreateRows(MakeRows(50));
  TCursorDataSet& dataset = NewDataSet("Rows", "ByName");
  dataset.Open();
  dataset.MoveBy(10);
  const data::TBookmark tenth = dataset.Bookmark();
  const int tenth_id = dataset.FieldByName("ID").AsInteger();
  EXPECT_EQ(dataset.RecNo(), 11);
  dataset.Next();
  const data::TBookmark eleventh = dataset.Bookmark();
  ASSERT_FALSE(tenth.empty());

  struct Case {
    const char* what;
    const data::TBookmark& a;
    const data::TBookmark& b;
    int expected;
  };
  const data::TBookmark none;
  const std::vector<Case> cases = {
      {"both empty", none, none, 0},     {"present, empty", tenth, none, -1}, {"empty, present", none, tenth, 1},
      {"in order", tenth, eleventh, -1}, {"reversed", eleventh, tenth, 1},    {"same", tenth, tenth, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dataset.CompareBookmarks(c.a, c.b), c.expected) << c.what;

  EXPECT_FALSE(dataset.BookmarkValid(none));
  EXPECT_TRUE(dataset.BookmarkValid(tenth));
  dataset.Last();
  dataset.GotoBookmark(tenth);
  EXPECT_EQ(dataset.FieldByName("ID").AsInteger(), tenth_id);

  // RecNo: setting the current value scrolls nowhere; another value moves there.
  int scrolls = 0;
  dataset.AfterScroll = [&](data::TDataSet&) { ++scrolls; };
  dataset.SetRecNo(dataset.RecNo());
  EXPECT_EQ(scrolls, 0);
  dataset.SetRecNo(40);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(dataset.RecNo(), 40);
}

// Edit locks the record (pessimistic protocol); Post and Cancel release it. A new record holds no lock, and
// cancelling an insert calls no CancelRecord: the cursor's CancelRecord with nothing locked raises 10242 (shown
// first), so a Cancel that called it would fail.
TEST_F(DataSetEditingTest, RecordLocksSeenFromASecondSession) {
  CreateRows(MakeRows(20));
  TCursorDataSet& dataset = NewDataSet("Rows");
  dataset.Open();
  OtherCursor();
  dataset.MoveBy(4);
  const int32_t id = dataset.FieldByName("ID").AsInteger();
  EXPECT_EQ(EngineErrorOf([&] { dataset.Handle()->CancelRecord(); }), ZODAVE_UNLOCKFAILED);

  struct Case {
    const char* what;
    std::function<void()> begin;
    std::function<void()> end;
    bool locked_meanwhile;
  };
  const std::vector<Case> cases = {
      {"Edit, Post", [&] { dataset.Edit(); },
       [&] {
         dataset.FieldByName("Amount").SetAsInteger(7);
         dataset.Post();
       },
       true},
      {"Edit, Cancel", [&] { dataset.Edit(); }, [&] { dataset.Cancel(); }, true},
      {"Append, Cancel", [&] { dataset.Append(); }, [&] { dataset.Cancel(); }, false},
      {"Insert, Post", [&] { dataset.Insert(); },
       [&] {
         dataset.FieldByName("ID").SetAsInteger(99);
         dataset.Post();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dataset.First();
    while (dataset.FieldByName("ID").AsInteger() != id) dataset.Next();
    c.begin();
    EXPECT_EQ(!OtherCanLock(id), c.locked_meanwhile);
    EXPECT_EQ(EngineErrorOf(c.end), 0);
    EXPECT_TRUE(OtherCanLock(id)) << "released";
    EXPECT_EQ(dataset.State(), data::dsBrowse);
  }
  EXPECT_EQ(dataset.RecordCount(), 21);
}

// A record changed by another user: Delete (whose copy of the record no longer matches) and Edit raise 8708, Edit
// after taking its old-record copy; after a refresh the change is seen and Edit works again.
TEST_F(DataSetEditingTest, ARecordChangedByAnotherUser) {
  CreateRows(MakeRows(20));
  TCursorDataSet& dataset = NewDataSet("Rows");
  dataset.Open();
  TZODAVECursor& other = OtherCursor();
  dataset.MoveBy(3);
  const int32_t id = dataset.FieldByName("ID").AsInteger();

  std::vector<uint8_t> record(static_cast<std::size_t>(other.RecordSize()));
  other.SetToBegin();
  while (other.GetNextRecord(record.data()) == 0 && TZODAVECursor::GetRecordID(record.data()) != id) {
  }
  ASSERT_EQ(other.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
  const uint8_t amount[4] = {42, 0, 0, 0};
  other.PutField(3, record.data(), amount);
  other.ModifyRecord(record.data());

  EXPECT_EQ(EngineErrorOf([&] { dataset.Delete(); }), ZODAVE_KEYORRECDELETED);
  EXPECT_EQ(dataset.RecordCount(), 20);
  EXPECT_EQ(EngineErrorOf([&] { dataset.Edit(); }), ZODAVE_KEYORRECDELETED);
  EXPECT_EQ(dataset.State(), data::dsBrowse);
  EXPECT_TRUE(OtherCanLock(id)) << "a failed Edit leaves no lock";
  EXPECT_EQ(std::memcmp(dataset.OldRecordBuffer(), dataset.ActiveBuffer(), dataset.RecordSize()), 0)
      << "the old-record copy is taken from the record as read, before the check";
  dataset.Refresh();
  EXPECT_EQ(dataset.FieldByName("ID").AsInteger(), id);
  EXPECT_EQ(dataset.FieldByName("Amount").AsInteger(), 42) << "after a refresh the change is seen";
  dataset.Edit();
  EXPECT_EQ(dataset.FieldByName("Amount").OldValue().AsInteger(), 42);
  dataset.Cancel();
}


// The record lock and unlock triggers fire for the dataset's own locks: Edit locks, Post and Cancel unlock, each
// with the dataset's session, database, table and record. A lock handler that fails with a plain exception makes
// Edit fail with the engine's trigger error and leaves the record unlocked.
TEST_F(DataSetEditingTest, RecordLockTriggersFireForTheDataSetsLocks) {
  CreateRows(MakeRows(10));
  TZODAVEEngineInstance* instance = GetEngineInstance();
  ASSERT_NE(instance, nullptr);
  struct Call {
    char kind;  // 'L' locked, 'U' unlocked
    TZODAVESession* session;
    TZODAVEDatabase* database;
    std::string table;
    int32_t record;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  bool refuse_lock = false;
  instance->SetRecordLockTrigger([&](rtl::Object*, TZODAVESession* session, TZODAVEDatabase* database,
                                     const std::string& table, int32_t record) {
    calls.push_back({'L', session, database, table, record});
    if (refuse_lock) throw std::runtime_error("gesperrt");
  });
  instance->SetRecordUnlockTrigger([&](rtl::Object*, TZODAVESession* session, TZODAVEDatabase* database,
                                       const std::string& table, int32_t record) {
    calls.push_back({'U', session, database, table, record});
  });
  struct Reset {
    TZODAVEEngineInstance* instance;
    ~Reset() {
      instance->SetRecordLockTrigger(nullptr);
      instance->SetRecordUnlockTrigger(nullptr);
    }
  } reset{instance};

  TCursorDataSet& dataset = NewDataSet("Rows");
  dataset.Open();
  OtherCursor();
  struct Case {
    const char* name;
    bool refuse;
    std::function<void()> end;  // ends the edit; null when Edit fails
    uint16_t edit_error;
    std::string kinds;
  };
  const Case cases[] = {
      {"Edit, Post", false, [&] { dataset.Post(); }, 0, "LU"},
      {"Edit, Cancel", false, [&] { dataset.Cancel(); }, 0, "LU"},
      {"lock refused by the handler", true, nullptr, ZODAVE_TRIGGERERROR, "L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataset.Next();
    const int32_t id = dataset.FieldByName("ID").AsInteger();
    const int32_t record = dataset.Handle()->PhysicalRecordNumber();
    calls.clear();
    refuse_lock = c.refuse;
    EXPECT_EQ(EngineErrorOf([&] { dataset.Edit(); }), c.edit_error);
    if (c.end) {
      dataset.FieldByName("Amount").SetAsInteger(id);
      c.end();
    }
    std::vector<Call> expected;
    for (char kind : c.kinds) expected.push_back({kind, Database().Session(), &Database(), "Rows", record});
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(dataset.State(), data::dsBrowse);
    EXPECT_FALSE(dataset.Handle()->RecordIsLocked());
    // The second session's own lock fires the triggers too: with its session and database.
    refuse_lock = false;
    calls.clear();
    EXPECT_TRUE(OtherCanLock(id)) << "no lock is left";
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].session, other_session_.get());
    EXPECT_EQ(calls[0].database, other_database_.get());
  }
}

}  // namespace
}  // namespace orvelle::db
