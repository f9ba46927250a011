// Expression nodes and whole trees: the value buffer's sizing rule, argument slots, copies, structural equality,
// the searches, value comparison, and the parameter view with its engine parameter format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/tests/support/expr_test_support.h"

namespace orvelle::db {
namespace {

using test::DumpTree;
using test::MakeBinary;
using test::MakeField;
using test::MakeFunction;
using test::MakeInteger;
using test::MakeString;
using Op = TZODAVEExprOperator;

// A size of zero gives true without reading a byte, which the callers use when no bytes are left
// to check.
bool AllZero(const uint8_t* bytes, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Sizes from 1 to 1024 give a buffer of 1024 bytes, larger ones a buffer of at least that size,
// and 0 frees it. A new node is the exception: it reports a size of 0 and still has its 1024
// bytes.
TEST(ExprToken, NewNodeAndTheBufferSizingRule) {
  TZODAVEExprToken t;
  EXPECT_EQ(t.OptimizeNumber(), -1);
  EXPECT_EQ(t.DataSize(), 0);
  ASSERT_EQ(t.ValueBufferSize(), 1024);
  EXPECT_TRUE(AllZero(t.Value(), 1024));
  EXPECT_EQ(t.ArgumentCount(), 0);
  EXPECT_EQ(t.Bitmap(), nullptr);

  struct Step {
    int32_t size;
    int32_t buffer;
  };
  // The steps run on one node, and each starts from the buffer the last one left. Size 1500 keeps
  // 3000 bytes only because 3000 came before it; going down to 1024 then does shrink the buffer.
  const Step steps[] = {{2000, 2000}, {10, 1024}, {3000, 3000}, {1500, 3000}, {1024, 1024}, {0, 0}, {1, 1024}};
  // A marker in the first byte, which must still be there after each change of size until the
  // buffer is freed.
  t.Value()[0] = 0x5A;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.size);
    t.SetDataSize(step.size);
    EXPECT_EQ(t.DataSize(), step.size);
    EXPECT_EQ(t.ValueBufferSize(), step.buffer);
    if (step.buffer == 0) {
      EXPECT_EQ(t.Value(), nullptr);
    } else if (step.size != 1) {
      EXPECT_EQ(t.Value()[0], 0x5A);  // Old bytes survive growing and shrinking.
      // Looks at the bytes beyond the first 1024, for example 976 of them at size 2000. With a
      // buffer of exactly 1024 there are none, and the check passes.
      EXPECT_TRUE(AllZero(t.Value() + 1024, step.buffer - 1024));
    } else {
      EXPECT_TRUE(AllZero(t.Value(), 1024));  // A buffer made again after being freed is zeroed.
    }
  }
}

TEST(ExprToken, ArgumentSlotsGrowWithEmptySlots) {
  TZODAVEExprToken t;
  TZODAVEExprToken x;
  // Reading outside the slots, below or above, gives null and does not add a slot; setting is what
  // makes the list grow.
  EXPECT_EQ(t.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(-1), nullptr);
  // Both nodes are on the stack, so a node may not free the nodes it links to when it is
  // destroyed. Freeing a whole tree is the work of FreeExpressionTree or a holder.
  t.SetArgumentExpToken(3, &x);
  ASSERT_EQ(t.ArgumentCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.GetArgumentExpToken(i), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(3), &x);
  EXPECT_EQ(t.GetArgumentExpToken(4), nullptr);
  // True says that this call made the set; the second call finds it there and answers false.
  EXPECT_TRUE(t.CheckBitmap());
  EXPECT_FALSE(t.CheckBitmap());
  t.FreeBitmap();
  EXPECT_EQ(t.Bitmap(), nullptr);
}

// A term's set made again after the term freed its own (the same thread may hand an emptied set on) is always a new
// set's equal: no member, no range, nodes kept when emptied, no objects owned; filled again it holds exactly its new
// members, whatever the set before held, over small and large ranges, on this thread and on another.
TEST(ExprToken, ASetMadeAgainIsEmptyWhateverTheFreedOneHeld) {
  struct SetRound {
    const char* name;
    int32_t slots;
    // In ascending order, since the list is compared directly with what AppendMembers gives.
    std::vector<int32_t> members;
  };
  // The rounds follow one another on the same terms, so each begins after sets with other members
  // or another range were freed: the empty round after one with six members, the small range after
  // the large one.
  const SetRound rounds[] = {
      {"one member", 200'000, {7'919}},
      {"another leaf", 200'000, {150'001}},
      {"members in several leaves", 200'000, {1, 256, 257, 65'536, 65'537, 199'999}},
      {"no member", 200'000, {}},
      {"a large range", 3'000'000, {1, 2'999'999}},
      {"one member again", 1'000, {999}},
  };
  // Returns nothing, as the ASSERT macros need, because they leave the function with a plain
  // return. A failed one ends this run, not the whole test.
  const auto run = [&rounds] {
    TZODAVEExprToken term;
    TZODAVEExprToken other;
    // Both terms live through the passes. From the second pass on, even the first round starts
    // from sets that were used and freed before.
    for (int pass = 0; pass < 3; ++pass) {
      for (const SetRound& round : rounds) {
        SCOPED_TRACE(std::string(round.name) + ", pass " + std::to_string(pass));
        // True here also proves that the round before really gave up its set.
        ASSERT_TRUE(term.CheckBitmap());
        // Valid until the term frees its set at the end of the round, and not used after that.
        TZODAVESparseBitmap& set = *term.Bitmap();
        EXPECT_EQ(set.BitCount(), 0);
        EXPECT_EQ(set.TotalBitsSet(), 0);
        EXPECT_FALSE(set.Minimal());
        EXPECT_FALSE(set.OwnsObjects());
        EXPECT_EQ(set.RootNode().Level(), 0);
        // A set made again has a range of 0, so the range has to be given before members are
        // added.
        set.SetBitCount(round.slots);
        int32_t first = 0;
        // Asked once the range is back but before a member is set, so a bit left over from the
        // freed set would be found here.
        EXPECT_FALSE(set.NextBitSet(first));
        for (const int32_t v : round.members) set.SetBit(v);
        std::vector<int32_t> members;
        set.AppendMembers(members);
        EXPECT_EQ(members, round.members);
        // A second term makes its set while the first holds one: a set of its own, empty.
        ASSERT_TRUE(other.CheckBitmap());
        EXPECT_NE(other.Bitmap(), term.Bitmap());
        EXPECT_EQ(other.Bitmap()->BitCount(), 0);
        EXPECT_EQ(other.Bitmap()->TotalBitsSet(), 0);
        other.Bitmap()->SetBitCount(round.slots);
        // The value is the range's own number, which is not among the members of its round. Left
        // behind in a set that is handed on, it would show up as an extra member or a wrong count.
        other.Bitmap()->SetBit(round.slots);
        // Freed in either order.
        if (pass % 2 == 0) {
          term.FreeBitmap();
          other.FreeBitmap();
        } else {
          other.FreeBitmap();
          term.FreeBitmap();
        }
        EXPECT_EQ(term.Bitmap(), nullptr);
        EXPECT_EQ(other.Bitmap(), nullptr);
      }
    }
    // A term destroyed with its set, and a set left made at the end.
    {
      // Here the destructor gives the set back, not FreeBitmap; the member 3 must not be seen by
      // the term that makes its next set below.
      TZODAVEExprToken gone;
      ASSERT_TRUE(gone.CheckBitmap());
      gone.Bitmap()->SetBitCount(10);
      gone.Bitmap()->SetBit(3);
    }
    // This set is not freed by a call, so it goes with the term when the run returns.
    ASSERT_TRUE(term.CheckBitmap());
    EXPECT_EQ(term.Bitmap()->TotalBitsSet(), 0);
  };
  run();
  // The lambda reads the table by reference, so the thread has to be joined before the test ends
  // and the table is gone.
  std::thread other_thread(run);
  other_thread.join();
}

