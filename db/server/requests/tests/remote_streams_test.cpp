// Table streams of a remote cursor end to end, against the real server program (dbserver on 127.0.0.1): a stream
// the server saves is the one a local cursor saves from the same table, a stream the client sends loads as a local
// load does, and the records of cached changes that fail on the server are put to the client's OnCacheError
// (callback 8) while the load runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "blob_table.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_errors.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using engine_testing::MemoText;
using request_tests::AppendBlobRow;
using request_tests::BinaryBytes;
using request_tests::BlobRows;
using request_tests::EngineErrorOf;
using request_tests::LocalBlobRows;
using request_tests::LocalFolder;
using request_tests::MakeBlobTable;
using request_tests::ReadBlobRows;
using request_tests::RemoteShop;
using request_tests::RowID;

using Bytes = std::vector<uint8_t>;

// The shop's server with the BLOB table "notes" of three records (one deleted before: its slot is free) and a
// remote cursor on it.
struct RemoteStreams {
  explicit RemoteStreams(const std::string& server_settings = {}) : shop(0, server_settings) {
    if (shop.server.main_port() == 0) return;
    MakeBlobTable(shop.folder.path());
    LocalFolder local(shop.folder.path());
    TZODAVECursor& writer = local.Cursor("notes");
    writer.OpenCursor();
    AppendBlobRow(writer, 1, MemoText(2000), BinaryBytes(300));
    AppendBlobRow(writer, 2, std::nullopt, BinaryBytes(10));
    AppendBlobRow(writer, 9, "gone", std::nullopt);
    AppendBlobRow(writer, 3, "three", std::nullopt);
    EXPECT_TRUE(writer.SetToRecordNumber(4));  // ID 9.
    Bytes record(static_cast<size_t>(writer.RecordSize()), 0);
    writer.GetCurrentRecord(record.data(), false);
    writer.DeleteRecord(record.data());
  }
  TZODAVECursor& Open(const std::string& table = "notes") {
    TZODAVECursor& cursor = shop.Cursor(table);
    cursor.OpenCursor();
    return cursor;
  }
  // The stream a local cursor on the folder's table saves.
  Bytes LocalStream(uint8_t mode, const std::string& table = "notes") {
    LocalFolder local(shop.folder.path());
    TZODAVECursor& cursor = local.Cursor(table);
    cursor.OpenCursor();
    Bytes stream;
    cursor.SaveToStream(stream, mode, false);
    return stream;
  }

  RemoteShop shop;
};

BlobRows Rows123() {
  return {{1, {MemoText(2000), BinaryBytes(300)}}, {2, {"", BinaryBytes(10)}}, {3, {"three", ""}}};
}

TEST(RemoteStreams, TheServerSavesWhatALocalCursorSavesInEachMode) {
  RemoteStreams streams;
  ORVELLE_REQUIRE_SERVER(streams.shop.server);
  TZODAVECursor& cursor = streams.Open();
  for (const uint8_t mode : {TZODAVECursor::kStreamValues, TZODAVECursor::kStreamRecords,
                             TZODAVECursor::kStreamChanges}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Bytes remote;
    cursor.SaveToStream(remote, mode, false);
    EXPECT_FALSE(remote.empty());
    EXPECT_EQ(remote, streams.LocalStream(mode));
  }
  // The progress callbacks come when asked for.
  std::vector<uint16_t> percents;
  cursor.OnProgress = [&](uint16_t percent) { percents.push_back(percent); };
  Bytes stream;
  cursor.SaveToStream(stream, TZODAVECursor::kStreamValues, /*send_progress=*/false);
  EXPECT_TRUE(percents.empty());
  cursor.SaveToStream(stream, TZODAVECursor::kStreamValues, /*send_progress=*/true);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}

