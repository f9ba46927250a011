// A join on an indexed key finds the target's records for each row before it by one search of the key's index and
// walks them, instead of rebuilding its filter's record sets per row: the sets' nodes touched per execution do not
// grow with the driving rows (counted, not timed). The rows, their order and the RecordIDs stay those of the
// filter's walk, which meets a target's records in slot order: the target here holds records whose slots were
// freed and used again, so that slot order is not key order, and the expected rows come from a model of the
// tables walked in slot order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/session_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::RigValue;
using sql_testing::SessionRig;

constexpr int32_t kOuterRows = 120;
constexpr int32_t kFirstInner = 300;  // i's rows appended first; those up to kFreed are deleted again.
constexpr int32_t kFreed = 60;
constexpr int32_t kLaterInner = 50;  // Appended after the delete, into the freed slots.

struct InnerRow {
  int32_t id;
  int32_t o_id;
};

// The link of an inner row to an outer one: ids up to kFirstInner go to (id + 1) / 2 (ids above 2 * kOuterRows to
// none); the later ones go to outer rows from the top down, several to a row.
int32_t OuterOf(int32_t id) {
  if (id <= kFirstInner) return id <= 2 * kOuterRows ? (id + 1) / 2 : 0;
  return kOuterRows - (id - kFirstInner) / 3;
}

// o (id primary, k), i (id primary, o_id indexed, v). Returns i's rows in slot order.
std::vector<InnerRow> MakeTables(SessionRig& rig) {
  rig.CreateTable("o", {{"id"}, {"k"}}, /*key_column=*/1);
  rig.CreateTable("i", {{"id"}, {"o_id"}, {"v"}}, /*key_column=*/1, /*secondary=*/{2});
  std::vector<std::vector<RigValue>> outer;
  for (int32_t id = 1; id <= kOuterRows; ++id) outer.push_back({id, id % 7});
  rig.AppendRows("o", outer);
  std::vector<std::vector<RigValue>> inner;
  for (int32_t id = 1; id <= kFirstInner; ++id) inner.push_back({id, OuterOf(id), id % 5});
  rig.AppendRows("i", inner);
  TZODAVECursor* result = nullptr;
  std::string plan;
  rig.statement->PrepareStatement("DELETE FROM i WHERE id <= " + std::to_string(kFreed), 1, 1);
  EXPECT_TRUE(rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/false, plan));
  inner.clear();
  for (int32_t id = kFirstInner + 1; id <= kFirstInner + kLaterInner; ++id) {
    inner.push_back({id, OuterOf(id), id % 5});
  }
  rig.AppendRows("i", inner);
  // The slots in their order, through a cursor of the table's own walk in physical order.
  TZODAVECursor& walker = TZODAVECursor::Create(*rig.database);
  walker.SetTableName("i");
  walker.OpenCursor();
  walker.SetIndexPos(static_cast<uint8_t>(kPhysicalOrderPos));
  std::vector<uint8_t> record(static_cast<std::size_t>(walker.RecordSize()), 0);
  std::vector<InnerRow> slots;
  walker.SetToBegin();
  while (walker.GetNextRecord(record.data()) == 0) {
    if (TZODAVECursor::GetRecordStatus(record.data()) != kRecordActive) continue;
    slots.push_back({*sql_testing::IntegerField(walker, record.data(), 1),
                     *sql_testing::IntegerField(walker, record.data(), 2)});
  }
  walker.CloseCursor();
  walker.Destroy();
  return slots;
}

// One execution of the statement `rig` has prepared: the result's rows and the set nodes the execution touched.
struct CountedExecution {
  std::vector<std::string> rows;
  int64_t nodes = 0;
};

