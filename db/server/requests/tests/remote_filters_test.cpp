// Filters of a remote cursor end to end against the real server program (dbserver on 127.0.0.1): expression filters
// show the rows, count and level a local cursor's filter shows over the same table; activating, deactivating and
// dropping one filter or all of them; callback filters answered on the client for the cursor the server names, one
// of them reading the record's BLOB while the server waits, and a handler that raises; and what is refused on the
// client before any request goes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/base/little_endian.h"
#include "blob_table.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::kFieldID;
using request_tests::kFieldQty;
using request_tests::ReadBackwards;
using request_tests::ReadForwards;
using request_tests::RemoteShop;
using request_tests::Row;
using request_tests::SentRequests;

// With RowNumber's scheme the shop holds IDs 1 to 12, Qty 10 to 120 in steps of ten, and names
// running the other way: ID 1 is Item-012 and ID 12 is Item-001. The expected IDs in the tests
// below follow from this.
constexpr int32_t kRows = 12;

// Adds an expression filter: the parse tree is null and the event empty, so the text alone defines
// it. The filter comes back inactive, and the returned handle is what the other filter calls take.
int32_t AddTextFilter(TZODAVECursor& cursor, std::string_view text, bool use_existing = false) {
  return cursor.AddFilter(text, nullptr, false, TZODAVEFilterEvent{}, use_existing, /*calculate_costs=*/false,
                          /*case_insensitive=*/false, /*no_partial_match=*/false);
}

// What a filter shows: its rows forwards, its record count and its level.
struct Shown {
  std::vector<Row> rows;
  // A record count cannot be negative, so a result that was not filled in cannot pass for an empty
  // one.
  int32_t count = -1;
  TZODAVEOptimizeLevel level = TZODAVEOptimizeLevel::olNone;
};

// The same filter on a local cursor over the folder the server serves (a shared open beside the server's).
Shown LocalShown(const std::string& folder, std::string_view text) {
  // An engine of its own keeps this reading apart from the remote session: nothing here goes
  // through the server, so the result is an independent yardstick. The cursor, database and
  // session are released in the reverse order of their making before the rows go back by value.
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("Items");
  cursor.OpenCursor();
  const int32_t handle = AddTextFilter(cursor, text);
  Shown shown;
  // Taken before the activation, as the remote test also reads its levels while the filter is
  // still inactive.
  shown.level = cursor.FindFilter(handle)->OptimizeLevel();
  cursor.ActivateFilter(handle);
  shown.rows = ReadForwards(cursor);
  shown.count = cursor.RecordCount();
  cursor.Destroy();
  session.CloseDatabase(database);
  engine.CloseSession(session);
  return shown;
}

// Reduces rows to their IDs in reading order, so a comparison checks the order of the records as
// well as which ones pass.
std::vector<int32_t> IDs(const std::vector<Row>& rows) {
  std::vector<int32_t> ids;
  for (const Row& row : rows) ids.push_back(row.id);
  return ids;
}

// Serves the table's INTEGER fields only: the four low bytes of the buffer are decoded as
// little-endian. The blank flag is not handed on, so a caller cannot tell a blank field from a
// value.
int32_t FieldValue(TZODAVECursor& cursor, const uint8_t* record, uint16_t field) {
  uint8_t value[8] = {};
  bool blank = true;
  cursor.GetField(field, record, blank, value);
  return GetLittleEndian<int32_t>(value);
}