// Values (mode 0) append new records; records (mode 1) keep their RecordIDs, as a local load does.
TEST(RemoteStreams, AStreamSentToTheServerLoadsAsALocalLoad) {
  RemoteStreams streams;
  ORVELLE_REQUIRE_SERVER(streams.shop.server);
  TZODAVECursor& source = streams.Open();
  for (const uint8_t mode : {TZODAVECursor::kStreamValues, TZODAVECursor::kStreamRecords}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string remote_table = "remote" + std::to_string(mode);
    const std::string local_table = "local" + std::to_string(mode);
    MakeBlobTable(streams.shop.folder.path(), remote_table);
    MakeBlobTable(streams.shop.folder.path(), local_table);
    Bytes stream;
    source.SaveToStream(stream, mode, false);
    TZODAVECursor& target = streams.Open(remote_table);
    std::vector<uint16_t> percents;
    target.OnProgress = [&](uint16_t percent) { percents.push_back(percent); };
    target.LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), mode, /*send_progress=*/true, false);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(target.RecordCount(), 3);
    {
      LocalFolder local(streams.shop.folder.path());
      TZODAVECursor& cursor = local.Cursor(local_table);
      cursor.OpenCursor();
      cursor.LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), mode, false, false);
    }
    EXPECT_EQ(LocalBlobRows(streams.shop.folder.path(), remote_table), Rows123());
    // Record for record the same RecordIDs and hashes as a local load gives: the same stream of records back.
    EXPECT_EQ(streams.LocalStream(TZODAVECursor::kStreamRecords, remote_table),
              streams.LocalStream(TZODAVECursor::kStreamRecords, local_table));
  }
  // A stream the server cannot read is refused with the engine's message.
  const Bytes broken(15, 0);
  TZODAVECursor& target = streams.Open("remote0");
  EXPECT_EQ(
      EngineErrorOf([&] { target.LoadFromStream(broken.data(), 15, TZODAVECursor::kStreamValues, false, false); }),
      ZODAVE_LOADSTREAMERROR);
  EXPECT_EQ(target.RecordCount(), 3);
}

// The changes of a cache (mode 2) whose insert of ID 2 meets the table's own ID 2: the server asks the client about
// that record when SendErrors is set; the handler's answer skips it or has it tried again (asked again, Retrying
// set), no handler (response 0) ends the load with the record's error, and without SendErrors nobody is asked.
TEST(RemoteStreams, FailingCachedChangesAreAnsweredByTheClient) {
  RemoteStreams streams;
  ORVELLE_REQUIRE_SERVER(streams.shop.server);
  Bytes changes;
  {
    engine_testing::CursorRig local;
    TZODAVECursor& source = engine_testing::OpenMemoTable(local);
    engine_testing::AppendMemo(source, 1, "one");
    TZODAVECursor& cache = source.GetCachedUpdatesCursor();
    engine_testing::AppendMemo(cache, 2, "a second two");
    engine_testing::AppendMemo(cache, 4, "four");
    cache.SaveToStream(changes, TZODAVECursor::kStreamChanges, false);
  }
  uint16_t key_violation = 0;
  struct Case {
    const char* what;
    bool send_errors;
    std::vector<uint8_t> responses;  // The handler's answers in turn; none: no handler.
    int asked;
    bool fails;
    bool four_loaded;
  };
  const Case cases[] = {
      {"skipped by the handler", true, {3}, 1, false, true},
      {"tried again, then skipped", true, {2, 3}, 2, false, true},
      {"no handler", true, {}, 0, true, false},
      {"a handler that says raise", true, {0}, 1, true, false},
      {"not asked for", false, {3}, 0, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = "target" + std::to_string(++n);
    MakeBlobTable(streams.shop.folder.path(), table);
    {
      LocalFolder local(streams.shop.folder.path());
      TZODAVECursor& writer = local.Cursor(table);
      writer.OpenCursor();
      AppendBlobRow(writer, 2, "the table's two", std::nullopt);
    }
    TZODAVECursor& target = streams.Open(table);
    int asked = 0;
    uint16_t code_asked = 0;
    int32_t id_asked = 0;
    uint8_t operation_asked = 255;
    std::vector<bool> retrying_asked;
    if (!c.responses.empty()) {
      target.OnCacheError = [&](int32_t, int32_t record_size, uint8_t* record, uint8_t*, const std::exception& e,
                                uint8_t operation_type, bool retrying, uint8_t& response) {
        ++asked;
        retrying_asked.push_back(retrying);
        EXPECT_EQ(record_size, target.RecordSize());
        Bytes copy(record, record + record_size);
        id_asked = RowID(target, copy);
        operation_asked = operation_type;
        if (const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e)) {
          code_asked = engine_error->ErrorCode();
        }
        response = c.responses[std::min(static_cast<size_t>(asked), c.responses.size()) - 1];
      };
    }
    const uint16_t error = EngineErrorOf([&] {
      target.LoadFromStream(changes.data(), static_cast<int32_t>(changes.size()), TZODAVECursor::kStreamChanges,
                            false, c.send_errors);
    });
    EXPECT_EQ(asked, c.asked);
    // Only the record tried again says so.
    for (int i = 0; i < asked; ++i) EXPECT_EQ(retrying_asked[static_cast<size_t>(i)], i > 0);
    if (asked > 0) {
      EXPECT_EQ(id_asked, 2);
      EXPECT_EQ(operation_asked, TZODAVECursor::utInsert);
      EXPECT_NE(code_asked, 0);
      if (key_violation == 0) key_violation = code_asked;
      EXPECT_EQ(code_asked, key_violation);
    }
    EXPECT_EQ(error != 0, c.fails);
    if (error != 0 && key_violation != 0) {
      EXPECT_EQ(error, key_violation);
    }
    BlobRows expected{{2, {"the table's two", ""}}};
    if (c.four_loaded) expected[4] = {"four", ""};
    EXPECT_EQ(LocalBlobRows(streams.shop.folder.path(), table), expected);
    // The connection serves on.
    EXPECT_EQ(target.RecordCount(), static_cast<int32_t>(expected.size()));
  }
}

