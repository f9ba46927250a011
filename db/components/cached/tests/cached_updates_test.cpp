// Cached updates of the table component against the engine: changes stay in the copy until applied, cancel and
// close drop them, Refresh refills the copy, the filters, range and master link of the table come back afterwards,
// and a record that a second session changed meanwhile goes to OnCachedUpdateError, whose answer decides.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/bridges/record_dataset.h"
#include "db/components/session/session.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/data_link.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const cached_updates_engine_environment = testing::RegisterEngineEnvironment();

// Nr and Text of one record.
struct Row {
  int nr;
  std::string text;
  // Rows compare member by member, which lets whole row lists be checked with one EXPECT_EQ.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing row as {2,
// "zwei"} instead of as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << "{" << row.nr << ", \"" << row.text << "\"}"; }

// The starting rows of the tests, in ascending Nr. Rows() reads in the order of the primary index,
// so a list in any other order would not compare equal.
const std::vector<Row> kRows = {{1, "eins"}, {2, "zwei"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}};

// Fixture with one table under test and a second session on the same folder, built on first use.
// The second session serves both as a witness of what is really stored and as the other user whose
// changes collide with the cached ones.
class CachedUpdatesTest : public TTableFixture {
 protected:
  // Released in the reverse order of creation: table, database, session. All three go before the
  // base fixture ends, since the second session works in the folder that fixture provides.
  void TearDown() override {
    other_table_.reset();
    other_database_.reset();
    other_session_.reset();
    TTableFixture::TearDown();
  }

  // "Lager": Nr (primary), Text string of 20 with the index ByText, filled with kRows; returned open.
  TZODAVETable& OpenLager() {
    TZODAVETable& table = NewTable("Lager");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Text", data::ftString, 20);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    table.IndexDefs().Add("ByText", "Text", {});
    CreateWithDefaults(table);
    table.Open();
    // Posted while nothing is cached, so these rows go straight to the table.
    for (const Row& row : kRows) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(row.nr);
      table.FieldByName("Text").SetAsString(row.text);
      table.Post();
    }
    // The last Append left the table on record 5.
    table.First();
    return table;
  }

  // The rows a dataset shows, from First to Eof.
  static std::vector<Row> Rows(data::TDataSet& dataset) {
    std::vector<Row> rows;
    // The walk moves the dataset and leaves it at Eof; a caller that needs a certain record
    // afterwards has to locate it again.
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
      rows.push_back({dataset.FieldByName("Nr").AsInteger(), dataset.FieldByName("Text").AsString()});
    }
    return rows;
  }

  // The table's rows as a second session reads them.
  std::vector<Row> StoredRows() {
    TZODAVETable& other = OtherTable();
    // A test may have closed this table in between, for instance before emptying "Lager".
    if (!other.Active()) other.Open();
    // Without the refresh this session could still show records it read before the first session's
    // last post.
    other.Refresh();
    return Rows(other);
  }

  // "Lager" opened through a second session ("Zweite") of the same folder, which waits for no lock.
  TZODAVETable& OtherTable() {
    // Later calls get the same table in whatever state the test left it, possibly closed; only the
    // first call opens it.
    if (other_table_ != nullptr) return *other_table_;
    other_session_ = std::make_unique<TZODAVESession>();
    other_session_->SetSessionName("Zweite");
    other_session_->SetLockRetryCount(0);
    other_session_->SetLockWaitTime(1);
    other_database_ = std::make_unique<TZODAVEDatabase>();
    other_database_->SetSessionName("Zweite");
    other_database_->SetDatabaseName("Andere");
    // The same folder as the first session's, so both sessions work on the same stored table.
    other_database_->SetDirectory(Dir().path());
    other_table_ = std::make_unique<TZODAVETable>();
    other_table_->SetSessionName("Zweite");
    other_table_->SetDatabaseName("Andere");
    other_table_->SetTableName("Lager");
    other_table_->Open();
    return *other_table_;
  }

  // The second session sets the Text of record `nr`.
  void OtherSessionSets(int nr, std::string_view text) {
    TZODAVETable& other = OtherTable();
    if (!other.Active()) other.Open();
    other.Refresh();
    // A failed ASSERT_TRUE returns from this helper only, and the calling test goes on. The macro
    // also needs a function that returns void.
    ASSERT_TRUE(other.Locate("Nr", data::Variant(nr), {}));
    other.Edit();
    other.FieldByName("Text").SetAsString(text);
    other.Post();
  }

  // Writes through the current handle of the table: into the copy while updates are cached,
  // otherwise directly into the stored table. The tests use it both ways.
  static void Change(TZODAVETable& table, int nr, std::string_view text) {
    ASSERT_TRUE(table.Locate("Nr", data::Variant(nr), {}));
    table.Edit();
    table.FieldByName("Text").SetAsString(text);
    table.Post();
  }

  std::unique_ptr<TZODAVESession> other_session_;
  std::unique_ptr<TZODAVEDatabase> other_database_;
  std::unique_ptr<TZODAVETable> other_table_;
};

