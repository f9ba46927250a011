// BLOB access through a cursor: open values and their handles, reads and writes in memory, the chains the record
// writes store them in, chains taken over by another record, damaged chains, argument checks, private copies and
// the evaluator's view of a memo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/expr/expr_token.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendMemo;
using engine_testing::BlobBytes;
using engine_testing::BlobReferenceOf;
using engine_testing::BlobSignatureOf;
using engine_testing::ChangeBlock;
using engine_testing::CurrentMemoRecord;
using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::kMemoBody;
using engine_testing::kMemoData;
using engine_testing::MemoTableShape;
using engine_testing::MemoText;
using engine_testing::ModifyMemo;
using engine_testing::NullIndicatorOf;
using engine_testing::OpenMemoTable;
using engine_testing::SetBlobBytes;
using engine_testing::ViewBlock;
using Bytes = std::vector<uint8_t>;

// Data bytes of a block of the tables made here (512-byte blocks less the 18-byte block header).
constexpr int32_t kCapacity = 512 - 18;

// The pointer borrows the string's own storage, so the string must outlive the call that reads
// through it; a temporary argument lives until the end of the full expression.
const uint8_t* Text(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The length Python's zlib gives `data` at `level` (the stored form of a compressed value).
int32_t ZlibLength(const std::string& data, int level) {
  const std::string out = test_support::PythonOutput(
      "import sys, zlib\nprint(len(zlib.compress(sys.stdin.buffer.read(), int(sys.argv[1]))))", data,
      {std::to_string(level)});
  return out.empty() ? -1 : std::stoi(out);
}

// One scenario: the shape decides how the memo table is made (compression, full-text field), and
// the check gets the opened, still empty table. A check may therefore count on the first stored
// value starting at block 1.
struct EdgeCase {
  const char* name;
  MemoTableShape shape;
  std::function<void(TZODAVECursor&)> check;
};

// Each scenario asserts on exact block numbers and open counts, so it needs a table of its own.
// The checks share the sign rule of a field's reference: positive is the first block of a stored
// chain, 0 is no value, and negative is the negated handle of an open value.
TEST(BlobAccess, EdgeCases) {
  const EdgeCase cases[] = {
      {"the same field opened twice gives one handle; the field holds its block again after the second free", {},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, "hello");
         Bytes record = CurrentMemoRecord(c);
         // Kept from before the open, because opening overwrites the reference in the record
         // buffer. The last free has to put this same number back.
         const int32_t stored = BlobReferenceOf(c, record, kMemoBody);
         ASSERT_GT(stored, 0);
         // The return value is the length of the opened value, 5 for "hello".
         EXPECT_EQ(c.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 5);
         const int32_t first = BlobReferenceOf(c, record, kMemoBody);
         EXPECT_EQ(c.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 5);
         EXPECT_EQ(BlobReferenceOf(c, record, kMemoBody), first);
         EXPECT_LT(first, 0);
         EXPECT_EQ(c.OpenBlobCount(), 1);
         // The record holds the handle negated, while FindBlobBuffer wants it positive. Two opens
         // through the same buffer share one handle and count as two uses.
         EXPECT_EQ(c.FindBlobBuffer(-first).UseCount(), 2);
         // This takes the use count from 2 to 1, so the value stays open and the field must go on
         // naming the handle. The next free reaches 0 and gives the field its block number again.
         c.FreeBlob(kMemoBody, record.data(), false, false);
         EXPECT_EQ(BlobReferenceOf(c, record, kMemoBody), first);
         c.FreeBlob(kMemoBody, record.data(), false, false);
         EXPECT_EQ(BlobReferenceOf(c, record, kMemoBody), stored);
         EXPECT_EQ(NullIndicatorOf(c, record, kMemoBody), 1);
         EXPECT_EQ(c.OpenBlobCount(), 0);
       }},
      {"reference 0 opens as an empty value without touching the BLOB file", {},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, std::nullopt);
         Bytes record = CurrentMemoRecord(c);
         ASSERT_EQ(BlobReferenceOf(c, record, kMemoBody), 0);
         TZODAVETableManager& table = *c.TableManager();
         // The sum covers file reads as well as cache hits and misses, so even a lookup answered
         // from the cache would move it. An equal sum after the open proves that no block was
         // asked for.
         const uint32_t touched = table.BlobReads() + table.BlobCacheHits() + table.BlobCacheMisses();
         EXPECT_EQ(c.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false), 0);
         EXPECT_EQ(c.GetBlobSize(kMemoBody, record.data(), false), 0);
         EXPECT_EQ(table.BlobReads() + table.BlobCacheHits() + table.BlobCacheMisses(), touched);
         EXPECT_EQ(NullIndicatorOf(c, record, kMemoBody), 0);
         c.FreeBlob(kMemoBody, record.data(), false, false);
         EXPECT_EQ(BlobReferenceOf(c, record, kMemoBody), 0);
         EXPECT_EQ(c.PhysicalBlocksUsed(), 0);
       }},
      {"reads at and after the end copy nothing; a read across the end gets the bytes up to it", {},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, "0123456789");
         Bytes record = CurrentMemoRecord(c);
         c.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false);
         // The dots mark bytes that no read has touched, which shows both that nothing was copied
         // and where a short copy stopped.
         std::string out(16, '.');
         auto* into = reinterpret_cast<uint8_t*>(out.data());
         EXPECT_EQ(c.GetBlob(kMemoBody, record.data(), 10, into, 5, false), 0);
         EXPECT_EQ(c.GetBlob(kMemoBody, record.data(), 12, into, 1, false), 0);
         EXPECT_EQ(out, std::string(16, '.'));
         // Ten bytes are asked for at offset 7 of a 10-byte value, so 10 - 7 = 3 are copied and
         // the count returned is 3. The dot after "789" shows that the rest of the destination is
         // left alone.
         EXPECT_EQ(c.GetBlob(kMemoBody, record.data(), 7, into, 10, false), 3);
         EXPECT_EQ(out.substr(0, 4), "789.");
         EXPECT_EQ(c.GetBlob(kMemoBody, record.data(), 0, into, 0, false), 0);
       }},
      {"a write after the end grows the value and zero-fills the gap", {},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, "abc");
         Bytes record = CurrentMemoRecord(c);
         c.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
         // The value ends at 3 and the write starts at 6, so bytes 3 to 5 become zeros and the new
         // size is 6 + 2 = 8.
         c.PutBlob(kMemoBody, record.data(), 6, Text("xy"), 2, false);
         EXPECT_EQ(c.GetBlobSize(kMemoBody, record.data(), false), 8);
         // The explicit length 8 is needed: built from the bare literal, the string would end at
         // the first zero byte and hold just "abc".
         EXPECT_EQ(BlobBytes(c, record, kMemoBody), std::string("abc\0\0\0xy", 8));
         // The record write takes the bytes from the open value, so it has to come before the
         // free. Freed first, the change would be gone and the old "abc" would stay stored.
         c.ModifyRecord(record.data());
         c.FreeBlob(kMemoBody, record.data(), false, false);
         Bytes stored = CurrentMemoRecord(c);
         EXPECT_EQ(BlobBytes(c, stored, kMemoBody), std::string("abc\0\0\0xy", 8));
       }},
      {"writes and truncations of a value opened for reading are ignored without an error", {},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, "keep");
         Bytes record = CurrentMemoRecord(c);
         c.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false);
         c.PutBlob(kMemoBody, record.data(), 0, Text("lose"), 4, false);
         // On a writable value this write past the end would grow it to 11 bytes, so it checks
         // that growth is blocked along with overwriting.
         c.PutBlob(kMemoBody, record.data(), 10, Text("x"), 1, false);
         c.TruncateBlob(kMemoBody, record.data(), 0, false);
         EXPECT_EQ(BlobBytes(c, record, kMemoBody), "keep");
         // A clean value matters beyond its bytes: a dirty one would be stored by the next record
         // write.
         EXPECT_FALSE(c.FindBlobBuffer(-BlobReferenceOf(c, record, kMemoBody)).IsDirty());
         EXPECT_EQ(NullIndicatorOf(c, record, kMemoBody), 1);
       }},
      {"truncating to 0 makes the field empty; the stored chain keeps its block with TotalLength 0", {},
       [](TZODAVECursor& c) {
         // 700 bytes need two blocks of 494 (494 + 206), so the chain is 1 then 2. That is why the
         // emptied head is expected to lead on to block 2 further down.
         AppendMemo(c, 1, MemoText(700));
         Bytes record = CurrentMemoRecord(c);
         const int32_t first = BlobReferenceOf(c, record, kMemoBody);
         c.GetCurrentRecord(record.data(), true);
         c.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
         EXPECT_EQ(NullIndicatorOf(c, record, kMemoBody), 1);
         c.TruncateBlob(kMemoBody, record.data(), 0, false);
         // The indicator drops with the truncation itself, before the record is written, so a
         // reader of the buffer sees the field as empty at once.
         EXPECT_EQ(NullIndicatorOf(c, record, kMemoBody), 0);
         c.ModifyRecord(record.data());
         c.FreeBlob(kMemoBody, record.data(), false, false);
         Bytes stored = CurrentMemoRecord(c);
         EXPECT_EQ(NullIndicatorOf(c, stored, kMemoBody), 0);
         // An empty field can still carry a positive reference. The null indicator says that there
         // is no value; the reference keeps the chain attached to the record for a later value.
         EXPECT_EQ(BlobReferenceOf(c, stored, kMemoBody), first);
         EXPECT_EQ(ViewBlock(c, first).total_length, 0);
         EXPECT_EQ(ViewBlock(c, first).next, 2);
         EXPECT_EQ(ViewBlock(c, first).signature, BlobSignatureOf(c, stored, kMemoBody));
       }},
      {"a value of one block's capacity takes one block; one byte more a second one", {},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, MemoText(kCapacity));
         EXPECT_EQ(c.PhysicalBlocksUsed(), 1);
         // All 494 bytes fit in block 1, so total length and block length agree and there is no
         // next block.
         const engine_testing::BlockView only = ViewBlock(c, 1);
         EXPECT_EQ(only.total_length, kCapacity);
         EXPECT_EQ(only.length, kCapacity);
         EXPECT_EQ(only.next, 0);
         // 495 bytes split into 494 in block 2 and 1 in block 3. Block 1 belongs to the first
         // record, which makes three blocks in use.
         AppendMemo(c, 2, MemoText(kCapacity + 1, 'b'));
         EXPECT_EQ(c.PhysicalBlocksUsed(), 3);
         Bytes record = CurrentMemoRecord(c);
         EXPECT_EQ(BlobReferenceOf(c, record, kMemoBody), 2);
         const engine_testing::BlockView head = ViewBlock(c, 2);
         const engine_testing::BlockView tail = ViewBlock(c, 3);
         EXPECT_EQ(head.next, 3);
         // The head alone describes the value: it carries the signature that must match the
         // record's, and the total length. The following block has 0 for both and just its own
         // length and its link back.
         EXPECT_EQ(head.signature, BlobSignatureOf(c, record, kMemoBody));
         EXPECT_EQ(head.total_length, kCapacity + 1);
         EXPECT_EQ(tail.prev, 2);
         EXPECT_EQ(tail.signature, 0);
         EXPECT_EQ(tail.total_length, 0);
         EXPECT_EQ(tail.length, 1);
         EXPECT_EQ(BlobBytes(c, record, kMemoBody), MemoText(kCapacity + 1, 'b'));
       }},
      {"a three-block value cut to one keeps the others linked; the slot's next longer values reuse them", {},
       [](TZODAVECursor& c) {
         // 3 * 494 = 1482 bytes fill blocks 1, 2 and 3 exactly.
         AppendMemo(c, 1, MemoText(3 * kCapacity));
         ASSERT_EQ(c.PhysicalBlocksUsed(), 3);
         ModifyMemo(c, "short");
         // The total length in the head bounds the value, not the links: 5 bytes are valid
         // although blocks 2 and 3 still hang on the chain.
         EXPECT_EQ(ViewBlock(c, 1).total_length, 5);
         EXPECT_EQ(ViewBlock(c, 1).next, 2);
         EXPECT_EQ(ViewBlock(c, 2).next, 3);
         EXPECT_EQ(ViewBlock(c, 3).prev, 2);
         // The full three-block value fits the blocks left linked, so the file must not grow.
         ModifyMemo(c, MemoText(3 * kCapacity, 'c'));
         EXPECT_EQ(c.PhysicalBlocksUsed(), 3);
         // A record that later holds the slot writes into the same chain.
         Bytes record = CurrentMemoRecord(c);
         c.DeleteRecord(record.data());
         // 2 * 494 + 7 = 995 bytes need three blocks again. The new record takes the deleted one's
         // slot and with it the chain that starts at block 1, so the count stays at 3.
         AppendMemo(c, 2, MemoText(2 * kCapacity + 7, 'd'));
         EXPECT_EQ(c.PhysicalBlocksUsed(), 3);
         Bytes again = CurrentMemoRecord(c);
         EXPECT_EQ(BlobReferenceOf(c, again, kMemoBody), 1);
         EXPECT_EQ(BlobBytes(c, again, kMemoBody), MemoText(2 * kCapacity + 7, 'd'));
       }},
      {"a compressed field stores fewer bytes than it shows", {.compression = 6},
       [](TZODAVECursor& c) {
         const std::string text = MemoText(5000);
         AppendMemo(c, 1, text);
         Bytes record = CurrentMemoRecord(c);
         const int32_t first = BlobReferenceOf(c, record, kMemoBody);
         // The head's total length counts stored bytes, so in a compressed field it is the zlib
         // length. The sizes a caller sees, from the open and from GetBlobSize, are those of the
         // plain text.
         EXPECT_EQ(ViewBlock(c, first).total_length, ZlibLength(text, 6));
         EXPECT_LT(ViewBlock(c, first).total_length, 5000);
         EXPECT_EQ(c.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false), 5000);
         EXPECT_EQ(c.GetBlobSize(kMemoBody, record.data(), false), 5000);
         EXPECT_EQ(BlobBytes(c, record, kMemoBody), text);
       }},
      {"a full-text field's value keeps a copy of what was stored last; another field keeps none",
       {.text_index = true},
       [](TZODAVECursor& c) {
         AppendMemo(c, 1, "alpha");
         Bytes record(static_cast<std::size_t>(c.RecordSize()), 0);
         c.GetCurrentRecord(record.data(), true);
         c.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
         c.OpenBlob(kMemoData, record.data(), kBlobOpenReadWrite, false, false);
         // These references are held across the three writes below, which works because both
         // values stay open throughout.
         const TZODAVEBlobBuffer& body = c.FindBlobBuffer(-BlobReferenceOf(c, record, kMemoBody));
         const TZODAVEBlobBuffer& data = c.FindBlobBuffer(-BlobReferenceOf(c, record, kMemoData));
         // Goes by the buffer's own length, so an empty old copy gives an empty string.
         const auto old_text = [](const TZODAVEBlobBuffer& b) {
           return std::string(b.OldBuffer().begin(), b.OldBuffer().end());
         };
         EXPECT_EQ(old_text(body), "alpha");
         // The empty text in the middle checks that the old copy is replaced by nothing, instead
         // of "beta" staying behind for the third round.
         for (const std::string next : {"beta", "", "gamma delta"}) {
           SCOPED_TRACE(next);
           // Without this, writing "beta" over "alpha" would leave the fifth byte and give
           // "betaa", because a write at 0 does not shorten the value.
           c.TruncateBlob(kMemoBody, record.data(), 0, false);
           c.PutBlob(kMemoBody, record.data(), 0, Text(next), static_cast<int32_t>(next.size()), false);
           c.PutBlob(kMemoData, record.data(), 0, Text(next), static_cast<int32_t>(next.size()), false);
           c.ModifyRecord(record.data());
           // The copy moves on with each successful write: it is what the next write has to
           // compare with, not the text from when the value was opened.
           EXPECT_EQ(old_text(body), next);
           EXPECT_EQ(data.OldSize(), 0);
         }
         Bytes stored = CurrentMemoRecord(c);
         EXPECT_EQ(BlobBytes(c, stored, kMemoBody), "gamma delta");
       }},
      {"an open value keeps its plain bytes when its record is written", {.compression = 9},
       [](TZODAVECursor& c) {
         Bytes record = engine_testing::NewMemoRecord(c, 1);
         // Leaves the value open in the record buffer, and the append stores it from there. With
         // compression on, the write must not swap the open bytes for their packed form, which the
         // size of 3000 afterwards shows.
         SetBlobBytes(c, record, kMemoBody, MemoText(3000));
         c.AppendRecord(record.data());
         EXPECT_EQ(c.GetBlobSize(kMemoBody, record.data(), false), 3000);
         EXPECT_EQ(BlobBytes(c, record, kMemoBody), MemoText(3000));
         c.FreeBlob(kMemoBody, record.data(), false, false);
         Bytes stored = CurrentMemoRecord(c);
         EXPECT_EQ(BlobBytes(c, stored, kMemoBody), MemoText(3000));
       }},
  };
  for (const EdgeCase& edge : cases) {
    SCOPED_TRACE(edge.name);
    // A fresh rig per scenario starts block numbers, open counts and cache counters anew, so the
    // scenarios cannot influence one another or depend on their order.
    CursorRig rig;
    TZODAVECursor& cursor = OpenMemoTable(rig, edge.shape);
    edge.check(cursor);
    cursor.CloseCursor();
  }
}

