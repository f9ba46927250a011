// The pack format of expression trees: the record layout against Python's struct, node order and offsets, round
// trips, legacy node kinds, the bounded reader and the validator, and a seeded mutation run over both.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/tests/support/expr_test_support.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using test::DumpTree;
using test::MakeBinary;
using test::MakeField;
using test::MakeFunction;
using test::MakeInteger;
using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;
using Mod = TZODAVEParseModifiers;

// One set serves all the sample texts, which contain an aggregate call, a ? parameter and
// predicates such as LIKE and BETWEEN.
const TZODAVEParseOptions kSql = {Mod::pmAllowAggregates, Mod::pmAllowExtPredicates, Mod::pmAllowParameters,
                                  Mod::pmAllowTableQualifier};

// The caller owns the returned tree, so each use hands it to a TZODAVEExprTreeHolder at once.
TZODAVEExprToken* ParseSql(std::string_view text) {
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression(text, 1, 1);
  // ParseExpression1 starts from the current token, so the first one has to be read before the
  // call.
  parser.NextToken();
  return parser.ParseExpression1(kSql);
}

// One record as Python's struct writes it from the layout: 19 length-prefixed items.
constexpr char kRecordScript[] = R"(
import struct, sys
def item(b): return struct.pack('<i', len(b)) + b
lit = sys.argv[1].encode()
rec = (item(lit) + item(bytes([6])) + item(bytes([0])) + item(bytes([0])) + item(b'') + item(struct.pack('<H', 0))
       + item(struct.pack('<i', 4)) + item(struct.pack('<i', int(sys.argv[2]))) + item(bytes([0]))
       + item(struct.pack('<i', 0)) + item(bytes([0])) + item(bytes([0])) + item(bytes([6])) + item(bytes([0]))
       + item(bytes([0])) + item(struct.pack('<i', 0)) + item(struct.pack('<i', 0)) + item(struct.pack('<i', 0))
       + item(struct.pack('<i', 0)))
print(rec.hex())
)";

// The 116 bytes are 19 items with a 4-byte length each, which makes 76, plus 40 bytes of content.
// The content includes one byte for the literal "5" and four for the value, while the empty fifth
// item adds only its length.
TEST(ExprPack, LoneIntegerConstantIs116BytesAsPythonPacksIt) {
  TZODAVEExprTreeHolder five(MakeInteger(5));
  five->SetLine(3);
  five->SetSourceAlias("t");
  std::vector<uint8_t> buffer;
  ASSERT_EQ(PackExpressionTree(five.get(), buffer), 116);
  ASSERT_EQ(buffer.size(), 116u);
  EXPECT_EQ(five->GetTotalPackSize(), 116);
  // Python's print ends its output with a line break, so one is added to the hex text before
  // comparing.
  EXPECT_EQ(test_support::Hex(buffer.data(), buffer.size()) + "\n",
            test_support::PythonOutput(kRecordScript, "", {"5", "5"}));

  TZODAVEExprToken* back = nullptr;
  EXPECT_EQ(UnpackExpressionTree(buffer.data(), 116, back), 116);
  // Takes ownership before the ASSERT below, which leaves the test early when it fails and would
  // otherwise leak the tree.
  TZODAVEExprTreeHolder holder(back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->TokenType(), Type::etCONST);
  EXPECT_EQ(back->TokenOperator(), Op::eoNOTDEFINED);
  EXPECT_EQ(back->DataType(), 6);
  EXPECT_EQ(back->DataSize(), 4);
  EXPECT_EQ(GetLittleEndian<int32_t>(back->Value()), 5);
  EXPECT_FALSE(back->IsNull());
  EXPECT_EQ(back->SourceAlias(), "");
  EXPECT_EQ(back->Line(), 0);
  EXPECT_EQ(back->Column(), 0);
  EXPECT_EQ(back->TokenLiteral(), "5");
}

