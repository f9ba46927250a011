// The shared blocks of the remote exchange: each block written and read back at the versions on both sides of its
// gates (the table password from 4.16, legacy node numbers up to 4.05), the cursor state's items against Python's
// struct, and a table of bounds (items longer than their buffers, negative and oversized counts, 1,025 fields, 31
// indexes, 1,025 parameters, slots past 65,535 bytes, BLOB items that do not match their slots, a corrupted
// expression tree), each refused before anything is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/expr/expr_parser.h"
#include "platform/rtl/text.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// Runs the block writers and readers of the remote exchange against each other in memory, with no
// server. A test packs blocks into an Exchange, calls Read() to put a reader over the packed
// parameter bytes, and unpacks the blocks in the order they were packed, since nothing but that
// order tells the reader what comes next. The round-trip tests compare what comes back with what
// went in. The bounds test writes malformed items by hand and compares the error code caught by
// RaisedCode, where 0 means no engine error and other exceptions pass through.
uint16_t RaisedCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const EZODAVEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The parameter bytes a writer built, and a reader over them.
struct Exchange {
  // Must stay declared before the reader, which is constructed from it: members are initialised in
  // declaration order.
  TZODAVEEngineManager engine;
  TZODAVEFrameWriter out;
  // Holds the bytes the reader is pointed at, so it has to last as long as the reading does; a
  // test can also inspect the raw bytes here afterwards.
  std::vector<uint8_t> params;
  TZODAVEFrameReader in{engine};

  Exchange() { out.BeginPack(); }
  // Copies what follows the message header and sets the reader to its start. Only blocks packed
  // before the call are in the copy, so a test packs everything first and keeps one reader for all
  // its unpacking.
  TZODAVEFrameReader& Read() {
    params.assign(out.Data() + kMessageHeaderSize, out.Data() + kMessageHeaderSize + out.ParamSize());
    in.Reset(params.data(), static_cast<int32_t>(params.size()));
    return in;
  }
};

TZODAVEFieldDefinition Field(uint16_t num, std::string name, uint8_t type, uint16_t data_size) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = std::move(name);
  field.DataType = type;
  field.DataSize = data_size;
  field.Description = "a column";
  // The argument name has been moved from by now, so the origin is built from the stored
  // FieldName: "ID" gives "t.ID".
  field.FieldOrigin = "t." + field.FieldName;
  field.OriginFieldNum = num;
  field.FieldPos = num;
  return field;
}

// Two definitions are equal here when their packed records are. A computed column's tree travels
// as an item of its own, outside the record, and needs a separate comparison.
bool SameDefinition(const TZODAVEFieldDefinition& a, const TZODAVEFieldDefinition& b) {
  return PackFieldDefinition(a, TDefinitionForm::kWhole) == PackFieldDefinition(b, TDefinitionForm::kWhole);
}

// NextToken loads the first token before the parse starts. The tree comes back as a raw pointer
// that the caller has to own; the tests put it straight into a TZODAVEExprTreeHolder.
TZODAVEExprToken* ParseSql(std::string_view text) {
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression(text, 1, 1);
  parser.NextToken();
  return parser.ParseExpression1({TZODAVEParseModifiers::pmAllowTableQualifier});
}

// Version pairs on both sides of each gate the blocks consult.
constexpr int64_t kVersions[] = {40000, 40300, 40500, 40600, 41500, 41600, 44600, 45100};