CountedExecution ExecuteCountingNodes(SessionRig& rig) {
  TZODAVECursor* result = nullptr;
  std::string plan;
  const int64_t nodes_before = TZODAVESparseBitmapNode::NodesTouched();
  const bool executed = rig.statement->ExecuteStatement(result, {}, /*gen_plan=*/false, plan);
  CountedExecution execution;
  execution.nodes = TZODAVESparseBitmapNode::NodesTouched() - nodes_before;
  EXPECT_TRUE(executed);
  if (result == nullptr) {
    ADD_FAILURE() << "the execution gave no result";
    return execution;
  }
  execution.rows = sql_testing::CursorRows(*result);
  return execution;
}

TEST(JoinSeek, AJoinOnAnIndexedKeySeeksItsRecordsPerRowAndReturnsTheFiltersRowsInItsOrder) {
  SessionRig rig(/*in_memory=*/false);
  const std::vector<InnerRow> slots = MakeTables(rig);
  ASSERT_EQ(slots.size(), static_cast<std::size_t>(kFirstInner - kFreed + kLaterInner));
  // The later rows went into freed slots: slot order is not id order.
  ASSERT_FALSE(std::is_sorted(slots.begin(), slots.end(),
                              [](const InnerRow& a, const InnerRow& b) { return a.id < b.id; }));

  // Outer rows in id order (their slots), per outer row the inner rows the model pairs with it in slot order.
  using Pairs = std::function<bool(int32_t outer, const InnerRow& inner)>;
  const auto o_driven = [&](const Pairs& pairs, bool keep_unmatched) {
    std::vector<std::string> rows;
    for (int32_t outer = 1; outer <= kOuterRows; ++outer) {
      bool matched = false;
      for (const InnerRow& inner : slots) {
        if (!pairs(outer, inner)) continue;
        matched = true;
        rows.push_back(std::to_string(outer) + "|" + std::to_string(inner.id));
      }
      if (!matched && keep_unmatched) rows.push_back(std::to_string(outer) + "|NULL");
    }
    return rows;
  };
  // Inner rows as the driver walks them (by id, as appended: the driver's walk is not the target's), each with its
  // one outer row.
  std::vector<InnerRow> by_id = slots;
  std::sort(by_id.begin(), by_id.end(), [](const InnerRow& a, const InnerRow& b) { return a.id < b.id; });
  const auto i_driven = [&](const Pairs& pairs) {
    std::vector<std::string> rows;
    for (const InnerRow& inner : by_id) {
      for (int32_t outer = 1; outer <= kOuterRows; ++outer) {
        if (pairs(outer, inner)) rows.push_back(std::to_string(outer) + "|" + std::to_string(inner.id));
      }
    }
    return rows;
  };
  const Pairs equal = [](int32_t outer, const InnerRow& inner) { return inner.o_id == outer; };

  struct Case {
    std::string sql;
    std::vector<std::string> expected;
    bool seeks;  // The target's join filter is one indexed = that the key seek answers.
  };
  const std::vector<Case> cases = {
      {"SELECT o.id, i.id FROM o, i WHERE o.id = i.o_id NOJOINOPTIMIZE", o_driven(equal, false), true},
      {"SELECT o.id, i.id FROM o INNER JOIN i ON i.o_id = o.id NOJOINOPTIMIZE", o_driven(equal, false), true},
      {"SELECT o.id, i.id FROM o LEFT OUTER JOIN i ON o.id = i.o_id", o_driven(equal, true), true},
      // The driver i: o's primary key sought per inner row.
      {"SELECT o.id, i.id FROM i, o WHERE i.o_id = o.id NOJOINOPTIMIZE", i_driven(equal), true},
      // A further condition over both tables joins the target's filter: no single =, the filter's walk remains.
      {"SELECT o.id, i.id FROM o, i WHERE o.id = i.o_id AND i.v <> o.k NOJOINOPTIMIZE",
       o_driven([](int32_t outer, const InnerRow& inner) { return inner.o_id == outer && inner.id % 5 != outer % 7; },
                false),
       false},
      // A value the key's type cannot hold exactly (x.5 against INTEGER) finds no key.
      {"SELECT o.id, i.id FROM o, i WHERE i.o_id = o.id / 2.0 NOJOINOPTIMIZE",
       o_driven([](int32_t outer, const InnerRow& inner) { return outer % 2 == 0 && inner.o_id == outer / 2; },
                false),
       true},
      // Two conditions on the target: its filter is no single =, and the filter's walk remains.
      {"SELECT o.id, i.id FROM o INNER JOIN i ON i.o_id = o.id AND i.v <> 1 NOJOINOPTIMIZE",
       o_driven([](int32_t outer, const InnerRow& inner) { return inner.o_id == outer && inner.id % 5 != 1; },
                false),
       false},
  };
  rig.statement->SetWantLiveResult(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_FALSE(c.expected.empty());
    rig.statement->PrepareStatement(c.sql, 1, 1);
    for (int execution = 0; execution < 2; ++execution) {
      const CountedExecution executed = ExecuteCountingNodes(rig);
      // In the filter's walk order: RecordIDs (the result's order) follow it.
      EXPECT_EQ(executed.rows, c.expected);
      // A rebuild of the target's filter per driving row touches several set nodes each time (the term's set, the
      // filter's, the cursor's combined set and its count); the seek builds none.
      if (c.seeks) {
        EXPECT_LT(executed.nodes, kOuterRows) << "nodes " << executed.nodes;
      } else {
        EXPECT_GT(executed.nodes, kOuterRows) << "nodes " << executed.nodes;
      }
    }
  }
}