// The rows run one after another on a single open 6-byte value. That works because each must leave
// the value, its size and its clean state as they were, which is checked after every row.
TEST(BlobAccess, ArgumentsOutsideTheValueAreRefused) {
  enum class Op { kGet, kPut, kTruncate };
  struct Row {
    const char* name;
    Op op;
    int32_t offset;
    int32_t count;
    uint16_t error;
  };
  // The end of an access, offset plus count, must fit in 32 signed bits. 0 + kMax just fits and is
  // accepted; 2 + (kMax - 1) is one too many and is refused, although neither number is out of
  // range by itself.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const Row rows[] = {
      {"read at a negative offset", Op::kGet, -1, 2, ZODAVE_INVALIDBLOBOFFSET},
      {"read at the lowest offset", Op::kGet, kMin, 0, ZODAVE_INVALIDBLOBOFFSET},
      {"read of a negative count", Op::kGet, 0, -1, ZODAVE_INVALIDBLOBLEN},
      {"read whose end wraps", Op::kGet, kMax, 1, ZODAVE_INVALIDBLOBLEN},
      {"read whose end passes the largest value", Op::kGet, 2, kMax - 1, ZODAVE_INVALIDBLOBLEN},
      {"read up to the largest value is fine", Op::kGet, 0, kMax, 0},
      {"write at a negative offset", Op::kPut, -3, 1, ZODAVE_INVALIDBLOBOFFSET},
      {"write of a negative count", Op::kPut, 1, -2, ZODAVE_INVALIDBLOBLEN},
      {"write of the lowest count", Op::kPut, 1, kMin, ZODAVE_INVALIDBLOBLEN},
      {"write whose end wraps", Op::kPut, kMax - 1, 2, ZODAVE_INVALIDBLOBLEN},
      {"write whose end passes the largest value", Op::kPut, 3, kMax, ZODAVE_INVALIDBLOBLEN},
      {"truncation to a negative size", Op::kTruncate, 0, -1, ZODAVE_INVALIDBLOBLEN},
      {"truncation to the lowest size", Op::kTruncate, 0, kMin, ZODAVE_INVALIDBLOBLEN},
  };
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  AppendMemo(c, 1, "abcdef");
  Bytes record = CurrentMemoRecord(c);
  c.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
  // Eight bytes are enough even for the accepted read of kMax bytes, because a read copies no more
  // than the 6 bytes the value has.
  std::string scratch(8, '.');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Gives 0 when the call raises nothing, which is what the one accepted row expects.
    const uint16_t error = EngineErrorOf([&] {
      switch (row.op) {
        case Op::kGet:
          c.GetBlob(kMemoBody, record.data(), row.offset, reinterpret_cast<uint8_t*>(scratch.data()), row.count,
                    false);
          break;
        case Op::kPut:
          c.PutBlob(kMemoBody, record.data(), row.offset, Text(scratch), row.count, false);
          break;
        case Op::kTruncate:
          // Truncation has no offset; the row's count is the new size.
          c.TruncateBlob(kMemoBody, record.data(), row.count, false);
          break;
      }
    });
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(c.GetBlobSize(kMemoBody, record.data(), false), 6);
    EXPECT_EQ(BlobBytes(c, record, kMemoBody), "abcdef");
    // A refused write must not mark the value as changed, or the next record write would store it
    // again for nothing.
    EXPECT_FALSE(c.FindBlobBuffer(-BlobReferenceOf(c, record, kMemoBody)).IsDirty());
  }
  // A field that holds no handle.
  Bytes closed = CurrentMemoRecord(c);
  EXPECT_EQ(EngineErrorOf([&] { c.GetBlobSize(kMemoBody, closed.data(), false); }), ZODAVE_INVALIDBLOBHANDLE);
  // The handle is checked even when there is nothing to copy: a count of 0 with no destination is
  // still refused.
  EXPECT_EQ(EngineErrorOf([&] { c.GetBlob(kMemoBody, closed.data(), 0, nullptr, 0, false); }),
            ZODAVE_INVALIDBLOBHANDLE);
  EXPECT_EQ(EngineErrorOf([&] { c.FreeBlob(kMemoBody, closed.data(), false, false); }), ZODAVE_INVALIDBLOBHANDLE);
  EXPECT_EQ(EngineErrorOf([&] { c.FindBlobBuffer(99); }), ZODAVE_INVALIDBLOBHANDLE);
  // A handle that is no longer open cannot be opened again.
  Bytes stale = record;
  c.FreeBlob(kMemoBody, record.data(), false, false);
  // The error differs from the calls above: an open that finds a negative reference without an
  // open value behind it reports a bad offset, not a bad handle.
  EXPECT_EQ(EngineErrorOf([&] { c.OpenBlob(kMemoBody, stale.data(), kBlobOpenRead, false, false); }),
            ZODAVE_INVALIDBLOBOFFSET);
  EXPECT_EQ(c.OpenBlobCount(), 0);
}

