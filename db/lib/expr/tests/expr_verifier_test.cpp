// The type verifier: one table of expression text -> result type of the root or the error with its line and
// column (the exact type-list wording), over a fixed table of columns; plus trees where the inferred parameters,
// converted date literals and the boolean rewrite show.
#include "db/lib/expr/expr_verifier.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/tests/expr_test_columns.h"
#include "db/lib/tests/support/expr_test_support.h"

namespace orvelle::db {
namespace {

using Mod = TZODAVEParseModifiers;
using Type = TZODAVEExprTokenType;

// The tables below use SUM and COUNT as well as `?`, so the parser has to be told to accept them
// before the verifier can see such a tree.
const TZODAVEParseOptions kExprVerifierOptions = {Mod::pmAllowAggregates, Mod::pmAllowExtPredicates, Mod::pmAllowParameters};

using test::TypeText;
using test::VerifyColumn;

// Every node: its operator, column name or literal, then its type; children in parentheses.
std::string TypeDump(const TZODAVEExprToken* t) {
  // Only a null argument can reach this from a parent node, because null left and right operands
  // are skipped below while arguments are pushed unchecked.
  if (t == nullptr) return "_";
  std::string text;
  if (t->TokenType() == Type::etFIELD) {
    text = t->FieldName();
  } else if (t->TokenType() == Type::etCONST) {
    // A parameter is a constant token with IsParameter set, so it must be told apart here or it
    // would print as a literal.
    text = t->IsParameter() ? "?" : t->TokenLiteral();
  } else {
    // The operator's enum value is the index, so kOperatorNames has to keep the order of the enum.
    text = std::string(test::kOperatorNames[static_cast<std::size_t>(t->TokenOperator())]);
  }
  text += "<" + TypeText(*t) + ">";
  std::vector<const TZODAVEExprToken*> children;
  if (t->LeftExpToken() != nullptr) children.push_back(t->LeftExpToken());
  if (t->RightExpToken() != nullptr) children.push_back(t->RightExpToken());
  // Operands come before arguments, which fixes the child order the expected dumps rely on: `Price
  // = ?` prints Price, then the parameter, while IF prints its condition and both results as
  // listed.
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) children.push_back(t->GetArgumentExpToken(i));
  if (children.empty()) return text;
  text += "(";
  for (std::size_t i = 0; i < children.size(); ++i) text += (i == 0 ? "" : ",") + TypeDump(children[i]);
  return text + ")";
}

// The three switches of VerifyExpression, in the order it takes them. A row names just the one it
// changes, as in `{.transform_booleans = true}`, and the others keep these defaults.
struct Flags {
  bool transform_booleans = false;
  bool allow_unknown_types = false;
  bool setup_parameters = true;
};

// The root's type, the whole tree with types when dump is set, or "error: <message> @<line>:<column>".
std::string Verify(std::string_view text, Flags flags = {}, bool dump = false) {
  TZODAVEExprParser parser(nullptr);
  parser.SetErrorContext("filter expression");
  parser.SetExpression(text, 1, 1);
  TZODAVEExprVerifier verifier(nullptr);
  verifier.SetErrorCode(kFilterParseErrorCode);
  verifier.SetErrorContext("filter expression");
  // The first half of the handler is the object behind it. It is null here because no row of the
  // tables uses LASTAUTOINC, which needs a query manager there.
  verifier.SetOnVerifyField({nullptr, VerifyColumn});
  try {
    // The first token has to be read before ParseExpression1 is called. Parsing sits inside the
    // try block, so an engine error from the parser is turned into text just like one from the
    // verifier.
    parser.NextToken();
    TZODAVEExprTreeHolder tree(parser.ParseExpression1(kExprVerifierOptions));
    TZODAVEExprToken* root = tree.get();
    // The root pointer is fetched before this call and used after it. A rewrite that puts a
    // comparison on top, as for a lone `Active`, therefore has to change the root node in place.
    verifier.VerifyExpression(root, flags.transform_booleans, flags.allow_unknown_types, flags.setup_parameters);
    return dump ? TypeDump(root) : TypeText(*root);
  } catch (const EZODAVEEngineError& e) {
    // A wrong code is recorded without leaving the function, since the fatal ASSERT form can't be
    // used where a value is returned. The caller still compares the message and position.
    EXPECT_EQ(e.ErrorCode(), kFilterParseErrorCode);
    return "error: " + e.ErrorMessage() + " @" + std::to_string(e.ErrorLine()) + ":" + std::to_string(e.ErrorColumn());
  }
}

// The expected text is a std::string because one row is put together at run time from
// kGreaterLeft; flags has a default so that most rows can leave it out.
struct ExprVerifierCase {
  const char* text;
  std::string expected;
  Flags flags = {};
};

// String sizes count one byte beyond the characters: REPEAT('ab', 3) is 2 * 3 + 1 = 7 and
// VARCHAR(20) gives 21. Joining two strings keeps a single extra byte, so Name + Code is 30 + 10 +
// 1 = 41. With a memo the literal's length is added to the memo's 8, so 'ab' + Notes is 10.
TEST(ExprVerifier, ResultTypesAndErrors) {
  // Ordering comparisons check the left operand against this list, so `Pic < Notes` blames Pic at
  // column 1. Equality accepts Pic on the left and blames Notes at column 7 instead.
  const std::string kGreaterLeft =
      "NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
      "BCD, Date, Time, Timestamp, Memo, or BLOB expression";
  // Error positions differ by check: a bad VARCHAR length is reported at the CAST itself (1:1), a
  // bad DECIMAL scale at the scale number (1:27). Lengths 0 and 513 sit just outside the accepted
  // 1 to 512. SUM(NULL) appears twice because allow_unknown_types decides between Float(8) and an
  // error.
  const std::vector<ExprVerifierCase> cases = {
      {"Qty = 1", "Boolean(2)"},
      {"Small + Small", "Integer(4)"},
      {"W * Big", "LargeInt(8)"},
      {"Qty / Qty", "Float(8)"},
      {"Qty + F", "Float(8)"},
      {"Amount + Rate", "BCD(34,4)"},
      {"Qty * Amount", "BCD(34,2)"},
      {"Amount + F", "Float(8)"},
      {"Price * 2", "Float/21(8)"},
      {"2 - Price", "Float/21(8)"},
      {"Big MOD Qty", "LargeInt(8)"},
      {"Small MOD W", "Integer(4)"},
      {"Day - Day", "Integer(4)"},
      {"Stamp - Day", "Float(8)"},
      {"Stamp - At", "Float(8)"},
      {"1 + Day", "Date(4)"},
      {"At - 5", "Time(4)"},
      {"Stamp + Big", "Timestamp(8)"},
      {"'ab' + Notes", "BLOB/22(10)"},
      {"Name + Code", "String(41)"},
      {"-Amount", "BCD(34,2)"},
      {"NOT Active", "Boolean(2)"},
      {"SUM(Qty)", "LargeInt(8)"},
      {"SUM(Small)", "Integer(4)"},
      {"SUM(NULL)", "Float(8)", {.allow_unknown_types = true}},
      {"AVG(Day)", "Date(4)"},
      {"MAX(Auto)", "Integer(4)"},
      {"COUNT(*)", "Integer(4)"},
      {"UPPER(Notes)", "BLOB/22(8)"},
      {"LEFT(Name, 3)", "String(31)"},
      {"REPEAT('ab', 3)", "String(7)"},
      // A long REPEAT is a memo whose node is sized when it is evaluated, not here.
      {"REPEAT('ab', 1000)", "BLOB/22(8)"},
      {"LENGTH(Name)", "Integer(4)"},
      {"SUBSTRING(Code FROM 2 FOR 3)", "String(11)"},
      {"TRIM(BOTH 'x' FROM Name)", "String(31)"},
      {"CONCAT(Code, Notes)", "BLOB/22(18)"},
      {"CEILING(Price)", "LargeInt(8)"},
      {"ABS(Amount)", "BCD(34,2)"},
      {"ROUND(F, 2)", "Float(8)"},
      {"SIN(Qty)", "Float(8)"},
      {"EXTRACT(YEAR FROM '2024-05-06')", "Integer(4)"},
      {"CAST(Qty AS VARCHAR(20))", "String(21)"},
      {"CAST(Qty AS DECIMAL(10,2))", "BCD(34,2)"},
      {"CAST(Name AS DATE)", "Date(4)"},
      {"COALESCE(Code, Name)", "String(31)"},
      {"COALESCE(NULL, Qty)", "Integer(4)"},
      {"IF(Active, Small, Big)", "LargeInt(8)"},
      {"CASE WHEN Active THEN Qty ELSE Big END", "LargeInt(8)"},
      {"CASE Qty WHEN 1 THEN 'a' WHEN 2 THEN 'bcd' END", "String(4)"},
      {"Day BETWEEN '2024-01-01' AND '2024-12-31'", "Boolean(2)"},
      {"Name LIKE 'A%'", "Boolean(2)"},
      {"Qty IN (1, 2, 3)", "Boolean(2)"},
      {"Raw = Raw", "Boolean(2)"},
      {"? = ?", "error: Cannot infer parameter type in filter expression @1:1"},
      {"Day = '2023-13-45'",
       "error: Expected NULL, Date, Time, or Timestamp expression but instead found '2023-13-45' in filter "
       "expression @1:7"},
      {"COALESCE(NULL, NULL)",
       "error: At least one of the COALESCE expression arguments must be a non-NULL value in filter expression @1:10"},
      {"CAST(Qty AS VARCHAR(513))",
       "error: Length argument must be greater than 0 and less than or equal to 512 in filter expression @1:1"},
      {"CAST(Qty AS VARCHAR(0))",
       "error: Length argument must be greater than 0 and less than or equal to 512 in filter expression @1:1"},
      {"CAST(Amount AS DECIMAL(10,5))",
       "error: Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter "
       "expression @1:27"},
      {"Pic = Notes", "error: Expected NULL expression but instead found Notes in filter expression @1:7"},
      {"Pic < Notes", "error: Expected " + kGreaterLeft + " but instead found Pic in filter expression @1:1"},
      {"Missing = 1", "error: Expected column name but instead found Missing in filter expression @1:1"},
      {"Name = 5",
       "error: Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter "
       "expression @1:8"},
      {"Active AND Qty", "error: Expected NULL, Boolean expression but instead found Qty in filter expression @1:12"},
      {"Qty LIKE 'A%'", "error: Expected NULL, Memo expression but instead found Qty in filter expression @1:1"},
      {"Qty IN (1, 'a')",
       "error: Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
       "but instead found 'a' in filter expression @1:12"},
      {"Day + Day", "error: Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
                    "Day in filter expression @1:7"},
      {"-Name", "error: Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                "expression but instead found Name in filter expression @1:2"},
      {"SUM(NULL)", "error: Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                    "expression but instead found NULL in filter expression @1:5"},
  };
  for (const ExprVerifierCase& c : cases) {
    // The trace names the expression in a failure message, and EXPECT lets the remaining rows run
    // after one fails.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Verify(c.text, c.flags), c.expected);
  }
}

// A parameter takes the type of the operand it is compared with but not its length: next to Name,
// a String(31), it becomes String(1), and next to Price it gets size 0.
TEST(ExprVerifier, InferenceLiteralsAndBooleanRewrite) {
  // The rewrite turns a bare condition into a comparison with TRUE. Under NOT it wraps the operand
  // rather than the NOT, even for the integer Qty. The condition inside IF stays as it is when the
  // IF is itself an operand of a comparison.
  const std::vector<ExprVerifierCase> cases = {
      {"Price = ?", "EQ<Boolean(2)>(Price<Float/21(8)>,?<Float/21(0)>)"},
      {"? < Name", "LT<Boolean(2)>(?<String(1)>,Name<String(31)>)"},
      {"Day = '2023-12-03'", "EQ<Boolean(2)>(Day<Date(4)>,'2023-12-03'<Date(4)>)"},
      {"Active", "EQ<Boolean(2)>(Active<Boolean(2)>,TRUE<Boolean(2)>)", {.transform_booleans = true}},
      {"NOT Qty", "NOT<Boolean(2)>(EQ<Boolean(2)>(Qty<Integer(4)>,TRUE<Boolean(2)>))", {.transform_booleans = true}},
      {"IF(Active, 1, 2) = 1",
       "EQ<Boolean(2)>(IF<Integer(4)>(Active<Boolean(2)>,1<Integer(4)>,2<Integer(4)>),1<Integer(4)>)",
       {.transform_booleans = true}},
      {"Active", "Active<Boolean(2)>"},
      {"NULLIF(Qty, 0)", "NULLIF<Integer(4)>(Qty<Integer(4)>,0<Integer(4)>,<Boolean(2)>)"},
  };
  for (const ExprVerifierCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Verify(c.text, c.flags, /*dump=*/true), c.expected);
  }
}

// LASTAUTOINC registers its table with a query manager behind the column handler.
class FakeQueryManager : public TZODAVEBaseObject, public TZODAVEExtraTableServices {
 public:
  // Each table is allocated on its own, so the returned pointer stays valid when the vector grows.
  // The fake keeps ownership, and the expression node only borrows the table.
  TZODAVEBaseObject* AddExtraSourceTable(const std::string& table_name) override {
    names.push_back(table_name);
    tables.push_back(std::make_unique<TZODAVEBaseObject>());
    return tables.back().get();
  }
  std::vector<std::string> names;
  std::vector<std::unique_ptr<TZODAVEBaseObject>> tables;
};

TEST(ExprVerifier, LastAutoIncRegistersAnExtraTable) {
  // Declared before the tree so that it is destroyed after it; the LASTAUTOINC node points at a
  // table this object owns.
  FakeQueryManager query;
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression("LASTAUTOINC('Orders') + 1", 1, 1);
  parser.NextToken();
  TZODAVEExprTreeHolder tree(parser.ParseExpression1(kExprVerifierOptions));
  TZODAVEExprVerifier verifier(nullptr);
  // The query object takes the place that is null in Verify, while the column lookup stays the
  // same.
  verifier.SetOnVerifyField({&query, VerifyColumn});
  verifier.VerifyExpression(tree.get(), false, false, true);
  // This has to be fatal: with no registration, tables would be empty and front() below would be
  // undefined. Names and tables grow together, so one name means one table.
  ASSERT_EQ(query.names, std::vector<std::string>{"Orders"});
  // LASTAUTOINC is the left operand of the addition, and its node must refer to the very object
  // the query manager returned.
  EXPECT_EQ(tree->LeftExpToken()->DataSource(), query.tables.front().get());
  EXPECT_EQ(TypeText(*tree.get()), "Integer(4)");
}

// The three checks are static and run on the tree as parsed, without a verifier pass, so they
// depend on its shape and operators and not on inferred types.
TEST(ExprVerifier, Predicates) {
  TZODAVEExprParser parser(nullptr);
  parser.SetExpression("UPPER(Name) = 'A' AND TEXTSEARCH('x' IN Name) AND LOWER(Name || 'b') = 'c'", 1, 1);
  parser.NextToken();
  TZODAVEExprTreeHolder tree(parser.ParseExpression1(kExprVerifierOptions));
  // AND groups to the left, so the root joins (UPPER... AND TEXTSEARCH...) with the LOWER
  // comparison. UPPER is thus three steps down: inner AND, equality, left operand.
  const TZODAVEExprToken* upper = tree->LeftExpToken()->LeftExpToken()->LeftExpToken();
  const TZODAVEExprToken* search = tree->LeftExpToken()->RightExpToken();
  const TZODAVEExprToken* lower = tree->RightExpToken()->LeftExpToken();
  EXPECT_TRUE(TZODAVEExprVerifier::IsCaseFunction(upper));
  EXPECT_TRUE(TZODAVEExprVerifier::IsCaseFunctionOfField(upper));
  EXPECT_TRUE(TZODAVEExprVerifier::IsCaseFunction(lower));
  // LOWER is applied to `Name || 'b'`, a concatenation and not a plain column, so only the broader
  // check accepts it.
  EXPECT_FALSE(TZODAVEExprVerifier::IsCaseFunctionOfField(lower));
  EXPECT_TRUE(TZODAVEExprVerifier::IsTextSearchFunction(search));
  EXPECT_FALSE(TZODAVEExprVerifier::IsTextSearchFunction(upper));
}

}  // namespace
}  // namespace orvelle::db