TEST(ExprToken, CopyTakesFieldsAndLinksButNotPositionsOrOptimizeNumber) {
  // Stack nodes are enough because Copy takes pointers to them and no ownership.
  TZODAVEExprToken left, right, arg, parent, source;
  source.SetTokenType(TZODAVEExprTokenType::etFUNC);
  source.SetTokenOperator(Op::eoUPPER);
  source.SetTokenLiteral("UPPER");
  source.SetOptimizeNumber(7);
  source.SetOptimizeCount(3);
  source.SetLine(4);
  source.SetColumn(9);
  source.SetDataSize(3000);
  source.Value()[2999] = 0x77;
  // By the sizing rule, going from 3000 to 2500 keeps the 3000-byte buffer. The marker at 2999 is
  // now beyond the data size, so a copy of just 2500 bytes would lose it.
  source.SetDataSize(2500);
  source.SetLeftExpToken(&left);
  source.SetRightExpToken(&right);
  source.SetUpperExpToken(&parent);
  source.AddArgumentExpToken(&arg);
  // An empty slot counts as an argument and has to arrive as one, or later arguments would move to
  // other positions.
  source.AddArgumentExpToken(nullptr);

  TZODAVEExprToken copy;
  copy.Copy(source);
  EXPECT_EQ(copy.TokenLiteral(), "UPPER");
  EXPECT_EQ(copy.TokenOperator(), Op::eoUPPER);
  EXPECT_EQ(copy.OptimizeCount(), 3);
  // The source has 7; the copy keeps the -1 of a new node.
  EXPECT_EQ(copy.OptimizeNumber(), -1);
  EXPECT_EQ(copy.Line(), 0);
  EXPECT_EQ(copy.Column(), 0);
  EXPECT_EQ(copy.DataSize(), 2500);
  ASSERT_EQ(copy.ValueBufferSize(), 3000);  // The whole buffer, not just DataSize bytes.
  EXPECT_EQ(copy.Value()[2999], 0x77);
  // The copy points to the same operands as the source, so it is one node, not a second tree.
  // Freeing both as trees would free the children twice; CopyExpressionTree makes separate ones.
  EXPECT_EQ(copy.LeftExpToken(), &left);
  EXPECT_EQ(copy.RightExpToken(), &right);
  EXPECT_EQ(copy.UpperExpToken(), &parent);
  ASSERT_EQ(copy.ArgumentCount(), 2);
  EXPECT_EQ(copy.GetArgumentExpToken(0), &arg);
  EXPECT_EQ(copy.GetArgumentExpToken(1), nullptr);
}