// Each row damages the 1482-byte value of record 1 in one place and then opens it. Besides the
// error, the open must leave no buffer behind and no handle in the field.
TEST(BlobAccess, DamagedChainsAreRefusedWithoutWalkingOnOrAllocating) {
  struct Row {
    const char* name;
    std::function<void(TZODAVECursor&, Bytes&)> damage;  // On the first record's chain (blocks 1, 2, 3).
    uint16_t error;
  };
  // Most damage reads as corruption. A chain that merely ends too soon has its own error: cut
  // after block 2 it holds 988 bytes, while the head promises 1482.
  const Row rows[] = {
      {"a chain that loops back to its first block",
       [](TZODAVECursor& c, Bytes&) { ChangeBlock(c, 2, [](TZODAVEBlock& b) { b.SetNextNumber(1); }); },
       ZODAVE_MEMOCORRUPT},
      {"a block that leads back to itself",
       [](TZODAVECursor& c, Bytes&) { ChangeBlock(c, 2, [](TZODAVEBlock& b) { b.SetNextNumber(2); }); },
       ZODAVE_MEMOCORRUPT},
      {"a next block beyond the end of the file",
       [](TZODAVECursor& c, Bytes&) { ChangeBlock(c, 1, [](TZODAVEBlock& b) { b.SetNextNumber(99); }); },
       ZODAVE_MEMOCORRUPT},
      {"a negative next block",
       [](TZODAVECursor& c, Bytes&) { ChangeBlock(c, 1, [](TZODAVEBlock& b) { b.SetNextNumber(-4); }); },
       ZODAVE_MEMOCORRUPT},
      {"a length of 2 GB",
       [](TZODAVECursor& c, Bytes&) {
         // The links stay intact here and just the promised size is absurd, so the length has to
         // be judged before memory is taken for it.
         ChangeBlock(c, 1, [](TZODAVEBlock& b) { b.SetTotalLength(std::numeric_limits<int32_t>::max()); });
       },
       ZODAVE_MEMOCORRUPT},
      {"a negative length",
       [](TZODAVECursor& c, Bytes&) { ChangeBlock(c, 1, [](TZODAVEBlock& b) { b.SetTotalLength(-1); }); },
       ZODAVE_MEMOCORRUPT},
      {"a chain shorter than its length",
       [](TZODAVECursor& c, Bytes&) { ChangeBlock(c, 2, [](TZODAVEBlock& b) { b.SetNextNumber(0); }); },
       ZODAVE_ENDOFBLOB},
      {"a first block outside the file",
       [](TZODAVECursor& c, Bytes& record) {
         // Damages the record instead of a block: the file has 6 blocks, so a value that starts at
         // 77 cannot exist.
         PutLittleEndian<int32_t>(record.data() + c.GetFieldDefinition(kMemoBody).Offset + kBlobReferenceAt, 77);
       },
       ZODAVE_MEMOCORRUPT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    TZODAVECursor& c = OpenMemoTable(rig);
    AppendMemo(c, 1, MemoText(3 * kCapacity));
    // A second chain in blocks 4 to 6 gives the file valid blocks beyond the damaged chain.
    AppendMemo(c, 2, MemoText(3 * kCapacity, 'k'));
    ASSERT_EQ(c.PhysicalBlocksUsed(), 6);
    // The cursor stands on record 2 after the appends, so it has to go back to get record 1 and
    // its chain at block 1.
    c.SetToBegin();
    Bytes record(static_cast<std::size_t>(c.RecordSize()), 0);
    ASSERT_EQ(c.GetNextRecord(record.data()), 0);
    ASSERT_EQ(BlobReferenceOf(c, record, kMemoBody), 1);
    row.damage(c, record);
    EXPECT_EQ(EngineErrorOf([&] { c.OpenBlob(kMemoBody, record.data(), kBlobOpenRead, false, false); }), row.error);
    EXPECT_EQ(c.OpenBlobCount(), 0);
    // A negative reference here would be a handle for a value that never opened, and later calls
    // on the buffer would trust it.
    EXPECT_GE(BlobReferenceOf(c, record, kMemoBody), 0);
    c.CloseCursor();
  }
}

// The loop is met while writing here. Stored blindly, the third block's worth of data would land
// in block 1, over the start of the same value.
TEST(BlobAccess, AWriteIntoALoopingChainStopsBeforeItsOwnBlocks) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  AppendMemo(c, 1, MemoText(2 * kCapacity));
  // Block 2 now leads back to block 1. The 988 stored bytes end exactly with block 2, so a read
  // never needs that link.
  ChangeBlock(c, 2, [](TZODAVEBlock& b) { b.SetNextNumber(1); });
  Bytes record = CurrentMemoRecord(c);
  // The value opens (its length ends the walk before the loop); a longer value would walk into it.
  c.GetCurrentRecord(record.data(), true);
  c.OpenBlob(kMemoBody, record.data(), kBlobOpenReadWrite, false, false);
  // 4 * 494 = 1976 bytes need four blocks, two more than the chain has, so the write has to look
  // at the link out of block 2.
  const std::string longer = MemoText(4 * kCapacity, 'q');
  c.PutBlob(kMemoBody, record.data(), 0, Text(longer), static_cast<int32_t>(longer.size()), false);
  EXPECT_EQ(EngineErrorOf([&] { c.ModifyRecord(record.data()); }), ZODAVE_MEMOCORRUPT);
  // The refusal must come without new blocks, and the head must still give the old length of 988:
  // the value on disk stays as it was before the attempt.
  EXPECT_EQ(c.PhysicalBlocksUsed(), 2);
  EXPECT_EQ(ViewBlock(c, 1).total_length, 2 * kCapacity);
}

