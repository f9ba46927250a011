// A record that a second session of the same process changes or deletes under an open dataset. Delete and Edit,
// whose checks compare the dataset's copy of the record with the table, raise 8708 and leave no record lock,
// whether the dataset's session uses strict change detection or not. A plain read raises nothing: with strict
// change detection the next read of a second dataset of the first session already shows the change (the changed
// value, the deleted record gone); with header-stamp detection a read served from the cache may still show the old
// record, and Refresh brings the change in.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/dataset.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/dataset_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::MakeRows;
using testing::TCursorDataSet;

::testing::Environment* const dataset_other_session_engine_environment = testing::RegisterEngineEnvironment();

// The engine error code `action` raises; 0 when it raises none.
uint16_t EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZODAVEEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

enum class Change { kModify, kDelete };

struct Case {
  const char* name;
  Change change;
  bool strict;  // the first session's StrictChangeDetection
};

class DataSetOtherSessionTest : public testing::TDataSetFixture {
 protected:
  void TearDown() override {
    if (other_cursor_ != nullptr) other_cursor_->Destroy();
    other_cursor_ = nullptr;
    other_database_.reset();
    other_session_.reset();
    TDataSetFixture::TearDown();
  }

  // A cursor on `table` of a second session on the same folder; it waits for no lock (one try).
  TZODAVECursor& OtherCursor(const std::string& table) {
    if (other_cursor_ != nullptr) other_cursor_->Destroy();
    other_cursor_ = nullptr;
    other_database_.reset();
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

  // Whether the second session can lock record slot `slot` (it unlocks it again).
  bool OtherCanLock(int32_t slot) {
    try {
      other_cursor_->LockRecord(slot);
    } catch (const EZODAVEEngineError&) {
      return false;
    }
    // A granted lock leaves the table's read lock held for the caller's read: end both.
    other_cursor_->UnlockRecord(slot);
    other_cursor_->ReadUnlockTable();
    return true;
  }

  std::unique_ptr<TZODAVESession> other_session_;
  std::unique_ptr<TZODAVEDatabase> other_database_;
  TZODAVECursor* other_cursor_ = nullptr;
};

// Restores the session's strict change detection when the case ends.
class StrictScope {
 public:
  StrictScope(TZODAVESession& session, bool strict) : session_(session), saved_(session.StrictChangeDetection()) {
    session_.SetStrictChangeDetection(strict);
  }
  ~StrictScope() { session_.SetStrictChangeDetection(saved_); }
  StrictScope(const StrictScope&) = delete;
  StrictScope& operator=(const StrictScope&) = delete;

 private:
  TZODAVESession& session_;
  bool saved_;
};

TEST_F(DataSetOtherSessionTest, ARecordChangedOrDeletedByASecondSession) {
  const Case cases[] = {
      {"modified, header-stamp detection", Change::kModify, false},
      {"deleted, header-stamp detection", Change::kDelete, false},
      {"modified, strict detection", Change::kModify, true},
      {"deleted, strict detection", Change::kDelete, true},
  };
  int table_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "Rows" + std::to_string(++table_number);
    CreateRows(MakeRows(20), table);
    ASSERT_NE(Database().Session(), nullptr);
    StrictScope strict(*Database().Session(), c.strict);

    TCursorDataSet& editor = NewDataSet(table);
    TCursorDataSet& reader = NewDataSet(table, "ById");
    editor.Open();
    reader.Open();
    editor.MoveBy(3);
    const int32_t id = editor.FieldByName("ID").AsInteger();
    // The reader has every row in its cache before the change.
    int read_rows = 0;
    for (reader.First(); !reader.Eof(); reader.Next()) ++read_rows;
    ASSERT_EQ(read_rows, 20);

    TZODAVECursor& other = OtherCursor(table);
    std::vector<uint8_t> record(static_cast<std::size_t>(other.RecordSize()));
    other.SetToBegin();
    while (other.GetNextRecord(record.data()) == 0 && TZODAVECursor::GetRecordID(record.data()) != id) {
    }
    ASSERT_EQ(TZODAVECursor::GetRecordID(record.data()), id);
    const int32_t slot = other.PhysicalRecordNumber();
    if (c.change == Change::kModify) {
      ASSERT_EQ(other.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
      const uint8_t amount[4] = {42, 0, 0, 0};
      other.PutField(3, record.data(), amount);
      other.ModifyRecord(record.data());
    } else {
      other.DeleteRecord(record.data());
    }

    // A plain read raises nothing; it shows the change at once under strict detection, after Refresh otherwise.
    if (!c.strict) reader.Refresh();
    bool seen = false;
    int rows_after = 0;
    for (reader.First(); !reader.Eof(); reader.Next()) {
      ++rows_after;
      if (reader.FieldByName("ID").AsInteger() != id) continue;
      seen = true;
      EXPECT_EQ(reader.FieldByName("Amount").AsInteger(), 42) << "the changed value is read";
    }
    EXPECT_EQ(rows_after, c.change == Change::kDelete ? 19 : 20);
    EXPECT_EQ(seen, c.change == Change::kModify);

    // The checks of Delete and Edit find the dataset's copy out of date.
    EXPECT_EQ(EngineErrorOf([&] { editor.Delete(); }), ZODAVE_KEYORRECDELETED);
    EXPECT_EQ(EngineErrorOf([&] { editor.Edit(); }), ZODAVE_KEYORRECDELETED);
    EXPECT_EQ(editor.State(), data::dsBrowse);
    EXPECT_TRUE(OtherCanLock(slot)) << "a failed check leaves no lock";
    editor.Refresh();
    EXPECT_EQ(editor.RecordCount(), c.change == Change::kDelete ? 19 : 20);

    editor.Close();
    reader.Close();
  }
}

}  // namespace
}  // namespace orvelle::db