TEST(RemoteFilters, AnExpressionFilterShowsWhatTheSameFilterShowsOnALocalCursor) {
  RemoteShop shop(kRows);
  // Has to stand before shop.Cursor(): without a server port the RemoteShop constructor returns
  // early and leaves its database pointer null, which Cursor() dereferences.
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  // Indexed and scanned terms, the constant first, AND, OR, NOT, IN, BETWEEN, a text, nothing at all.
  const char* texts[] = {"ID > 8",
                         "Qty <= 30",
                         "Name = 'Item-010'",
                         "3 < ID",
                         "ID > 2 AND Qty < 90",
                         "ID = 2 OR Qty = 110",
                         "NOT (ID > 3)",
                         "ID IN (1, 5, 9)",
                         "ID BETWEEN 4 AND 6",
                         "Name >= 'Item-007' AND Qty > 20",
                         "ID > 100"};
  // One cursor serves all the texts, so each pass has to drop its filter before the next begins.
  // Worked examples: "ID = 2 OR Qty = 110" shows IDs 2 and 11; "Name >= 'Item-007' AND Qty > 20"
  // shows IDs 3 to 6, since names from Item-007 up belong to IDs 1 to 6 and Qty passes 20 from ID
  // 3 on.
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Shown local = LocalShown(shop.folder.path(), text);
    const int32_t handle = AddTextFilter(cursor, text);
    TZODAVEFilter* filter = cursor.FindFilter(handle);
    // A nonzero remote ID is the mark that the server holds a counterpart of this filter.
    EXPECT_NE(filter->RemoteID(), 0);
    EXPECT_EQ(filter->OptimizeLevel(), local.level) << "the server rated its copy as a local cursor does";
    // The cursor's overall level can be compared with that of a single filter because this is the
    // only one on the cursor.
    EXPECT_EQ(cursor.FilterOptimizeLevel(), local.level);
    EXPECT_FALSE(cursor.FiltersInEffect()) << "added inactive";

    cursor.ActivateFilter(handle);
    EXPECT_TRUE(cursor.FiltersInEffect());
    EXPECT_GE(cursor.FilterExecutionTime(), 0.0);
    EXPECT_EQ(ReadForwards(cursor), local.rows);
    // Reading from the end takes the prior-record path, which has to skip rejected records on its
    // own account; turned round, the rows must equal the local forward reading.
    std::vector<Row> backwards = ReadBackwards(cursor);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, local.rows);
    EXPECT_EQ(cursor.RecordCount(), local.count);

    cursor.DeactivateFilter(handle);
    EXPECT_FALSE(cursor.FiltersInEffect());
    EXPECT_EQ(ReadForwards(cursor), Expected(kRows)) << "deactivated, every row again";
    EXPECT_EQ(cursor.RecordCount(), kRows);
    // Deactivating keeps the filter and its handle, so it can be switched on again without being
    // added anew.
    cursor.ActivateFilter(handle);
    EXPECT_EQ(ReadForwards(cursor), local.rows) << "activated again";

    cursor.DropFilter(handle);
    EXPECT_FALSE(cursor.FiltersInEffect());
    EXPECT_EQ(EngineErrorOf([&] { cursor.FindFilter(handle); }), ZODAVE_NOSUCHFILTER);
    EXPECT_EQ(ReadForwards(cursor), Expected(kRows)) << "dropped on the server too";
  }
}

TEST(RemoteFilters, HandleZeroActsOnEveryFilterAndALaterFilterStartsFromTheEarlierOnes) {
  RemoteShop shop(kRows);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  // "ID > 3" passes IDs 4 to 12 and "Qty < 80" passes IDs 1 to 7, so each hides rows the other
  // shows, and only both together give 4 to 7.
  const int32_t above_three = AddTextFilter(cursor, "ID > 3");
  const int32_t below_eighty = AddTextFilter(cursor, "Qty < 80", /*use_existing=*/true);
  EXPECT_NE(cursor.FindFilter(above_three)->RemoteID(), cursor.FindFilter(below_eighty)->RemoteID());

  cursor.ActivateFilter(0);
  EXPECT_TRUE(cursor.FindFilter(above_three)->IsActive());
  EXPECT_TRUE(cursor.FindFilter(below_eighty)->IsActive());
  EXPECT_EQ(IDs(ReadForwards(cursor)), (std::vector<int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(cursor.RecordCount(), 4);

  cursor.DeactivateFilter(0);
  EXPECT_FALSE(cursor.FindFilter(above_three)->IsActive());
  EXPECT_FALSE(cursor.FindFilter(below_eighty)->IsActive());
  EXPECT_EQ(ReadForwards(cursor), Expected(kRows));

  // This filter was added with use_existing, yet nothing else is active now, so its seven rows
  // show that an inactive filter does not narrow it.
  cursor.ActivateFilter(below_eighty);
  EXPECT_EQ(IDs(ReadForwards(cursor)), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}))
      << "without active filters before it, it starts from every record";
  // Activated in the opposite order to their adding, the two still combine to the same four rows.
  cursor.ActivateFilter(above_three);
  EXPECT_EQ(IDs(ReadForwards(cursor)), (std::vector<int32_t>{4, 5, 6, 7}));

  cursor.DropFilter(0);
  EXPECT_FALSE(cursor.FiltersInEffect());
  EXPECT_EQ(EngineErrorOf([&] { cursor.FindFilter(above_three); }), ZODAVE_NOSUCHFILTER);
  EXPECT_EQ(EngineErrorOf([&] { cursor.FindFilter(below_eighty); }), ZODAVE_NOSUCHFILTER);
  EXPECT_EQ(ReadForwards(cursor), Expected(kRows));
  // Handle 0 is accepted even with no filter left, unlike an unknown nonzero handle, which raises
  // ZODAVE_NOSUCHFILTER.
  cursor.ActivateFilter(0);
  EXPECT_EQ(ReadForwards(cursor), Expected(kRows)) << "the server has no filter left either";
}

