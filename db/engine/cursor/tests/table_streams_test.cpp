// Table streams: the bytes of a small table (a memo, NULL values, a deleted slot) in modes 0, 1 and 2, read back by
// an independent Python reader (struct and hashlib, table_stream_reader.py) that also checks the signature; round
// trips through a second table; and a table of hand-made streams for the reader's checks and edge cases (empty
// block, short signature, foreign and default signatures, header only, an unknown field, old versions with 1-byte
// sizes and without hashes, narrower and wider stream fields, a field count of 0 with bytes left, a BLOB length
// with its top bit set, a record header cut short).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/stream_writer.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/item_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendItem;
using engine_testing::CreateItemTable;
using engine_testing::CursorRig;
using engine_testing::Item;
using engine_testing::OpenItemTable;
using engine_testing::ReadItems;
using engine_testing::StreamBuilder;
using Bytes = std::vector<uint8_t>;

// The note is 150 copies of a 5-character piece, 750 characters, so damson's memo alone adds 4 +
// 750 bytes after its flag in a stream. Its value is built at run time, before the tests start,
// and is used from inside functions, not from other constants here.
const std::string kLongNote = [] {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "plum ";
  return text;
}();

// Rows 1 .. 4 of "items"; row 3 is deleted again, so slot 3 is a deleted slot between live ones.
std::vector<Item> SourceItems() {
  return {{1, "apple", 1.5, "first note"},
          {2, std::nullopt, 2.25, std::nullopt},
          {3, "cherry", 3.0, "to be deleted"},
          {4, "damson", std::nullopt, kLongNote}};
}

// Finds the record by a scan in the cursor's current order and leaves the cursor wherever the
// deletion puts it. An unknown id records a fatal failure, but FAIL only returns from this
// function, so the caller carries on.
void DeleteItem(TZODAVECursor& cursor, int32_t id) {
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    // The value starts one byte past the field's offset, hence the + 1. The ID is compared in its
    // stored little-endian form without decoding the whole item.
    if (GetLittleEndian<int32_t>(record.data() + cursor.GetFieldDefinition(engine_testing::kItemID).Offset + 1) ==
        id) {
      // The function returns right after the deletion, so the scan never continues from a record
      // that is gone.
      cursor.DeleteRecord(record.data());
      return;
    }
  }
  FAIL() << "no item " << id;
}

// A rig with a ready source table: items 1, 2 and 4 live and item 3 deleted. Each test or case
// that changes the source's order or filters works on this one cursor, so it has to set the order
// it needs itself.
struct StreamRig : CursorRig {
  TZODAVECursor* source = nullptr;
  StreamRig() {
    CreateItemTable(*this, "items");
    source = &OpenItemTable(*this, "items");
    for (const Item& item : SourceItems()) AppendItem(*source, item);
    // The deletion comes after all four appends, so damson already holds slot 4 and the gap stays
    // in the middle of the table.
    DeleteItem(*source, 3);
  }
  // The record hash the table holds for the item (read through the cursor).
  std::string HashOf(TZODAVECursor& cursor, int32_t id) {
    Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      if (engine_testing::ReadItem(cursor, record).id == id) {
        return MD5DigestToHex(TZODAVECursor::GetRecordHash(record.data()));
      }
    }
    // This text cannot equal a hex digest, so an expected line built from it will not match a
    // stream that carries a real hash.
    return "missing";
  }
};

// The Python reader's lines for a stream.
std::vector<std::string> ReadBack(const Bytes& stream, int mode) {
  test_support::TempDir dir{"orvelle-streams"};
  const std::string path = dir / "stream.bin";
  test_support::WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("table_stream_reader.py")),
       .args = {path, std::to_string(mode)}});
  // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
  // value. After a failure the lines printed so far are still returned, and the caller compares
  // them.
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first lines expected for any stream saved from the table: the version, then one line per
// field in table order. Name has size 21 for a length of 20. The memo's size is taken from the
// cursor instead of being fixed here, as its content is stored apart from the descriptor's size.
std::vector<std::string> Descriptors(TZODAVECursor& cursor) {
  return {"version 45100", "field ID type=6 size=4 dec=0", "field Name type=1 size=21 dec=0",
          "field Price type=7 size=8 dec=0",
          "field Note type=3 size=" + std::to_string(cursor.GetFieldDefinition(engine_testing::kItemNote).DataSize) +
              " dec=0"};
}

