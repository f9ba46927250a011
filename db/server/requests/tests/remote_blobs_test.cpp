// BLOB values of a remote cursor end to end, against the real server program (dbserver on 127.0.0.1) over a folder
// database: what remote writes store is what a local session reads from the folder, reads and writes of an open
// value stay on the client, the server's handles never mix with the client's, clones hold private copies, and a
// value larger than a message is refused with nothing left open on either end.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blob_table.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using engine_testing::BlobBytes;
using engine_testing::BlobReferenceOf;
using engine_testing::MemoText;
using engine_testing::NullIndicatorOf;
using request_tests::AppendBlobRow;
using request_tests::BinaryBytes;
using request_tests::BlobRows;
using request_tests::EngineErrorOf;
using request_tests::kMemoBody;
using request_tests::kMemoData;
using request_tests::LocalBlobRows;
using request_tests::LocalFolder;
using request_tests::MakeBlobTable;
using request_tests::ReadBlobRows;
using request_tests::RemoteShop;
using request_tests::SentRequests;

using Bytes = std::vector<uint8_t>;

const uint8_t* Text(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The shop's server with the BLOB table "notes" in its folder and a remote cursor open on it.
struct RemoteNotes {
  explicit RemoteNotes(const std::string& server_settings = {}) : shop(0, server_settings) {
    if (shop.server.main_port() == 0) return;
    MakeBlobTable(shop.folder.path());
  }
  TZODAVECursor& Open() {
    TZODAVECursor& cursor = shop.Cursor("notes");
    cursor.OpenCursor();
    return cursor;
  }
  // The record with ID id, read with a lock when lock_it (the start of an edit).
  static Bytes RecordOf(TZODAVECursor& cursor, int32_t id, bool lock_it = false) {
    Bytes record(static_cast<size_t>(cursor.RecordSize()), 0);
    EXPECT_TRUE(cursor.SetToRecordNumber(id));
    EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
    // The edit starts from the record as read (its hash is compared).
    if (lock_it) {
      EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
    }
    return record;
  }
  // The server's handle of the value open in the field.
  static int32_t ServerHandleOf(TZODAVECursor& cursor, const Bytes& record, uint16_t field) {
    return cursor.FindBlobBuffer(-BlobReferenceOf(cursor, record, field)).RemoteID();
  }

  RemoteShop shop;
};

TEST(RemoteBlobs, WhatRemoteWritesStoreIsWhatALocalSessionReads) {
  RemoteNotes notes;
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  TZODAVECursor& cursor = notes.Open();
  const std::string memo = MemoText(3000);       // Six blocks of the table.
  const std::string binary = BinaryBytes(700);   // Zero bytes among them.
  AppendBlobRow(cursor, 1, memo, binary);
  AppendBlobRow(cursor, 2, "second", std::nullopt);
  AppendBlobRow(cursor, 3, std::nullopt, std::nullopt);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  BlobRows expected{{1, {memo, binary}}, {2, {"second", ""}}, {3, {"", ""}}};
  EXPECT_EQ(LocalBlobRows(notes.shop.folder.path()), expected);

  // An edit of record 1: Body cut to 10 bytes, Data written beyond its end (the gap zero-filled).
  Bytes record = RemoteNotes::RecordOf(cursor, 1, /*lock_it=*/true);
  cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
  cursor.TruncateBlob(kMemoBody, record.data(), 10, false);
  cursor.OpenBlob(kMemoData, record.data(), kBlobOpenReadWrite, false, false);
  cursor.PutBlob(kMemoData, record.data(), 800, Text("tail"), 4, false);
  EXPECT_EQ(cursor.GetBlobSize(kMemoData, record.data(), false), 804);
  cursor.ModifyRecord(record.data());
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  cursor.FreeBlob(kMemoData, record.data(), false, false);
  expected[1] = {memo.substr(0, 10), binary + std::string(100, '\0') + "tail"};
  // Record 2: Body emptied (the field turns null).
  record = RemoteNotes::RecordOf(cursor, 2, /*lock_it=*/true);
  cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
  cursor.TruncateBlob(kMemoBody, record.data(), 0, false);
  EXPECT_EQ(NullIndicatorOf(cursor, record, kMemoBody), 0);
  cursor.ModifyRecord(record.data());
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  expected[2].first.clear();
  // Record 3 deleted.
  record = RemoteNotes::RecordOf(cursor, 3);
  cursor.DeleteRecord(record.data());
  expected.erase(3);

  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  EXPECT_EQ(LocalBlobRows(notes.shop.folder.path()), expected);
  EXPECT_EQ(ReadBlobRows(cursor), expected);
  // A value written by a local session is what the remote cursor reads.
  {
    LocalFolder local(notes.shop.folder.path());
    TZODAVECursor& writer = local.Cursor("notes");
    writer.OpenCursor();
    AppendBlobRow(writer, 4, "local", BinaryBytes(5));
  }
  expected[4] = {"local", BinaryBytes(5)};
  // As a local cursor of another session, the remote cursor sees the other session's record after a refresh.
  cursor.Refresh();
  EXPECT_EQ(ReadBlobRows(cursor), expected);
}

// Values travel plain: the server compresses what it stores and sends what it reads plain.
TEST(RemoteBlobs, ACompressedFieldTravelsPlainAndIsStoredCompressed) {
  RemoteNotes notes;
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  MakeBlobTable(notes.shop.folder.path(), "packed", /*body_compression=*/6);
  TZODAVECursor& cursor = notes.shop.Cursor("packed");
  cursor.OpenCursor();
  const std::string memo = MemoText(20000);  // About 40 blocks of the table when stored plain.
  AppendBlobRow(cursor, 1, memo, std::nullopt);
  Bytes record = RemoteNotes::RecordOf(cursor, 1);
  EXPECT_EQ(cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 20000);
  EXPECT_EQ(BlobBytes(cursor, record, kMemoBody), memo);
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  EXPECT_EQ(LocalBlobRows(notes.shop.folder.path(), "packed"), (BlobRows{{1, {memo, ""}}}));
  LocalFolder local(notes.shop.folder.path());
  TZODAVECursor& reader = local.Cursor("packed");
  reader.OpenCursor();
  EXPECT_LT(reader.PhysicalBlocksUsed(), 10);
}

// Opening asks the server once and brings the whole value; reads, writes, truncations and sizes of the open value
// stay on the client; the last free frees the server's value too.
TEST(RemoteBlobs, AnOpenValueIsReadAndWrittenOnTheClient) {
  RemoteNotes notes;
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  TZODAVECursor& cursor = notes.Open();
  const std::string memo = MemoText(1500);
  AppendBlobRow(cursor, 1, memo, std::nullopt);
  Bytes record = RemoteNotes::RecordOf(cursor, 1);
  const int32_t chain = BlobReferenceOf(cursor, record, kMemoBody);
  ASSERT_GT(chain, 0);

  SentRequests sent(notes.shop.rig.session);
  EXPECT_EQ(cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 1500);
  // A second open of the same value: the same handle, no request.
  const int32_t handle = -BlobReferenceOf(cursor, record, kMemoBody);
  EXPECT_EQ(cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 1500);
  EXPECT_EQ(-BlobReferenceOf(cursor, record, kMemoBody), handle);
  // A field without a value opens empty.
  EXPECT_EQ(cursor.OpenBlob(kMemoData, record.data(), kBlobOpenReadWrite, false, false), 0);
  struct Read {
    const char* what;
    int32_t offset;
    int32_t count;
    uint16_t error;
    std::string bytes;
  };
  const Read reads[] = {
      {"the whole value", 0, 1500, 0, memo},
      {"across the end", 1495, 10, 0, memo.substr(1495)},
      {"at the end", 1500, 4, 0, ""},
      {"past the end", 1600, 4, 0, ""},
      {"a negative offset", -1, 4, ZODAVE_INVALIDBLOBOFFSET, ""},
      {"a negative count", 0, -4, ZODAVE_INVALIDBLOBLEN, ""},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.what);
    std::string bytes(16 + 1500, '\0');
    int32_t got = 0;
    EXPECT_EQ(EngineErrorOf([&] {
                got = cursor.GetBlob(kMemoBody, record.data(), read.offset, reinterpret_cast<uint8_t*>(bytes.data()),
                                     read.count, false);
              }),
              read.error);
    EXPECT_EQ(bytes.substr(0, static_cast<size_t>(got)), read.bytes);
  }
  // Writes to a value opened for reading are ignored; a read-write value takes them.
  cursor.PutBlob(kMemoBody, record.data(), 0, Text("xx"), 2, false);
  cursor.TruncateBlob(kMemoBody, record.data(), 3, false);
  EXPECT_EQ(BlobBytes(cursor, record, kMemoBody), memo);
  cursor.PutBlob(kMemoData, record.data(), 2, Text("ab"), 2, false);
  EXPECT_EQ(BlobBytes(cursor, record, kMemoData), std::string("\0\0ab", 4));
  EXPECT_EQ(NullIndicatorOf(cursor, record, kMemoData), 1);
  EXPECT_EQ(sent.codes, (std::vector<uint16_t>{REQUEST_OPENBLOB, REQUEST_OPENBLOB}));

  // The first free of a value opened twice keeps it; the last one frees it on both ends and gives the field its
  // chain back.
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  EXPECT_EQ(sent.Count(REQUEST_FREEBLOB), 0);
  EXPECT_EQ(-BlobReferenceOf(cursor, record, kMemoBody), handle);
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  EXPECT_EQ(sent.Count(REQUEST_FREEBLOB), 1);
  EXPECT_EQ(BlobReferenceOf(cursor, record, kMemoBody), chain);
  // Cancelling the record's values frees the clean ones and keeps a user's changes.
  EXPECT_EQ(cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 1500);
  cursor.CancelAllBlobs(record.data());
  EXPECT_EQ(sent.Count(REQUEST_FREEBLOB), 2);
  EXPECT_EQ(cursor.OpenBlobCount(), 1);
  EXPECT_TRUE(cursor.ValidBlobHandle(kMemoData, record.data(), false));
  cursor.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/false);
  EXPECT_EQ(sent.Count(REQUEST_FREEALLBLOBS), 1);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  // The server freed what the client freed: the next value it opens gets its lowest handle.
  record = RemoteNotes::RecordOf(cursor, 1);
  cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false);
  EXPECT_EQ(RemoteNotes::ServerHandleOf(cursor, record, kMemoBody), 1);
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  // A value the engine opened and emptied reads as absent, and is cancelled all the same.
  cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, /*system_blob=*/true);
  cursor.TruncateBlob(kMemoBody, record.data(), 0, false);
  EXPECT_EQ(NullIndicatorOf(cursor, record, kMemoBody), 0);
  const int frees = sent.Count(REQUEST_FREEBLOB);
  cursor.CancelAllBlobs(record.data());
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  EXPECT_EQ(sent.Count(REQUEST_FREEBLOB), frees + 1);
}