// The seek asks the target's data cache for each record it will read a few reads before it reads it (the records of
// a key lie anywhere in the cache): a cached target's every sought record is asked for once per seek, none is read
// from the file, and the rows and their order are those of the seek without asking.
TEST(JoinSeek, TheSeekAsksTheCacheForItsRecordsAheadOfItsReads) {
  constexpr int32_t kAskingOuter = 12;
  SessionRig rig(/*in_memory=*/false);
  rig.CreateTable("o", {{"id"}, {"k"}}, /*key_column=*/1);
  rig.CreateTable("i", {{"id"}, {"o_id"}, {"v"}}, /*key_column=*/1, /*secondary=*/{2});
  std::vector<std::vector<RigValue>> outer;
  for (int32_t id = 1; id <= kAskingOuter; ++id) outer.push_back({id, id});
  rig.AppendRows("o", outer);
  // Outer row n has n - 1 inner rows (none, one, and more than a seek asks for ahead), spread over the slots so that
  // no two of one key are neighbours.
  std::vector<std::vector<RigValue>> inner;
  for (int32_t id = 1; id <= kAskingOuter * kAskingOuter; ++id) {
    const int32_t o_id = (id - 1) % kAskingOuter + 1;
    if ((id - 1) / kAskingOuter < o_id - 1) inner.push_back({id, o_id, 0});
  }
  rig.AppendRows("i", inner);
  std::vector<std::string> expected;
  for (int32_t o = 1; o <= kAskingOuter; ++o) {
    for (const std::vector<RigValue>& row : inner) {
      if (std::get<int32_t>(row[1]) != o) continue;
      expected.push_back(std::to_string(o) + "|" + std::to_string(std::get<int32_t>(row[0])));
    }
  }
  // A cursor of its own keeps i open between the executions, so that its cache stays.
  TZODAVECursor& holder = TZODAVECursor::Create(*rig.database);
  holder.SetTableName("i");
  holder.OpenCursor();
  const TZODAVEBufferedFile& data = holder.TableManager()->DataFile();
  rig.statement->SetWantLiveResult(false);
  rig.statement->PrepareStatement("SELECT o.id, i.id FROM o, i WHERE o.id = i.o_id NOJOINOPTIMIZE", 1, 1);
  for (int execution = 0; execution < 3; ++execution) {
    SCOPED_TRACE(execution);
    const uint32_t misses_before = data.CacheMisses();
    const uint64_t asked_before = data.Prefetches();
    const CountedExecution executed = ExecuteCountingNodes(rig);
    EXPECT_EQ(executed.rows, expected);
    // After the first execution every record of i is cached: each sought one is asked for once, and read from the
    // cache.
    if (execution > 0) {
      EXPECT_EQ(data.Prefetches() - asked_before, expected.size());
      EXPECT_EQ(data.CacheMisses(), misses_before);
    }
  }
  holder.CloseCursor();
  holder.Destroy();
}