TEST(ExprToken, CopyAttributesMakesANullOfTheOtherType) {
  struct Row {
    const char* name;
    uint8_t type;
    uint8_t sub_type;
    int32_t size;
  };
  // An empty string or memo still needs one byte for its terminator, so its size is 1. The graphic
  // BLOB and the integer get size 0 and wait for a value to set it.
  const Row rows[] = {
      {"string", kDataTypeString, 0, 1}, {"memo", kDataTypeBlob, kSubTypeMemo, 1},
      {"graphic", kDataTypeBlob, kSubTypeGraphic, 0}, {"integer", kDataTypeInteger, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEExprToken model, t;
    model.SetDataType(row.type);
    model.SetSubType(row.sub_type);
    model.SetDataDecimals(2);
    // The node starts with a text value so that the checks below can tell whether the old bytes
    // and the old type are really gone.
    t.SetStringValue("something");
    t.CopyAttributes(model);
    EXPECT_TRUE(t.IsNull());
    EXPECT_EQ(t.DataType(), row.type);
    EXPECT_EQ(t.SubType(), row.sub_type);
    EXPECT_EQ(t.DataDecimals(), 2);
    EXPECT_EQ(t.DataSize(), row.size);
    // The types with size 0 may have no buffer, in which case there is nothing to look at.
    if (t.ValueBufferSize() > 0) {
      EXPECT_TRUE(AllZero(t.Value(), t.ValueBufferSize()));
    }
  }
}

// a = 1 AND UPPER(Name, <empty>) with positions.
TZODAVEExprToken* SampleTree() {
  TZODAVEExprToken* eq = MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1));
  TZODAVEExprToken* upper = MakeFunction(Op::eoUPPER, "UPPER");
  upper->AddArgumentExpToken(MakeField("Name"));
  // The empty slot takes the copy, comparison and search code through a null argument; DumpTree
  // shows it as "_".
  upper->AddArgumentExpToken(nullptr);
  TZODAVEExprToken* root = MakeBinary(Op::eoAND, "AND", eq, upper);
  // Positions are put on the root so that the copy test can see that they are not taken over. The
  // caller owns the tree.
  root->SetLine(1);
  root->SetColumn(7);
  return root;
}

