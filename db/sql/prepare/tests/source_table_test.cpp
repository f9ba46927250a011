// A statement's source table: opening (cursor flags, first record, the database through the session and back),
// field look-ups, record moves both ways over deleted records and under the scan condition, and the services the
// evaluator reaches a table through (LASTAUTOINC and IDENT_CURRENT).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/eval/expr_eval_services.h"
#include "db/lib/expr/expr_token.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "db/sql/tests/support/session_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::IntegerField;
using sql_testing::RigColumn;
using sql_testing::RigValue;
using sql_testing::SessionRig;

// Field numbers follow this order and start at 1, so ID is field 1, the one CurrentID reads.
const std::vector<RigColumn> kItemColumns = {
    {"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}, {"Qty", kDataTypeInteger}};

// Makes "items" with the IDs given (Name "n<id>", Qty id * 10).
void MakeItems(SessionRig& rig, const std::vector<int32_t>& ids) {
  rig.CreateTable("items", kItemColumns, /*key_column=*/1);
  std::vector<std::vector<RigValue>> rows;
  for (const int32_t id : ids) rows.push_back({id, "n" + std::to_string(id), id * 10});
  rig.AppendRows("items", rows);
}

// The first source table of a parsed SELECT over text.
TZODAVESourceTable& ParsedTable(SessionRig& rig, const char* text = "SELECT * FROM items") {
  // Parsing creates the source table but does not open it; each test calls Open itself. The table
  // belongs to the statement's query manager, so the reference must not be used after the
  // statement is reset or parsed again.
  rig.statement->ParseStatement(text, 1, 1);
  return rig.statement->QueryManager()->SourceTable(0);
}

int32_t CurrentID(TZODAVESourceTable& table) {
  // A NULL ID would read as -1, which is no ID in these tests, so it shows up as a mismatch.
  return IntegerField(*table.Cursor(), table.CurRecordBuffer().data(), 1).value_or(-1);
}

// The IDs a walk from the first (or last) record meets.
std::vector<int32_t> Walk(TZODAVESourceTable& table, bool forwards) {
  std::vector<int32_t> ids;
  // The walk ends with a move that finds nothing, so it leaves the table past its last record when
  // going forwards and before its first when going backwards. The tests read EndOfTable and
  // BeginOfTable in that state.
  for (bool found = forwards ? table.FirstRecord() : table.LastRecord(); found;
       found = forwards ? table.NextRecord() : table.PriorRecord()) {
    ids.push_back(CurrentID(table));
  }
  return ids;
}

TEST(SourceTable, OpenReadsTheFirstRecordAndFindsFieldsIgnoringCase) {
  SessionRig rig;
  MakeItems(rig, {7, 8, 9});
  TZODAVESourceTable& table = ParsedTable(rig);
  table.Open(nullptr, /*want_live=*/false);
  ASSERT_NE(table.Cursor(), nullptr);
  EXPECT_TRUE(table.Cursor()->IsOpen());
  EXPECT_TRUE(table.Cursor()->ReadOnly());
  EXPECT_TRUE(table.Cursor()->SourceTable());
  EXPECT_FALSE(table.EndOfTable());
  // No move has been made yet: Open itself has put the first record into the buffer.
  EXPECT_EQ(CurrentID(table), 7);

  // Since field numbers start at 1, 0 is free to mean "not found", for an unknown name as well as
  // for an empty one.
  const std::vector<std::pair<std::string, uint16_t>> lookups = {
      {"ID", 1}, {"name", 2}, {"QTY", 3}, {"Missing", 0}, {"", 0}};
  for (const auto& [name, number] : lookups) {
    SCOPED_TRACE(name);
    EXPECT_EQ(table.FindField(name), number);
  }
  // Starting at 0 makes sure the 1 checked below comes from the call.
  uint16_t first = 0;
  EXPECT_EQ(table.FindFirstFieldName(first), "ID");
  EXPECT_EQ(first, 1);
}

TEST(SourceTable, CursorFlagsFollowTheLiveWishAndExclusive) {
  struct Case {
    const char* text;
    bool want_live;
    bool read_only;
    bool exclusive;
  };
  // A canned result only reads its source, so its cursor is read-only; a live one needs a cursor
  // that can write. EXCLUSIVE changes the sharing and leaves the read-only flag as the live wish
  // sets it.
  const std::vector<Case> cases = {
      {"SELECT * FROM items", false, true, false},
      {"SELECT * FROM items", true, false, false},
      {"SELECT * FROM items EXCLUSIVE", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.want_live ? " live" : " canned"));
    SessionRig rig;
    MakeItems(rig, {1});
    TZODAVESourceTable& table = ParsedTable(rig, c.text);
    table.Open(nullptr, c.want_live);
    EXPECT_EQ(table.Cursor()->ReadOnly(), c.read_only);
    EXPECT_EQ(table.Cursor()->Exclusive(), c.exclusive);
  }
}

TEST(SourceTable, MovesWalkBothWaysAndSkipDeletedRecords) {
  SessionRig rig;
  MakeItems(rig, {1, 2, 3, 4, 5});
  {
    // Record 3 goes.
    TZODAVECursor& cursor = TZODAVECursor::Create(*rig.database);
    // The record is deleted through a cursor of its own, closed and destroyed before the source
    // table opens, so the table meets the deletion as something already stored.
    cursor.SetTableName("items");
    cursor.OpenCursor();
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.SetToBegin();
    // The first read after SetToBegin gives record 1, so three reads stop on record 3. The ID is
    // checked before the delete so that a wrong position fails here and not in the walks.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    ASSERT_EQ(IntegerField(cursor, record.data(), 1), 3);
    cursor.DeleteRecord(record.data());
    cursor.CloseCursor();
    cursor.Destroy();
  }
  TZODAVESourceTable& table = ParsedTable(rig);
  table.Open(nullptr, false);
  // After this walk the table stands past its end. The backwards walk starts with LastRecord,
  // which must find record 5 from there and clear the end flag; it then leaves only the begin flag
  // set.
  EXPECT_EQ(Walk(table, /*forwards=*/true), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_TRUE(table.EndOfTable());
  EXPECT_FALSE(table.BeginOfTable());
  EXPECT_EQ(Walk(table, /*forwards=*/false), (std::vector<int32_t>{5, 4, 2, 1}));
  EXPECT_TRUE(table.BeginOfTable());
  EXPECT_FALSE(table.EndOfTable());
  // Row reads of a table without joins are its record moves.
  ASSERT_TRUE(table.FirstRecordRead(TZODAVEJoinType::jtNone));
  EXPECT_EQ(CurrentID(table), 1);
  ASSERT_TRUE(table.NextRecordRead());
  EXPECT_EQ(CurrentID(table), 2);
  // A refresh reads the current record again without moving, so the ID stays 2.
  ASSERT_TRUE(table.RefreshRecordRead());
  EXPECT_EQ(CurrentID(table), 2);
  ASSERT_TRUE(table.LastRecordRead(TZODAVEJoinType::jtNone));
  EXPECT_EQ(CurrentID(table), 5);
  // The step back from 5 gives 4; the deleted record 3 lies one further and is not touched here.
  ASSERT_TRUE(table.PriorRecordRead());
  EXPECT_EQ(CurrentID(table), 4);
}

TEST(SourceTable, TheScanConditionDecidesWhatAMoveReturns) {
  for (const bool pass : {true, false}) {
    SCOPED_TRACE(pass ? "TRUE" : "FALSE");
    SessionRig rig;
    MakeItems(rig, {1, 2, 3});
    TZODAVESourceTable& table = ParsedTable(rig);
    table.Open(nullptr, false);
    // A constant condition gives every record the same verdict, so the result depends only on
    // whether moves consult it. No literal is set, as no plan is written here.
    auto* condition = new TZODAVEExprToken();
    condition->SetTokenType(TZODAVEExprTokenType::etCONST);
    condition->SetBooleanValue(pass);
    table.AddJoinScanTokens(condition);
    // The condition is added after Open has read its first record, so a new FirstRecord is needed
    // to apply it. With FALSE this move rejects all three records, finds nothing and leaves the
    // table at its end.
    EXPECT_EQ(table.FirstRecord(), pass);
    EXPECT_EQ(table.EndOfTable(), !pass);
    EXPECT_EQ(Walk(table, true), pass ? (std::vector<int32_t>{1, 2, 3}) : std::vector<int32_t>{});
    EXPECT_EQ(Walk(table, false), pass ? (std::vector<int32_t>{3, 2, 1}) : std::vector<int32_t>{});
  }
}

// The bytes of the current record.
std::vector<uint8_t> CurrentBytes(const TZODAVESourceTable& table) {
  // The bytes are copied because the span only views the current record, which the next move
  // replaces.
  const std::span<const uint8_t> record = table.CurRecordBuffer();
  return {record.begin(), record.end()};
}

// The records a forward walk meets from the first one, at most `most`.
std::vector<std::vector<uint8_t>> WalkedRecords(TZODAVESourceTable& table, std::size_t most = SIZE_MAX) {
  std::vector<std::vector<uint8_t>> records;
  for (bool found = table.FirstRecord(); found; found = table.NextRecord()) {
    records.push_back(CurrentBytes(table));
    // Stopping before the next move keeps the last collected record current. The tests of
    // interrupted runs depend on this.
    if (records.size() == most) break;
  }
  return records;
}

// A walk that reads one record at a time gives the reference; the same walk in runs must then
// return the same bytes, the same end state and the same buffer.
TEST(SourceTable, RunsMakeEachRecordCurrentInPlaceAndTheBufferTakesItWhenTheyEnd) {
  struct Case {
    const char* name;
    std::vector<int32_t> deleted;
    bool judged;  // A scan condition (TRUE) judges every record.
  };
  // With runs of 8, 16, 32 and 64 records, the seams lie after records 8, 24, 56 and 120. The
  // deletions 8 and 9, 24 to 26, and 56 and 57 cross a seam, 120 ends a run, and 1 and 200 are the
  // ends of the table.
  const std::vector<Case> cases = {
      {"the whole table", {}, false},
      {"deleted records in runs, at their ends and over their seams", {1, 8, 9, 24, 25, 26, 56, 57, 120, 200}, false},
      {"records judged by a scan condition", {2, 30, 31, 199}, true},
  };
  // The first four runs cover 8 + 16 + 32 + 64 = 120 records, so 80 are left for the reads after
  // them.
  constexpr int32_t kRows = 200;  // Runs of 8, 16, 32 and 64 records, and more.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    std::vector<int32_t> ids(kRows);
    for (int32_t i = 0; i < kRows; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
    MakeItems(rig, ids);
    {
      TZODAVECursor& cursor = TZODAVECursor::Create(*rig.database);
      cursor.SetTableName("items");
      cursor.OpenCursor();
      std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
      // Each from the start: a delete moves the cursor on to the record after it.
      for (const int32_t id : c.deleted) {
        cursor.SetToBegin();
        // The empty loop stops on the wanted ID or when no record is left; the assertion after it
        // tells the two apart before anything is deleted.
        while (cursor.GetNextRecord(record.data()) == 0 && IntegerField(cursor, record.data(), 1) != id) {
        }
        ASSERT_EQ(IntegerField(cursor, record.data(), 1), id);
        cursor.DeleteRecord(record.data());
      }
      cursor.CloseCursor();
      cursor.Destroy();
    }
    TZODAVESourceTable& table = ParsedTable(rig);
    table.Open(nullptr, false);
    if (c.judged) {
      auto* condition = new TZODAVEExprToken();
      condition->SetTokenType(TZODAVEExprTokenType::etCONST);
      // TRUE rejects nothing, so the expected number of records is the same as without a
      // condition; only the way each record is accepted differs.
      condition->SetBooleanValue(true);
      table.AddJoinScanTokens(condition);
    }
    // One by one: the records that qualify, and the record buffer at the end.
    const std::vector<std::vector<uint8_t>> expected = WalkedRecords(table);
    // With ten deletions 190 records remain, with four 196. Checking this first keeps a faulty
    // reference walk from being compared with an equally faulty walk in runs.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows) - c.deleted.size());
    ASSERT_TRUE(table.EndOfTable());
    const std::vector<uint8_t> at_end = CurrentBytes(table);

    table.SetReadsInRuns(true);
    EXPECT_EQ(WalkedRecords(table), expected);
    EXPECT_TRUE(table.EndOfTable());
    // The buffer is compared twice: while runs are still on, and again after switching them off,
    // which must not change what the end of the walk left there.
    EXPECT_EQ(CurrentBytes(table), at_end);
    table.SetReadsInRuns(false);
    EXPECT_EQ(CurrentBytes(table), at_end);

    // Walks in runs ended on every kind of record: the one by one walk's record stays the current one.
    int ahead = 0;
    // The stops count qualifying records, not IDs: with 1, 8 and 9 deleted, the seventh record is
    // ID 10. The last stop is the final record itself, where the walk ends before a move has
    // reported the end of the table.
    for (const std::size_t stop : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{24},
                                   std::size_t{57}, std::size_t{100}, std::size_t{150}, expected.size()}) {
      SCOPED_TRACE(stop);
      table.SetReadsInRuns(true);
      const std::vector<std::vector<uint8_t>> walked = WalkedRecords(table, stop);
      ASSERT_EQ(walked.size(), stop);
      EXPECT_EQ(walked.back(), expected[stop - 1]);
      // The record number is taken from the reference bytes, so it tells where a cursor reading
      // one by one would stand, whatever the run has read since.
      const int32_t record = TZODAVECursor::GetRecordNo(expected[stop - 1].data());
      // A run read past the record leaves the cursor ahead of it.
      if (table.Cursor()->GetRecordNumber() != record) ++ahead;
      // Switching runs off while the cursor may be far ahead must bring the record of the walk
      // into the buffer, not the one under the cursor.
      table.SetReadsInRuns(false);
      EXPECT_EQ(CurrentBytes(table), expected[stop - 1]);
      // The fallback is -2 because CurrentID uses -1: two missing IDs must not compare as equal.
      EXPECT_EQ(CurrentID(table), IntegerField(*table.Cursor(), expected[stop - 1].data(), 1).value_or(-2));
    }
    // All comparisons above would also hold if SetReadsInRuns did nothing, so at least one stop
    // must have found the cursor ahead of its record.
    EXPECT_GT(ahead, 0) << "no walk read in runs";
  }
}

TEST(SourceTable, AnEmptyTableStandsAtItsEndAfterOpening) {
  SessionRig rig;
  MakeItems(rig, {});
  TZODAVESourceTable& table = ParsedTable(rig);
  table.Open(nullptr, false);
  // With no first record to read, Open itself sets the end flag; no move is needed. Both moves
  // then report that nothing was found.
  EXPECT_TRUE(table.EndOfTable());
  EXPECT_FALSE(table.FirstRecord());
  EXPECT_FALSE(table.LastRecord());
}

TEST(SourceTable, AMissingTableLeavesNoCursorBehind) {
  SessionRig rig;
  TZODAVESourceTable& table = ParsedTable(rig, "SELECT * FROM nothing");
  // Parsing accepts the unknown name; the table is looked for only when it is opened, so the error
  // comes from Open.
  const auto error = ErrorOf([&] { table.Open(nullptr, false); });
  ASSERT_TRUE(error.has_value());
  // A failed Open must give back what it had taken, so both pointers are null again, and the Reset
  // below has to cope with a table that never opened.
  EXPECT_EQ(table.Cursor(), nullptr);
  EXPECT_EQ(table.DatabaseManager(), nullptr);
  rig.statement->Reset();
}

TEST(SourceTable, ADiskTableSharesTheDatabaseThroughTheSessionUntilTheStatementGoes) {
  SessionRig rig(/*in_memory=*/false);
  MakeItems(rig, {1, 2});
  // The rig's own use is the 1. Opening the table adds a second use of the same database object,
  // not a second database, and resetting the statement takes it back.
  ASSERT_EQ(rig.database->UseCount(), 1);
  TZODAVESourceTable& table = ParsedTable(rig);
  table.Open(nullptr, false);
  EXPECT_EQ(table.DatabaseManager(), rig.database);
  EXPECT_EQ(rig.database->UseCount(), 2);
  EXPECT_EQ(Walk(table, true), (std::vector<int32_t>{1, 2}));
  // Reset removes the source table, so the table reference is not used after this.
  rig.statement->Reset();
  EXPECT_EQ(rig.database->UseCount(), 1);
}

TEST(SourceTable, EvaluatorServicesNameTheTableAndReachItsCursorOnceOpen) {
  SessionRig rig;
  MakeItems(rig, {4, 5, 6});
  rig.statement->ParseStatement("SELECT * FROM items", 1, 1);
  TZODAVEQueryManager& query = *rig.statement->QueryManager();
  // The cast gives null if the object returned is not a source table's service, which the
  // assertion catches before it is used.
  auto* services = dynamic_cast<TZODAVESourceTableServices*>(query.AddExtraSourceTable("items"));
  ASSERT_NE(services, nullptr);
  ASSERT_EQ(query.ExtraTables().Count(), 1);
  EXPECT_EQ(services->TableName(), "items");
  // The name is known as soon as the table is added, but the cursor stays null until
  // OpenExtraTables, so a caller can't read from the table before that.
  EXPECT_EQ(services->Cursor(), nullptr);
  query.OpenExtraTables();
  ASSERT_NE(services->Cursor(), nullptr);
  EXPECT_EQ(services->Cursor()->GetRecordCount(), 3);
  EXPECT_EQ(services->Cursor()->TableName(), "items");
  // The extra table is reached through the list here to check its own cursor: it is opened
  // read-only.
  EXPECT_TRUE(ListItem<TZODAVESourceTable>(query.ExtraTables(), 0).Cursor()->ReadOnly());
}

}  // namespace
}  // namespace orvelle::db