// The client's and the server's handles of one value may differ: the server releases only what it opened for its
// engine, the client what its engine opened. A write names each value by the server's handle.
TEST(RemoteBlobs, WritesNameEachValueByTheServersHandle) {
  RemoteNotes notes;
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  TZODAVECursor& cursor = notes.Open();
  AppendBlobRow(cursor, 1, "body", "data");
  Bytes record = RemoteNotes::RecordOf(cursor, 1);
  // Opened for the client's engine, so FreeAllBlobs frees it here; the server opened it for its client and keeps it.
  cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, /*system_blob=*/true);
  cursor.FreeAllBlobs(/*force_free=*/false, /*no_remote_call=*/false);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  record = RemoteNotes::RecordOf(cursor, 1, /*lock_it=*/true);
  cursor.OpenBlob(kMemoData, record.data(), kBlobOpenReadWrite, false, false);
  const int32_t client_handle = -BlobReferenceOf(cursor, record, kMemoData);
  ASSERT_NE(RemoteNotes::ServerHandleOf(cursor, record, kMemoData), client_handle);
  cursor.PutBlob(kMemoData, record.data(), 0, Text("DATA!"), 5, false);
  cursor.ModifyRecord(record.data());
  cursor.FreeBlob(kMemoData, record.data(), false, false);
  EXPECT_EQ(LocalBlobRows(notes.shop.folder.path()), (BlobRows{{1, {"body", "DATA!"}}}));
}