TEST(ExprPack, NilTreeAndNilBuffer) {
  std::vector<uint8_t> buffer = {7};
  // The buffer starts with a byte in it, so that the check can tell "left alone" from "cleared".
  EXPECT_EQ(PackExpressionTree(nullptr, buffer), 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>{7});
  // A marker address that is only compared and must not be dereferenced. It shows that a null
  // buffer leaves the output pointer untouched; starting from null would not tell that apart from
  // a pointer set to null.
  TZODAVEExprToken* token = reinterpret_cast<TZODAVEExprToken*>(&buffer);
  EXPECT_EQ(UnpackExpressionTree(nullptr, 10, token), 0);
  EXPECT_EQ(token, reinterpret_cast<TZODAVEExprToken*>(&buffer));
  EXPECT_EQ(ReceiveExpressionTree(nullptr, 0, 40600), nullptr);
}

// The record at pos read back into a fresh node.
std::unique_ptr<TZODAVEExprToken> ReadRecord(const std::vector<uint8_t>& buffer, int32_t pos, int32_t& end) {
  auto node = std::make_unique<TZODAVEExprToken>();
  // CopyFromBuffer returns the position after the record, which the callers compare with the
  // offsets stored in the parent.
  end = node->CopyFromBuffer(buffer.data(), static_cast<int32_t>(buffer.size()), pos);
  return node;
}

// Follows the offsets by hand: the root's record comes first, then its left operand, then its
// right one. The operands are leaves here, so the end of each record is where the next one must
// begin.
TEST(ExprPack, NodesArePreOrderWithOffsetsOfTheirChildren) {
  TZODAVEExprTreeHolder eq(MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)));
  std::vector<uint8_t> buffer;
  const int32_t size = PackExpressionTree(eq.get(), buffer);
  int32_t end = 0;
  const auto root = ReadRecord(buffer, 0, end);
  EXPECT_EQ(end, eq->GetTotalPackSize());
  EXPECT_EQ(root->LeftPackOffset(), end);
  // Offset 0 means that there is no such child. It cannot be mistaken for a real one, because
  // position 0 belongs to the root.
  EXPECT_EQ(root->ArgumentsPackOffset(), 0);
  EXPECT_EQ(root->ArgumentCount(), 0);
  const auto column = ReadRecord(buffer, root->LeftPackOffset(), end);
  EXPECT_EQ(column->FieldName(), "a");
  EXPECT_EQ(root->RightPackOffset(), end);
  const auto constant = ReadRecord(buffer, root->RightPackOffset(), end);
  EXPECT_EQ(constant->TokenType(), Type::etCONST);
  EXPECT_EQ(end, size);

  TZODAVEExprTreeHolder call(MakeFunction(Op::eoSUBSTRING, "SUBSTRING"));
  for (const char* name : {"s", "p", "n"}) call->AddArgumentExpToken(MakeField(name));
  // Reuses the buffer of the first tree. The function is then found at position 0, so packing
  // replaces the old contents and does not append to them.
  PackExpressionTree(call.get(), buffer);
  const auto function = ReadRecord(buffer, 0, end);
  EXPECT_EQ(function->LeftPackOffset(), 0);
  EXPECT_EQ(function->RightPackOffset(), 0);
  // A node stores one offset for all its arguments, that of the first, and the count says how many
  // there are.
  EXPECT_EQ(function->ArgumentsPackOffset(), end);
  EXPECT_EQ(function->ArgumentCount(), 3);
  TZODAVEExprTreeHolder back(ReceiveExpressionTree(buffer.data(), static_cast<int32_t>(buffer.size()), 40600));
  EXPECT_EQ(DumpTree(back.get()), "SUBSTRING(s,p,n)");
}

TEST(ExprPack, ParsedTreesSurviveTheRoundTrip) {
  const std::string texts[] = {
      "a OR b AND NOT c = 1",
      "x NOT IN (1, 2.5, 'z', #9) AND y BETWEEN -3 AND 2147483648",
      "CASE x WHEN 1 THEN 'a' ELSE UPPER(n) END LIKE 'A%' ESCAPE '!'",
      "CAST(x AS DECIMAL(10, 2)) + SUBSTRING(s FROM 2 FOR 3) || TRIM(BOTH ' ' FROM s)",
      "COUNT(x) > ? AND x IS NOT NULL AND TRUE AND CURRENT_TIMESTAMP <> NULL",
      "'" + std::string(3000, 'w') + "' = w",
  };
  // The samples include limits of the value encoding: 2147483648 is one more than a 32-bit signed
  // integer holds, and the last text carries a string of 3000 characters.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    TZODAVEExprTreeHolder tree(ParseSql(text));
    std::vector<uint8_t> buffer;
    const int32_t size = PackExpressionTree(tree.get(), buffer);
    EXPECT_EQ(static_cast<std::size_t>(size), buffer.size());
    TZODAVEExprTreeHolder back(ReceiveExpressionTree(buffer.data(), size, 40600));
    // Compares the trees node by node, then their SQL texts, so that a loss which one comparison
    // misses can still show in the other.
    EXPECT_TRUE(SameExpressionTree(tree.get(), back.get()));
    EXPECT_EQ(ExpressionToSQLText(back.get()), ExpressionToSQLText(tree.get()));
  }
}