// The seek reads the target's index and never its filter's sets, also for the first driving row of an execution:
// the set nodes an execution touches are the same whether the target holds few records or many (counted, not
// timed). The target's extra records link to no driving row, so both sizes give the same rows; a build of the
// target's filter would visit a set leaf per 256 of its records, several sets over.
TEST(JoinSeek, TheSeekBuildsNoSetOfTheTargetsFilterWhateverTheTargetsSize) {
  constexpr int32_t kSeekGrowthOuter = 8;
  constexpr int32_t kSeekGrowthLinked = 3;  // Target rows per driving row.
  struct SeekGrowthCase {
    std::string sql;
    bool outer_join;
  };
  const std::vector<SeekGrowthCase> cases = {
      {"SELECT o.id, i.id FROM o, i WHERE o.id = i.o_id NOJOINOPTIMIZE", false},
      {"SELECT o.id, i.id FROM o INNER JOIN i ON i.o_id = o.id NOJOINOPTIMIZE", false},
      {"SELECT o.id, i.id FROM o LEFT OUTER JOIN i ON o.id = i.o_id", true},
  };
  for (const SeekGrowthCase& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<int64_t> nodes_by_size;
    for (const int32_t unlinked : {100, 4000}) {
      SessionRig rig(/*in_memory=*/false);
      rig.CreateTable("o", {{"id"}, {"k"}}, /*key_column=*/1);
      rig.CreateTable("i", {{"id"}, {"o_id"}, {"v"}}, /*key_column=*/1, /*secondary=*/{2});
      std::vector<std::vector<RigValue>> outer;
      // One driving row more than the linked ones: it has no target row.
      for (int32_t id = 1; id <= kSeekGrowthOuter + 1; ++id) outer.push_back({id, id});
      rig.AppendRows("o", outer);
      std::vector<std::vector<RigValue>> inner;
      std::vector<std::string> expected;
      for (int32_t id = 1; id <= unlinked + kSeekGrowthOuter * kSeekGrowthLinked; ++id) {
        const int32_t linked = id - unlinked;  // The linked rows come last, in slot order by id.
        const int32_t o_id = linked > 0 ? (linked - 1) / kSeekGrowthLinked + 1 : kSeekGrowthOuter + 100;
        inner.push_back({id, o_id, 0});
      }
      rig.AppendRows("i", inner);
      for (int32_t o = 1; o <= kSeekGrowthOuter; ++o) {
        for (int32_t n = 0; n < kSeekGrowthLinked; ++n) {
          expected.push_back(std::to_string(o) + "|" + std::to_string(unlinked + (o - 1) * kSeekGrowthLinked + n + 1));
        }
      }
      if (c.outer_join) expected.push_back(std::to_string(kSeekGrowthOuter + 1) + "|NULL");
      rig.statement->SetWantLiveResult(false);
      rig.statement->PrepareStatement(c.sql, 1, 1);
      for (int execution = 0; execution < 2; ++execution) {
        const CountedExecution executed = ExecuteCountingNodes(rig);
        EXPECT_EQ(executed.rows, expected);
        if (execution == 1) nodes_by_size.push_back(executed.nodes);
      }
    }
    ASSERT_EQ(nodes_by_size.size(), 2U);
    EXPECT_EQ(nodes_by_size[0], nodes_by_size[1]);
  }
}

}  // namespace
}  // namespace orvelle::db