// Each case makes its change while caching, checks that the second session still reads the old
// rows, ends caching in one of three ways and compares the stored rows again.
TEST_F(CachedUpdatesTest, ChangesStayInTheCopyUntilApplied) {
  enum class End { kApply, kCancel, kClose };
  struct Case {
    const char* label;
    std::function<void(TZODAVETable&)> change;
    End end;
    std::vector<Row> cached;  // What the caching table shows after the change.
    std::vector<Row> stored;  // What the table holds at the end.
  };
  const Case cases[] = {
      {"edit applied", [](TZODAVETable& t) { Change(t, 2, "ZWEI"); }, End::kApply,
       {{1, "eins"}, {2, "ZWEI"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}},
       {{1, "eins"}, {2, "ZWEI"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}}},
      {"insert and delete applied",
       [](TZODAVETable& t) {
         t.Append();
         t.FieldByName("Nr").SetAsInteger(6);
         t.FieldByName("Text").SetAsString("sechs");
         t.Post();
         // After the Post the table stands on the new record 6, so record 1 has to be located
         // before the Delete.
         ASSERT_TRUE(t.Locate("Nr", data::Variant(1), {}));
         t.Delete();
       },
       End::kApply, {{2, "zwei"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}, {6, "sechs"}},
       {{2, "zwei"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}, {6, "sechs"}}},
      {"edit cancelled", [](TZODAVETable& t) { Change(t, 3, "DREI"); }, End::kCancel,
       {{1, "eins"}, {2, "zwei"}, {3, "DREI"}, {4, "vier"}, {5, "fünf"}}, kRows},
      {"delete dropped by closing", [](TZODAVETable& t) { t.Delete(); }, End::kClose,
       {{2, "zwei"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}}, kRows},
  };
  TZODAVETable& table = OpenLager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!table.Active()) table.Open();
    // The closing case deletes the current record without locating it and expects record 1 to be
    // the one missing.
    table.First();
    // Kept to show the swap: the handle must differ from it while caching and be this same cursor
    // again after apply or cancel.
    TZODAVECursor* table_cursor = table.Handle();
    table.BeginCachedUpdates();
    EXPECT_TRUE(table.CachingUpdates());
    EXPECT_FALSE(table.CachedUpdatesModified());
    EXPECT_NE(table.Handle(), table_cursor);
    c.change(table);
    EXPECT_TRUE(table.CachedUpdatesModified());
    EXPECT_EQ(Rows(table), c.cached);
    // Nothing may have reached the table yet, whichever way the case ends.
    EXPECT_EQ(StoredRows(), kRows);
    switch (c.end) {
      case End::kApply: table.ApplyCachedUpdates(); break;
      case End::kCancel: table.CancelCachedUpdates(); break;
      case End::kClose: table.Close(); break;
    }
    EXPECT_FALSE(table.CachingUpdates());
    EXPECT_FALSE(table.CachedUpdatesModified());
    EXPECT_EQ(StoredRows(), c.stored);
    // After the closing case there is no open cursor to compare; the stored rows checked above are
    // the whole result there.
    if (table.Active()) {
      EXPECT_EQ(table.Handle(), table_cursor);
      EXPECT_EQ(Rows(table), c.stored);
    }
    // Back to the five rows for the next case.
    table.Close();
    // StoredRows() left the second session's table open; it is closed so that neither session has
    // "Lager" open when it is emptied. The next StoredRows() opens it again.
    OtherTable().Close();
    table.EmptyTable();
    table.Open();
    for (const Row& row : kRows) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(row.nr);
      table.FieldByName("Text").SetAsString(row.text);
      table.Post();
    }
  }
}