TEST(ExprPack, LegacyPeersGetRenumberedKinds) {
  TZODAVEExprTreeHolder tree(ParseSql("x LIKE 'a' OR -y = UPPER(z)"));
  EXPECT_TRUE(PeerUsesLegacyTokenTypes(40500));
  EXPECT_FALSE(PeerUsesLegacyTokenTypes(40600));
  // Renumbers the nodes in place, so from here on the tree's own kinds are the legacy numbers, and
  // packing writes them unchanged.
  ToLegacyTokenTypes(tree.get());
  const TZODAVEExprToken* like = tree->LeftExpToken();
  EXPECT_EQ(static_cast<int>(like->TokenType()), 12);
  EXPECT_EQ(static_cast<int>(like->GetArgumentExpToken(0)->TokenType()), 4);  // The column.
  EXPECT_EQ(static_cast<int>(like->GetArgumentExpToken(1)->TokenType()), 5);  // The constant.
  EXPECT_EQ(static_cast<int>(tree->RightExpToken()->RightExpToken()->TokenType()), 10);  // The function.
  EXPECT_EQ(static_cast<int>(tree->TokenType()), 2);
  std::vector<uint8_t> buffer;
  const int32_t size = PackExpressionTree(tree.get(), buffer);
  // The peer version decides how the kinds are read: 40500 has them turned back into the current
  // ones, so the usual names apply again.
  TZODAVEExprTreeHolder back(ReceiveExpressionTree(buffer.data(), size, 40500));
  EXPECT_EQ(back->LeftExpToken()->TokenType(), Type::etEXTBINARY);
  EXPECT_EQ(back->LeftExpToken()->GetArgumentExpToken(0)->TokenType(), Type::etFIELD);
  EXPECT_EQ(DumpTree(back.get()), "OR(LIKE(x,'a'),EQ(MINUS(y),UPPER(z)))");
  // A current peer does not renumber, so the legacy kinds are refused.
  EXPECT_THROW(ReceiveExpressionTree(buffer.data(), size, 40600), EZODAVEEngineError);

  // Legacy numbers outside the table are refused after renumbering back.
  TZODAVEExprTreeHolder odd(MakeInteger(1));
  // The cast puts a number into the node that no named kind has, as a damaged or foreign record
  // could.
  odd->SetTokenType(static_cast<Type>(7));  // No legacy kind has the number 7.
  PackExpressionTree(odd.get(), buffer);
  EXPECT_THROW(ReceiveExpressionTree(buffer.data(), static_cast<int32_t>(buffer.size()), 40500), EZODAVEEngineError);
}

