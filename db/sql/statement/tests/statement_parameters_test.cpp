// The statement handle's parameters in the engine parameter format: the exchange bytes of a set handed in and
// read back (the layout computed independently by Python's struct), the NULL rules for strings (blanks travel as
// NULL, a CHAR keeps them), memo and other BLOB values, a statement without "?", and a malformed set refused before
// any parameter changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_token.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/statement_rig.h"
#include "platform/rtl/bcd.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::StatementRig;

// One parameter as a caller hands it in: its type, size, NULL flag and value bytes (a BLOB's data).
struct Param {
  uint8_t type;
  uint8_t sub_type;
  int32_t size;  // Slot bytes; a BLOB's slot is its 8-byte reference.
  uint8_t decimals;
  bool null;
  // For anything but a BLOB these bytes are copied into a slot of size bytes, so they must not be
  // longer than that; shorter ones are padded with zeros.
  std::string bytes;
};

// Lays the parameters end to end as one flag byte (1 for a value, 0 for NULL) followed by the
// slot. Sizes 11, 4, 34 and 8 give offsets 0, 12, 17 and 52 and 61 bytes in total. BLOB data goes
// to set.blobs in parameter order, outside the value buffer.
TZODAVEParamSet MakeSet(const std::vector<Param>& params) {
  TZODAVEParamSet set;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    TZODAVEFieldDefinition d;
    // Field numbers count from 1, while the names built from the same index count from 0: Param_0
    // is field 1.
    d.FieldNum = static_cast<uint16_t>(i + 1);
    d.FieldName = "Param_" + std::to_string(i);
    d.DataType = p.type;
    d.SubType = p.sub_type;
    d.DataSize = p.size;
    d.DataDecimals = p.decimals;
    // Taken before the flag is pushed, so the offset points at the flag byte and the value starts
    // one byte later.
    d.Offset = static_cast<uint16_t>(set.values.size());
    set.values.push_back(p.null ? 0 : 1);
    // The zero fill terminates a string shorter than its slot and leaves a NULL's slot all zero.
    std::vector<uint8_t> slot(static_cast<std::size_t>(p.size), 0);
    if (p.type == kDataTypeBlob) {
      // A BLOB's slot carries its byte count in the first four bytes; the other four stay 0.
      const auto count = static_cast<uint32_t>(p.null ? 0 : p.bytes.size());
      std::memcpy(slot.data(), &count, 4);
      // A NULL BLOB still adds an empty entry, which keeps one entry for each BLOB parameter. The
      // refusal test below breaks exactly this match.
      set.blobs.push_back(p.null ? std::string() : p.bytes);
    } else if (!p.null) {
      std::memcpy(slot.data(), p.bytes.data(), p.bytes.size());
    }
    set.values.insert(set.values.end(), slot.begin(), slot.end());
    set.definitions.push_back(d);
  }
  return set;
}

// The value's bytes in the host's order. The Python reference packs little-endian, so the two
// agree on a little-endian host.
std::string Int32Bytes(int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// A statement whose n "?" are typed by the set handed in.
TZODAVEStatementManager& ParsedWithParameters(StatementRig& rig, int count) {
  // Builds the text from count alone: 3 gives "INSERT INTO t VALUES (?, ?, ?)". The statement
  // belongs to the rig's database, so the rig has to outlive the returned reference.
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  std::string text = "INSERT INTO t VALUES (";
  for (int i = 0; i < count; ++i) text += i > 0 ? ", ?" : "?";
  statement.ParseStatement(text + ")", 1, 1);
  return statement;
}

// The exchange layout of a VARCHAR(10) "abc", an INTEGER 42, a DECIMAL(10,2) 12.34 and a memo "hello", built by
// Python's struct from the same values (the BCD's 34 bytes handed over as they are).
constexpr const char* kLayoutScript = R"PY(
import struct, sys
bcd = bytes.fromhex(sys.argv[1])
slots = [
    (1, 0, b"abc".ljust(11, b"\0"), 0),
    (6, 0, struct.pack("<i", 42), 0),
    (8, 0, bcd, 2),
    (3, 22, struct.pack("<II", 5, 0), 0),
]
values = b""
for i, (data_type, sub_type, value, decimals) in enumerate(slots):
    print("Param_%d %d %d %d %d %d" % (i, data_type, sub_type, len(value), decimals, len(values)))
    values += b"\x01" + value
print(values.hex())
)PY";