TEST(RemoteFilters, ACallbackFilterIsAnsweredOnTheClientForTheCursorTheServerNames) {
  RemoteShop shop(kRows);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& evens = shop.Cursor();
  evens.OpenCursor();
  // A second cursor on the same table in the same session: the rows are alike, so only the cursor
  // passed to a handler can reveal a question that reached the wrong one.
  TZODAVECursor& large = shop.Cursor();
  large.OpenCursor();
  struct Asked {
    int calls = 0;
    bool wrong_cursor = false;
    bool wrong_size = false;
  };
  // The handlers hold references to these counters, so they have to live until both filters are
  // dropped at the end of the test.
  Asked asked_evens, asked_large;
  // Builds an event that records how it was asked and then leaves the verdict to passes, which
  // gets the record's ID and Qty. The cursor and the counters are captured by reference, the
  // predicate by copy.
  const auto handler = [](TZODAVECursor& cursor, Asked& asked, auto passes) {
    return TZODAVEFilterEvent{[&cursor, &asked, passes](TZODAVEBaseObject* asker, int32_t record_size,
                                                        const uint8_t* record, int32_t) {
      ++asked.calls;
      if (asker != &cursor) asked.wrong_cursor = true;
      if (record_size != cursor.RecordSize()) asked.wrong_size = true;
      return passes(FieldValue(cursor, record, kFieldID), FieldValue(cursor, record, kFieldQty));
    }};
  };
  const int32_t even_filter =
      evens.AddFilter({}, nullptr, false, handler(evens, asked_evens, [](int32_t id, int32_t) { return id % 2 == 0; }),
                      false, false, false, false);
  const int32_t large_filter =
      large.AddFilter({}, nullptr, false, handler(large, asked_large, [](int32_t, int32_t qty) { return qty > 80; }),
                      false, false, false, false);
  EXPECT_NE(evens.FindFilter(even_filter)->RemoteID(), 0);
  EXPECT_TRUE(evens.FindFilter(even_filter)->IsCallbackFilter());
  EXPECT_EQ(evens.FindFilter(even_filter)->OptimizeLevel(), TZODAVEOptimizeLevel::olNone);
  EXPECT_EQ(asked_evens.calls, 0) << "nothing is asked before the activation";

  evens.ActivateFilter(even_filter);
  // A lower bound, because the test does not fix how often a record may be judged; fewer than
  // twelve calls would mean that some record was not asked about.
  EXPECT_GE(asked_evens.calls, kRows) << "the activation judged every record on the client";
  // Both filters are active before either cursor is read, so questions for the two can arise side
  // by side. "qty > 80" leaves IDs 9 to 12, with Qty 90 to 120.
  large.ActivateFilter(large_filter);
  EXPECT_EQ(IDs(ReadForwards(evens)), (std::vector<int32_t>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(evens.RecordCount(), 6);
  EXPECT_EQ(IDs(ReadForwards(large)), (std::vector<int32_t>{9, 10, 11, 12}));
  EXPECT_GT(asked_large.calls, 0);
  for (const Asked* asked : {&asked_evens, &asked_large}) {
    EXPECT_FALSE(asked->wrong_cursor) << "each handler is asked for its own cursor only";
    EXPECT_FALSE(asked->wrong_size);
  }

  evens.DeactivateFilter(even_filter);
  // The count so far is the baseline: a full reading after the deactivation must not raise it.
  const int calls = asked_evens.calls;
  EXPECT_EQ(ReadForwards(evens), Expected(kRows));
  EXPECT_EQ(asked_evens.calls, calls) << "an inactive filter is not asked";
  evens.DropFilter(even_filter);
  large.DropFilter(large_filter);
  EXPECT_EQ(ReadForwards(large), Expected(kRows));
}

TEST(RemoteFilters, AHandlerThatRaisesFailsItsRecordOrTheActivationAndTheSessionStaysInStep) {
  RemoteShop shop(6);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  struct Case {
    const char* name;
    uint16_t raised;                // Raised for record ID 3.
    uint16_t activation;            // What the activation raises (0: nothing).
    std::vector<int32_t> shown;     // The rows the cursor shows afterwards.
  };
  const Case cases[] = {
      {"8708: the record changed under the judging and does not pass", ZODAVE_KEYORRECDELETED, 0, {1, 2, 4, 5, 6}},
      {"any other error ends the activation", ZODAVE_RECLOCKFAILED, ZODAVE_RECLOCKFAILED, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int asked_after_error = 0;
    bool raised = false;
    const int32_t handle = cursor.AddFilter(
        {}, nullptr, false,
        [&](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t) {
          // Counted only where the error is meant to end the activation. In the 8708 case the
          // judging rightly goes on with IDs 4 to 6 after the error at ID 3.
          if (raised && c.activation != 0) ++asked_after_error;
          if (FieldValue(cursor, record, kFieldID) != 3) return true;
          // Set before the raise, since control does not come back from RaiseCursorError; the
          // lambda relies on that and has no return after it.
          raised = true;
          cursor.RaiseCursorError(c.raised);
        },
        false, false, false, false);
    // EngineErrorOf yields 0 when nothing is raised, which is what the 8708 case expects.
    EXPECT_EQ(EngineErrorOf([&] { cursor.ActivateFilter(handle); }), c.activation);
    EXPECT_TRUE(raised);
    EXPECT_EQ(asked_after_error, 0) << "no handler is called after its error";
    // After a failed activation the handle is still valid and the filter merely inactive, so it
    // can be looked up here and dropped below.
    EXPECT_EQ(cursor.FindFilter(handle)->IsActive(), c.activation == 0);
    // In the first case the active filter hides ID 3 alone; in the second all six rows show, so
    // the server must not have kept a half-finished activation.
    EXPECT_EQ(IDs(ReadForwards(cursor)), c.shown) << "the server's filter is as active as the client's";
    EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(c.shown.size()));
    cursor.DropFilter(handle);
    EXPECT_EQ(ReadForwards(cursor), Expected(6)) << "the session answers in step";
  }
}

TEST(RemoteFilters, ACallbackFilterReadsTheRecordsBlobInsideTheWait) {
  // The table Items stays empty and unused here; the BLOB table is made in the same folder, and so
  // is reached through the same "Shop" database.
  RemoteShop shop(0);
  ORVELLE_REQUIRE_SERVER(shop.server);
  request_tests::MakeBlobTable(shop.folder.path());
  TZODAVECursor& cursor = shop.Cursor("notes");
  cursor.OpenCursor();
  for (int32_t id = 1; id <= 4; ++id) {
    // The row's second BLOB is left without a value and reads back as an empty string in the rows
    // compared at the end.
    request_tests::AppendBlobRow(cursor, id, "memo " + std::to_string(id), std::nullopt);
  }
  std::vector<std::string> bodies;
  const int32_t handle = cursor.AddFilter(
      {}, nullptr, false,
      [&](TZODAVEBaseObject*, int32_t record_size, const uint8_t* record, int32_t) {
        // The server waits for the answer while the client opens, reads and frees the record's Body.
        std::vector<uint8_t> copy(record, record + record_size);
        // BlobBytes wants the whole record as a vector, while the handler gets only a pointer and
        // a size, hence the copy. The call sends requests of its own over the session that is in
        // the middle of the activation.
        const std::string body = engine_testing::BlobBytes(cursor, copy, request_tests::kMemoBody);
        bodies.push_back(body);
        return body == "memo 2" || body == "memo 3";
      },
      false, false, false, false);
  // Starts after the rows were appended and the filter added, so the BLOB requests counted below
  // come from the activation alone.
  const SentRequests sent(shop.rig.session);
  cursor.ActivateFilter(handle);
  EXPECT_GE(sent.Count(REQUEST_OPENBLOB), 4) << "each record's Body asked for inside the wait";
  EXPECT_EQ(sent.Count(REQUEST_OPENBLOB), sent.Count(REQUEST_FREEBLOB));
  // Sorted and stripped of repeats, because neither the order of the judging nor one question per
  // record is presumed; what counts is that each of the four bodies was read correctly.
  std::sort(bodies.begin(), bodies.end());
  bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"memo 1", "memo 2", "memo 3", "memo 4"}));
  EXPECT_EQ(cursor.RecordCount(), 2);
  const request_tests::BlobRows shown = request_tests::ReadBlobRows(cursor);
  EXPECT_EQ(shown, (request_tests::BlobRows{{2, {"memo 2", ""}}, {3, {"memo 3", ""}}}));
  EXPECT_EQ(cursor.OpenBlobCount(), 0) << "nothing left open on the client";
}