// A float as Python's repr writes it (the shortest text that reads back, at least one decimal).
std::string PythonFloat(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
  std::string result(text, end);
  // to_chars writes a whole number without a point, so 3.0 comes out as "3" and gets ".0" added,
  // while 2.25 is left as it is.
  if (result.find('.') == std::string::npos) result += ".0";
  return result;
}

// The reader's value lines of an item.
std::vector<std::string> Values(const Item& item) {
  return {"  ID=" + std::to_string(item.id), "  Name=" + (item.name ? "'" + *item.name + "'" : std::string("NULL")),
          "  Price=" + (item.price ? PythonFloat(*item.price) : std::string("NULL")),
          "  Note=" + (item.note ? "'" + *item.note + "'" : std::string("NULL"))};
}

void Add(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// Bytes of one item in a stream: flag and value per field (ID 4, Name 21, Price 8, Note 4 + length).
int32_t ItemBytes(const Item& item) {
  // The ID is never NULL here and takes 1 + 4 bytes. Apple gives 5 + 22 + 9 + (5 + 10) = 51, pear
  // with its two NULLs 5 + 1 + 9 + 1 = 16, and damson 5 + 22 + 1 + (5 + 750) = 783.
  return 5 + (item.name ? 22 : 1) + (item.price ? 9 : 1) + (item.note ? 5 + static_cast<int32_t>(item.note->size()) : 1);
}

// Header: 16 + 8 + 2, then per descriptor 5 bytes and the name: ID 7, Name 9, Price 10, Note 9.
constexpr int32_t kHeaderBytes = 26 + 7 + 9 + 10 + 9;
// What modes 1 and 2 put before each record's values: record number 4, RecordID 4, status 1 and
// hash 16 bytes.
constexpr int32_t kRecordHeaderBytes = 25;

// Builds the expected reader output and byte count for each mode from the items themselves, then
// saves and compares. The sizes are computed by hand-written arithmetic, so a writer and a reader
// that agreed on a wrong layout would still fail on the count.
TEST(TableStreams, GoldenStreamsReadBackByAnIndependentReader) {
  StreamRig rig;
  const std::vector<Item> items = SourceItems();
  const Item& apple = items[0];
  const Item& pear = items[1];
  const Item& damson = items[3];
  const Item changed_pear{2, std::nullopt, 9.5, std::nullopt};
  const Item elder{5, "elder", std::nullopt, std::nullopt};
  const Item changed_damson{4, "damson", 9.5, kLongNote};
  // The hashes are taken before any case runs, from the stored records, so the cache case can show
  // that changed records still carry the hash they had in the table.
  const std::string apple_hash = rig.HashOf(*rig.source, 1);
  const std::string pear_hash = rig.HashOf(*rig.source, 2);
  const std::string damson_hash = rig.HashOf(*rig.source, 4);

  // The save function runs in the loop at the end, not where the case is built. It captures the
  // rig and the items by reference, so these must outlive the vector of cases.
  struct Case {
    const char* name;
    uint8_t mode;
    std::function<Bytes()> save;
    std::vector<std::string> expected;
    int32_t bytes;
  };
  std::vector<Case> cases;
  {
    // Physical order without filters reaches the deleted slot 3; modes 0 and 1 leave it out.
    std::vector<std::string> lines = Descriptors(*rig.source);
    for (const Item* item : {&apple, &pear, &damson}) {
      lines.push_back("record");
      Add(lines, Values(*item));
    }
    // The reader ends with the number of bytes it consumed: 61 for the header + 51 + 16 + 783 =
    // 911. Any byte left over or read twice shows up here.
    lines.push_back("end " + std::to_string(kHeaderBytes + ItemBytes(apple) + ItemBytes(pear) + ItemBytes(damson)));
    cases.push_back({"mode 0 in physical order", TZODAVECursor::kStreamValues, [&] {
                       rig.source->SetIndexPos(kPhysicalOrderPos);
                       Bytes stream;
                       rig.source->SaveToStream(stream, TZODAVECursor::kStreamValues, false);
                       return stream;
                     },
                     lines, kHeaderBytes + ItemBytes(apple) + ItemBytes(pear) + ItemBytes(damson)});
  }
  {
    std::vector<std::string> lines = Descriptors(*rig.source);
    lines.push_back("record no=1 id=1 status=0 hash=" + apple_hash);
    Add(lines, Values(apple));
    lines.push_back("record no=2 id=2 status=0 hash=" + pear_hash);
    Add(lines, Values(pear));
    // Damson is the third record written but keeps number 4 and RecordID 4, which shows that the
    // numbers come from the table and are not a running count of the stream.
    lines.push_back("record no=4 id=4 status=0 hash=" + damson_hash);
    Add(lines, Values(damson));
    // The same values as in mode 0 plus three record headers: 911 + 75 = 986.
    const int32_t bytes =
        kHeaderBytes + 3 * kRecordHeaderBytes + ItemBytes(apple) + ItemBytes(pear) + ItemBytes(damson);
    lines.push_back("end " + std::to_string(bytes));
    cases.push_back({"mode 1 in physical order", TZODAVECursor::kStreamRecords, [&] {
                       rig.source->SetIndexPos(kPhysicalOrderPos);
                       Bytes stream;
                       rig.source->SaveToStream(stream, TZODAVECursor::kStreamRecords, false);
                       return stream;
                     },
                     lines, bytes});
  }
  {
    // The cache of the table: apple deleted, the prices of pear and damson changed, elder added. Damson lies in slot
    // 3 of the cache and keeps the number of its slot in the table, 4.
    std::vector<std::string> lines = Descriptors(*rig.source);
    // A deleted record is still written in mode 2, with status 1 and the values it had apart from
    // the memo.
    lines.push_back("record no=1 id=1 status=1 hash=" + apple_hash);
    Add(lines, Values(Item{1, "apple", 1.5, std::nullopt}));  // A deleted record's memo is emptied.
    // Status 3 marks a changed record. The hash is still the one from the table, not one of the
    // new values, although the price in the same record is already 9.5.
    lines.push_back("record no=2 id=2 status=3 hash=" + pear_hash);
    Add(lines, Values(changed_pear));
    lines.push_back("record no=4 id=4 status=3 hash=" + damson_hash);
    Add(lines, Values(changed_damson));
    // An added record has status 3 as well, and number 0 tells it apart from a changed one. Its
    // hash is not known beforehand, so the "?" makes the comparison stop before it.
    lines.push_back("record no=0 id=5 status=3 hash=?");
    Add(lines, Values(elder));
    // 61 + 4 * 25 for the headers, then 37 for apple without its memo, 16 for pear, 791 for damson
    // with a price, and 29 for elder: 1034.
    const int32_t bytes = kHeaderBytes + 4 * kRecordHeaderBytes + ItemBytes(Item{1, "apple", 1.5, std::nullopt}) +
                          ItemBytes(changed_pear) + ItemBytes(changed_damson) + ItemBytes(elder);
    lines.push_back("end " + std::to_string(bytes));
    cases.push_back({"mode 2 of a cache", TZODAVECursor::kStreamChanges, [&] {
                       // The earlier cases left the source in physical order, so the order is
                       // chosen afresh before the cache is taken. The steps below rely on meeting
                       // apple, pear and damson in that sequence.
                       rig.source->SetIndexName("");
                       TZODAVECursor& cache = rig.source->GetCachedUpdatesCursor();
                       Bytes record(static_cast<std::size_t>(cache.RecordSize()), 0);
                       cache.SetToBegin();
                       EXPECT_EQ(cache.GetNextRecord(record.data()), 0);
                       cache.DeleteRecord(record.data());
                       // After the deletion the scan starts over, and the first record it now
                       // returns is pear, since apple is no longer delivered to a normal scan.
                       cache.SetToBegin();
                       EXPECT_EQ(cache.GetNextRecord(record.data()), 0);
                       // The record is fetched again before it is edited, and the buffer is then
                       // changed in place and passed to ModifyRecord. Damson below goes through
                       // the same steps.
                       EXPECT_EQ(cache.GetCurrentRecord(record.data(), true), 0);
                       engine_testing::PutItem(cache, record, changed_pear);
                       cache.ModifyRecord(record.data());
                       EXPECT_EQ(cache.GetNextRecord(record.data()), 0);
                       EXPECT_EQ(cache.GetCurrentRecord(record.data(), true), 0);
                       engine_testing::PutItem(cache, record, changed_damson);
                       cache.ModifyRecord(record.data());
                       cache.FreeAllBlobs(true, true);
                       AppendItem(cache, elder);
                       Bytes stream;
                       cache.SaveToStream(stream, TZODAVECursor::kStreamChanges, false);
                       return stream;
                     },
                     lines, bytes});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = c.save();
    EXPECT_EQ(static_cast<int32_t>(stream.size()), c.bytes);
    // The saved block must be exactly as large as its content, with no spare capacity left from
    // growing.
    EXPECT_EQ(stream.capacity(), stream.size());
    const std::vector<std::string> lines = ReadBack(stream, c.mode);
    // Fatal, because the loop below indexes the expected lines by the position in the reader's
    // lines.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& want = c.expected[i];
      // Drops the "?" and compares the rest as a prefix, so the number, RecordID and status of the
      // added record are still checked.
      if (want.ends_with("hash=?")) {
        EXPECT_EQ(lines[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1));
      } else {
        EXPECT_EQ(lines[i], want);
      }
    }
  }
}