TEST(StatementParameters, ExchangeBytesOfAStringIntegerDecimalAndMemo) {
  StatementRig rig;
  TZODAVEStatementManager& statement = ParsedWithParameters(rig, 4);
  // The German preset reads the comma as the decimal separator, making this 12.34 with the two
  // decimals declared for the parameter below.
  const rtl::Bcd bcd = rtl::StrToBcd("12,34", rtl::FormatSettings::GermanPreset());
  std::string bcd_bytes(rtl::Bcd::kSize, '\0');
  bcd.ToBytes(bcd_bytes.data());
  // The string's slot is 11 bytes: ten characters of VARCHAR(10) and a terminating zero.
  const TZODAVEParamSet given = MakeSet({{kDataTypeString, 0, 11, 0, false, "abc"},
                                         {kDataTypeInteger, 0, 4, 0, false, Int32Bytes(42)},
                                         {kDataTypeBcd, 0, 34, 2, false, bcd_bytes},
                                         {kDataTypeBlob, kSubTypeMemo, 8, 0, false, "hello"}});
  EXPECT_EQ(statement.SetStatementParameters(given), 0);

  TZODAVEParamSet read;
  ASSERT_EQ(statement.GetStatementParameters(read), 4);
  std::string ours;
  // Writes each definition in the field order of the script's print line, so both sides can be
  // compared as one text, the hex of the value buffer last.
  for (const TZODAVEFieldDefinition& d : read.definitions) {
    ours += d.FieldName + " " + std::to_string(d.DataType) + " " + std::to_string(d.SubType) + " " +
            std::to_string(d.DataSize) + " " + std::to_string(d.DataDecimals) + " " + std::to_string(d.Offset) +
            "\n";
  }
  ours += test_support::Hex(read.values.data(), read.values.size()) + "\n";
  // The BCD goes to Python as hex in its only argument. The reference therefore checks where those
  // 34 bytes are placed, not how the number is encoded.
  const std::string reference = test_support::PythonOutput(
      kLayoutScript, {}, {test_support::Hex(reinterpret_cast<const uint8_t*>(bcd_bytes.data()), bcd_bytes.size())});
  EXPECT_EQ(ours, reference);
  // The memo's text is not in the hex compared above, which holds only its count of 5, so it is
  // checked separately.
  ASSERT_EQ(read.blobs.size(), 1u);
  EXPECT_EQ(read.blobs[0], "hello");
  for (std::size_t i = 0; i < read.definitions.size(); ++i) EXPECT_EQ(read.definitions[i].FieldNum, i + 1);
}

TEST(StatementParameters, NullRulesOfStringsAndOtherValues) {
  struct Case {
    const char* name;
    Param param;
    uint8_t flag;       // Read back.
    // Because reading stops at a zero byte, the integer 0 also reads back as an empty text here;
    // its flag of 1 is what tells it from the NULL integer.
    std::string value;  // Read back, up to the first zero byte.
  };
  const std::vector<Case> cases = {
      {"trailing blanks go", {kDataTypeString, 0, 11, 0, false, "ab  "}, 1, "ab"},
      {"only blanks travel as NULL", {kDataTypeString, 0, 11, 0, false, "   "}, 0, ""},
      {"an empty string travels as NULL", {kDataTypeString, 0, 11, 0, false, ""}, 0, ""},
      {"a CHAR keeps its blanks", {kDataTypeString, kSubTypeFixedChar, 11, 0, false, "   "}, 1, "   "},
      {"a NULL integer", {kDataTypeInteger, 0, 4, 0, true, ""}, 0, ""},
      {"zero is a value", {kDataTypeInteger, 0, 4, 0, false, Int32Bytes(0)}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementRig rig;
    TZODAVEStatementManager& statement = ParsedWithParameters(rig, 1);
    // The set holds a single parameter at offset 0, which is why the checks below find the flag in
    // byte 0 and the value from byte 1.
    statement.SetStatementParameters(MakeSet({c.param}));
    TZODAVEParamSet read;
    ASSERT_EQ(statement.GetStatementParameters(read), 1);
    EXPECT_EQ(read.values[0], c.flag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.values.data() + 1)), c.value);
    // Dropping blanks shortens the text, not the slot: "ab  " comes back as "ab" in the same 11
    // bytes.
    EXPECT_EQ(read.definitions[0].DataSize, c.param.size);
  }
}