TEST(ExprTree, DeepCopyIsStructurallyEqualAndIndependent) {
  TZODAVEExprTreeHolder tree(SampleTree());
  TZODAVEExprToken parent;
  // The root's link upwards is copied as it stands, so the copy names this parent although the
  // parent does not name the copy. Links below the root lead to new nodes.
  tree->SetUpperExpToken(&parent);
  TZODAVEExprTreeHolder copy(CopyExpressionTree(tree.get()));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_NE(copy.get(), tree.get());
  EXPECT_NE(copy->LeftExpToken(), tree->LeftExpToken());
  EXPECT_EQ(copy->UpperExpToken(), &parent);
  EXPECT_EQ(copy->Line(), 0);
  EXPECT_EQ(copy->Column(), 0);
  EXPECT_EQ(DumpTree(copy.get()), "AND(EQ(a,1),UPPER(Name,_))");
  // The roots differ in line and column, 1 and 7 against 0 and 0, so equality does not take
  // positions into account.
  EXPECT_TRUE(SameExpressionTree(tree.get(), copy.get()));
  EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);
}

TEST(ExprTree, StructuralEqualityTable) {
  struct Row {
    const char* name;
    // Each row owns its two trees as raw pointers; the loop frees them after comparing.
    TZODAVEExprToken* a;
    TZODAVEExprToken* b;
    bool same;
  };
  // Column names compare without regard to case, also beyond ASCII: the byte pairs C3 A4 and C3 84
  // are ä and Ä in UTF-8. String constants compare by value, and the operator decides, not its
  // literal, so "=" and "==" with the same operator are equal.
  std::vector<Row> rows = {
      {"two nil trees", nullptr, nullptr, true},
      {"nil against a tree", nullptr, MakeInteger(1), false},
      {"strings abc and abd", MakeString("abc"), MakeString("abd"), false},
      {"columns Name and NAME", MakeField("Name"), MakeField("NAME"), true},
      {"columns with umlauts differing in case", MakeField("\xC3\xA4rger"), MakeField("\xC3\x84RGER"), true},
      {"different operators", MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)),
       MakeBinary(Op::eoNE, "<>", MakeField("a"), MakeInteger(1)), false},
      {"different constants below", MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)),
       MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(2)), false},
      {"same literal text does not matter", MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)),
       MakeBinary(Op::eoEQ, "==", MakeField("a"), MakeInteger(1)), true},
      {"a missing right operand", MakeBinary(Op::eoEQ, "=", MakeField("a"), MakeInteger(1)),
       MakeBinary(Op::eoEQ, "=", MakeField("a"), nullptr), false},
  };
  // These trees need several statements each, so they are built here and added to the table
  // afterwards.
  TZODAVEExprToken* f1 = MakeFunction(Op::eoUPPER, "UPPER");
  f1->AddArgumentExpToken(MakeField("x"));
  TZODAVEExprToken* f2 = MakeFunction(Op::eoUPPER, "UPPER");
  f2->AddArgumentExpToken(nullptr);
  rows.push_back({"a filled against an empty slot", f1, f2, false});
  TZODAVEExprToken* f3 = MakeFunction(Op::eoUPPER, "UPPER");
  f3->AddArgumentExpToken(MakeField("x"));
  f3->AddArgumentExpToken(MakeField("y"));
  TZODAVEExprToken* f4 = MakeFunction(Op::eoUPPER, "UPPER");
  f4->AddArgumentExpToken(MakeField("x"));
  rows.push_back({"different argument counts", f3, f4, false});
  // Not const, because FreeExpressionTree takes the pointer by reference and sets it to null.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SameExpressionTree(row.a, row.b), row.same);
    // Asked in both orders, since a missing operand or a longer argument list on one side must be
    // noticed from the other side as well.
    EXPECT_EQ(SameExpressionTree(row.b, row.a), row.same);
    // Some rows hold null here; freeing an empty tree does nothing.
    FreeExpressionTree(row.a);
    FreeExpressionTree(row.b);
    EXPECT_EQ(row.a, nullptr);
  }
}