// Saves a view of the source, loads it into a fresh empty table and compares the items with the
// original list, not with what the source cursor returns.
TEST(TableStreams, RoundTripsThroughASecondTable) {
  struct Case {
    const char* name;
    uint8_t mode;
    // The stream contains what the cursor shows, so the order and filter set here decide which
    // records are written and in which sequence.
    std::function<void(TZODAVECursor&)> view;  // Shapes the source's view before the save.
    std::vector<int32_t> ids;                   // The items the copy gets.
    bool keeps_identity;                        // RecordIDs and hashes come along.
  };
  const std::vector<Case> cases = {
      {"mode 0, primary index", TZODAVECursor::kStreamValues, [](TZODAVECursor& c) { c.SetIndexName(""); },
       {1, 2, 4}, false},
      {"mode 0, a filter", TZODAVECursor::kStreamValues,
       [](TZODAVECursor& c) {
         // Of the live items, apple at 1.5 fails the condition, damson's NULL price does not
         // satisfy it, and only pear at 2.25 passes.
         c.ActivateFilter(c.AddFilter("Price > 2", nullptr, false, nullptr, false, false, false, false));
       },
       {2}, false},
      {"mode 1, by name", TZODAVECursor::kStreamRecords, [](TZODAVECursor& c) { c.SetIndexName("ByName"); },
       {1, 2, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own rig, so a filter or index from one case cannot affect the next.
    StreamRig rig;
    c.view(*rig.source);
    Bytes stream;
    rig.source->SaveToStream(stream, c.mode, false);
    CreateItemTable(rig, "copy");
    TZODAVECursor& copy = OpenItemTable(rig, "copy");
    std::vector<int32_t> percents;
    copy.OnProgress = [&](uint16_t percent) { percents.push_back(percent); };
    copy.LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), c.mode, false, false);
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // The expected list follows SourceItems, in rising ID order, so the copy must be read in that
    // order whatever order it was loaded in.
    copy.SetIndexName("");
    rig.source->DropFilter(0);
    rig.source->SetIndexName("");
    std::vector<Item> expected;
    for (const Item& item : SourceItems()) {
      if (std::find(c.ids.begin(), c.ids.end(), item.id) != c.ids.end()) expected.push_back(item);
    }
    EXPECT_EQ(ReadItems(copy), expected);
    // HashOf gives the same "missing" text for both tables when an item is absent, so it is the
    // comparison of items above that proves the items are there.
    for (const int32_t id : c.ids) {
      const bool same_hash = rig.HashOf(copy, id) == rig.HashOf(*rig.source, id);
      EXPECT_TRUE(same_hash) << id;  // Appended records get the hash of their values either way.
    }
    if (c.keeps_identity) {
      // In the source the RecordIDs equal the item IDs, because the items were appended in that
      // order. Damson must therefore arrive with 4, although it is one of only three records in
      // the copy.
      Bytes record(static_cast<std::size_t>(copy.RecordSize()), 0);
      copy.SetToBegin();
      while (copy.GetNextRecord(record.data()) == 0) {
        EXPECT_EQ(TZODAVECursor::GetRecordID(record.data()), engine_testing::ReadItem(copy, record).id);
      }
    }
  }
}

