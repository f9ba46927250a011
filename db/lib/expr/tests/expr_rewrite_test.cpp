// The rewriting for index use: one table of filter text and options -> rewritten tree (folded constants with their
// types and clamping, prefix and case-insensitive comparisons, LIKE prefixes with escapes); the prefix patterns;
// the tree searches; the manipulations the optimizer uses.
#include "db/lib/expr/expr_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/expr/tests/expr_test_columns.h"
#include "db/lib/tests/support/expr_test_support.h"
#include "db/lib/tests/support/expr_value_support.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;
using Mod = TZODAVEParseModifiers;

// Shared by the verified and unverified parses; the aggregate modifier is there for rows such as
// SUM(Qty) > 5 in the tree searches.
const TZODAVEParseOptions kOptions = {Mod::pmAllowAggregates, Mod::pmAllowExtPredicates};

// A parsed tree, verified over the test columns when `verify` is set.
TZODAVEExprToken* Parse(std::string_view text, bool verify = true) {
  // The parser and the verifier live only for this call, so the tree handed back must not depend
  // on either of them.
  TZODAVEExprParser parser(nullptr);
  parser.SetErrorContext("filter expression");
  parser.SetExpression(text, 1, 1);
  // Reads the first token, which has to be current before ParseExpression1 starts on the
  // expression.
  parser.NextToken();
  // The holder owns the tree while the verifier runs, so an exception from a wrong column name or
  // type does not leak it.
  TZODAVEExprTreeHolder tree(parser.ParseExpression1(kOptions));
  // Verification types the column nodes through VerifyColumn, for example Qty as Integer(4).
  // Folding needs those types; tests that look at the shape of a tree alone pass false.
  if (verify) {
    TZODAVEExprVerifier verifier(nullptr);
    verifier.SetErrorContext("filter expression");
    verifier.SetOnVerifyField({nullptr, test::VerifyColumn});
    verifier.VerifyExpression(tree.get(), /*transform_booleans=*/false, /*allow_unknown_types=*/true,
                              /*setup_parameters=*/true);
  }
  // Ownership goes to the caller, which has to put the pointer in a holder or link it into a tree
  // that has one.
  return tree.release();
}

// Operators by name; an etCOMPARE node as CMP.<op>, "{ci}" for a case-insensitive node, "[n]" for a partial
// length; constants as value:type with "!" for an invalid (clamped) value.
std::string Dump(const TZODAVEExprToken* t) {
  // Reached for a null root or an empty argument slot. A missing left or right operand is left out
  // of the list below and so prints nothing.
  if (t == nullptr) return "_";
  if (t->TokenType() == Type::etFIELD) return t->FieldName();
  // Constants end here, before the operator lookup. With the flag and the type, 100000 compared
  // with a SmallInt column reads 100000!:Integer(4).
  if (t->TokenType() == Type::etCONST) {
    return test::Describe(*t) + (t->InvalidValue() ? "!" : "") + ":" + test::TypeText(*t);
  }
  // The prefix keeps two nodes with the same operator apart: a plain EQ(Name,...) and a
  // CMP.EQ(Name,...) differ in token type, not in operator.
  std::string text = t->TokenType() == Type::etCOMPARE ? "CMP." : "";
  // The enumerator's value is the index, so the name table has to stay in the order of the
  // operator enumeration.
  text += test::kOperatorNames[static_cast<std::size_t>(t->TokenOperator())];
  if (t->CaseInsensitive()) text += "{ci}";
  // Zero stands for a comparison without a partial length and prints nothing; 'Smi*' gives [3].
  if (t->PartialLength() != 0) text += "[" + std::to_string(t->PartialLength()) + "]";
  std::vector<const TZODAVEExprToken*> children;
  if (t->LeftExpToken() != nullptr) children.push_back(t->LeftExpToken());
  if (t->RightExpToken() != nullptr) children.push_back(t->RightExpToken());
  // Arguments follow the operands, in slot order, so an IN or BETWEEN node shows its tested value
  // first and the constants after it.
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) children.push_back(t->GetArgumentExpToken(i));
  text += "(";
  for (std::size_t i = 0; i < children.size(); ++i) text += (i == 0 ? "" : ",") + Dump(children[i]);
  return text + ")";
}