TEST(ExprTree, DepthAndFreeingNeedNoRecursion) {
  EXPECT_EQ(ExpressionTreeDepth(nullptr), 0);
  TZODAVEExprTreeHolder sample(SampleTree());
  // The depth counts nodes on the longest path, here AND, EQ and the column a.
  EXPECT_EQ(ExpressionTreeDepth(sample.get()), 3);
  TZODAVEExprToken* chain = MakeInteger(1);
  // With one stack frame for each level, 200,000 levels could use up the stack, so depth and
  // freeing have to work with a loop or a list of their own.
  for (int i = 0; i < 200000; ++i) {
    TZODAVEExprToken* call = MakeFunction(Op::eoABS, "ABS");
    // A new node reports size 0 while holding its 1024 bytes, so the size goes to 1 first and the
    // step to 0 is then a real change. Kept, the buffers of 200,000 nodes would take about 200 MB.
    call->SetDataSize(1);
    call->SetDataSize(0);  // No value buffer: the chain stays small.
    call->AddArgumentExpToken(chain);
    chain = call;
  }
  // The 200,000 calls and the integer at the bottom.
  EXPECT_EQ(ExpressionTreeDepth(chain), 200001);
  FreeExpressionTree(chain);
  EXPECT_EQ(chain, nullptr);
}

TEST(ExprTree, ConstantsOfSixtyFiveThousandBytesAndMoreCompareOverTheirWholeSize) {
  // These sizes lie around the 16-bit limit. A length cut to 16 bits would turn 65536 into 0 and
  // 65537 into 1, and constants that differ near the end would then compare as equal.
  for (const int32_t size : {65535, 65536, 65537, 70000}) {
    SCOPED_TRACE(size);
    // One character less than the size, because the terminator is part of the data size.
    TZODAVEExprTreeHolder a(MakeString(std::string(static_cast<std::size_t>(size - 1), 'x')));
    TZODAVEExprTreeHolder b(MakeString(std::string(static_cast<std::size_t>(size - 1), 'x')));
    EXPECT_TRUE(a->Compare(*b.get()));
    b->Value()[size - 2] = 'y';  // Differs in the last byte before the terminator.
    EXPECT_FALSE(a->Compare(*b.get()));
    EXPECT_FALSE(a->CompareValue(b->Value(), b->DataSize()));
    EXPECT_TRUE(a->CompareValue(a->Value(), a->DataSize()));
  }
}