// One hand-made stream loaded in a mode into an empty "items" table.
struct EdgeCase {
  const char* name;
  uint8_t mode;
  std::function<Bytes(TZODAVECursor&)> stream;
  uint16_t error;                     // 0: loads.
  // Looked for only when the load raises, as a part of the text. The table's name must also appear
  // in each such message.
  std::string message;                // Part of the error's message.
  std::vector<Item> loaded;           // The table afterwards (by ID).
  std::string changed_signature = {};  // The engine's signature text, when not the default.
  std::function<void(TZODAVECursor&)> check = nullptr;  // Further checks of the table afterwards.
  // The field is one byte larger than this length, so 20 gives the 21-byte field that most streams
  // here describe.
  uint16_t name_length = 20;                             // The table's Name field.
};

// Names two of the table's four fields and holds no records. It must load without an error and add
// nothing.
Bytes HeaderOnly(TZODAVECursor&) {
  return StreamBuilder{}
      .Header(45100, 2)
      .Descriptor(kDataTypeInteger, 4, "ID")
      .Descriptor(kDataTypeString, 21, "Name")
      .bytes;
}

TEST(TableStreams, HandMadeStreamsLoadOrRaiseAsDocumented) {
  const std::vector<EdgeCase> cases = {
      {"an empty block reports 100 percent", 0, [](TZODAVECursor&) { return Bytes{}; }, 0, "", {}},
      {"15 bytes", 0, [](TZODAVECursor&) {
         Bytes bytes = StreamBuilder{}.Signature().bytes;
         // One byte less than the 16 the signature takes, so the load must already fail there and
         // not at the version that would follow.
         bytes.resize(15);
         return bytes;
       },
       ZODAVE_LOADSTREAMERROR, "Invalid signature in stream data", {}},
      {"the 16 signature bytes", 0, [](TZODAVECursor&) { return StreamBuilder{}.Signature().bytes; },
       ZODAVE_LOADSTREAMERROR, "Invalid engine version number in stream data", {}},
      {"a foreign signature", 0,
       [](TZODAVECursor&) { return StreamBuilder{}.Signature("SOMEONE_ELSE").Int<int64_t>(45100).Int<uint16_t>(0).bytes; },
       ZODAVE_LOADSTREAMERROR, "Invalid signature in stream data", {}},
      {"the default signature in an engine with another one", 0,
       [](TZODAVECursor&) {
         // The engine has been given another signature, yet a stream with the default one still
         // loads. With a single descriptor the record is 5 bytes, flag 1 and the value 7, and the
         // fields the stream does not name become NULL.
         return StreamBuilder{}.Header(45100, 1).Descriptor(kDataTypeInteger, 4, "ID").Int<uint8_t>(1).Int<int32_t>(7).bytes;
       },
       0, "", {{7, std::nullopt, std::nullopt, std::nullopt}}, "CHANGED"},
      {"header only", 0, HeaderOnly, 0, "", {}},
      {"a field count above 1,024", 0, [](TZODAVECursor&) { return StreamBuilder{}.Header(45100, 1025).bytes; },
       ZODAVE_LOADSTREAMERROR, "Invalid field count in stream data", {}},
      {"a descriptor cut short", 0,
       [](TZODAVECursor&) { return StreamBuilder{}.Header(45100, 1).Int<uint8_t>(6).Int<uint16_t>(4).Int<uint8_t>(0).Int<uint8_t>(5).Raw("ID").bytes; },
       ZODAVE_LOADSTREAMERROR, "Invalid field definitions in stream data", {}},
      {"a field the table lacks", 0,
       [](TZODAVECursor&) { return StreamBuilder{}.Header(45100, 1).Descriptor(kDataTypeInteger, 4, "Weight").bytes; },
       ZODAVE_OUTOFRANGE, "Weight", {}},
      {"version 4.01 with 1-byte sizes", 0,
       [](TZODAVECursor&) {
         // In this version a descriptor's size takes 1 byte instead of 2. Reading two would
         // swallow the byte after it and shift everything that follows, so ID 8 and "fig" would
         // not come out.
         return StreamBuilder{}
             .Header(40100, 2)
             .Descriptor(kDataTypeInteger, 4, "ID", /*wide=*/false)
             .Descriptor(kDataTypeString, 21, "Name", false)
             .Int<uint8_t>(1).Int<int32_t>(8).Int<uint8_t>(1).Text("fig", 21)
             .bytes;
       },
       0, "", {{8, "fig", std::nullopt, std::nullopt}}},
      {"version 4.17 in mode 1 carries no hashes", 1,
       [](TZODAVECursor&) {
         // The record header here is 9 bytes, without the 16 of the hash. Expecting 25 would take
         // the values for a hash and run past the end.
         return StreamBuilder{}
             .Header(41700, 1)
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Int<int32_t>(12).Int<int32_t>(33).Int<uint8_t>(0)  // record 12, RecordID 33, live
             .Int<uint8_t>(1).Int<int32_t>(9)
             .bytes;
       },
       0, "", {{9, std::nullopt, std::nullopt, std::nullopt}}, "",
       [](TZODAVECursor& c) {
         Bytes record(static_cast<std::size_t>(c.RecordSize()), 0);
         c.SetToBegin();
         ASSERT_EQ(c.GetNextRecord(record.data()), 0);
         // The RecordID comes from the stream, while the hash, which the stream lacks, must equal
         // the one calculated from the loaded values.
         EXPECT_EQ(TZODAVECursor::GetRecordID(record.data()), 33);
         EXPECT_TRUE(SameMD5Digest(TZODAVECursor::GetRecordHash(record.data()), c.CalcRecordHash(record.data())));
       }},
      {"a NULL takes one byte", 0,
       [](TZODAVECursor&) {
         // Each record takes 5 + 3 = 8 bytes. The second record proves that a NULL is a flag
         // alone: if the loader also skipped the field's width, ID 2 would not be found.
         return StreamBuilder{}
             .Header(45100, 4)
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Descriptor(kDataTypeString, 21, "Name")
             .Descriptor(kDataTypeFloat, 8, "Price")
             .Descriptor(kDataTypeBlob, 8, "Note")
             .Int<uint8_t>(1).Int<int32_t>(1).Int<uint8_t>(0).Int<uint8_t>(0).Int<uint8_t>(0)
             .Int<uint8_t>(1).Int<int32_t>(2).Int<uint8_t>(0).Int<uint8_t>(0).Int<uint8_t>(0)
             .bytes;
       },
       0, "", {{1, std::nullopt, std::nullopt, std::nullopt}, {2, std::nullopt, std::nullopt, std::nullopt}}},
      {"a 21-byte last field into a 31-byte one with only 21 bytes left", 0,
       [](TZODAVECursor&) {
         // The loader has to read the 21 bytes the stream declares, not the 31 of the table's
         // field. Reading 31 would go 10 bytes beyond the end, as this is the last value of the
         // block.
         return StreamBuilder{}
             .Header(45100, 2)
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Descriptor(kDataTypeString, 21, "Name")
             .Int<uint8_t>(1).Int<int32_t>(3).Int<uint8_t>(1).Text("twenty chars of text", 21)
             .bytes;
       },
       0, "", {{3, "twenty chars of text", std::nullopt, std::nullopt}}, "", nullptr, /*name_length=*/30},
      {"a 41-byte field into the 21-byte one, then another field", 0,
       [](TZODAVECursor&) {
         // Fields are matched by name, so Name may come before ID. The value is cut to its first
         // 20 characters, but all 41 bytes must be consumed, or the ID that follows would be read
         // from the middle of the text.
         return StreamBuilder{}
             .Header(45100, 3)
             .Descriptor(kDataTypeString, 41, "Name")
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Descriptor(kDataTypeFloat, 8, "Price")
             .Int<uint8_t>(1).Text("a name much longer than the field", 41)
             .Int<uint8_t>(1).Int<int32_t>(4).Int<uint8_t>(1).Double(0.5)
             .bytes;
       },
       0, "", {{4, "a name much longer t", 0.5, std::nullopt}}},
      {"a field count of 0 with bytes left", 0,
       [](TZODAVECursor&) { return StreamBuilder{}.Header(45100, 0).Int<uint8_t>(1).Int<uint8_t>(2).bytes; },
       ZODAVE_LOADSTREAMERROR, "Invalid field count in stream data", {}},
      {"a BLOB length with its top bit set", 0,
       [](TZODAVECursor&) {
         // Dropping the top bit would give 4, just the length of "abcd", and the stream would seem
         // valid. The length must be refused instead, and the record with ID 5 is not kept even
         // though its ID was read.
         return StreamBuilder{}
             .Header(45100, 2)
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Descriptor(kDataTypeBlob, 8, "Note")
             .Int<uint8_t>(1).Int<int32_t>(5).Int<uint8_t>(1).Int<uint32_t>(0x80000004u).Raw("abcd")
             .bytes;
       },
       ZODAVE_LOADSTREAMERROR, "Invalid BLOB data value in stream data", {}},
      {"a record header cut short", 1,
       [](TZODAVECursor&) {
         // Only 18 of the 25 header bytes are there: two numbers, then 10 bytes for the status and
         // the start of the hash.
         return StreamBuilder{}
             .Header(45100, 1)
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Int<int32_t>(1).Int<int32_t>(1).Raw("0123456789")
             .bytes;
       },
       ZODAVE_LOADSTREAMERROR, "Invalid record header in stream data", {}},
      {"a value cut short keeps the records before it", 0,
       [](TZODAVECursor&) {
         // The second record has its flag but 2 of the 4 value bytes. Record 6 was complete and
         // stays in the table, so a failing load does not undo what it has already appended. The
         // explicit length 2 is needed because the text contains a zero byte.
         return StreamBuilder{}
             .Header(45100, 1)
             .Descriptor(kDataTypeInteger, 4, "ID")
             .Int<uint8_t>(1).Int<int32_t>(6).Int<uint8_t>(1).Raw(std::string_view("\x07\x00", 2))
             .bytes;
       },
       ZODAVE_LOADSTREAMERROR, "Invalid data value in stream data", {{6, std::nullopt, std::nullopt, std::nullopt}}},
  };
  // Runs each stream against a new engine and table. The length given to the loader is the exact
  // stream size, 0 for the empty one, whose block still has one byte allocated.
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    if (!c.changed_signature.empty()) rig.engine.SetSignature(c.changed_signature);
    CreateItemTable(rig, "items", c.name_length);
    TZODAVECursor& cursor = OpenItemTable(rig, "items");
    std::vector<int32_t> percents;
    cursor.OnProgress = [&](uint16_t percent) { percents.push_back(percent); };
    const Bytes stream = c.stream(cursor);
    // An exactly sized copy: a read beyond the block is caught by the address sanitizer.
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<std::size_t>(stream.size(), 1)]);
    std::copy(stream.begin(), stream.end(), block.get());
    try {
      cursor.LoadFromStream(block.get(), static_cast<int32_t>(stream.size()), c.mode, false, false);
      // Reached only when nothing was raised, so a case that expects an error fails here. A case
      // that expects none fails in the handler below if the load raises.
      EXPECT_EQ(c.error, 0) << "loaded";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("items"), std::string::npos) << e.what();
    }
    ASSERT_FALSE(percents.empty());
    // The last progress report must be 100 after a failed load as well, not only after a complete
    // one.
    EXPECT_EQ(percents.back(), 100);
    cursor.SetIndexName("");
    EXPECT_EQ(ReadItems(cursor), c.loaded);
    if (c.check) c.check(cursor);
  }
}