// The round trip alone would miss an error made alike by writer and reader, so the bytes are also
// compared with a layout built independently: each item is a 4-byte little-endian length followed
// by its data. Five integers take 40 bytes, the double 12, the total 8, the bookmark 10 and the
// two flags 10, which makes 80.
TEST(SharedBlocks, CursorStateRoundTripAndItsItemsAsPythonPacksThem) {
  Exchange x;
  const TZODAVECursorState state{.record_number = 7,
                                 .physical_record_number = 12,
                                 .record_count = 40,
                                 .physical_records_used = 44,
                                 .last_auto_inc_id = -3,
                                 .last_updated = 45000.25,
                                 .total_record_count = 41,
                                 .bookmark = {1, 2, 3, 4, 5, 6},
                                 .bof = false,
                                 .eof = true};
  PackCursorState(x.out, state);
  // The 6 is the bookmark size of the reading cursor and matches the six bytes sent. Read() also
  // fills x.params, which the hex comparison below depends on.
  EXPECT_EQ(UnpackCursorState(x.Read(), 6), state);
  const test_support::PythonResult python = test_support::RunPython({.script = R"(
import struct
def item(b): return struct.pack('<i', len(b)) + b
out = b''.join(item(struct.pack('<i', v)) for v in (7, 12, 40, 44, -3))
out += item(struct.pack('<d', 45000.25)) + item(struct.pack('<i', 41)) + item(bytes([1, 2, 3, 4, 5, 6]))
out += item(bytes([0])) + item(bytes([1]))
print(out.hex())
)"});
  ASSERT_TRUE(test_support::PythonSucceeded(python));
  std::string hex;
  for (uint8_t b : x.params) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half of the byte first, as Python's hex() prints it: 0xFD becomes "fd".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  // Python's print ends its output with a line break, so one is added to the expected side.
  EXPECT_EQ(hex + "\n", python.out);
}

// Packs one table at each version and reads it back at the same version. Both sides must agree on
// whether the password item is there; if only one of them counted on it, every later item would be
// read from the wrong place.
TEST(SharedBlocks, TableStructureTravelsWithItsPasswordFrom416) {
  TZODAVETableStructure table;
  table.read_only = false;
  // Differs from read_only on purpose, so that the reader's combination of the two flags shows in
  // the result.
  table.marked_read_only = true;
  TZODAVEDataHeader header;
  // Has to match the number of field definitions below, because the header carries the only field
  // count in this block.
  header.FieldCount = 2;
  header.Description = "orders";
  table.data_header = PackDataHeader(header);
  table.password = "secret";
  table.fields = {Field(1, "ID", kDataTypeInteger, 4), Field(2, "Name", kDataTypeString, 21)};
  // Counts secondary indexes only. The block carries two definitions more than this count, so 1
  // goes with the three entries of table.indexes, the last of them empty.
  table.index_header[kIndexCountOffset] = 1;
  TZODAVEIndexDefinition primary;
  primary.IndexName = "ByID";
  TZODAVEIndexDefinition secondary;
  secondary.IndexName = "ByName";
  table.indexes = {primary, secondary, TZODAVEIndexDefinition{}};
  table.blob_header[0] = 9;
  for (const int64_t version : kVersions) {
    SCOPED_TRACE(version);
    Exchange x;
    PackTableStructure(x.out, table, version);
    const TZODAVETableStructure got = UnpackTableStructure(x.Read(), x.engine, version);
    // Nothing left over means the reader consumed exactly the items the writer produced at this
    // version.
    EXPECT_EQ(x.in.Remaining(), 0);
    EXPECT_TRUE(got.read_only);  // Marked read-only makes it read-only.
    EXPECT_TRUE(got.marked_read_only);
    EXPECT_EQ(got.data_header, table.data_header);
    // At 41500 the password stays behind and reads back empty; from 41600 on it arrives.
    EXPECT_EQ(got.password, version >= 41600 ? "secret" : "");
    ASSERT_EQ(got.fields.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(SameDefinition(got.fields[i], table.fields[i]));
    ASSERT_EQ(got.indexes.size(), 3u);
    EXPECT_EQ(got.indexes[1].IndexName, "ByName");
    EXPECT_EQ(got.blob_header, table.blob_header);
  }
}

TEST(SharedBlocks, ResultSetInfoAndFieldsWithTreesAtEveryVersion) {
  TZODAVEExprTreeHolder tree(ParseSql("ID * 2 + 1"));
  ASSERT_NE(tree.get(), nullptr);
  std::vector<uint8_t> own_tree;
  // Packed before anything is sent, as the baseline for the check at the end of each pass: sending
  // to an old version must not renumber the caller's tree in place, or the next pass would start
  // from a changed one.
  PackExpressionTree(tree.get(), own_tree);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger, 4),
                                             Field(2, "Twice", kDataTypeInteger, 4)};
  fields[1].ExpressionField = true;
  // The field only borrows the tree. The holder is declared before the fields and so outlives
  // them.
  fields[1].ExpressionTokens = tree.get();
  for (const int64_t version : kVersions) {
    SCOPED_TRACE(version);
    Exchange x;
    const TZODAVEResultSetInfo info{.cursor_handle = 5,
                                    .table_name = "a table name that is longer than sixty bytes, in Köln ÄÖÜ äöü",
                                    .exclusive = true,
                                    .temporary = false,
                                    .result_set = true,
                                    .source_table = false};
    PackResultSetInfo(x.out, info);
    PackResultSetFields(x.out, fields, version);
    TZODAVEFrameReader& in = x.Read();
    TZODAVEResultSetInfo expected = info;
    // The name is 68 bytes in UTF-8, and byte 60 is the first half of the "Ü". A cut at a
    // character boundary therefore keeps 59 bytes, where a plain cut at 60 would leave a broken
    // character.
    expected.table_name = rtl::CutAtCharBoundary(info.table_name, 60);
    EXPECT_EQ(UnpackResultSetInfo(in), expected);
    const TZODAVEResultSetFields got = UnpackResultSetFields(in, x.engine, version);
    ASSERT_EQ(got.fields.size(), 2u);
    // A plain column must come back without a tree, so the reader has to go by the field's own
    // flag and not expect a tree after each definition.
    EXPECT_EQ(got.fields[0].ExpressionTokens, nullptr);
    ASSERT_NE(got.fields[1].ExpressionTokens, nullptr);
    EXPECT_TRUE(SameExpressionTree(got.fields[1].ExpressionTokens, tree.get()));
    // The sender's own tree keeps the current numbering.
    std::vector<uint8_t> after;
    PackExpressionTree(tree.get(), after);
    EXPECT_EQ(after, own_tree);
  }
}