TEST(ExprTree, SearchesFindTheFirstColumnAndTheRightmostNode) {
  TZODAVEExprTreeHolder tree(SampleTree());
  // The left side is searched before the right, so the column a is found and not Name.
  EXPECT_EQ(FindFirstFieldToken(tree.get()), tree->LeftExpToken()->LeftExpToken());
  EXPECT_EQ(FindFirstFieldToken(nullptr), nullptr);
  TZODAVEExprTreeHolder constant(MakeInteger(3));
  EXPECT_EQ(FindFirstFieldToken(constant.get()), nullptr);
  TZODAVEExprToken* in_func = tree->RightExpToken();
  // The search may start at any node and also goes into arguments.
  EXPECT_EQ(FindFirstFieldToken(in_func), in_func->GetArgumentExpToken(0));

  struct Row {
    const char* name;
    int left_line, left_column, right_line, right_column;
    bool left_wins;
  };
  const Row rows[] = {
      {"right later on the same line", 1, 1, 1, 5, false},
      {"left later on the same line", 1, 9, 1, 5, true},
      {"left on a later line", 2, 1, 1, 30, true},
      {"same position takes the right", 1, 4, 1, 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEExprTreeHolder t(MakeBinary(Op::eoADD, "+", MakeField("l"), MakeField("r")));
    t->LeftExpToken()->SetLine(row.left_line);
    t->LeftExpToken()->SetColumn(row.left_column);
    t->RightExpToken()->SetLine(row.right_line);
    t->RightExpToken()->SetColumn(row.right_column);
    TZODAVEExprToken* expected = row.left_wins ? t->LeftExpToken() : t->RightExpToken();
    EXPECT_EQ(FindRightmostToken(t.get()), expected);
  }
  // A call without arguments has nothing below it, so the node itself is the answer.
  TZODAVEExprTreeHolder call(MakeFunction(Op::eoABS, "ABS"));
  EXPECT_EQ(FindRightmostToken(call.get()), call.get());
  EXPECT_EQ(FindRightmostToken(nullptr), nullptr);
  EXPECT_EQ(ExpressionToSQLText(nullptr), "");
}

TEST(ExprToken, CompareValueByDataType) {
  struct Row {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> value;
    std::vector<uint8_t> other;
    bool equal;
  };
  // These helpers write values in the byte order the node's buffer uses, so the rows can be given
  // as numbers.
  const auto i32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    PutLittleEndian(b.data(), v);
    return b;
  };
  const auto f64 = [](double v) {
    std::vector<uint8_t> b(8);
    PutLittleEndianDouble(b.data(), v);
    return b;
  };
  // The same 15000 units written with 2 and with 4 decimals give different stored precision for
  // one value, which the BCD comparison has to see through.
  const auto bcd = [](int64_t units, uint8_t decimals) {
    std::vector<uint8_t> b(34);
    CurrencyToBcdBytes(rtl::Currency::FromUnits(units), b.data(), decimals);
    return b;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The comparison follows the type. Booleans 1 and 7 are equal because both are nonzero. Two NaN
  // values have the same bytes but compare as doubles, so they differ. Strings of 3 and 4 bytes
  // differ although the text before the terminator is the same. Time and Bytes give false even for
  // identical bytes.
  const std::vector<Row> rows = {
      {"equal integers", kDataTypeInteger, i32(5), i32(5), true},
      {"different dates", kDataTypeDate, i32(5), i32(6), false},
      {"booleans 1 and 7", kDataTypeBoolean, {1, 0}, {7, 0}, true},
      {"booleans 0 and 1", kDataTypeBoolean, {0, 0}, {1, 0}, false},
      {"words", kDataTypeWord, {1, 2}, {1, 2}, true},
      {"smallints", kDataTypeSmallInt, {1, 2}, {1, 3}, false},
      {"floats", kDataTypeFloat, f64(1.5), f64(1.5), true},
      {"NaN is never equal", kDataTypeTimeStamp, f64(nan), f64(nan), false},
      {"BCD of different precision, same value", kDataTypeBcd, bcd(15000, 2), bcd(15000, 4), true},
      {"BCD of different value", kDataTypeBcd, bcd(15000, 2), bcd(25000, 2), false},
      {"largeints", kDataTypeLargeInt, std::vector<uint8_t>(8, 9), std::vector<uint8_t>(8, 9), true},
      {"strings", kDataTypeString, {'a', 'b', 0}, {'a', 'b', 0}, true},
      {"strings of different size", kDataTypeString, {'a', 'b', 0}, {'a', 'b', 0, 0}, false},
      {"time always counts as changed", kDataTypeTime, i32(5), i32(5), false},
      {"bytes always count as changed", kDataTypeBytes, {1}, {1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEExprToken t;
    t.SetDataType(row.type);
    // Set before the bytes are copied in, so that the buffer is large enough for them.
    t.SetDataSize(static_cast<int32_t>(row.value.size()));
    std::memcpy(t.Value(), row.value.data(), row.value.size());
    EXPECT_EQ(t.CompareValue(row.other.data(), static_cast<int32_t>(row.other.size())), row.equal);
  }
}

// The parameter view of one constant, as the engine parameter format receives it.
struct ParamRow {
  const char* name;
  // Owned by the row and freed at the end of its turn in the reading loop.
  TZODAVEExprToken* token;
  uint8_t type;
  uint8_t sub_type;
  // The size in the parameter slot, not that of the constant: a string has its terminator added,
  // so 512 characters give 513, while a BLOB reference takes 8 bytes whatever its content.
  int32_t size;
  bool blob;
  std::string expected;  // The string value, or the BLOB entry.
};

TZODAVEExprToken* NullBlob() {
  auto* t = new TZODAVEExprToken();
  t->SetTokenType(TZODAVEExprTokenType::etCONST);
  t->SetDataType(kDataTypeBlob);
  // The data size stays 0, so a null BLOB has type and flag but no content.
  t->SetIsNull(true);
  return t;
}

TZODAVEExprToken* Blob(std::string_view bytes) {
  auto* t = NullBlob();
  // The size comes first because it provides the buffer the next line writes to; the null flag is
  // cleared once the bytes are in.
  t->SetDataSize(static_cast<int32_t>(bytes.size()));
  std::memcpy(t->Value(), bytes.data(), bytes.size());
  t->SetIsNull(false);
  return t;
}

TEST(ExprToken, ParameterViewWritesTheEngineParameterFormat) {
  // The first two lie on either side of the limit: 512 characters still pass as a string, and 513
  // go out as a memo.
  const std::string s512(512, 's'), s513(513, 'm'), s4000(4000, 'q');
  std::vector<ParamRow> rows = {
      {"512-byte string passes as a string", MakeString(s512), kDataTypeString, 0, 513, false, s512},
      {"513-byte string passes as a memo reference", MakeString(s513), kDataTypeBlob, kSubTypeMemo, 8,
       true, s513},
      {"4000-byte string", MakeString(s4000), kDataTypeBlob, kSubTypeMemo, 8, true, s4000},
      {"null BLOB has count 0 and an empty entry", NullBlob(), kDataTypeBlob, 0, 8, true, ""},
      {"BLOB with bytes", Blob(std::string("\x00\x01\x02", 3)), kDataTypeBlob, 0, 8, true, std::string("\0\1\2", 3)},
      {"integer", MakeInteger(-7), kDataTypeInteger, 0, 4, false, ""},
  };
  TZODAVEParamSet set;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].token->GetParamDataType(), rows[i].type);
    EXPECT_EQ(rows[i].token->GetParamSubType(), rows[i].sub_type);
    EXPECT_EQ(rows[i].token->GetParamDataSize(), rows[i].size);
    AppendTokenParam(set, *rows[i].token, "Param_" + std::to_string(i));
  }
  // Building the reader checks the whole set and throws if it does not hold together, so the loop
  // below reads checked slots.
  TZODAVEParamReader reader(set);
  ASSERT_EQ(reader.Count(), static_cast<int32_t>(rows.size()));
  // A running sum of the slots: one null flag byte plus the data. The first string takes 1 + 513,
  // so the second slot starts at 514; four BLOB references of 9 bytes lead to 550, and the integer
  // ends the buffer at 555.
  uint16_t offset = 0;
  for (int32_t i = 0; i < reader.Count(); ++i) {
    const ParamRow& row = rows[static_cast<std::size_t>(i)];
    SCOPED_TRACE(row.name);
    const TZODAVEFieldDefinition& d = reader.Definition(i);
    // Field numbers start at 1, while the reader's index and the names in this test start at 0.
    EXPECT_EQ(d.FieldNum, i + 1);
    EXPECT_EQ(d.FieldName, "Param_" + std::to_string(i));
    EXPECT_EQ(d.DataType, row.type);
    EXPECT_EQ(d.SubType, row.sub_type);
    EXPECT_EQ(d.DataSize, row.size);
    EXPECT_EQ(d.Offset, offset);
    offset = static_cast<uint16_t>(offset + 1 + d.DataSize);
    if (row.blob) {
      EXPECT_EQ(reader.Blob(i), row.expected);
      // The first four bytes of a reference hold the length of the content and the other four are
      // 0; the content itself is in the separate BLOB list.
      EXPECT_EQ(GetLittleEndian<uint32_t>(reader.Data(i)), row.expected.size());
      EXPECT_EQ(GetLittleEndian<uint32_t>(reader.Data(i) + 4), 0u);
    } else if (row.type == kDataTypeString) {
      EXPECT_EQ(reader.String(i), row.expected);
    }
    // Freed while the set is still being read, which holds because the set has its own copy of the
    // values; the integer is read again after the loop.
    FreeExpressionTree(rows[static_cast<std::size_t>(i)].token);
  }
  EXPECT_EQ(set.values.size(), offset);
  // Two long strings, the null BLOB and the one with bytes. A null BLOB also gets an entry, so
  // references and entries stay matched by order.
  EXPECT_EQ(set.blobs.size(), 4u);
  EXPECT_TRUE(reader.IsNull(3));
  EXPECT_FALSE(reader.IsNull(5));
  EXPECT_EQ(GetLittleEndian<int32_t>(reader.Data(5)), -7);
}