TEST(ExprPack, PackingRefusesEmptySlotsAndTooDeepTrees) {
  TZODAVEExprTreeHolder call(MakeFunction(Op::eoCAST, "CAST"));
  // Filling slot 1 alone leaves slot 0 empty, and a tree with such a gap cannot be packed.
  call->SetArgumentExpToken(1, MakeInteger(20));
  std::vector<uint8_t> buffer = {1, 2};
  EXPECT_THROW(PackExpressionTree(call.get(), buffer), EZODAVEEngineError);
  // A refused tree leaves the caller's buffer as it was, with no half-written records in it.
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2}));

  TZODAVEExprTreeHolder chain(MakeInteger(1));
  // One constant under kMaxPackedDepth minus nodes gives kMaxPackedDepth + 1 levels, just one more
  // than is accepted.
  for (int i = 0; i < kMaxPackedDepth; ++i) {
    TZODAVEExprToken* minus = new TZODAVEExprToken();
    minus->SetTokenType(Type::etUNARY);
    minus->SetTokenOperator(Op::eoMINUS);
    // The holder must let go of the chain before it is reset to the new node. Otherwise the reset
    // would free the nodes that now hang below that node.
    minus->SetLeftExpToken(chain.release());
    chain.reset(minus);
  }
  EXPECT_THROW(PackExpressionTree(chain.get(), buffer), EZODAVEEngineError);
  // The same depth written record by record is refused by the reader.
  std::vector<uint8_t> records;
  int32_t pos = 0;
  for (TZODAVEExprToken* node = chain.get(); node != nullptr; node = node->LeftExpToken()) {
    // Writes the records directly, because PackExpressionTree refuses this tree. The 1 merely
    // marks a left operand as present; no true offset is worked out.
    node->SetLeftPackOffset(node->LeftExpToken() != nullptr ? 1 : 0);
    pos = node->CopyToBuffer(records, pos);
  }
  EXPECT_THROW(ReceiveExpressionTree(records.data(), pos, 40600), EZODAVEEngineError);
  // One level less is accepted.
  TZODAVEExprToken* top = chain.release();
  chain.reset(top->LeftExpToken());
  // Unlinks the operand before the old root is deleted, so that the chain now held by the holder
  // stays out of that deletion.
  top->SetLeftExpToken(nullptr);
  delete top;
  const int32_t size = PackExpressionTree(chain.get(), buffer);
  TZODAVEExprTreeHolder back(ReceiveExpressionTree(buffer.data(), size, 40600));
  EXPECT_TRUE(SameExpressionTree(chain.get(), back.get()));
}

// Trees the validator refuses, each made from a sound one by one change.
TEST(ExprPack, ValidatorRefusesUnsoundNodes) {
  struct Row {
    const char* name;
    void (*spoil)(TZODAVEExprToken& root);
  };
  // Each change is made to the tree a = 1, whose right operand is a four-byte integer constant.
  // Only one property is spoiled at a time, so a refusal points to the rule named in the row.
  const Row rows[] = {
      {"unknown kind", [](TZODAVEExprToken& r) { r.SetTokenType(static_cast<Type>(9)); }},
      {"unknown operator", [](TZODAVEExprToken& r) { r.SetTokenOperator(static_cast<Op>(110)); }},
      {"unknown optimize level", [](TZODAVEExprToken& r) { r.SetOptimizeLevel(static_cast<TZODAVEOptimizeLevel>(3)); }},
      {"unknown data type", [](TZODAVEExprToken& r) { r.RightExpToken()->SetDataType(13); }},
      {"integer of two bytes", [](TZODAVEExprToken& r) { r.RightExpToken()->SetDataSize(2); }},
      {"valued constant of size 0",
       [](TZODAVEExprToken& r) {
         r.RightExpToken()->SetDataType(0);
         r.RightExpToken()->SetDataSize(0);
       }},
      {"unterminated string",
       [](TZODAVEExprToken& r) {
         TZODAVEExprToken* s = r.RightExpToken();
         s->SetStringValue("abc");
         // The text "abc" takes indexes 0 to 2 and its closing zero index 3, so this overwrites
         // the terminator alone.
         s->Value()[3] = 'd';
       }},
      {"binary node without right operand",
       [](TZODAVEExprToken& r) {
         TZODAVEExprToken* right = r.RightExpToken();
         FreeExpressionTree(right);
         // Clears the link to the freed node; without this the validator and the holder would both
         // follow a dangling pointer.
         r.SetRightExpToken(nullptr);
       }},
      {"comparison operator on a function node", [](TZODAVEExprToken& r) { r.SetTokenType(Type::etFUNC); }},
      {"function operator on a binary node", [](TZODAVEExprToken& r) { r.SetTokenOperator(Op::eoUPPER); }},
      {"constant with an operand",
       [](TZODAVEExprToken& r) { r.RightExpToken()->SetLeftExpToken(test::MakeField("x")); }},
  };
  {
    TZODAVEExprTreeHolder sound(MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)));
    // Shows that the unspoiled tree passes, so the refusals below come from the changes and not
    // from the base tree.
    EXPECT_NO_THROW(ValidateExpressionTree(sound.get()));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEExprTreeHolder tree(MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)));
    row.spoil(*tree.get());
    EXPECT_THROW(ValidateExpressionTree(tree.get()), EZODAVEEngineError);
  }
  struct CountRow {
    Op op;
    int arguments;
    bool sound;
  };
  // The rows hold counts inside and outside what each function takes: SUBSTRING passes with 3
  // arguments and fails with 1, while PI takes none. The last row fails for another reason, as
  // eoEQ is no function operator and two arguments do not help it.
  const CountRow counts[] = {
      {Op::eoUPPER, 1, true}, {Op::eoUPPER, 2, false}, {Op::eoSUBSTRING, 3, true}, {Op::eoSUBSTRING, 1, false},
      {Op::eoPI, 0, true},    {Op::eoPI, 1, false},    {Op::eoCOALESCE, 5, true},  {Op::eoCOALESCE, 0, false},
      {Op::eoEQ, 2, false},
  };
  for (const CountRow& row : counts) {
    SCOPED_TRACE(test::kOperatorNames[static_cast<std::size_t>(row.op)]);
    TZODAVEExprTreeHolder call(MakeFunction(row.op, "f"));
    for (int i = 0; i < row.arguments; ++i) call->AddArgumentExpToken(MakeInteger(i));
    if (row.sound) {
      EXPECT_NO_THROW(ValidateExpressionTree(call.get()));
    } else {
      EXPECT_THROW(ValidateExpressionTree(call.get()), EZODAVEEngineError);
    }
  }
}