// A stale copy of a record whose chain has since been stored with another signature: the record is read again.
TEST(BlobAccess, ATakenOverChainIsFollowedToTheRecordsNewValueOrRefused) {
  struct Row {
    const char* name;
    std::function<void(TZODAVECursor&)> meanwhile;  // The cursor stands on record 1 (ID 1).
    uint16_t error;
    std::string value;  // What the stale copy opens when it succeeds.
  };
  // The rows differ in what has become of record 1. Its ID decides: gone, or the slot held by
  // another ID, means refusal; still there means that the open continues with the reference the
  // record holds now.
  const Row rows[] = {
      {"the record was deleted", [](TZODAVECursor& c) { c.DeleteRecord(CurrentMemoRecord(c).data()); },
       ZODAVE_KEYORRECDELETED, ""},
      {"another record holds the slot now",
       [](TZODAVECursor& c) {
         c.DeleteRecord(CurrentMemoRecord(c).data());
         // The deleted slot is taken by ID 3. Following the slot without comparing the record
         // would hand the stale copy someone else's text.
         AppendMemo(c, 3, "the newcomer");
       },
       ZODAVE_KEYORRECDELETED, ""},
      {"the record is still there with another chain",
       [](TZODAVECursor& c) {
         Bytes first = CurrentMemoRecord(c);
         AppendMemo(c, 2, "the value moved here");
         Bytes second = CurrentMemoRecord(c);
         // Record 1 names record 2's chain now, and its old chain carries another signature.
         const int32_t offset = c.GetFieldDefinition(kMemoBody).Offset;
         // Takes over the reference and signature of record 2's field, so that both records name
         // the chain of "the value moved here".
         std::memcpy(first.data() + offset, second.data() + offset, 9);
         engine_testing::RecordWriter(c).Modify(1, first);
         // Without this the stale copy would still match the signature in block 1 and open "the
         // first value", and the record would not be read again.
         ChangeBlock(c, 1, [](TZODAVEBlock& b) { b.SetSignature(b.Signature() + 1000); });
       },
       0, "the value moved here"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    TZODAVECursor& c = OpenMemoTable(rig);
    AppendMemo(c, 1, "the first value");
    // Taken before anything happens to the record, so it keeps the old reference and signature.
    Bytes stale = CurrentMemoRecord(c);
    row.meanwhile(c);
    int32_t size = -1;
    EXPECT_EQ(EngineErrorOf([&] { size = c.OpenBlob(kMemoBody, stale.data(), kBlobOpenRead, false, false); }),
              row.error);
    if (row.error != 0) {
      EXPECT_EQ(c.OpenBlobCount(), 0);
    } else {
      EXPECT_EQ(size, static_cast<int32_t>(row.value.size()));
      EXPECT_EQ(BlobBytes(c, stale, kMemoBody), row.value);
      c.FreeBlob(kMemoBody, stale.data(), false, false);
      // Freeing must not bring back the outdated reference. The open refreshed the caller's
      // buffer, so after the free it has to match the record as the table holds it.
      Bytes now(static_cast<std::size_t>(c.RecordSize()), 0);
      ASSERT_TRUE(c.ReadRecord(1, false, false, kReadDirectionNone, now.data()));
      EXPECT_EQ(BlobReferenceOf(c, stale, kMemoBody), BlobReferenceOf(c, now, kMemoBody));
      EXPECT_EQ(BlobSignatureOf(c, stale, kMemoBody), BlobSignatureOf(c, now, kMemoBody));
    }
    c.CloseCursor();
  }
}

// Cloning turns each value of the record into a separate open buffer that has no tie to the stored
// chain.
TEST(BlobAccess, ACloneHoldsPrivateCopiesOfTheRecordsValues) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  // Zero and high bytes check that nothing treats the value as text. The length 12 is the 4
  // escaped bytes, the 7 of " binary" and the literal's closing zero.
  const std::string binary("\x00\x01\xFF\x7F binary", 12);
  Bytes record = engine_testing::NewMemoRecord(c, 1);
  SetBlobBytes(c, record, kMemoBody, MemoText(1200));
  SetBlobBytes(c, record, kMemoData, binary);
  c.AppendRecord(record.data());
  // Both are freed first so that the count of 2 after the clone comes from the clone alone.
  c.FreeBlob(kMemoBody, record.data(), false, false);
  c.FreeBlob(kMemoData, record.data(), false, false);
  ASSERT_EQ(c.OpenBlobCount(), 0);

  Bytes clone(static_cast<std::size_t>(c.RecordSize()), 0);
  ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(c.OpenBlobCount(), 2);
  for (uint16_t field : {kMemoBody, kMemoData}) {
    SCOPED_TRACE(field);
    const int32_t reference = BlobReferenceOf(c, clone, field);
    ASSERT_LT(reference, 0);
    EXPECT_EQ(c.FindBlobBuffer(-reference).OpenMode(), kBlobOpenPrivateCopy);
    EXPECT_EQ(NullIndicatorOf(c, clone, field), 1);
  }
  EXPECT_EQ(BlobBytes(c, clone, kMemoBody), MemoText(1200));
  EXPECT_EQ(BlobBytes(c, clone, kMemoData), binary);
  // The copies are the clone's own: a change of the record leaves them, and writes to them are ignored.
  ModifyMemo(c, "changed");
  c.PutBlob(kMemoData, clone.data(), 0, Text("zz"), 2, false);
  EXPECT_EQ(BlobBytes(c, clone, kMemoBody), MemoText(1200));
  EXPECT_EQ(BlobBytes(c, clone, kMemoData), binary);
  Bytes stored = CurrentMemoRecord(c);
  EXPECT_EQ(BlobBytes(c, stored, kMemoBody), "changed");
  // Private copies belong to no stored record, so they are released here all together.
  c.FreeAllBlobs(/*force_free=*/true, false);
  EXPECT_EQ(c.OpenBlobCount(), 0);
}