// A stream is a signed 32-bit count of bytes: the writer refuses an item that would take it past 2^31 - 1 before it
// grows the block (checked without allocating 2 GiB: the refused reservation is never made).
TEST(TableStreams, TheWriterRefusesToPass2GiBBeforeGrowing) {
  struct Case {
    const char* name;
    int32_t staged;   // Bytes appended first.
    // In the second case 2 + 2147483646 = 2147483648, one more than the limit. Each number fits a
    // signed 32-bit integer but the sum does not, so the check must not depend on a wrapped sum.
    int32_t reserve;  // Then a BLOB value of this size.
    bool refused;
  };
  const Case cases[] = {
      {"a small value", 26, 1000, false},
      {"one byte beyond 2^31 - 1", 2, 0x7FFFFFFE, true},
      {"a value of 2^31 - 1 bytes after the header", 26, 0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The destination starts with three unrelated bytes. The final size and first byte show that
    // the writer replaces old content and does not append to it.
    Bytes dest{1, 2, 3};
    bool too_long = false;
    try {
      // The callback leaves Reserve by throwing. The flag matters because the handler below also
      // swallows a length_error from the vector itself, and only a refusal by the writer sets it.
      TableStreamWriter writer(dest, [&] {
        too_long = true;
        throw std::length_error("too long");
      });
      const Bytes staged(static_cast<std::size_t>(c.staged), 7);
      if (!staged.empty()) writer.Append(staged.data(), c.staged);
      if (!c.refused) {
        // The reserved bytes are filled before Finish is called and before anything else is
        // written, so the pointer from Reserve is used while it still points into the block.
        std::memset(writer.Reserve(c.reserve), 9, static_cast<std::size_t>(c.reserve));
        writer.Finish();
      } else {
        writer.Reserve(c.reserve);
      }
    } catch (const std::length_error&) {
    }
    EXPECT_EQ(too_long, c.refused);
    if (!c.refused) {
      EXPECT_EQ(dest.size(), static_cast<std::size_t>(c.staged + c.reserve));
      EXPECT_EQ(dest.capacity(), dest.size());
      EXPECT_EQ(dest.front(), 7);
      EXPECT_EQ(dest.back(), 9);
    } else {
      // After a refusal the block holds at most the staged bytes. In the case with 2 staged bytes
      // this also means that the three starting bytes are gone.
      EXPECT_LE(dest.size(), static_cast<std::size_t>(c.staged));
    }
  }
}

}  // namespace
}  // namespace orvelle::db