TEST(SharedBlocks, BlobsTextParametersAndParameterBlockRoundTrip) {
  Exchange x;
  // An empty BLOB between two filled ones shows that a zero length does not shift its neighbours,
  // and 70,000 bytes is more than a 16-bit length could express.
  const std::vector<std::vector<uint8_t>> contents{{1, 2, 3}, {}, std::vector<uint8_t>(70000, 0x5A)};
  PackBlobContents(x.out, contents);
  const std::vector<TZODAVESentBlobBuffer> list{{.handle = 3, .engine_allocated = true, .contents = {9, 8}},
                                                {.handle = 4, .engine_allocated = false, .contents = {}}};
  PackBlobBufferList(x.out, list);
  TZODAVETextIndexParams text;
  text.stop_words = std::vector<std::string>{"der", "die", "das"};
  text.space_chars = StringToCharSet(" ,;");
  text.include_chars = StringToCharSet("äöü-");
  PackTextIndexParams(x.out, text);
  // A second set with nothing filled in, right behind the full one, checks that absent stop words
  // and empty character sets take up their place in the message too.
  PackTextIndexParams(x.out, TZODAVETextIndexParams{});
  TZODAVEParameterBlock block;
  block.definitions = {Field(1, "p1", kDataTypeInteger, 4), Field(2, "p2", kDataTypeBlob, 8),
                       Field(3, "p3", kDataTypeString, 11)};
  // A slot is one flag byte plus the field's DataSize. The integer takes 1 + 4 = 5 bytes, so the
  // BLOB starts at 5; the BLOB takes 1 + 8 = 9, so the string starts at 14; the string takes 1 +
  // 11 = 12, which ends the block at 26.
  block.definitions[0].Offset = 0;
  block.definitions[1].Offset = 5;
  block.definitions[2].Offset = 14;
  block.values.assign(26, 0);
  block.values[0] = 1;
  PutLittleEndian<int32_t>(block.values.data() + 1, 42);
  block.values[5] = 1;
  // The slot of a BLOB holds the length of its contents after the flag byte. It must equal the
  // size of the matching entry in block.blobs, here the five bytes of "bytes".
  PutLittleEndian<int32_t>(block.values.data() + 6, 5);
  block.values[14] = 1;
  // Copies five characters without a terminator; the zeros from assign above fill the rest of the
  // slot.
  std::memcpy(block.values.data() + 15, "hello", 5);
  block.blobs = {{'b', 'y', 't', 'e', 's'}};
  PackParameterBlock(x.out, block);

  TZODAVEFrameReader& in = x.Read();
  // The number of BLOBs is supplied by the caller, here 3, while the buffer list read next carries
  // its own count.
  EXPECT_EQ(UnpackBlobContents(in, x.engine, 3), contents);
  EXPECT_EQ(UnpackBlobBufferList(in, x.engine), list);
  EXPECT_EQ(UnpackTextIndexParams(in, x.engine), text);
  EXPECT_EQ(UnpackTextIndexParams(in, x.engine), TZODAVETextIndexParams{});
  const TZODAVEParameterBlock got = UnpackParameterBlock(in, x.engine);
  EXPECT_EQ(in.Remaining(), 0);
  ASSERT_EQ(got.definitions.size(), 3u);
  EXPECT_EQ(got.definitions[1].Offset, 5);
  EXPECT_EQ(got.definitions[2].Offset, 14);
  EXPECT_EQ(got.values, block.values);
  EXPECT_EQ(got.blobs, block.blobs);
}