TEST(BlobAccess, TheEvaluatorSeesAMemosWholeText) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  // 5000 + 3 = 5003 characters over many blocks. "END" starts at position 5001 counted from 1,
  // which the computed substring below relies on.
  const std::string text = MemoText(5000) + "END";
  AppendMemo(c, 1, text);
  AppendMemo(c, 2, std::nullopt);
  AppendMemo(c, 3, "needle in a short memo");

  // A field token over the memo, as the evaluator hands it.
  struct Row {
    const char* name;
    int32_t id;
    bool is_null;
    std::string value;
  };
  const Row rows[] = {
      {"a long memo: its whole text", 1, false, text},
      {"a null memo: the empty text", 2, true, ""},
      {"a short memo", 3, false, "needle in a short memo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The ID serves as record number: the three records were appended to an empty table in the
    // order 1, 2, 3.
    ASSERT_TRUE(c.SetToRecordNumber(row.id));
    Bytes record = CurrentMemoRecord(c);
    TZODAVEExprToken token;
    token.SetFieldNumber(kMemoBody);
    c.EvaluateFieldValue(record.data(), token);
    EXPECT_EQ(token.IsNull(), row.is_null);
    // The token's size includes the closing zero. A null memo therefore has size 1, not 0, and
    // still has a valid empty string to read.
    ASSERT_EQ(token.DataSize(), static_cast<int32_t>(row.value.size()) + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(token.Value())), row.value);
  }

  // Computed fields over the memo.
  TZODAVEExprTreeHolder length_tree;
  TZODAVEExprTreeHolder tail_tree;
  // The field definitions below take the raw pointers of these trees, so the holders must stay
  // alive as long as the cursor evaluates the computed fields.
  engine_testing::ParseOverPhysicalFields(c, "LENGTH(Body)", length_tree);
  engine_testing::ParseOverPhysicalFields(c, "SUBSTRING(Body FROM 5001 FOR 3)", tail_tree);
  std::vector<TZODAVEFieldDefinition> mapping;
  // The mapping replaces the cursor's whole field list, so the three stored fields go in first.
  // The computed ones follow as fields 4 and 5, the numbers GetField is called with.
  for (uint16_t pos = 1; pos <= 3; ++pos) mapping.push_back(c.GetFieldDefinitionByPos(pos));
  TZODAVEFieldDefinition length = engine_testing::Field(4, "Length", kDataTypeInteger);
  length.ExpressionField = true;
  length.ExpressionTokens = length_tree.get();
  TZODAVEFieldDefinition tail = engine_testing::Field(5, "Tail", kDataTypeString, 10);
  tail.ExpressionField = true;
  tail.ExpressionTokens = tail_tree.get();
  mapping.push_back(length);
  mapping.push_back(tail);
  c.SetFieldMapping(mapping);
  ASSERT_TRUE(c.SetToRecordNumber(1));
  Bytes record = CurrentMemoRecord(c);
  bool is_blank = true;
  uint8_t value[16] = {};
  c.GetField(4, record.data(), is_blank, value);
  EXPECT_FALSE(is_blank);
  // LENGTH counts the characters of the memo, 5000 + 3, and not the closing zero the token
  // carries.
  EXPECT_EQ(GetLittleEndian<int32_t>(value), 5003);
  c.GetField(5, record.data(), is_blank, value);
  EXPECT_FALSE(is_blank);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value)), "END");
}