TEST(ExprToken, ParameterSetLimitsAreRefused) {
  TZODAVEParamSet set;
  TZODAVEExprTreeHolder big(MakeString(std::string(500, 'b')));
  // Each slot takes 500 characters, a terminator and a null flag, 502 bytes. One more would reach
  // 65,762, beyond what a 16-bit offset can address.
  for (int i = 0; i < 130; ++i) AppendTokenParam(set, *big.get(), "p");  // 130 * 502 = 65,260 bytes.
  EXPECT_THROW(AppendTokenParam(set, *big.get(), "p"), EZODAVEEngineError);
  // The refused parameter must leave no definition behind, so the set is still as it was before
  // the call.
  EXPECT_EQ(set.definitions.size(), 130u);
  TZODAVEParamSet many;
  TZODAVEExprTreeHolder small(MakeInteger(1));
  // An integer slot takes just 5 bytes, so here the number of parameters reaches its limit before
  // the size of the buffer does.
  for (int i = 0; i < kMaxEngineParams; ++i) AppendTokenParam(many, *small.get(), "p");
  EXPECT_THROW(AppendTokenParam(many, *small.get(), "p"), EZODAVEEngineError);
  TZODAVEParamSet named;
  // A name that is too long is cut to 60 bytes when it is written and raises no error; the reader,
  // in contrast, refuses a definition with 61.
  AppendTokenParam(named, *small.get(), std::string(70, 'n'));
  EXPECT_EQ(named.definitions[0].FieldName.size(), 60u);
}

