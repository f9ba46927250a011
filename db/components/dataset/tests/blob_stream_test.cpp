// The BLOB stream: reading, writing, seeking, sizing and truncating one field's BLOB as a table of operations; how
// long the cursor keeps the BLOB open (the old record's in dsOldValue, a written one until Post or Cancel); the
// checks before a write; a stream whose dataset closed under it; and the field-change notification.
#include "db/components/dataset/blob_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/dataset/db_dataset.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/bound_dataset.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TEngineFixture;

::testing::Environment* const blob_stream_engine_environment = testing::RegisterEngineEnvironment();

using TableDataSet = testing::TBoundDataSet;

// Ten bytes: "Hallo" at 0 to 4, the space at 5, "Welt" at 6 to 9. The positions and sizes in the
// tests below are counted from this layout.
constexpr std::string_view kContent = "Hallo Welt";

// Gives each test a fresh folder, a database and an open dataset on one record whose Memo holds
// kContent. The tests change that record in place, so those that loop over cases must leave
// kContent behind for the next pass.
class BlobStreamTest : public TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    database_ = std::make_unique<TZODAVEDatabase>();
    database_->SetDatabaseName("Daten");
    database_->SetDirectory(dir_.path());
    database_->Open();
    // ID, Name and the BLOB field Memo.
    TZODAVEDatabaseManager& manager = *database_->Handle();
    TZODAVETableManager& table =
        manager.CreateTable("Notizen", {}, engine_testing::TestFields(/*with_blob=*/true), 0,
                            engine_testing::TestIndexes(), /*is_temporary=*/false, /*use_temporary_flag=*/false,
                            /*is_result_set=*/false);
    // The manager's own use of the new table ends here, before the dataset opens the table for
    // itself.
    manager.CloseTable(table, false, false, false, false);
    dataset_ = std::make_unique<TableDataSet>("Daten", "Notizen");
    dataset_->Open();
    dataset_->Append();
    dataset_->FieldByName("ID").SetAsInteger(1);
    Memo().SetAsBytes(kContent);
    dataset_->Post();
  }
  void TearDown() override {
    // A test may have installed a handler that captures its local variables, which are gone by
    // now. It has to be removed before the teardown below can report anything to it.
    rtl::SetExceptionHandler(nullptr);
    // The dataset borrows the database component, so it goes first.
    dataset_.reset();
    database_.reset();
    TEngineFixture::TearDown();
  }
  data::TField& Memo() const { return dataset_->FieldByName("Memo"); }
  // Dereferences the handle without a check, so it may be called while the dataset is open and not
  // after Close.
  TZODAVECursor& Cursor() const { return *dataset_->Handle(); }
  // The stored content, read in browse state.
  std::string Stored() const { return Memo().AsBytes(); }

  // Declared first and so destroyed last, when the dataset and the database no longer use files in
  // the folder.
  test_support::TempDir dir_{"orvelle-blob-stream"};
  std::unique_ptr<TZODAVEDatabase> database_;
  std::unique_ptr<TableDataSet> dataset_;
};

// One operation on a stream and the answer it must give.
struct Op {
  enum Kind { kRead, kWrite, kSeek, kSize, kSetSize, kTruncate } kind;
  std::int64_t number = 0;               // kRead: count; kSeek: offset; kSetSize: size.
  std::string bytes = {};                // kRead: expected bytes; kWrite: bytes written.
  rtl::SeekOrigin origin = rtl::SeekOrigin::Beginning;
  std::int64_t expect = 0;               // kWrite: count reported; kSeek: position; kSize: size.
};

// The count asked for and the bytes expected are separate, so a short read can be written down:
// Read(100, " Welt") asks for 100 bytes and expects 5.
Op Read(std::int64_t count, std::string expected) { return {.kind = Op::kRead, .number = count, .bytes = expected}; }
Op Write(std::string bytes) {
  // Taken before the move below, because the members are initialised in order and bytes would
  // already be moved from when expect is set.
  const auto count = static_cast<std::int64_t>(bytes.size());
  return {.kind = Op::kWrite, .bytes = std::move(bytes), .expect = count};
}
Op Seek(std::int64_t offset, rtl::SeekOrigin origin, std::int64_t position) {
  return {.kind = Op::kSeek, .number = offset, .origin = origin, .expect = position};
}
Op Size(std::int64_t size) { return {.kind = Op::kSize, .expect = size}; }
Op SetSize(std::int64_t size) { return {.kind = Op::kSetSize, .number = size}; }
Op Truncate() { return {.kind = Op::kTruncate}; }