TEST_F(CachedUpdatesTest, BeginTwiceRefreshAndTheOperationsWithoutCaching) {
  TZODAVETable& table = OpenLager();
  // Nothing happens while not caching.
  table.ApplyCachedUpdates();
  // Both calls return at their first check, before they touch a handle or the filter state.
  table.CancelCachedUpdates();
  EXPECT_FALSE(table.CachingUpdates());

  table.BeginCachedUpdates();
  TZODAVECursor* copy = table.Handle();
  Change(table, 1, "EINS");
  // The second begin returns early because caching already runs. Swapping again would make a copy
  // of the copy and lose the table cursor kept for the end.
  table.BeginCachedUpdates();
  EXPECT_EQ(table.Handle(), copy);
  EXPECT_TRUE(table.CachedUpdatesModified());
  EXPECT_EQ(table.FieldByName("Text").AsString(), "EINS");

  // Refresh fills the copy again from the table: the cached change is gone, and so is the flag.
  OtherSessionSets(5, "FÜNF");
  // Record 5 arrives as "FÜNF" because the table cursor is refreshed before the copy is filled
  // from it; filling first would bring back "fünf".
  table.Refresh();
  EXPECT_TRUE(table.CachingUpdates());
  EXPECT_FALSE(table.CachedUpdatesModified());
  EXPECT_EQ(Rows(table), (std::vector<Row>{{1, "eins"}, {2, "zwei"}, {3, "drei"}, {4, "vier"}, {5, "FÜNF"}}));
  // The refill dropped the change of record 1, so there is nothing left to apply and "eins" stays
  // stored.
  table.ApplyCachedUpdates();
  EXPECT_EQ(StoredRows(), (std::vector<Row>{{1, "eins"}, {2, "zwei"}, {3, "drei"}, {4, "vier"}, {5, "FÜNF"}}));

  // A closed table cannot begin.
  table.Close();
  // The check for an open dataset comes first in BeginCachedUpdates, so the error is raised before
  // any caching state is set.
  EXPECT_NE(testing::DatabaseErrorOf([&] { table.BeginCachedUpdates(); }), "");
  EXPECT_FALSE(table.CachingUpdates());
}