TEST(ExprToken, ParamReaderRefusesMalformedSets) {
  // Makes a new set on each call, with a string and a memo reference. The nodes are freed on
  // return, so the set stands on its own.
  const auto good = [] {
    TZODAVEParamSet set;
    TZODAVEExprTreeHolder text(MakeString("abc"));
    TZODAVEExprTreeHolder memo(MakeString(std::string(600, 'm')));
    // This slot has its null flag at byte 0, the text at 1 to 3 and the terminator at 4; the
    // memo's slot starts at 5 and takes 9 bytes, so the buffer is 14 bytes long.
    AppendTokenParam(set, *text.get(), "a");
    AppendTokenParam(set, *memo.get(), "b");
    return set;
  };
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*mutate)(TZODAVEParamSet&);
  };
  // Each change breaks one rule of a set that is otherwise accepted. With 14 bytes of values, size
  // 100 or offset 60000 runs past the end; writing to byte 4 removes the terminator of "abc";
  // dropping one byte of the BLOB entry leaves 599 where the reference says 600.
  const Row rows[] = {
      {"slot past the buffer", [](TZODAVEParamSet& s) { s.definitions[1].Offset = 60000; }},
      {"size past the buffer", [](TZODAVEParamSet& s) { s.definitions[0].DataSize = 100; }},
      {"negative size", [](TZODAVEParamSet& s) { s.definitions[0].DataSize = -1; }},
      {"unterminated string", [](TZODAVEParamSet& s) { s.values[4] = 'd'; }},
      {"null flag not 0 or 1", [](TZODAVEParamSet& s) { s.values[0] = 2; }},
      {"missing BLOB entry", [](TZODAVEParamSet& s) { s.blobs.clear(); }},
      {"BLOB entry of another count", [](TZODAVEParamSet& s) { s.blobs[0].pop_back(); }},
      {"BLOB entry left over", [](TZODAVEParamSet& s) { s.blobs.emplace_back("x"); }},
      {"reference of another size", [](TZODAVEParamSet& s) { s.definitions[1].DataSize = 4; }},
      {"name too long", [](TZODAVEParamSet& s) { s.definitions[0].FieldName.assign(61, 'n'); }},
      {"too many parameters", [](TZODAVEParamSet& s) { s.definitions.resize(1025, s.definitions[0]); }},
      {"value buffer too large", [](TZODAVEParamSet& s) { s.values.resize(65536); }},
  };
  { TZODAVEParamSet set = good(); EXPECT_NO_THROW(TZODAVEParamReader{set}); }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made again for each row, so one change does not carry over to the next.
    TZODAVEParamSet set = good();
    row.mutate(set);
    EXPECT_THROW(TZODAVEParamReader{set}, EZODAVEEngineError);
  }
  // A refused slot's message names its parameter.
  TZODAVEParamSet unterminated = good();
  unterminated.values[4] = 'd';
  // Caught by hand because the message is needed, which EXPECT_THROW does not give.
  try {
    TZODAVEParamReader reader(unterminated);
    FAIL() << "no error raised";
  } catch (const EZODAVEEngineError& e) {
    // Messages count parameters from 1, so the slot at index 0 is called parameter 1.
    EXPECT_NE(e.ErrorMessage().find("parameter 1 string not terminated"), std::string::npos) << e.ErrorMessage();
  }
}

}  // namespace
}  // namespace orvelle::db