TEST(SharedBlocks, VersionGatesOpenAtTheirVersion) {
  // Each gate, one version below and at its version: the version pairs a client and a server announce.
  for (const TZODAVEVersionGateRow& row : kVersionGates) {
    SCOPED_TRACE(std::string(row.item));
    // One minor version is a step of 100: a gate at 41600 must still be closed at 41500.
    EXPECT_FALSE(GateOpen(row.gate, row.from_version - 100));
    EXPECT_TRUE(GateOpen(row.gate, row.from_version));
    EXPECT_TRUE(GateOpen(row.gate, 45100));
  }
  // Ties two constants together: the current node numbers must begin at the version right after
  // the last legacy one, with no version between them that has neither.
  EXPECT_EQ(GateVersion(TZODAVEVersionGate::kCurrentTokenTypes), kLastLegacyPackVersion + 100);
}

// The parameter bytes of a block whose items are written by hand.
struct Bound {
  const char* name;
  std::function<void(TZODAVEFrameWriter&)> write;
  // Unpacks the block and drops the result; only the error it raises matters.
  std::function<void(TZODAVEFrameReader&, TZODAVEEngineManager&)> read;
  // The code expected from the reader. In these rows an item longer than its destination gives
  // ZODAVE_UNCOMPRESS, while a bad count, size or tree gives ZODAVE_REMOTEINVREQUEST.
  uint16_t code;
};

// Writes the records only; the caller writes the count that announces them, which lets a row
// announce a number it does not send.
void PackDefinitions(TZODAVEFrameWriter& out, int count, uint8_t type, uint16_t data_size) {
  for (int i = 0; i < count; ++i) {
    // The packed record is a temporary that lives until the end of this statement, so its data
    // must be packed within the same expression.
    out.Pack(PackFieldDefinition(Field(static_cast<uint16_t>(i + 1), "p", type, data_size), TDefinitionForm::kWhole)
                 .data(),
             static_cast<int32_t>(kDefinitionRecordSize));
  }
}