// A read-only user reads the values; a changed value meets the server's rights with its record, stays changed and
// open here for another try, and the table keeps what it had.
TEST(RemoteBlobs, AReadOnlyUsersChangedValueIsRefusedWithItsRecord) {
  RemoteNotes notes;
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  AppendBlobRow(notes.Open(), 1, "kept", BinaryBytes(20));
  request_tests::RemoteUser reader(notes.shop, "Reader", /*read right=*/1u << 0);
  TZODAVECursor& cursor = reader.Cursor("notes");
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.ReadOnly());
  EXPECT_EQ(ReadBlobRows(cursor), (BlobRows{{1, {"kept", BinaryBytes(20)}}}));
  cursor.SetReadOnly(false);  // A client that ignores the flag meets the server's rights.
  Bytes record = RemoteNotes::RecordOf(cursor, 1);
  cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
  cursor.PutBlob(kMemoBody, record.data(), 0, Text("lost"), 4, false);
  EXPECT_EQ(EngineErrorOf([&] { cursor.ModifyRecord(record.data()); }), ZODAVE_REMOTENOTAUTH);
  const TZODAVEBlobBuffer& value = cursor.FindBlobBuffer(-BlobReferenceOf(cursor, record, kMemoBody));
  EXPECT_TRUE(value.IsDirty());
  EXPECT_EQ(BlobBytes(cursor, record, kMemoBody), "lost");
  cursor.FreeBlob(kMemoBody, record.data(), false, false);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  EXPECT_EQ(LocalBlobRows(notes.shop.folder.path()), (BlobRows{{1, {"kept", BinaryBytes(20)}}}));
}