TEST(ExprPack, TruncatedAndTrailingBuffersAreRefused) {
  TZODAVEExprTreeHolder tree(ParseSql("a = 1 AND UPPER(b) LIKE 'X%'"));
  std::vector<uint8_t> buffer;
  const int32_t size = PackExpressionTree(tree.get(), buffer);
  // Tries every proper prefix of the packed tree, so cuts fall inside lengths, inside contents and
  // exactly between records.
  for (int32_t cut = 1; cut < size; ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(ReceiveExpressionTree(buffer.data(), cut, 40600), EZODAVEEngineError);
  }
  // A single byte after the last record is enough for a refusal, as the records must fill the
  // given length exactly.
  buffer.push_back(0);
  EXPECT_THROW(ReceiveExpressionTree(buffer.data(), size + 1, 40600), EZODAVEEngineError);
}

// Random damage to a packed tree: every outcome is a tree that passed the validator or an engine error.
TEST(ExprPack, MutatedBuffersRaiseAndNeverCrash) {
  TZODAVEExprTreeHolder tree(
      ParseSql("x NOT IN (1, 'ab', 2.5) OR CASE y WHEN 1 THEN LEFT(s, 2) END = 'q' AND z BETWEEN ? AND -4"));
  std::vector<uint8_t> original;
  const int32_t size = PackExpressionTree(tree.get(), original);
  // The fixed seed gives the same sequence on each run, so a failing iteration can be repeated.
  std::mt19937 random(20261212);
  int accepted = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    std::vector<uint8_t> buffer = original;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = random() % buffer.size();
      switch (random() % 3) {
        case 0: buffer[at] = static_cast<uint8_t>(random()); break;      // Any byte.
        case 1: buffer[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;  // One bit.
        // Extreme bytes aim at lengths and offsets: 0xFF in the highest byte of a little-endian
        // 32-bit integer makes it negative.
        default: buffer[at] = static_cast<uint8_t>(random() % 2 ? 0xFF : 0x00); break;
      }
    }
    // About one run in four is also cut to a random length from 0 to size - 1.
    const int32_t length = random() % 4 == 0 ? static_cast<int32_t>(random() % static_cast<uint32_t>(size)) : size;
    try {
      TZODAVEExprTreeHolder back(ReceiveExpressionTree(buffer.data(), length, random() % 2 ? 40500 : 40600));
      ++accepted;
      // Walks the accepted tree to the end, so a bad node that slipped through validation has a
      // chance to show itself.
      ExpressionToSQLText(back.get());
    } catch (const EZODAVEEngineError&) {
    }
  }
  // At least one damaged buffer must have been refused, or the run would have tested nothing but
  // acceptance.
  EXPECT_LT(accepted, 3000);
}

}  // namespace
}  // namespace orvelle::db