TEST(SharedBlocks, BoundsAreCheckedBeforeAnythingIsAllocated) {
  const auto cursor_state = [](TZODAVEFrameReader& in, TZODAVEEngineManager&) { UnpackCursorState(in, 4); };
  // At 45100 the gates are open, so the rows written by hand must include the password item and
  // use current node numbers.
  const auto table = [](TZODAVEFrameReader& in, TZODAVEEngineManager& e) { UnpackTableStructure(in, e, 45100); };
  const auto fields = [](TZODAVEFrameReader& in, TZODAVEEngineManager& e) { UnpackResultSetFields(in, e, 45100); };
  const auto blob_list = [](TZODAVEFrameReader& in, TZODAVEEngineManager& e) { UnpackBlobBufferList(in, e); };
  const auto text = [](TZODAVEFrameReader& in, TZODAVEEngineManager& e) { UnpackTextIndexParams(in, e); };
  const auto params = [](TZODAVEFrameReader& in, TZODAVEEngineManager& e) { UnpackParameterBlock(in, e); };
  // Writes the seven items ahead of the bookmark, so that the reader gets as far as the bookmark
  // and fails there.
  const auto state_up_to_bookmark = [](TZODAVEFrameWriter& out) {
    for (int i = 0; i < 5; ++i) out.PackValue<int32_t>(0);
    out.PackDouble(0);
    out.PackValue<int32_t>(0);
  };
  const auto table_with = [](uint16_t field_count, uint8_t index_count, int fields_sent) {
    // Captures by value because the returned writer runs after table_with has returned and its
    // parameters are gone.
    return [=](TZODAVEFrameWriter& out) {
      out.PackValue<uint8_t>(0);
      out.PackValue<uint8_t>(0);
      TZODAVEDataHeader header;
      header.FieldCount = field_count;
      const TZODAVEHeaderBytes bytes = PackDataHeader(header);
      out.Pack(bytes.data(), 512);
      out.PackString("");
      PackDefinitions(out, fields_sent, kDataTypeInteger, 4);
      std::vector<uint8_t> index_header(512, 0);
      index_header[kIndexCountOffset] = index_count;
      out.Pack(index_header.data(), 512);
      // As many definitions as the count calls for, 31 + 2 = 33 in the row with 31 indexes, so
      // that the limit on the count is what refuses it and not a shortage of items.
      for (int i = 0; i < index_count + 2; ++i) out.Pack(index_header.data(), 512);
      out.Pack(index_header.data(), 512);
    };
  };
  // Each row breaks one rule and keeps the rest of the message plausible. The table with 1,024
  // fields is within the field limit but sends a single definition, so only the comparison with
  // the bytes left can refuse it.
  const std::vector<Bound> bounds{
      {"a bookmark longer than the cursor's",
       [&](TZODAVEFrameWriter& out) {
         state_up_to_bookmark(out);
         const std::vector<uint8_t> bookmark(5, 1);
         out.Pack(bookmark.data(), 5);
       },
       cursor_state, ZODAVE_UNCOMPRESS},
      {"a data header longer than 512 bytes",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint8_t>(0);
         out.PackValue<uint8_t>(0);
         const std::vector<uint8_t> header(513, 0);
         out.Pack(header.data(), 513);
       },
       table, ZODAVE_UNCOMPRESS},
      {"1,025 fields", table_with(1025, 0, 1025), table, ZODAVE_REMOTEINVREQUEST},
      {"more fields than the bytes left hold", table_with(1024, 0, 1), table, ZODAVE_REMOTEINVREQUEST},
      {"31 indexes", table_with(1, 31, 1), table, ZODAVE_REMOTEINVREQUEST},
      {"a definition longer than 768 bytes",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         const std::vector<uint8_t> record(769, 0);
         out.Pack(record.data(), 769);
       },
       fields, ZODAVE_UNCOMPRESS},
      {"a corrupted expression tree",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         TZODAVEFieldDefinition computed = Field(1, "c", kDataTypeInteger, 4);
         // The flag makes the reader expect a tree size and the tree's bytes after the definition.
         computed.ExpressionField = true;
         out.Pack(PackFieldDefinition(computed, TDefinitionForm::kWhole).data(), 768);
         TZODAVEExprTreeHolder tree(ParseSql("a + 1"));
         std::vector<uint8_t> packed;
         PackExpressionTree(tree.get(), packed);
         // Size and length still agree, so the failure has to come from checking the tree's
         // content.
         packed[8] = 200;  // The root's node kind.
         out.PackValue<int32_t>(static_cast<int32_t>(packed.size()));
         out.Pack(packed.data(), static_cast<int32_t>(packed.size()));
       },
       fields, ZODAVE_REMOTEINVREQUEST},
      {"a tree size past the message",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         TZODAVEFieldDefinition computed = Field(1, "c", kDataTypeInteger, 4);
         computed.ExpressionField = true;
         out.Pack(PackFieldDefinition(computed, TDefinitionForm::kWhole).data(), 768);
         // Almost 2 GiB announced with nothing behind it: the size has to be compared with the
         // bytes left before a buffer of that size is made.
         out.PackValue<int32_t>(0x7FFFFFF0);
       },
       fields, ZODAVE_REMOTEINVREQUEST},
      {"a negative BLOB buffer count", [](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(-1); }, blob_list,
       ZODAVE_REMOTEINVREQUEST},
      {"a BLOB buffer count past the bytes left", [](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(4000); },
       blob_list, ZODAVE_REMOTEINVREQUEST},
      {"a BLOB item longer than its size says",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(1);
         out.PackValue<int32_t>(1);
         out.PackValue<uint8_t>(0);
         // Announces two bytes, but the item that follows has three.
         out.PackValue<int32_t>(2);
         const uint8_t bytes[3] = {1, 2, 3};
         out.Pack(bytes, 3);
       },
       blob_list, ZODAVE_UNCOMPRESS},
      {"a BLOB size past the message",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(1);
         out.PackValue<int32_t>(1);
         out.PackValue<uint8_t>(0);
         out.PackValue<int32_t>(0x7FFFFFFF);
       },
       blob_list, ZODAVE_REMOTEINVREQUEST},
      {"stop words below -1", [](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(-2); }, text,
       ZODAVE_REMOTEINVREQUEST},
      {"stop words past the bytes left", [](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(1'000'000); }, text,
       ZODAVE_REMOTEINVREQUEST},
      {"1,025 parameters",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1025);
         PackDefinitions(out, 1025, kDataTypeInteger, 4);
         // All 1,025 slots are sent, which leaves the limit on the number of parameters as the
         // reason for the refusal.
         for (int i = 0; i < 1025; ++i) out.PackValue<int32_t>(0);
       },
       params, ZODAVE_REMOTEINVREQUEST},
      {"parameter slots past 65,535 bytes",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(3);
         // Each slot would take 1 + 30,000 bytes. Two make 60,002 and still fit; the third brings
         // the sum to 90,003, past what a 16-bit offset can reach.
         PackDefinitions(out, 3, kDataTypeBytes, 30000);
         for (int i = 0; i < 3; ++i) out.PackValue<int32_t>(0);
       },
       params, ZODAVE_REMOTEINVREQUEST},
      {"a parameter slot longer than its value",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         PackDefinitions(out, 1, kDataTypeInteger, 4);
         // An integer slot is 1 + 4 = 5 bytes, so six is one too many.
         const std::vector<uint8_t> slot(6, 1);
         out.Pack(slot.data(), 6);
       },
       params, ZODAVE_UNCOMPRESS},
      {"a BLOB parameter longer than its slot says",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         PackDefinitions(out, 1, kDataTypeBlob, 8);
         uint8_t slot[9] = {1};
         PutLittleEndian<int32_t>(slot + 1, 2);
         out.Pack(slot, 9);
         const uint8_t bytes[3] = {1, 2, 3};
         out.Pack(bytes, 3);
       },
       params, ZODAVE_UNCOMPRESS},
      {"a BLOB parameter shorter than its slot says",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         PackDefinitions(out, 1, kDataTypeBlob, 8);
         uint8_t slot[9] = {1};
         // The slot promises four bytes and three arrive. A short BLOB raises a different code
         // from a long one, because the item itself fits its buffer.
         PutLittleEndian<int32_t>(slot + 1, 4);
         out.Pack(slot, 9);
         const uint8_t bytes[3] = {1, 2, 3};
         out.Pack(bytes, 3);
       },
       params, ZODAVE_REMOTEINVREQUEST},
      {"a BLOB parameter length past the message",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint16_t>(1);
         PackDefinitions(out, 1, kDataTypeBlob, 8);
         uint8_t slot[9] = {1};
         // A negative length would turn into a huge one if it were taken as unsigned, so it must
         // be refused before it is used as a size.
         PutLittleEndian<int32_t>(slot + 1, -5);
         out.Pack(slot, 9);
         out.PackValue<int32_t>(0);
       },
       params, ZODAVE_REMOTEINVREQUEST},
  };
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.name);
    // A new exchange for each row, so that a reader stopped halfway cannot affect the next one.
    Exchange x;
    bound.write(x.out);
    TZODAVEFrameReader& in = x.Read();
    // A block that is wrongly accepted gives 0 and fails the comparison; the trace above names the
    // row.
    EXPECT_EQ(RaisedCode([&] { bound.read(in, x.engine); }), bound.code);
  }
}

}  // namespace
}  // namespace orvelle::db