// The filter has to load each memo itself while it runs, and must not leave any of them open.
TEST(BlobAccess, AFilterOverAMemoFieldSelectsByItsText) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  // Six blocks hold 6 * 494 = 2964 bytes and "needle" starts at offset 3001, so the match lies in
  // the seventh block. A filter that looked at the first block alone would miss it.
  AppendMemo(c, 1, MemoText(3000) + " needle");
  AppendMemo(c, 2, std::nullopt);
  AppendMemo(c, 3, "no match here");
  AppendMemo(c, 4, "a needle early");
  const int32_t handle = c.AddFilter("Body LIKE '%needle%'", nullptr, false, {}, false, false, false, false);
  c.ActivateFilter(handle);
  // IDs 1 and 4 match. The null memo of ID 2 counts as no match and causes no error.
  EXPECT_EQ(c.FilterRecordCount(), 2);
  c.SetToBegin();
  std::vector<int32_t> ids;
  Bytes record(static_cast<std::size_t>(c.RecordSize()), 0);
  while (c.GetNextRecord(record.data()) == 0) {
    bool is_blank = true;
    uint8_t id[4] = {};
    c.GetField(engine_testing::kMemoID, record.data(), is_blank, id);
    ids.push_back(GetLittleEndian<int32_t>(id));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(c.OpenBlobCount(), 0);
}