TEST(RemoteBlobs, AClonesValuesArePrivateCopies) {
  RemoteNotes notes;
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  TZODAVECursor& cursor = notes.Open();
  const std::string memo = MemoText(1200);
  const std::string binary = BinaryBytes(300);
  AppendBlobRow(cursor, 1, memo, binary);
  AppendBlobRow(cursor, 2, "only a body", std::nullopt);

  ASSERT_TRUE(cursor.SetToRecordNumber(1));
  Bytes clone(static_cast<size_t>(cursor.RecordSize()), 0);
  ASSERT_EQ(cursor.CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(cursor.OpenBlobCount(), 2);
  for (uint16_t field : {kMemoBody, kMemoData}) {
    SCOPED_TRACE(field);
    const int32_t reference = BlobReferenceOf(cursor, clone, field);
    ASSERT_LT(reference, 0);
    EXPECT_EQ(cursor.FindBlobBuffer(-reference).OpenMode(), kBlobOpenPrivateCopy);
    EXPECT_EQ(NullIndicatorOf(cursor, clone, field), 1);
  }
  EXPECT_EQ(BlobBytes(cursor, clone, kMemoBody), memo);
  EXPECT_EQ(BlobBytes(cursor, clone, kMemoData), binary);
  // As a local clone's copies: writes to them are ignored.
  cursor.PutBlob(kMemoData, clone.data(), 0, Text("zz"), 2, false);
  EXPECT_EQ(BlobBytes(cursor, clone, kMemoData), binary);
  cursor.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/false);

  // A clone's field without a value holds no handle.
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  ASSERT_EQ(cursor.CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(BlobBytes(cursor, clone, kMemoBody), "only a body");
  EXPECT_EQ(NullIndicatorOf(cursor, clone, kMemoData), 0);
  EXPECT_FALSE(cursor.ValidBlobHandle(kMemoData, clone.data(), false));
  cursor.FreeBlob(kMemoBody, clone.data(), false, false);
  // Without a buffer nothing stays open on either end.
  ASSERT_TRUE(cursor.SetToRecordNumber(1));
  ASSERT_EQ(cursor.CloneCurrentRecord(nullptr), 0);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  Bytes record = RemoteNotes::RecordOf(cursor, 1);
  cursor.OpenBlob(kMemoData, record.data(), kBlobOpenRead, false, false);
  EXPECT_EQ(RemoteNotes::ServerHandleOf(cursor, record, kMemoData), 1);
  cursor.FreeBlob(kMemoData, record.data(), false, false);
  // With no current record (an empty table) the caller's buffer stays as it was.
  MakeBlobTable(notes.shop.folder.path(), "empty");
  TZODAVECursor& empty = notes.shop.Cursor("empty");
  empty.OpenCursor();
  const Bytes before = clone;
  EXPECT_EQ(empty.CloneCurrentRecord(clone.data()), ZODAVE_NOCURRREC);
  EXPECT_EQ(clone, before);
  EXPECT_EQ(empty.OpenBlobCount(), 0);
}

// A value whose reply would pass the server's largest message is refused (11308) before it travels; neither end
// keeps anything open, and the connection serves on.
TEST(RemoteBlobs, AValueLargerThanAMessageIsRefusedAndNothingStaysOpen) {
  RemoteNotes notes("MaxMessageSize=65536\n");
  ORVELLE_REQUIRE_SERVER(notes.shop.server);
  const std::string large = BinaryBytes(100 * 1024);
  {
    LocalFolder local(notes.shop.folder.path());
    TZODAVECursor& writer = local.Cursor("notes");
    writer.OpenCursor();
    AppendBlobRow(writer, 1, large, "small");
  }
  TZODAVECursor& cursor = notes.Open();
  Bytes record = RemoteNotes::RecordOf(cursor, 1);
  const Bytes as_read = record;
  EXPECT_EQ(EngineErrorOf([&] { cursor.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false); }),
            ZODAVE_REMOTEINVREQUEST);
  EXPECT_EQ(record, as_read);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  // The server freed its open: the next value it opens gets its lowest handle.
  EXPECT_EQ(cursor.OpenBlob(kMemoData, record.data(), kBlobOpenRead, false, false), 5);
  EXPECT_EQ(RemoteNotes::ServerHandleOf(cursor, record, kMemoData), 1);
  cursor.FreeBlob(kMemoData, record.data(), false, false);
  // A clone that would carry the large value: refused, its copies freed on the server.
  Bytes clone(static_cast<size_t>(cursor.RecordSize()), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CloneCurrentRecord(clone.data()); }), ZODAVE_REMOTEINVREQUEST);
  EXPECT_EQ(cursor.OpenBlobCount(), 0);
  cursor.OpenBlob(kMemoData, record.data(), kBlobOpenRead, false, false);
  EXPECT_EQ(RemoteNotes::ServerHandleOf(cursor, record, kMemoData), 1);
  EXPECT_EQ(BlobBytes(cursor, record, kMemoData), "small");
  cursor.FreeBlob(kMemoData, record.data(), false, false);
}

}  // namespace
}  // namespace orvelle::db