// A read-only user saves streams; loading one needs the insert right (11288), and the table keeps what it had.
TEST(RemoteStreams, AReadOnlyUserSavesButDoesNotLoad) {
  RemoteStreams streams;
  ORVELLE_REQUIRE_SERVER(streams.shop.server);
  request_tests::RemoteUser reader(streams.shop, "Reader", /*read right=*/1u << 0);
  TZODAVECursor& cursor = reader.Cursor("notes");
  cursor.OpenCursor();
  Bytes stream;
  cursor.SaveToStream(stream, TZODAVECursor::kStreamValues, false);
  EXPECT_EQ(stream, streams.LocalStream(TZODAVECursor::kStreamValues));
  cursor.SetReadOnly(false);  // A client that ignores the flag meets the server's rights.
  EXPECT_EQ(EngineErrorOf([&] {
              cursor.LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()),
                                    TZODAVECursor::kStreamValues, false, false);
            }),
            ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(LocalBlobRows(streams.shop.folder.path()), Rows123());
}

// A remote cursor's cache is a local table, filled from the stream the server saves; its changes go back as a
// stream the server loads.
TEST(RemoteStreams, ARemoteCursorsCachedUpdatesReachTheTable) {
  RemoteStreams streams;
  ORVELLE_REQUIRE_SERVER(streams.shop.server);
  TZODAVECursor& cursor = streams.Open();
  TZODAVECursor& cache = cursor.GetCachedUpdatesCursor();
  EXPECT_FALSE(cache.IsRemote());
  EXPECT_EQ(ReadBlobRows(cache), Rows123());
  ASSERT_TRUE(cache.SetToRecordNumber(3));  // ID 3.
  engine_testing::ModifyMemo(cache, "drei");
  AppendBlobRow(cache, 5, "five", "5");
  ASSERT_TRUE(cache.SetToRecordNumber(2));  // ID 2.
  Bytes record(static_cast<size_t>(cache.RecordSize()), 0);
  ASSERT_EQ(cache.GetCurrentRecord(record.data(), false), 0);
  cache.DeleteRecord(record.data());
  cache.ApplyCachedUpdatesToCursor(cursor, false);
  const BlobRows expected{{1, {MemoText(2000), BinaryBytes(300)}}, {3, {"drei", ""}}, {5, {"five", "5"}}};
  EXPECT_EQ(LocalBlobRows(streams.shop.folder.path()), expected);
  EXPECT_EQ(ReadBlobRows(cursor), expected);
}

// A stream whose reply would pass the server's largest message is refused (11308); the cursor serves on.
TEST(RemoteStreams, AStreamLargerThanAMessageIsRefused) {
  RemoteStreams streams("MaxMessageSize=65536\n");
  ORVELLE_REQUIRE_SERVER(streams.shop.server);
  {
    LocalFolder local(streams.shop.folder.path());
    TZODAVECursor& writer = local.Cursor("notes");
    writer.OpenCursor();
    AppendBlobRow(writer, 10, BinaryBytes(100 * 1024), std::nullopt);
  }
  TZODAVECursor& cursor = streams.Open();
  Bytes stream{1, 2, 3};
  EXPECT_EQ(EngineErrorOf([&] { cursor.SaveToStream(stream, TZODAVECursor::kStreamValues, false); }),
            ZODAVE_REMOTEINVREQUEST);
  EXPECT_TRUE(stream.empty());
  EXPECT_EQ(cursor.RecordCount(), 4);
}

}  // namespace
}  // namespace orvelle::db