// Open values of other records never go into a record that is written, and a value opened on a copy of another
// record's buffer is stored in the new record's own chain.
TEST(BlobAccess, AWriteStoresOnlyItsOwnRecordsValues) {
  struct Row {
    const char* name;
    std::function<void(TZODAVECursor&, Bytes& first)> write;  // Appends record 2; the cursor stood on record 1.
  };
  const Row rows[] = {
      {"another record's value is open for reading while a record is appended",
       [](TZODAVECursor& c, Bytes& first) {
         c.OpenBlob(kMemoBody, first.data(), kBlobOpenRead, false, false);
         AppendMemo(c, 2, "second");
       }},
      {"another record's value is open for writing, unchanged, while a record is appended",
       [](TZODAVECursor& c, Bytes& first) {
         c.OpenBlob(kMemoBody, first.data(), kBlobOpenReadWrite, false, false);
         AppendMemo(c, 2, "second");
       }},
      {"another record's value was emptied and stored and is still open while a record is appended",
       [](TZODAVECursor& c, Bytes& first) {
         Bytes emptied = first;
         // The buffer is refreshed as the record to be modified before its Data is emptied; the
         // value stays open after the modify on purpose.
         c.GetCurrentRecord(emptied.data(), true);
         c.OpenBlob(kMemoData, emptied.data(), kBlobOpenReadWrite, false, false);
         c.TruncateBlob(kMemoData, emptied.data(), 0, false);
         c.ModifyRecord(emptied.data());
         AppendMemo(c, 2, "second");
       }},
      {"a copy of another record's buffer gets a new value and is appended",
       [](TZODAVECursor& c, Bytes& first) {
         // The copy's Body still names record 1's chain. An append that trusted this reference
         // would write "second" over record 1's text.
         Bytes copy = first;
         uint8_t id[4];
         PutLittleEndian<int32_t>(id, 2);
         c.PutField(engine_testing::kMemoID, copy.data(), id);
         SetBlobBytes(c, copy, kMemoBody, "second");
         c.AppendRecord(copy.data());
         c.FreeBlob(kMemoBody, copy.data(), false, false);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    TZODAVECursor& c = OpenMemoTable(rig);
    AppendMemo(c, 1, MemoText(2 * kCapacity));
    Bytes first = CurrentMemoRecord(c);
    const int32_t first_chain = BlobReferenceOf(c, first, kMemoBody);
    row.write(c, first);
    Bytes second = CurrentMemoRecord(c);
    EXPECT_NE(BlobReferenceOf(c, second, kMemoBody), first_chain);
    EXPECT_EQ(BlobBytes(c, second, kMemoBody), "second");
    // Everything is released before record 1 is checked, so its text comes from the stored chain
    // and not from a buffer that is still open.
    c.FreeAllBlobs(/*force_free=*/true, false);
    Bytes stored_first(static_cast<std::size_t>(c.RecordSize()), 0);
    ASSERT_TRUE(c.ReadRecord(1, false, false, kReadDirectionNone, stored_first.data()));
    EXPECT_EQ(BlobReferenceOf(c, stored_first, kMemoBody), first_chain);
    EXPECT_EQ(BlobBytes(c, stored_first, kMemoBody), MemoText(2 * kCapacity));
    c.CloseCursor();
  }
}

// A handle lives in memory only: a record image that would reach the data file with one is refused, and nothing of
// the write remains.
TEST(BlobAccess, ARecordHoldingAHandleOfAPrivateCopyIsNotStored) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  AppendMemo(c, 1, "original");
  Bytes clone(static_cast<std::size_t>(c.RecordSize()), 0);
  ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
  Bytes edit(static_cast<std::size_t>(c.RecordSize()), 0);
  ASSERT_EQ(c.GetCurrentRecord(edit.data(), true), 0);
  const int32_t offset = c.GetFieldDefinition(kMemoBody).Offset;
  // Puts the clone's negative reference into the edited image. A private copy is not stored by the
  // write, so nothing would turn it into a block number.
  std::memcpy(edit.data() + offset, clone.data() + offset, 9);
  const int32_t blocks = c.PhysicalBlocksUsed();
  EXPECT_EQ(EngineErrorOf([&] { c.ModifyRecord(edit.data()); }), ZODAVE_INVALIDBLOBHANDLE);
  Bytes stored(static_cast<std::size_t>(c.RecordSize()), 0);
  // Checks the stored record instead of the rejected buffer: it must still have a positive
  // reference and its old text.
  ASSERT_TRUE(c.ReadRecord(1, false, false, kReadDirectionNone, stored.data()));
  EXPECT_GT(BlobReferenceOf(c, stored, kMemoBody), 0);
  EXPECT_EQ(BlobBytes(c, stored, kMemoBody), "original");
  EXPECT_EQ(c.PhysicalBlocksUsed(), blocks);
}

// What the record writes and the cursor do with the values the engine or a user opened.
TEST(BlobAccess, OpenValuesAfterWritesCancelsAndClose) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  AppendMemo(c, 1, "one");
  AppendMemo(c, 2, "two");
  EXPECT_EQ(c.OpenBlobCount(), 0);
  // A delete opens and empties the record's values for itself and frees them again.
  Bytes second = CurrentMemoRecord(c);
  c.DeleteRecord(second.data());
  EXPECT_EQ(c.OpenBlobCount(), 0);
  // CancelAllBlobs frees clean opens and the engine's, and keeps a user's changes.
  ASSERT_TRUE(c.SetToRecordNumber(1));
  Bytes first = CurrentMemoRecord(c);
  c.OpenBlob(kMemoBody, first.data(), kBlobOpenRead, false, false);
  c.OpenBlob(kMemoData, first.data(), kBlobOpenReadWrite, false, false);
  c.PutBlob(kMemoData, first.data(), 0, Text("xyz"), 3, false);
  EXPECT_EQ(c.OpenBlobCount(), 2);
  // Two opens are cancelled with different results: Body was opened for reading and goes, Data
  // holds the unsaved "xyz" and stays.
  c.CancelAllBlobs(first.data());
  EXPECT_EQ(c.OpenBlobCount(), 1);
  EXPECT_GT(BlobReferenceOf(c, first, kMemoBody), 0);
  EXPECT_TRUE(c.ValidBlobHandle(kMemoData, first.data(), false));
  // ReleaseRecordBlobs gives back one open of each value in the record.
  c.OpenBlob(kMemoBody, first.data(), kBlobOpenRead, false, false);
  // Body was opened once more just above and Data still has its one use, so one release each
  // brings the count to 0.
  c.ReleaseRecordBlobs(first.data(), false);
  EXPECT_EQ(c.OpenBlobCount(), 0);
  EXPECT_GT(BlobReferenceOf(c, first, kMemoBody), 0);
  // "xyz" was never stored by a record write, so the release drops it and Data goes back to 0, the
  // reference it had when it was opened.
  EXPECT_EQ(BlobReferenceOf(c, first, kMemoData), 0);
  // Closing frees whatever is still open.
  c.OpenBlob(kMemoBody, first.data(), kBlobOpenRead, false, false);
  c.CloseCursor();
  EXPECT_EQ(c.OpenBlobCount(), 0);
}

// A write that fails after storing its values leaves them as it found them: the repeated write stores them again
// instead of naming blocks the failed one appended and the undo dropped.
TEST(BlobAccess, AFailedWriteLeavesItsOpenValuesAsItFoundThem) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig, {.text_index = true});
  Bytes record = engine_testing::NewMemoRecord(c, 1);
  SetBlobBytes(c, record, kMemoData, "picture");
  c.AppendRecord(record.data());
  c.FreeBlob(kMemoData, record.data(), false, false);
  Bytes clone(static_cast<std::size_t>(c.RecordSize()), 0);
  ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
  Bytes edit(static_cast<std::size_t>(c.RecordSize()), 0);
  ASSERT_EQ(c.GetCurrentRecord(edit.data(), true), 0);
  // Keeps the good bytes of the Data field, to put them back after the failed attempt.
  const Bytes as_read = edit;
  SetBlobBytes(c, edit, kMemoBody, MemoText(3 * kCapacity));
  // The handle is taken out now so that the buffer can be examined after the failure without going
  // through the record.
  const int32_t body = -BlobReferenceOf(c, edit, kMemoBody);
  // The Data field names the clone's private copy: the write stores Body, then refuses the image.
  const int32_t data_offset = c.GetFieldDefinition(kMemoData).Offset;
  std::memcpy(edit.data() + data_offset, clone.data() + data_offset, 9);
  EXPECT_EQ(EngineErrorOf([&] { c.ModifyRecord(edit.data()); }), ZODAVE_INVALIDBLOBHANDLE);
  // Just the block of "picture" remains. The three blocks the attempt added for Body's 1482 bytes
  // are gone again.
  EXPECT_EQ(c.PhysicalBlocksUsed(), 1);
  // Body had no chain before the attempt, so its block number must be 0 again and the value still
  // marked as changed. Otherwise the repeated write would skip it or name blocks that no longer
  // exist.
  EXPECT_EQ(c.FindBlobBuffer(body).BlockNumber(), 0);
  EXPECT_TRUE(c.FindBlobBuffer(body).IsDirty());
  // The full-text field's old copy is still the text the index holds (none: Body was null).
  EXPECT_EQ(c.FindBlobBuffer(body).OldSize(), 0);
  // Mended, the write goes through.
  std::memcpy(edit.data() + data_offset, as_read.data() + data_offset, 9);
  c.ModifyRecord(edit.data());
  c.FreeBlob(kMemoBody, edit.data(), false, false);
  // 1 block for "picture" and 3 for Body. The chain starts at 2, so the numbers used by the failed
  // attempt are given out again.
  EXPECT_EQ(c.PhysicalBlocksUsed(), 4);
  Bytes stored = CurrentMemoRecord(c);
  EXPECT_EQ(BlobReferenceOf(c, stored, kMemoBody), 2);
  EXPECT_EQ(BlobBytes(c, stored, kMemoBody), MemoText(3 * kCapacity));
  EXPECT_EQ(BlobBytes(c, stored, kMemoData), "picture");
}