TEST(StatementParameters, BlobValuesTakeTheirLengthAndAMemoItsTerminator) {
  struct Case {
    const char* name;
    uint8_t sub_type;
    std::string bytes;
    bool null;
    // The size of the constant inside the statement, not of the 8-byte slot: "hello" takes 5 + 1 =
    // 6 bytes as a memo, and three binary bytes stay 3. A NULL memo still counts its terminator.
    int32_t token_size;
  };
  const std::vector<Case> cases = {
      {"a memo gets its length + 1", kSubTypeMemo, "hello", false, 6},
      {"an empty memo holds its terminator", kSubTypeMemo, "", false, 1},
      {"a binary BLOB its length", kSubTypeGraphic, std::string("\x01\x00\x02", 3), false, 3},
      {"a NULL memo", kSubTypeMemo, "", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementRig rig;
    TZODAVEStatementManager& statement = ParsedWithParameters(rig, 1);
    statement.SetStatementParameters(MakeSet({{kDataTypeBlob, c.sub_type, 8, 0, c.null, c.bytes}}));
    // Looks at the token the "?" became, since the terminator and the adjusted size don't show in
    // the set read back.
    const auto& token = static_cast<const TZODAVEExprToken&>(*statement.ConstantParameters().GetObject(0));
    EXPECT_EQ(token.DataType(), kDataTypeBlob);
    EXPECT_EQ(token.SubType(), c.sub_type);
    EXPECT_EQ(token.IsNull(), c.null);
    EXPECT_EQ(token.DataSize(), c.token_size);
    if (c.token_size > 0) {
      // Built with an explicit length because the binary case has a zero byte in its middle, where
      // a plain C string would end.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(token.Value()), c.bytes.size()), c.bytes);
    }
    if (c.sub_type == kSubTypeMemo) {
      EXPECT_EQ(token.Value()[c.bytes.size()], 0);
    }
    TZODAVEParamSet read;
    statement.GetStatementParameters(read);
    ASSERT_EQ(read.blobs.size(), 1u);
    // The terminator stays inside the token: a 6-byte memo constant is handed back as the 5 bytes
    // of "hello".
    EXPECT_EQ(read.blobs[0], c.null ? std::string() : c.bytes);
  }
}

TEST(StatementParameters, AStatementWithoutParametersHasNone) {
  StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  statement.ParseStatement("SELECT a FROM t WHERE a = 1", 1, 1);
  TZODAVEParamSet read;
  // Leftovers from an earlier use, to show that reading from a statement without parameters
  // empties the caller's set instead of leaving it untouched.
  read.values = {1, 2, 3};
  read.blobs = {"x"};
  EXPECT_EQ(statement.GetStatementParameters(read), 0);
  EXPECT_TRUE(read.definitions.empty());
  EXPECT_TRUE(read.values.empty());
  EXPECT_TRUE(read.blobs.empty());
  // More values than "?" are left over; fewer leave the rest as they were.
  EXPECT_EQ(statement.SetStatementParameters(MakeSet({{kDataTypeInteger, 0, 4, 0, false, Int32Bytes(1)}})), 0);
}

TEST(StatementParameters, AMalformedSetIsRefusedBeforeAnyParameterChanges) {
  StatementRig rig;
  TZODAVEStatementManager& statement = ParsedWithParameters(rig, 2);
  // The known state, 7 and 8, that has to survive each refused set below.
  statement.SetStatementParameters(MakeSet({{kDataTypeInteger, 0, 4, 0, false, Int32Bytes(7)},
                                            {kDataTypeInteger, 0, 4, 0, false, Int32Bytes(8)}}));
  struct Case {
    const char* name;
    void (*spoil)(TZODAVEParamSet& set);
  };
  // The set being spoiled is 14 bytes long: the integer's flag at 0 and value at 1 to 4, then the
  // memo's flag at 5, count at 6 to 9 and four zero bytes. Writing 200 to byte 6 thus claims 200
  // bytes where the memo has 3, and offset 60000 lies far beyond the end.
  const std::vector<Case> cases = {
      {"a slot beyond the buffer", [](TZODAVEParamSet& set) { set.definitions[1].Offset = 60000; }},
      {"a negative size", [](TZODAVEParamSet& set) { set.definitions[1].DataSize = -1; }},
      {"a flag other than 0 or 1", [](TZODAVEParamSet& set) { set.values[5] = 2; }},
      {"a BLOB count beyond its data", [](TZODAVEParamSet& set) { set.values[6] = 200; }},
      {"a BLOB entry without its parameter", [](TZODAVEParamSet& set) { set.blobs.emplace_back("x"); }},
      {"more than 1,024 parameters",
       [](TZODAVEParamSet& set) { set.definitions.resize(1025, set.definitions[0]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Differs from the stored state in both parameters, a 1 for the 7 and a memo for the second
    // integer, so a set applied in part would show. The first parameter is valid by itself, and a
    // setter that checked while storing would already have overwritten it.
    TZODAVEParamSet set = MakeSet({{kDataTypeInteger, 0, 4, 0, false, Int32Bytes(1)},
                                   {kDataTypeBlob, kSubTypeMemo, 8, 0, false, "abc"}});
    c.spoil(set);
    EXPECT_TRUE(ErrorOf([&] { statement.SetStatementParameters(set); }).has_value());
    TZODAVEParamSet read;
    statement.GetStatementParameters(read);
    int32_t first = 0;
    // Byte 0 is the first parameter's flag, so its value is copied from byte 1.
    std::memcpy(&first, read.values.data() + 1, 4);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(read.definitions[1].DataType, kDataTypeInteger);
  }
}

}  // namespace
}  // namespace orvelle::db