// Every operand and argument names its parent.
void ExpectParentLinks(const TZODAVEExprToken* t) {
  if (t == nullptr) return;
  // Both operands go in even when null; the loop below skips them, as it does empty argument
  // slots.
  std::vector<const TZODAVEExprToken*> children = {t->LeftExpToken(), t->RightExpToken()};
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) children.push_back(t->GetArgumentExpToken(i));
  for (const TZODAVEExprToken* child : children) {
    if (child == nullptr) continue;
    EXPECT_EQ(child->UpperExpToken(), t) << Dump(child);
    // Goes on downwards from each child. The link above the starting node is not looked at, so the
    // caller checks the root itself.
    ExpectParentLinks(child);
  }
}

// Both switches are off by default, so a row names just the one it turns on.
struct Options {
  bool case_insensitive = false;
  bool no_partial_match = false;
};

struct Case {
  const char* text;
  // Written in the format of Dump, with types and flags, not in the shorter one of test::DumpTree.
  std::string expected;
  Options options = {};
};

// A constant to the right of a column takes the column's type if that type can hold the value: 2 *
// 10 against Small becomes 20:SmallInt(2), while 100000 stays Integer(4) and gets the flag. Amount
// has two decimals, so 2.5 becomes 2.50 but 2.555 stays a flagged Float. A constant on the left is
// not folded: 2 + 3 < Qty keeps its ADD node.
TEST(ExprRewrite, RewritesFiltersForIndexUse) {
  const std::vector<Case> cases = {
      // Filter prefix patterns, the wildcard alone, the literal comparison without partial matching.
      {"Name = 'Smi*'", "CMP.EQ[3](Name,'Smi':String(4))"},
      {"Name = 'Smi**'", "CMP.EQ[3](Name,'Smi':String(4))"},
      {"Name <> 'Smi*'", "CMP.NE[3](Name,'Smi':String(4))"},
      {"Name = 'Smi*'", "CMP.EQ(Name,'Smi*':String(5))", {.no_partial_match = true}},
      {"Name = 'Smi*'", "CMP.EQ{ci}(Name,'Smi*':String(5))", {.case_insensitive = true, .no_partial_match = true}},
      {"Name = 'Mü*'", "CMP.EQ[3](Name,'Mü':String(4))"},
      {"Name = '*'", "EQ(TRUE:Boolean(2),TRUE:Boolean(2))"},
      {"Name <> '*'", "NE(TRUE:Boolean(2),TRUE:Boolean(2))"},
      {"Name = 'S*i'", "EQ(Name,'S*i':String(4))"},
      {"Name = 'smith'", "CMP.EQ{ci}(Name,'smith':String(6))", {.case_insensitive = true}},
      {"Name = 'smith'", "EQ(Name,'smith':String(6))"},
      {"Name > 'smith'", "GT(Name,'smith':String(6))", {.case_insensitive = true}},
      {"Name = 'ab' + '*'", "CMP.EQ[2](Name,'ab':String(3))"},
      {"Name = UPPER('ab*')", "CMP.EQ[2](Name,'AB':String(3))"},
      {"Name = ''", "EQ(Name,NULL:String(1))"},
      // LIKE prefixes.
      {"Name LIKE 'Smi%'", "CMP.EQ[3](Name,'Smi':String(4))"},
      {"Name NOT LIKE 'Smi%%'", "CMP.NE[3](Name,'Smi':String(4))"},
      {"Name LIKE 'S_i%'", "LIKE(Name,'S_i%':String(5))"},
      {"Name LIKE '%mi'", "LIKE(Name,'%mi':String(4))"},
      {"Name LIKE 'a%b%'", "LIKE(Name,'a%b%':String(5))"},
      {"Name LIKE 'Smith'", "LIKE(Name,'Smith':String(6))"},
      {"Name LIKE '%'", "EQ(TRUE:Boolean(2),TRUE:Boolean(2))"},
      {"Name NOT LIKE '%%'", "NE(TRUE:Boolean(2),TRUE:Boolean(2))"},
      {"Name LIKE 'ab\\%%' ESCAPE '\\'", "CMP.EQ[3](Name,'ab%':String(4))"},
      {"Name LIKE 'a\\%b%' ESCAPE '\\'", "CMP.EQ[3](Name,'a%b':String(4))"},
      {"Name LIKE 'a\\\\%' ESCAPE '\\'", "CMP.EQ[2](Name,'a\\':String(3))"},
      {"Name LIKE 'ab\\%' ESCAPE '\\'", "LIKE(Name,'ab\\%':String(5),'\\':String(2))"},
      {"Name LIKE 'ab€%%' ESCAPE '€'", "CMP.EQ[3](Name,'ab%':String(4))"},
      {"Name LIKE 'ab€%%' ESCAPE '€x'", "CMP.EQ[3](Name,'ab%':String(4))"},
      {"Name LIKE 'ab%' ESCAPE '%'", "LIKE(Name,'ab%':String(4),'%':String(2))"},
      {"Name LIKE 'ab%' ESCAPE Code", "LIKE(Name,'ab%':String(4),Code)"},
      {"Name LIKE Code", "LIKE(Name,Code)"},
      {"Name LIKE 'sm' + 'i%'", "CMP.EQ[3](Name,'smi':String(4))"},
      {"Name LIKE 'smi%'", "CMP.EQ[3](Name,'smi':String(4))", {.case_insensitive = true}},
      {"UPPER(Name) LIKE UPPER('smi%')", "CMP.EQ{ci}[3](UPPER(Name),'SMI':String(4))"},
      // Case-insensitive flags from UPPER and LOWER on both sides.
      {"UPPER(Name) = UPPER('smith')", "EQ{ci}(UPPER(Name),'SMITH':String(6))"},
      {"UPPER(Name) = LOWER('x')", "EQ(UPPER(Name),'x':String(2))"},
      {"UPPER(Name || 'a') = UPPER('x')", "EQ(UPPER(ADD(Name,'a':String(2))),'X':String(2))"},
      {"LOWER(Name) IN (LOWER('A'), LOWER('B'))", "IN{ci}(LOWER(Name),'a':String(2),'b':String(2))"},
      {"UPPER(Name) BETWEEN UPPER('a') AND LOWER('b')", "BETWEEN(UPPER(Name),'A':String(2),'b':String(2))"},
      // Folding into the compared column's type; a value the type cannot hold keeps its own and is flagged.
      {"Qty > 2 + 3", "GT(Qty,5:Integer(4))"},
      {"Small > 100000", "GT(Small,100000!:Integer(4))"},
      {"Small > 2 * 10", "GT(Small,20:SmallInt(2))"},
      {"Qty < -3000000000", "LT(Qty,-3000000000!:LargeInt(8))"},
      {"Qty > 1e300", "GT(Qty,1e+300!:Float(8))"},
      {"Big = 3e9", "EQ(Big,3000000000:LargeInt(8))"},
      {"Big > 1e300", "GT(Big,1e+300!:Float(8))"},
      {"Amount = 2.5", "EQ(Amount,2.50:BCD(34,2))"},
      {"Amount = 1e300", "EQ(Amount,1e+300!:Float(8))"},
      {"Amount = 2.555", "EQ(Amount,2.555!:Float(8))"},
      {"F > 7 / 2", "GT(F,3.5:Float(8))"},
      {"Qty = 7 / 2", "EQ(Qty,3.5!:Float(8))"},
      {"Qty IN (1 + 1, 3, 2.9)", "IN(Qty,2:Integer(4),3:Integer(4),2.9!:Float(8))"},
      {"Qty BETWEEN 1 AND 5000000000", "BETWEEN(Qty,1:Integer(4),5000000000!:LargeInt(8))"},
      {"Qty = NULL", "EQ(Qty,NULL:Integer(4))"},
      {"Qty = NULL + 1", "EQ(Qty,NULL:Integer(4))"},
      {"Name = NULL", "EQ(Name,NULL:String(31))"},
      {"Qty + 1 > 2 * 3", "GT(ADD(Qty,1:Integer(4)),6:Integer(4))"},
      {"5 < Qty", "LT(5:Integer(4),Qty)"},
      {"2 + 3 < Qty", "LT(ADD(2:Integer(4),3:Integer(4)),Qty)"},
      {"NOT (1 = 1)", "FALSE:Boolean(2)"},
      {"NOT (Qty = 1)", "NOT(EQ(Qty,1:Integer(4)))"},
      {"-Qty > -(2)", "GT(MINUS(Qty),-2:Integer(4))"},
      {"Qty = 1 OR 1 = 2", "OR(EQ(Qty,1:Integer(4)),FALSE:Boolean(2))"},
      {"LENGTH(Name) > LENGTH('abc')", "GT(LENGTH(Name),3:Integer(4))"},
      {"Qty = CASE WHEN 1 = 2 THEN 2 ELSE 3 END", "EQ(Qty,3:Integer(4))"},
      {"CASE WHEN Qty > 1 THEN 'a' ELSE UPPER('b') END = 'a'",
       "EQ(CASE(CASEOPTION(GT(Qty,1:Integer(4))),CASERESULT('a':String(2),'B':String(2))),'a':String(2))"},
      {"CASE Qty WHEN 1 + 1 THEN 'a' ELSE 'b' END = 'a'",
       "EQ(CASE(CASEOPTION(EQ(Qty,2:Integer(4))),CASERESULT('a':String(2),'b':String(2))),'a':String(2))"},
      {"SUBSTRING(Name FROM 1 + 1 FOR 2) = 'ab'", "EQ(SUBSTRING(Name,2:Integer(4),2:Integer(4)),'ab':String(3))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TZODAVEExprTreeHolder tree(Parse(c.text));
    // Taken before the rewrite so that the comparison below can show that the source tree was left
    // as it was.
    const std::string before = test::DumpTree(tree.get());
    // The result is a tree of its own with its own holder; sharing a node with the source would
    // free that node twice.
    TZODAVEExprTreeHolder rewritten(OptimizeExpressionTree(tree.get(), 0, c.options.case_insensitive,
                                                           c.options.no_partial_match, {}));
    // Dump accepts null, so this line is still harmless when the rewrite returns nothing; the
    // assertion further down then stops before the result is dereferenced.
    EXPECT_EQ(Dump(rewritten.get()), c.expected);
    EXPECT_EQ(test::DumpTree(tree.get()), before);
    ASSERT_NE(rewritten.get(), nullptr);
    // The new root must not point to a parent, and ExpectParentLinks does not look above the node
    // it is given.
    EXPECT_EQ(rewritten->UpperExpToken(), nullptr);
    ExpectParentLinks(rewritten.get());
  }
}

TEST(ExprRewrite, FoldingErrorFreesThePartialTree) {
  // The first condition folds without trouble; 1e308 * 10 is beyond the largest double, about
  // 1.8e308, so the error comes up inside the second operand of the AND, after work on the tree
  // has begun.
  TZODAVEExprTreeHolder tree(Parse("Qty > 1 AND F > 1e308 * 10"));
  // The exception leaves no result to free here, so whatever was built by then has to be freed by
  // the rewriting itself. The source tree stays with its holder.
  EXPECT_THROW(OptimizeExpressionTree(tree.get(), 0, false, false, {}), rtl::EOverflowError);
}

TEST(ExprRewrite, FoldConstantExpressionTakesTheTargetsAttributes) {
  // Small is a SmallInt, range -32768 to 32767, and supplies the type the constants below are
  // fitted to.
  TZODAVEExprTreeHolder target(Parse("Small", /*verify=*/true));
  struct Row {
    const char* text;
    std::string expected;
  };
  // 40000 is outside the target's range, so it keeps Integer(4) and is flagged; -5 fits and
  // becomes SmallInt(2). A null result takes the target's type too. A string is not converted to a
  // number: it keeps String(4), unflagged.
  const std::vector<Row> rows = {
      {"40000", "40000!:Integer(4)"},
      {"-5", "-5:SmallInt(2)"},
      {"NULL + 1", "NULL:SmallInt(2)"},
      {"'abc'", "'abc':String(4)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TZODAVEExprTreeHolder source(Parse(row.text));
    TZODAVEExprTreeHolder folded(FoldConstantExpression(*target.get(), source.get(), nullptr, 0, {}));
    // Even NULL + 1, an operator over two operands, has to come back as one constant node.
    EXPECT_EQ(folded->TokenType(), Type::etCONST);
    EXPECT_EQ(Dump(folded.get()), row.expected);
  }
}

// A pattern counts as a prefix when it ends in one or more unescaped wildcards and has no
// unescaped wildcard before them. The wildcard alone counts too, with an empty prefix; the empty
// pattern does not.
TEST(ExprRewrite, PrefixPatterns) {
  struct Row {
    const char* text;
    char wildcard;
    // May be empty, which means no escape, or longer than one character, in which case just its
    // first character is used: with "äx", the pattern abä%% reads as the prefix ab% and a
    // wildcard.
    const char* escape;
    bool expected;
  };
  // In ab\% the one wildcard is escaped, so the answer is false; in ab\%% the first is escaped and
  // the second ends the pattern, so it is true. With % as its own escape, the last % in ab% is an
  // escape and no longer a wildcard.
  const std::vector<Row> rows = {
      {"ab%", '%', "\\", true},     {"ab%%", '%', "\\", true},     {"a%b%", '%', "\\", false},
      {"%ab", '%', "\\", false},    {"%", '%', "\\", true},        {"%%", '%', "\\", true},
      {"ab\\%", '%', "\\", false},  {"ab\\%%", '%', "\\", true},   {"\\%ab%", '%', "\\", true},
      {"a\\%b%", '%', "\\", true},  {"", '%', "\\", false},        {"ab", '%', "\\", false},
      {"ab%", '%', "%", false},     {"ab\\", '%', "\\", false},    {"abä%", '%', "ä", false},
      {"abä%%", '%', "äx", true},   {"Smi*", '*', "", true},       {"*", '*', "", true},
      {"S*i", '*', "", false},      {"Smi%", '*', "", false},      {"ab%", '%', "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " escape " + row.escape);
    EXPECT_EQ(IsPartialMatchPattern(row.text, row.wildcard, row.escape), row.expected);
  }
}

TEST(ExprRewrite, TreeSearches) {
  struct Row {
    const char* text;
    std::string expected;  // field, constant, not, text search, aggregate, non-aggregated field: 1 or 0 each.
  };
  // SUM(Qty) > 5 reads 110010: it has a column, a constant and an aggregate, but its column is
  // inside the aggregate, so the last digit is 0. Adding a bare Qty, as in SUM(Qty) + Qty, turns
  // that digit to 1. COUNT(*) reports a field reference although it names no column.
  const std::vector<Row> rows = {
      {"Qty = 1", "110001"},
      {"1 = 2", "010000"},
      {"NOT (Qty = 1)", "111001"},
      {"NOT (1 = 1)", "011000"},
      {"-(Qty) = 1", "110001"},
      {"Qty = 1 AND NOT Active", "111001"},
      {"SUM(Qty) > 5", "110010"},
      {"SUM(Qty) + Qty", "100011"},
      {"COUNT(*)", "100010"},
      {"MAX(UPPER(Name)) || Code", "100011"},
      {"Qty IN (1, 2)", "110001"},
      {"COALESCE(Qty, 2)", "110001"},
      {"TEXTSEARCH('word' IN Notes)", "110101"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The searches go by the shape of the tree, so the columns need no types.
    TZODAVEExprTreeHolder tree(Parse(row.text, /*verify=*/false));
    const TZODAVEExprToken* t = tree.get();
    std::string answers;
    // The calls stand in the order of the digits in the expected string; a changed order has to be
    // made in the table as well.
    for (bool b : {ContainsFieldReference(t), ContainsConstant(t), ContainsNotOperator(t), ContainsTextSearch(t),
                   ContainsAggregate(t), ContainsNonAggregatedField(t)}) {
      answers += b ? '1' : '0';
    }
    EXPECT_EQ(answers, row.expected);
  }
  // A null tree contains nothing, so the answer is false and no node is read.
  EXPECT_FALSE(ContainsFieldReference(nullptr));
  EXPECT_FALSE(ContainsNonAggregatedField(nullptr));
}

TEST(ExprRewrite, ReverseComparison) {
  struct Row {
    const char* text;
    std::string expected;
  };
  // Exchanging the operands mirrors the order operators, so 5 <= Qty becomes Qty >= 5, not Qty <=
  // 5. EQ and NE mean the same both ways and stay.
  const std::vector<Row> rows = {
      {"5 <= Qty", "GE(Qty,5)"}, {"5 < Qty", "GT(Qty,5)"}, {"5 >= Qty", "LE(Qty,5)"},
      {"5 > Qty", "LT(Qty,5)"},  {"5 = Qty", "EQ(Qty,5)"}, {"5 <> Qty", "NE(Qty,5)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TZODAVEExprTreeHolder tree(Parse(row.text, /*verify=*/false));
    // Works on the node itself and returns nothing, so the holder goes on owning the same root.
    ReverseComparison(*tree.get());
    EXPECT_EQ(test::DumpTree(tree.get()), row.expected);
  }
}

TEST(ExprRewrite, ExchangeExprTokens) {
  // Operands of different parents, of one parent, and an argument with an operand.
  TZODAVEExprTreeHolder tree(Parse("Qty + Small > Big", /*verify=*/true));
  // The tree starts as GT(ADD(Qty,Small),Big). These pointers name nodes, not positions, so they
  // stay with their nodes after an exchange.
  TZODAVEExprToken* sum = tree->LeftExpToken();
  TZODAVEExprToken* small = sum->RightExpToken();
  TZODAVEExprToken* big = tree->RightExpToken();
  ExchangeExprTokens(*small, *big);
  EXPECT_EQ(test::DumpTree(tree.get()), "GT(ADD(Qty,Big),Small)");
  // The upward links have to move together with the slots: Big is now under the sum and Small
  // directly under the root.
  EXPECT_EQ(big->UpperExpToken(), sum);
  EXPECT_EQ(small->UpperExpToken(), tree.get());
  // With one parent for both, the exchange must tell the two slots apart by node; looking them up
  // by parent after the first write could find the same node twice.
  ExchangeExprTokens(*sum->LeftExpToken(), *sum->RightExpToken());
  EXPECT_EQ(test::DumpTree(tree.get()), "GT(ADD(Big,Qty),Small)");

  TZODAVEExprTreeHolder in(Parse("Qty IN (1, 2) AND Small = 3", /*verify=*/true));
  TZODAVEExprToken* list = in->LeftExpToken();
  TZODAVEExprToken* three = in->RightExpToken()->RightExpToken();
  // Argument 0 is the tested column Qty, so index 2 is the second constant of the list, the value
  // 2. It changes places with the right operand of Small = 3.
  ExchangeExprTokens(*list->GetArgumentExpToken(2), *three);
  EXPECT_EQ(test::DumpTree(in.get()), "AND(IN(Qty,1,3),EQ(Small,2))");
  // The variable still names the constant 3, which now sits in the list and must point up to it.
  EXPECT_EQ(three->UpperExpToken(), list);
}

TEST(ExprRewrite, AppendAndCondition) {
  TZODAVEExprToken* expression = nullptr;
  TZODAVEExprToken* first = Parse("Qty = 1", /*verify=*/false);
  // With nothing there yet, the condition itself becomes the expression and no AND node is made.
  AppendAndCondition(expression, first);
  EXPECT_EQ(expression, first);
  // The expression is passed by reference and now gets a new AND root, with the earlier expression
  // on the left and the new condition on the right.
  AppendAndCondition(expression, Parse("Small = 2", /*verify=*/false));
  // The holder comes after the last append because each append may replace the root; made earlier,
  // it would own just the left half.
  TZODAVEExprTreeHolder tree(expression);
  EXPECT_EQ(test::DumpTree(tree.get()), "AND(EQ(Qty,1),EQ(Small,2))");
  // The AND node does not come from the parser, so its token type, literal and data type have to
  // be filled in by the append itself.
  EXPECT_EQ(tree->TokenType(), Type::etBINARY);
  EXPECT_EQ(tree->TokenLiteral(), "AND");
  EXPECT_EQ(tree->DataType(), kDataTypeBoolean);
  // The former root had no parent and must now point to the AND node above it.
  EXPECT_EQ(first->UpperExpToken(), tree.get());
}

}  // namespace
}  // namespace orvelle::db