TEST_F(CachedUpdatesTest, FilterRangeAndMasterLinkComeBackAndWhatWasSetWhileCachingIsGone) {
  struct Case {
    const char* label;
    std::function<void(TZODAVETable&)> before;  // Settings before caching.
    // The Nr values the table must show before caching and again after the cancel.
    std::vector<int> before_rows;
    bool filtered;
    std::string filter;
    // True for the master link as well, since the link limits the table through a range.
    bool ranged;
  };
  // A second component on the same "Lager" table, so the table is linked to itself. It is opened
  // only after OpenLager has created the table.
  TZODAVETable& master = NewTable("Lager");
  const Case cases[] = {
      {"filter",
       [](TZODAVETable& t) {
         t.SetFilter("Nr > 2");
         t.SetFilteredValue(true);
       },
       {3, 4, 5}, true, "Nr > 2", false},
      {"filter with OnFilterRecord",
       [](TZODAVETable& t) {
         t.SetOnFilterRecord([](data::TDataSet& d, bool& accept) { accept = d.FieldByName("Nr").AsInteger() != 4; });
         t.SetFilteredValue(true);
       },
       {1, 2, 3, 5}, true, "", false},
      {"range", [](TZODAVETable& t) { t.SetRange({{data::Variant(2)}}, {{data::Variant(3)}}); }, {2, 3}, false, "",
       true},
      {"master link",
       [&master](TZODAVETable& t) {
         // Static because the table keeps a pointer to the source after this function has
         // returned, through caching and until the link is cleared at the end of the case.
         static data::TDataSource source;
         source.SetDataSet(&master);
         t.SetMasterSource(&source);
         t.SetMasterFields("Nr");
       },
       {4}, false, "", true},
  };
  TZODAVETable& table = OpenLager();
  table.Close();
  master.Open();
  // The master stays on record 4 for the whole loop, which is why the linked table shows just that
  // row.
  ASSERT_TRUE(master.Locate("Nr", data::Variant(4), {}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    table.Open();
    c.before(table);
    table.First();
    std::vector<int> numbers;
    for (const Row& row : Rows(table)) numbers.push_back(row.nr);
    ASSERT_EQ(numbers, c.before_rows);
    // Null except in the master link case, so the comparison after the cancel also proves that no
    // link appears where none was.
    data::TDataSource* master_source = table.MasterSource();

    table.BeginCachedUpdates();
    // The copy holds what the table showed; its own settings start empty.
    EXPECT_FALSE(table.Filtered());
    EXPECT_EQ(table.Filter(), "");
    EXPECT_FALSE(table.Ranged());
    EXPECT_EQ(table.MasterSource(), nullptr);
    EXPECT_EQ(table.MasterFields(), "");
    // The copy is taken from what the table cursor shows under its filter, range or link: the
    // range case gives 2 rows here, not 5.
    EXPECT_EQ(static_cast<int>(Rows(table).size()), static_cast<int>(c.before_rows.size()));
    // Set on the copy only. In the first case the filter must read "Nr > 2" again after the
    // cancel, with rows 3, 4 and 5; a surviving "Nr < 4" would show other rows.
    table.SetFilter("Nr < 4");
    table.SetFilteredValue(true);
    table.CancelCachedUpdates();

    EXPECT_EQ(table.Filtered(), c.filtered);
    EXPECT_EQ(table.Filter(), c.filter);
    EXPECT_EQ(table.Ranged(), c.ranged);
    EXPECT_EQ(table.MasterSource(), master_source);
    numbers.clear();
    for (const Row& row : Rows(table)) numbers.push_back(row.nr);
    EXPECT_EQ(numbers, c.before_rows);
    table.Close();
    // Each case sets only what it tests, so link and filters are cleared here or they would narrow
    // the rows of the next case.
    table.SetMasterSource(nullptr);
    table.SetMasterFields("");
    table.SetFilteredValue(false);
    table.SetFilter("");
    table.SetOnFilterRecord(nullptr);
  }
}

// Two changes are cached and the first one collides. The stored text of record 2 shows what became
// of the collision, that of record 3 whether the apply went on after it.
TEST_F(CachedUpdatesTest, ARecordASecondSessionChangedGoesToOnCachedUpdateError) {
  struct Case {
    const char* label;
    // With no handler assigned, ApplyCachedUpdates installs no OnCacheError on the table cursor
    // and the engine's error comes straight out.
    std::optional<data::TUpdateAction> answer;  // None: no handler.
    bool raises;
    std::vector<Row> stored;
  };
  const Case cases[] = {
      {"retry lands the cached change", data::uaRetry, false,
       {{1, "eins"}, {2, "ZWEI"}, {3, "DREI"}, {4, "vier"}, {5, "fünf"}}},
      {"skip goes on with the next change", data::uaSkip, false,
       {{1, "eins"}, {2, "andere"}, {3, "DREI"}, {4, "vier"}, {5, "fünf"}}},
      {"fail raises and loses the rest", data::uaFail, true,
       {{1, "eins"}, {2, "andere"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}}},
      {"without a handler the error reaches the caller", std::nullopt, true,
       {{1, "eins"}, {2, "andere"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}}},
  };
  TZODAVETable& table = OpenLager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    table.BeginCachedUpdates();
    Change(table, 2, "ZWEI");
    Change(table, 3, "DREI");
    // Has to come after the change was cached: the copy was made from "zwei", and the stored
    // record now differs from it, which the apply reports as 8708.
    OtherSessionSets(2, "andere");

    int calls = 0;
    // The handler of the previous case refers to locals of that iteration, so it must not stay
    // assigned.
    table.OnCachedUpdateError = nullptr;
    if (c.answer) {
      table.OnCachedUpdateError = [&](TZODAVEDataSet& sender, auto* /*record*/, const std::exception& e,
                                      data::TUpdateType type, data::TUpdateAction& action) {
        ++calls;
        EXPECT_EQ(&sender, &table);
        EXPECT_EQ(type, data::utUpdate);
        const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
        EXPECT_NE(engine_error, nullptr);
        if (engine_error != nullptr) {
          EXPECT_EQ(engine_error->ErrorCode(), 8708);
        }
        // HandleCacheError presets fail, so a handler that leaves the action alone stops the
        // apply.
        EXPECT_EQ(action, data::uaFail);
        // A retry that fails the same way again would come back here for ever: the third call gives up.
        action = calls < 3 ? *c.answer : data::uaFail;
      };
    }
    // Zero stands for an apply that raised nothing.
    uint16_t code = 0;
    try {
      table.ApplyCachedUpdates();
    } catch (const EZODAVEEngineError& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, c.raises ? 8708 : 0);
    // One call is enough even for the retry: HandleCacheError gives the change the hash of the
    // record as now stored, so the second attempt succeeds without asking again.
    EXPECT_EQ(calls, c.answer ? 1 : 0);
    EXPECT_FALSE(table.CachingUpdates());
    // Caching has ended, so this handle is the table cursor itself. Its handler captures the
    // dataset and has to be cleared on success and on failure alike.
    EXPECT_EQ(table.Handle()->OnCacheError, nullptr);
    EXPECT_EQ(StoredRows(), c.stored);
    EXPECT_EQ(Rows(table), c.stored);
    // The next case starts from the five rows.
    for (const Row& row : kRows) Change(table, row.nr, row.text);
  }
}