void RunOp(TZODAVEBlobStream& stream, const Op& op) {
  switch (op.kind) {
    case Op::kRead: {
      // The filler shows up in the comparison if Read reports more bytes than it delivered.
      std::string buffer(static_cast<std::size_t>(op.number), '\xEE');
      const std::int64_t count = stream.Read(buffer.data(), op.number);
      // Cutting the buffer to the reported count checks count and content together: a wrong count
      // gives a string of another length.
      EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(count)), op.bytes);
      break;
    }
    case Op::kWrite:
      EXPECT_EQ(stream.Write(op.bytes.data(), static_cast<std::int64_t>(op.bytes.size())), op.expect);
      break;
    case Op::kSeek:
      EXPECT_EQ(stream.Seek(op.number, op.origin), op.expect);
      break;
    case Op::kSize:
      EXPECT_EQ(stream.Size(), op.expect);
      break;
    case Op::kSetSize:
      stream.SetSize(op.number);
      break;
    case Op::kTruncate:
      stream.Truncate();
      break;
  }
}

// Runs each case on the same record: edit, play the operations on one stream, post, then compare
// the stored content. The position carries over from one operation to the next, so their order
// within a case matters. In the overwrite case, Seek to 6 and Write("Erde") end at 10, Seek by -4
// returns to 6, and the read gives "Erde" back.
TEST_F(BlobStreamTest, ReadWriteSeekSizeAndTruncateOnAnEditedRecord) {
  using rtl::SeekOrigin;
  struct Case {
    const char* name;
    data::TBlobStreamMode mode;
    std::vector<Op> ops;
    bool modified;          // The stream reports itself modified.
    std::string stored;     // The content after Post.
  };
  // Built by count because a literal would end at its first zero byte. In the gap case the content
  // ends at 10 and the write lands at 15, so bytes 10 to 14 are zeros and the size becomes 15 + 1
  // = 16.
  const std::string zeros5(5, '\0');
  const std::vector<Case> cases = {
      {"read in pieces up to the end", data::bmRead,
       {Size(10), Read(5, "Hallo"), Read(100, " Welt"), Read(4, ""), Seek(0, SeekOrigin::Current, 10)},
       false, std::string(kContent)},
      {"bmWrite empties the BLOB at once", data::bmWrite,
       {Size(0), Read(4, ""), Write("Neu"), Size(3), Seek(0, SeekOrigin::Current, 3)}, true, "Neu"},
      {"overwrite in the middle", data::bmReadWrite,
       {Seek(6, SeekOrigin::Beginning, 6), Write("Erde"), Seek(-4, SeekOrigin::Current, 6), Read(10, "Erde")}, true,
       "Hallo Erde"},
      {"seek from the end", data::bmReadWrite,
       {Seek(-4, SeekOrigin::End, 6), Read(2, "We"), Seek(0, SeekOrigin::End, 10), Write("!")}, true,
       "Hallo Welt!"},
      {"seek beyond the end, read nothing, write after a gap", data::bmReadWrite,
       {Seek(15, SeekOrigin::Beginning, 15), Read(3, ""), Size(10), Write("X"), Size(16)}, true,
       std::string(kContent) + zeros5 + "X"},
      {"grow with SetSize keeps the position", data::bmReadWrite,
       {Seek(2, SeekOrigin::Beginning, 2), SetSize(15), Size(15), Seek(0, SeekOrigin::Current, 2)}, true,
       std::string(kContent) + zeros5},
      {"cut with SetSize", data::bmReadWrite, {SetSize(5), Size(5), Read(10, "Hallo")}, true, "Hallo"},
      {"SetSize to the size changes nothing", data::bmReadWrite, {SetSize(10), Size(10)}, false,
       std::string(kContent)},
      {"Truncate at the position", data::bmReadWrite, {Seek(3, SeekOrigin::Beginning, 3), Truncate(), Size(3)}, true,
       "Hal"},
      {"Truncate at 0 empties", data::bmReadWrite, {Truncate(), Size(0)}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataset_->First();
    dataset_->Edit();
    {
      // The inner scope ends the stream before Post, so what is stored and the count of open BLOBs
      // are checked with no stream left.
      TZODAVEBlobStream stream(Memo(), c.mode);
      EXPECT_TRUE(stream.Opened());
      for (const Op& op : c.ops) RunOp(stream, op);
      EXPECT_EQ(stream.Modified(), c.modified);
    }
    dataset_->Post();
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(Cursor().OpenBlobCount(), 0);
    // Back to the content every row starts from.
    dataset_->Edit();
    Memo().SetAsBytes(kContent);
    dataset_->Post();
  }
}

// Seek accepts the position and the error comes from the read or write that uses it. Afterwards
// the position is still -3 and the size still 10, so a failed call moves and changes nothing.
TEST_F(BlobStreamTest, ANegativePositionRaisesTheEnginesErrorAndChangesNothing) {
  dataset_->Edit();
  {
    TZODAVEBlobStream stream(Memo(), data::bmReadWrite);
    EXPECT_EQ(stream.Seek(-3, rtl::SeekOrigin::Beginning), -3);  // No bounds check.
    char buffer[4] = {};
    const std::string read_error = DatabaseErrorOf([&] { stream.Read(buffer, 4); });
    // The prefix is 27 characters with its closing space, which makes the comparison cover the
    // whole number: 99981 would not match.
    EXPECT_EQ(read_error.substr(0, 27), "ZODAVE Engine Error # 9998 ");
    EXPECT_EQ(DatabaseErrorOf([&] { stream.Write("abc", 3); }).substr(0, 27), "ZODAVE Engine Error # 9998 ");
    EXPECT_FALSE(stream.Modified());
    EXPECT_EQ(stream.Seek(0, rtl::SeekOrigin::Current), -3);
    EXPECT_EQ(stream.Size(), 10);
  }
  dataset_->Post();
  EXPECT_EQ(Stored(), kContent);
}

// The limit applies to the end of the data, not to its start: one byte written at exactly 2^30
// would end at 2^30 + 1 and is refused. The position 2147483653 does not fit a signed 32-bit
// integer, so the Seek check also shows that positions keep their 64 bits.
TEST_F(BlobStreamTest, GrowingPastTheBlobLimitRaisesTheEnginesErrorBeforeAllocating) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 30;
  struct Case {
    const char* name;
    std::int64_t position;  // Sought from the beginning first.
    // For kSetSizeToPosition the position doubles as the new size.
    enum { kWriteOneByte, kSetSizeToPosition, kTruncateAtPosition } step;
  };
  const Case cases[] = {
      {"one byte at 2^31 - 2", 2147483646, Case::kWriteOneByte},
      {"one byte at 2^31 + 5", 2147483653, Case::kWriteOneByte},
      {"one byte right at the limit", kLimit, Case::kWriteOneByte},
      {"size near 2^31", 2147483646, Case::kSetSizeToPosition},
      {"size one above the limit", kLimit + 1, Case::kSetSizeToPosition},
      {"truncated (grown) at 2^31 - 2", 2147483646, Case::kTruncateAtPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataset_->Edit();
    {
      TZODAVEBlobStream stream(Memo(), data::bmReadWrite);
      EXPECT_EQ(stream.Seek(c.position, rtl::SeekOrigin::Beginning), c.position);
      const std::string error = DatabaseErrorOf([&] {
        switch (c.step) {
          case Case::kWriteOneByte: stream.Write("x", 1); break;
          case Case::kSetSizeToPosition: stream.SetSize(c.position); break;
          // Truncating beyond the end grows the BLOB up to the position, so it meets the same
          // limit as SetSize.
          case Case::kTruncateAtPosition: stream.Truncate(); break;
        }
      });
      EXPECT_EQ(error.substr(0, 28), "ZODAVE Engine Error # 10029 ");
      // The failed call must leave the stream as it was: ten bytes and not modified, which lets
      // the Cancel below find nothing to undo in the content.
      EXPECT_EQ(stream.Size(), 10);
      EXPECT_FALSE(stream.Modified());
    }
    dataset_->Cancel();
    EXPECT_EQ(Stored(), kContent);
  }
}

TEST_F(BlobStreamTest, AWrittenBlobStaysOpenUntilPostOrCancel) {
  struct Case {
    const char* name;
    bool post;
    std::string stored;
  };
  for (const Case& c : {Case{"post", true, "Neu"}, Case{"cancel", false, std::string(kContent)}}) {
    SCOPED_TRACE(c.name);
    dataset_->Edit();
    // Entering edit state opens no BLOB by itself, so the count of 1 further down comes from the
    // write.
    EXPECT_EQ(Cursor().OpenBlobCount(), 0);
    { TZODAVEBlobStream(Memo(), data::bmWrite).WriteBuffer("Neu", 3); }
    auto& memo = static_cast<data::TBlobField&>(Memo());
    EXPECT_TRUE(memo.Modified());
    EXPECT_EQ(Cursor().OpenBlobCount(), 1);
    // A second stream finds the open BLOB in the buffer and leaves it open.
    {
      // Reads "Neu" although nothing has been posted, which shows that it sees the buffer's BLOB
      // and not the stored one.
      TZODAVEBlobStream again(Memo(), data::bmRead);
      EXPECT_EQ(again.ReadBytes(10), "Neu");
    }
    EXPECT_EQ(Cursor().OpenBlobCount(), 1);
    // The old record's BLOB opens read-only for the old value and is freed with its stream.
    EXPECT_EQ(data::var::ToBytes(Memo().OldValue()), kContent);
    EXPECT_EQ(Cursor().OpenBlobCount(), 1);
    if (c.post) {
      dataset_->Post();
    } else {
      dataset_->Cancel();
    }
    EXPECT_EQ(Cursor().OpenBlobCount(), 0);
    // Both ways of ending the edit reset the field's modified mark, not Post alone.
    EXPECT_FALSE(memo.Modified());
    EXPECT_EQ(Stored(), c.stored);
    // The post case has stored "Neu", while the cancel case expects kContent as the old value, so
    // the content is put back between them.
    dataset_->Edit();
    Memo().SetAsBytes(kContent);
    dataset_->Post();
  }
}

// An empty error text means that the stream is expected to open. The read-only cases run in edit
// state, so that the refusal comes from the field and not from the dataset's state.
TEST_F(BlobStreamTest, WritesAreRefusedOutsideAnEditAndOnReadOnlyFields) {
  struct Case {
    const char* name;
    bool edit;
    bool read_only;
    data::TBlobStreamMode mode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"browse, write", false, false, data::bmWrite, "Dataset is not in edit or insert mode"},
      {"browse, read and write", false, false, data::bmReadWrite, "Dataset is not in edit or insert mode"},
      {"browse, read", false, false, data::bmRead, ""},
      {"read-only field, write", true, true, data::bmWrite, "Field 'Memo' cannot be modified"},
      {"read-only field, read", true, true, data::bmRead, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memo().SetReadOnly(c.read_only);
    if (c.edit) dataset_->Edit();
    // Nothing is written in the lambda: the constructor alone must raise, before any BLOB is left
    // open.
    EXPECT_EQ(DatabaseErrorOf([&] { TZODAVEBlobStream stream(Memo(), c.mode); }), c.error);
    EXPECT_EQ(Cursor().OpenBlobCount(), 0);  // Nothing stays open either way.
    if (c.edit) dataset_->Cancel();
    Memo().SetReadOnly(false);
    EXPECT_EQ(Stored(), kContent);
  }
}

TEST_F(BlobStreamTest, AStreamWhoseDatasetClosedReportsNothingWritten) {
  dataset_->Edit();
  // Lives in the test's own scope so that it outlasts the Close below.
  TZODAVEBlobStream stream(Memo(), data::bmReadWrite);
  dataset_->Close();
  // The checks that follow are about a stream without a cursor, so the test stops here if the
  // handle is still there.
  ASSERT_EQ(dataset_->Handle(), nullptr);
  EXPECT_EQ(stream.Write("abc", 3), 0);
  EXPECT_EQ(stream.Seek(0, rtl::SeekOrigin::Current), 0);
  EXPECT_FALSE(stream.Modified());
  char buffer[3] = {};
  EXPECT_EQ(stream.Read(buffer, 3), 0);
  EXPECT_EQ(stream.Size(), 0);
  // A caller that needs every byte stored hears of it.
  EXPECT_THROW(stream.WriteBuffer("abc", 3), rtl::EWriteError);
}

// The OnChange handler throws on purpose. The exception must reach the installed handler instead
// of the code that used the stream, and the written content must survive it.
TEST_F(BlobStreamTest, AWrittenStreamNotifiesTheFieldChangeAndItsFailureGoesToTheHandler) {
  std::vector<std::string> handled;
  rtl::SetExceptionHandler([&](std::exception_ptr e) { handled.push_back(rtl::ExceptionMessage(e)); });
  int changes = 0;
  Memo().OnChange = [&](data::TField&) {
    ++changes;
    throw data::EDatabaseError("Änderung abgelehnt");
  };
  dataset_->Edit();
  { TZODAVEBlobStream(Memo(), data::bmRead).ReadBytes(4); }
  EXPECT_EQ(changes, 0);  // Reading notifies nothing.
  // Covers the whole life of the temporary, its destruction included, so an exception escaping at
  // any point of it would fail the test.
  EXPECT_NO_THROW({ TZODAVEBlobStream(Memo(), data::bmWrite).WriteBuffer("Neu", 3); });
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(handled, std::vector<std::string>{"Änderung abgelehnt"});
  // The rejected notification does not take the write back: the record still counts as modified
  // and the Post below stores "Neu".
  EXPECT_TRUE(dataset_->Modified());
  // The lambda throws on each call and refers to a local counter, while the field lives on until
  // TearDown, so it is detached before the record is posted.
  Memo().OnChange = nullptr;
  dataset_->Post();
  EXPECT_EQ(Stored(), "Neu");
}

}  // namespace
}  // namespace orvelle::db