// An open installs the record writes' BLOB steps when the table has BLOB fields; the close takes them out again.
TEST(BlobAccess, TheWritesBlobStepsComeWithTheOpen) {
  CursorRig rig;
  TZODAVECursor& memo = OpenMemoTable(rig);
  EXPECT_NE(memo.BlobSteps(), nullptr);
  memo.CloseCursor();
  EXPECT_EQ(memo.BlobSteps(), nullptr);
  TZODAVECursor& creator = rig.Cursor("plain");
  creator.SetExclusive(true);
  // A single integer field gives a table without BLOBs, the case in which an open cursor has no
  // such steps.
  std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(1, "ID", kDataTypeInteger)};
  TZODAVEIndexDefinitions indexes{};
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
  // The creating cursor goes away first, so the steps are checked on one that merely opened the
  // table.
  creator.Destroy();
  TZODAVECursor& plain = rig.Cursor("plain");
  plain.OpenCursor();
  EXPECT_EQ(plain.BlobSteps(), nullptr);
}

// A write stores every changed value its cursor holds: values changed on several record buffers at once (new
// records all carry record number 0) are refused with 8963 before anything is written, instead of one record taking
// another's value and the others none. Each record written with only its own value open is stored whole.
TEST(BlobAccess, ChangedValuesOfSeveralRecordBuffersAreRefusedBeforeTheWrite) {
  struct SeveralCase {
    const char* name;
    std::vector<std::string> bodies;  // One new record each, IDs from 10 on.
    bool modify;                      // The write tried is a modify of record 1 (its Body changed) instead.
  };
  const SeveralCase cases[] = {
      {"two new records, the second longer than a block", {"kurz", MemoText(2 * kCapacity + 7)}, false},
      {"three new records, one emptied", {MemoText(kCapacity + 1, 'k'), "", MemoText(40, 'q')}, false},
      {"a modify while a new record's value is changed", {MemoText(3 * kCapacity, 'm')}, true},
  };
  for (const SeveralCase& test : cases) {
    SCOPED_TRACE(test.name);
    CursorRig rig;
    TZODAVECursor& c = OpenMemoTable(rig);
    AppendMemo(c, 1, "erste");
    const int32_t blocks = c.PhysicalBlocksUsed();
    std::vector<Bytes> records;
    for (size_t i = 0; i < test.bodies.size(); ++i) {
      records.push_back(engine_testing::NewMemoRecord(c, static_cast<int32_t>(10 + i)));
      // The value stays open and changed in its buffer. After this loop there are as many changed
      // values as new records, all on the one cursor.
      SetBlobBytes(c, records.back(), kMemoBody, test.bodies[i]);
    }
    if (test.modify) {
      Bytes edit(static_cast<std::size_t>(c.RecordSize()), 0);
      ASSERT_EQ(c.GetCurrentRecord(edit.data(), true), 0);
      // The second changed value of this case: the new record from the loop holds the other one.
      SetBlobBytes(c, edit, kMemoBody, "geaendert");
      EXPECT_EQ(EngineErrorOf([&] { c.ModifyRecord(edit.data()); }), ZODAVE_MEMOCORRUPT);
      // The edit's value is freed so that the new record's is the only changed one left, and the
      // cancel ends the edit. Without both steps the append below would not start from a clean
      // state.
      c.FreeBlob(kMemoBody, edit.data(), false, false);
      c.CancelRecord();
    }
    // Every append of the sequence is refused while another record buffer holds a changed value; a single one
    // (the modify's value freed) goes through.
    const bool several = test.bodies.size() > 1;
    for (Bytes& record : records) {
      // A refusal frees nothing, so the buffers still hold their changes and the next append of
      // the loop is refused as well.
      EXPECT_EQ(EngineErrorOf([&] { c.AppendRecord(record.data()); }), several ? ZODAVE_MEMOCORRUPT : 0);
    }
    if (several) {
      // One record and the old block count show that the refusals came before anything was
      // written, not after a partial write.
      EXPECT_EQ(c.RecordCount(), 1);
      EXPECT_EQ(c.PhysicalBlocksUsed(), blocks);
    }
    for (Bytes& record : records) c.FreeBlob(kMemoBody, record.data(), false, false);
    EXPECT_EQ(c.OpenBlobCount(), 0);
    // The same records, each opened, appended and freed before the next: every value read back as written.
    if (several) {
      // The modify case skips this, because its one new record was already appended above; another
      // append would add it twice.
      for (size_t i = 0; i < test.bodies.size(); ++i) AppendMemo(c, static_cast<int32_t>(10 + i), test.bodies[i]);
    }
    std::vector<std::string> expected{"erste"};
    // The order is that of the appends after "erste". The emptied body is expected back as an
    // empty string.
    expected.insert(expected.end(), test.bodies.begin(), test.bodies.end());
    std::vector<std::string> read;
    c.SetToBegin();
    Bytes row(static_cast<std::size_t>(c.RecordSize()), 0);
    while (c.GetNextRecord(row.data()) == 0) read.push_back(BlobBytes(c, row, kMemoBody));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(c.OpenBlobCount(), 0);
    c.CloseCursor();
  }
}

// 600 bytes take two blocks (494 + 106) and the null memo takes none, so two records use two
// blocks.
TEST(BlobAccess, TableHeaderValues) {
  CursorRig rig;
  TZODAVECursor& c = OpenMemoTable(rig);
  AppendMemo(c, 1, MemoText(600));
  AppendMemo(c, 2, std::nullopt);
  EXPECT_EQ(c.PhysicalRecordsUsed(), 2);
  EXPECT_EQ(c.PhysicalBlocksUsed(), 2);
  EXPECT_GE(c.PhysicalPagesUsed(), 1);
  EXPECT_EQ(c.Description(), "");
  EXPECT_FALSE(c.Encrypted());
  EXPECT_EQ(c.Password(), "");
  EXPECT_GT(c.LastUpdated(), 0.0);
}

}  // namespace
}  // namespace orvelle::db