// Two collisions of different kinds in one apply: a changed record that only needs a retry, and a
// new record whose key must be corrected first.
TEST_F(CachedUpdatesTest, TheHandlerCorrectsTheRecordObjectAndRetries) {
  TZODAVETable& table = OpenLager();
  table.BeginCachedUpdates();
  table.Append();
  table.FieldByName("Nr").SetAsInteger(6);
  table.FieldByName("Text").SetAsString("sechs");
  table.Post();
  Change(table, 2, "ZWEI");
  // Meanwhile the second session takes the key 6 and changes record 2.
  TZODAVETable& other = OtherTable();
  // OtherTable() opens the table when it first creates it, so no Open is needed here.
  other.Append();
  other.FieldByName("Nr").SetAsInteger(6);
  other.FieldByName("Text").SetAsString("andere");
  other.Post();
  OtherSessionSets(2, "zwei!");

  // Values are copied out at each call because the one record object is bound anew to the next
  // failing change.
  struct Call {
    data::TUpdateType type;
    int nr;
    std::string text;
    std::string old_text;
  };
  std::vector<Call> calls;
  zodavetb::TZODAVERecord* first_record = nullptr;
  table.OnCachedUpdateError = [&](TZODAVEDataSet&, zodavetb::TZODAVERecord* record, const std::exception&,
                                  data::TUpdateType type, data::TUpdateAction& action) {
    // Fail stands until the last line of the handler, so a failed assertion or the call limit ends
    // the apply instead of retrying.
    action = data::uaFail;
    ASSERT_NE(record, nullptr);
    if (first_record == nullptr) first_record = record;
    EXPECT_EQ(record, first_record);  // One record object for the whole apply.
    const std::string old_text = rtl::VarToStr(record->FieldByName("Text").OldValue());
    calls.push_back({type, record->FieldByName("Nr").AsInteger(), record->FieldByName("Text").AsString(), old_text});
    if (calls.size() > 3) return;  // A retry that fails again comes back for ever otherwise.
    // The record object is bound to the buffer of the failing change, so the new key 7 is what the
    // retry inserts. A change of an existing record needs no correction.
    if (type == data::utInsert) record->FieldByName("Nr").SetAsInteger(7);
    action = data::uaRetry;
  };
  table.ApplyCachedUpdates();
  // An assertion rather than an expectation, since the checks below index both calls.
  ASSERT_EQ(calls.size(), 2U);
  // Physical order: the change of record 2 comes before the new record.
  EXPECT_EQ(calls[0].type, data::utUpdate);
  EXPECT_EQ(calls[0].nr, 2);
  EXPECT_EQ(calls[0].text, "ZWEI");
  EXPECT_EQ(calls[0].old_text, "zwei!");  // The record as the other session left it.
  EXPECT_EQ(calls[1].type, data::utInsert);
  // The handler noted the key before correcting it: 6 here, 7 in the stored rows.
  EXPECT_EQ(calls[1].nr, 6);
  EXPECT_EQ(StoredRows(), (std::vector<Row>{{1, "eins"}, {2, "ZWEI"}, {3, "drei"}, {4, "vier"}, {5, "fünf"},
                                             {6, "andere"}, {7, "sechs"}}));
}

// The abort answer becomes response 1 for the table cursor. ApplyCachedUpdates cancels caching
// before it passes the exception on.
TEST_F(CachedUpdatesTest, AbortEndsTheApplySilently) {
  TZODAVETable& table = OpenLager();
  table.BeginCachedUpdates();
  Change(table, 2, "ZWEI");
  Change(table, 3, "DREI");
  OtherSessionSets(2, "andere");
  table.OnCachedUpdateError = [](TZODAVEDataSet&, auto* /*record*/, const std::exception&, data::TUpdateType,
                                 data::TUpdateAction& action) { action = data::uaAbort; };
  // EAbort is the silent exception, in contrast to the engine error 8708 that a fail answer lets
  // through.
  EXPECT_THROW(table.ApplyCachedUpdates(), rtl::EAbort);
  EXPECT_FALSE(table.CachingUpdates());
  // The change of record 3 came after the abort and is lost with the copy, so "drei" stays.
  EXPECT_EQ(StoredRows(), (std::vector<Row>{{1, "eins"}, {2, "andere"}, {3, "drei"}, {4, "vier"}, {5, "fünf"}}));
}

}  // namespace
}  // namespace orvelle::db