TEST(RemoteFilters, WhatTheClientRefusesSendsNoRequest) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  struct Case {
    const char* name;
    std::function<void()> run;
    uint16_t error;
  };
  // Each adding case is refused, so the cursor leaves this table without a filter and all 64
  // places are free for the part below.
  const Case cases[] = {
      {"a text that does not parse", [&] { AddTextFilter(cursor, "ID >"); }, ZODAVE_INVALIDFILTER},
      {"an unknown field", [&] { AddTextFilter(cursor, "Price > 3"); }, ZODAVE_INVALIDFILTER},
      {"not a Boolean", [&] { AddTextFilter(cursor, "ID + 1"); }, ZODAVE_INVALIDFILTER},
      {"neither text, tree nor callback",
       [&] { cursor.AddFilter({}, nullptr, false, TZODAVEFilterEvent{}, false, false, false, false); },
       ZODAVE_INVALIDFILTER},
      {"drop an unknown handle", [&] { cursor.DropFilter(4711); }, ZODAVE_NOSUCHFILTER},
      {"activate an unknown handle", [&] { cursor.ActivateFilter(4711); }, ZODAVE_NOSUCHFILTER},
      {"deactivate an unknown handle", [&] { cursor.DeactivateFilter(4711); }, ZODAVE_NOSUCHFILTER},
      {"reset: it has no remote form", [&] { cursor.ResetFilter(1, nullptr, {}, 0, true); }, ZODAVE_REMOTECONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case, so an empty list speaks for that case alone. Its destructor
    // switches tracing off and clears OnTrace, so two recorders on one session must not overlap.
    const SentRequests sent(shop.rig.session);
    EXPECT_EQ(EngineErrorOf(c.run), c.error);
    EXPECT_TRUE(sent.codes.empty());
  }

  // Room for 64 filters; the 65th is refused here, and a drop makes room again.
  std::vector<int32_t> handles;
  // These are added but not activated, so they fill places without hiding a row.
  for (int i = 0; i < 64; ++i) handles.push_back(AddTextFilter(cursor, "ID > " + std::to_string(i)));
  {
    const SentRequests sent(shop.rig.session);
    EXPECT_EQ(EngineErrorOf([&] { AddTextFilter(cursor, "ID > 99"); }), ZODAVE_INTERNALLIMIT);
    EXPECT_TRUE(sent.codes.empty());
  }
  cursor.DropFilter(handles.back());
  // The same text as the second filter of the loop: duplicates are accepted and get a filter of
  // their own.
  const int32_t again = AddTextFilter(cursor, "ID > 1");
  cursor.ActivateFilter(again);
  // Only the new filter is active; the 63 others still on the cursor have no say, or "ID > 3" and
  // its followers would leave no row.
  EXPECT_EQ(IDs(ReadForwards(cursor)), (std::vector<int32_t>{2, 3}));
  cursor.DropFilter(0);
  EXPECT_EQ(ReadForwards(cursor), Expected(3));
}

TEST(RemoteFilters, AClosedCursorsFiltersAreGoneOnBothEnds) {
  RemoteShop shop(4);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  const int32_t handle = AddTextFilter(cursor, "ID > 2");
  // The filter is active when the cursor closes, so one that survived on the server would show as
  // missing rows after the reopening.
  cursor.ActivateFilter(handle);
  EXPECT_EQ(IDs(ReadForwards(cursor)), (std::vector<int32_t>{3, 4}));
  cursor.CloseCursor();
  EXPECT_EQ(EngineErrorOf([&] { cursor.FindFilter(handle); }), ZODAVE_NOSUCHFILTER);
  // The same cursor object is opened again, so what is gone must have gone with the close and not
  // with the object.
  cursor.OpenCursor();
  EXPECT_FALSE(cursor.FiltersInEffect());
  EXPECT_EQ(ReadForwards(cursor), Expected(4)) << "the server's cursor opened without the old filter";
}

}  // namespace
}  // namespace orvelle::db
