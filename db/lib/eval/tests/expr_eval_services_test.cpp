// The evaluator's services through fakes: full-text search and the last auto-increment value of a cursor, IN
// (SELECT ...) through a sub-query, and custom functions through the engine services with their arguments in the
// engine parameter format.
#include "db/lib/eval/expr_eval_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/eval/tests/expr_eval_fixture.h"
#include "db/lib/tests/support/expr_test_support.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using test::EvalColumn;
using test::EvalRow;
using Op = TZODAVEExprOperator;

// A cursor whose text index is "the value contains the search text" and that counts its calls.
class FakeCursor : public TZODAVEBaseObject, public TZODAVECursorServices {
 public:
  // Matches a plain, case-sensitive substring. The call is recorded before the answer is worked
  // out, as name#number:search|value, so a test can check which column, field number and texts
  // reached the cursor.
  bool TextSearch(uint16_t field_num, const std::string& field_name, std::string_view search,
                  std::string_view value) override {
    calls.push_back(field_name + "#" + std::to_string(field_num) + ":" + std::string(search) + "|" +
                    std::string(value));
    return value.find(search) != std::string_view::npos;
  }
  // Moves on by one character after each hit, so overlapping matches count: "aa" occurs twice in
  // "aaa". These calls are not recorded in calls.
  int32_t TextOccurs(uint16_t, const std::string&, std::string_view search, std::string_view value) override {
    int32_t count = 0;
    for (std::size_t p = value.find(search); p != std::string_view::npos; p = value.find(search, p + 1)) ++count;
    return count;
  }
  // A fixed value the tests can compute with: LASTAUTOINC('Orders') + 1 must give 43.
  int32_t GetLastAutoIncID() override { return 42; }
  int64_t GetRecordCount() override { return record_count; }
  std::string TableName() const override { return "Orders"; }

  std::vector<std::string> calls;
  // Set by FakeSubQuery to tell the evaluator whether the filtered result set has rows.
  int64_t record_count = 0;
};

// A data source that offers cursor services. It holds its cursor by value, so the pointer from
// Cursor() is valid only as long as the table lives.
class FakeSourceTable : public TZODAVEBaseObject, public TZODAVESourceTableServices {
 public:
  TZODAVECursorServices* Cursor() override { return &cursor; }
  std::string TableName() const override { return "Orders"; }
  FakeCursor cursor;
};

// A query manager for the verifier's LASTAUTOINC tables.
class FakeQueryManager : public TZODAVEBaseObject, public TZODAVEExtraTableServices {
 public:
  // Hands out the same table whatever the name, and keeps ownership of it. The recorded names show
  // how often the verifier asked.
  TZODAVEBaseObject* AddExtraSourceTable(const std::string& table_name) override {
    names.push_back(table_name);
    return &table;
  }
  std::vector<std::string> names;
  FakeSourceTable table;
};

// The evaluator receives the address of this map as its record buffer, so the row is static and
// outlives each evaluation. The text columns differ on purpose: Name and Fixed hold the same
// characters but differ in sub-type, Blank holds only spaces, and Long has 600 characters so that
// it travels as a blob argument.
const EvalRow& Row() {
  static const EvalRow row = {
      {"Body", {kDataTypeBlob, kSubTypeMemo, 40, test::Str("red apples and green apples")}},
      {"Loose", {kDataTypeString, 0, 21, test::Str("apples")}},
      {"Qty", {kDataTypeInteger, 0, 4, test::Int(7)}},
      {"Name", {kDataTypeString, 0, 31, test::Str("ab  ")}},
      {"Fixed", {kDataTypeString, kSubTypeFixedChar, 5, test::Str("ab  ")}},
      {"Blank", {kDataTypeString, 0, 5, test::Str("   ")}},
      {"Long", {kDataTypeString, 0, 601, test::Str(std::string(600, 'z'))}},
  };
  return row;
}

// Body is bound to a table with a cursor and Loose to a bare object without one. Loose contains
// 'apples' as well, yet its search must give FALSE and its count 0, because there is no cursor to
// ask.
TEST(ExprEvalServices, TextSearchAndLastAutoIncGoThroughTheCursor) {
  FakeQueryManager query;
  TZODAVEBaseObject other_source;
  // The binding captures the locals by reference and is used during verification, so query and
  // other_source must outlive each EvaluateText call.
  test::EvalBinding binding{&query, [&](TZODAVEExprToken& column) {
                              column.SetFieldNumber(3);
                              column.SetDataSource(column.FieldName() == "Body"
                                                       ? static_cast<TZODAVEBaseObject*>(&query.table)
                                                       : &other_source);
                            }};
  struct Case {
    const char* text;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"TEXTSEARCH('apples' IN Body)", "TRUE"},
      {"TEXTSEARCH('pears' IN Body)", "FALSE"},
      {"TEXTOCCURS('apples' IN Body)", "2"},
      {"TEXTSEARCH('apples' IN Loose)", "FALSE"},
      {"TEXTOCCURS('apples' IN Loose)", "0"},
      {"LASTAUTOINC('Orders') + 1", "43"},
      {"IDENT_CURRENT('Orders')", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const test::EvalResult r = test::EvaluateText(c.text, Row(), binding);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, c.value);
  }
  EXPECT_EQ(query.table.cursor.calls.front(), "Body#3:apples|red apples and green apples");
  // One entry each for the LASTAUTOINC and the IDENT_CURRENT case; the text search cases ask for
  // no extra table.
  EXPECT_EQ(query.names, (std::vector<std::string>{"Orders", "Orders"}));
}

// A sub-query whose result set holds the values 1 and 7; its filter keeps the rows equal to the tested value.
class FakeSubQuery : public TZODAVEBaseObject, public TZODAVESubQueryServices {
 public:
  // Reads the tested value from argument 0, so the evaluator must have evaluated that argument
  // before it calls this. The answer goes out through the cursor's record count: rows is a set, so
  // the count is 1 for a member such as 7 and 0 for a value such as 3.
  void BuildSubSelectFilter(TZODAVEExprToken& sub_in_token) override {
    const int32_t tested = ReadIntegerValue(kDataTypeInteger, sub_in_token.GetArgumentExpToken(0)->Value());
    tested_values.push_back(tested);
    cursor.record_count = rows.count(tested);
  }
  TZODAVECursorServices* ResultCursor() override { return &cursor; }

  std::set<int32_t> rows{1, 7};
  std::vector<int32_t> tested_values;
  FakeCursor cursor;
};

// Builds the node by hand instead of parsing it, so the type and size the verifier would normally
// supply are set here. Both operators run with a value inside the set and one outside it.
TEST(ExprEvalServices, InSubSelectFiltersTheSubQueryForTheCurrentRecord) {
  FakeSubQuery query;
  for (const Op op : {Op::eoSUBIN, Op::eoNOTSUBIN}) {
    for (const int32_t qty : {7, 3}) {
      SCOPED_TRACE(std::to_string(qty) + (op == Op::eoSUBIN ? " IN" : " NOT IN"));
      auto* node = new TZODAVEExprToken();
      // The holder takes the node at once, so it is released even if a later step throws; node
      // stays usable as a plain pointer.
      TZODAVEExprTreeHolder tree(node);
      node->SetTokenType(TZODAVEExprTokenType::etEXTBINARY);
      node->SetTokenOperator(op);
      node->SetDataType(kDataTypeBoolean);
      node->SetDataSize(2);
      node->AddArgumentExpToken(test::MakeField("Qty"));
      TZODAVEExprToken* sub_select = test::MakeField("");
      sub_select->SetSourceObject(&query);
      node->AddArgumentExpToken(sub_select);
      EvalRow row = Row();
      row.at("Qty").value = test::Int(qty);
      // FillColumn looks a column up with at(), which throws for a missing name, so the sub-select
      // node's name needs an entry in the row too.
      row.emplace("", EvalColumn{kDataTypeInteger, 0, 4, test::Int(0)});
      EvaluateExprTree(node, reinterpret_cast<const uint8_t*>(&row), 0, test::EvaluateColumnsOf());
      const bool found = qty == 7;
      // IN must be TRUE exactly when the value is found, and NOT IN exactly when it is not: 7
      // gives TRUE and FALSE, 3 gives FALSE and TRUE.
      EXPECT_EQ(test::Describe(*node), (op == Op::eoSUBIN) == found ? "TRUE" : "FALSE");
      // Shows that the filter was built from this record's Qty and not from an earlier one.
      EXPECT_EQ(query.tested_values.back(), qty);
    }
  }
}

// Engine services with one custom function, CHECKSUM(Integer, String, String), whose handler records the call.
class CustomServices : public TZODAVEEngineServices {
 public:
  // The type of parameter i sits at index 2 * i of ParamDefinitions, so three parameters use the
  // entries 0, 2 and 4.
  CustomServices() {
    definition.FunctionName = "Checksum";
    definition.ResultType = kDataTypeInteger;
    definition.ParamCount = 3;
    definition.ParamDefinitions[0] = kDataTypeInteger;
    definition.ParamDefinitions[2] = kDataTypeString;
    definition.ParamDefinitions[4] = kDataTypeString;
  }
  // The comparison ignores case, so "checksum" in an expression finds "Checksum". The returned
  // record still belongs to the services.
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const override {
    return rtl::SameText(name, definition.FunctionName) ? &definition : nullptr;
  }
  // Counts the call and records its arguments before it fails or declines, so tests can inspect
  // those calls as well.
  std::optional<std::vector<uint8_t>> CustomFunction(const TZODAVECustomFunctionCall& call) override {
    ++calls;
    name = call.FunctionName;
    // The set as the handler sees it, read back through the checked reader.
    TZODAVEParamSet set;
    std::size_t end = 0;
    for (const TZODAVEFieldDefinition* d : call.InParamDefinitions) {
      set.definitions.push_back(*d);
      // The buffer's extent is worked out from the definitions as the farthest Offset + 1 +
      // DataSize; a field at offset 10 with 4 data bytes reaches 15.
      end = std::max<std::size_t>(end, d->Offset + 1 + static_cast<std::size_t>(d->DataSize));
    }
    set.values.assign(call.InRecordBuffer, call.InRecordBuffer + end);
    set.blobs.assign(call.InBlobs.begin(), call.InBlobs.end());
    const TZODAVEParamReader reader(set);
    params.clear();
    for (int32_t i = 0; i < reader.Count(); ++i) {
      const TZODAVEFieldDefinition& d = reader.Definition(i);
      std::string text = d.FieldName + "=";
      // The order of these tests matters: a NULL has no value to read, and a blob reference must
      // be told apart before its field is read as an inline string.
      if (reader.IsNull(i)) {
        text += "NULL";
      } else if (IsBlobReference(d)) {
        text += "blob:" + std::to_string(reader.Blob(i).size());
      } else if (d.DataType == kDataTypeString) {
        text += "'" + std::string(reader.String(i)) + "'";
      } else {
        text += std::to_string(ReadIntegerValue(d.DataType, reader.Data(i)));
      }
      params.push_back(text);
    }
    if (fail) throw std::runtime_error("handler failed");
    if (!answer) return std::nullopt;
    // The result carries the argument count, so three arguments give 3007 and a lost or extra one
    // would show in the value.
    const int32_t sum = static_cast<int32_t>(params.size()) * 1000 + 7;
    // Four bytes, to match the Integer result type of the definition.
    std::vector<uint8_t> result(4);
    std::memcpy(result.data(), &sum, 4);
    return result;
  }

  TZODAVEFunctionDefinition definition;
  int calls = 0;
  std::string name;
  std::vector<std::string> params;
  bool fail = false;
  // When false, the handler returns no result, which is a different path from the exception raised
  // by fail.
  bool answer = true;
};

// A column argument is named source_column_position and a computed one Param_position. The values
// show the blank handling: Name loses its trailing spaces, the fixed-length column keeps them, and
// Blank, being all spaces, arrives as NULL. Long strings arrive as blobs, with 600 and 601 bytes.
TEST(ExprEvalServices, CustomFunctionGetsItsArgumentsAsEngineParameters) {
  CustomServices services;
  TScopedEngineServices scope(services);
  FakeSourceTable orders;
  struct Case {
    const char* text;
    std::vector<std::string> params;
  };
  const std::vector<Case> cases = {
      {"checksum(Qty, Name, 'x  ')", {"Orders_Qty_1=7", "Orders_Name_2='ab'", "Param_3='x'"}},
      {"checksum(Qty + 1, Fixed, Blank)", {"Param_1=8", "Orders_Fixed_2='ab  '", "Orders_Blank_3=NULL"}},
      {"checksum(Qty, Long, Long || 'y')", {"Orders_Qty_1=7", "Orders_Long_2=blob:600", "Param_3=blob:601"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TZODAVEExprTreeHolder tree(test::ParseAndVerify(c.text, Row()));
    // The table name in the parameter names comes from the data source of the call node, not from
    // the column nodes, so it is set on the root after verification.
    tree->SetDataSource(&orders);
    EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(&Row()), 0, test::EvaluateColumnsOf());
    EXPECT_EQ(services.name, "CHECKSUM");
    EXPECT_EQ(services.params, c.params);
    EXPECT_EQ(test::Describe(*tree.get()), "3007");
  }
  // Without a data source on the call, a column is named by its alias.
  TZODAVEExprTreeHolder tree(test::ParseAndVerify("checksum(Qty, Name, Name)", Row()));
  // Only the second argument gets an alias; the other two keep an empty prefix, hence the leading
  // underscore in _Qty_1 and _Name_3.
  tree->GetArgumentExpToken(1)->SetSourceAlias("o");
  EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(&Row()), 0, test::EvaluateColumnsOf());
  EXPECT_EQ(services.params, (std::vector<std::string>{"_Qty_1=7", "o_Name_2='ab'", "_Name_3='ab'"}));
}

// An exception from the handler must not leave the evaluator; it ends as a NULL result, just like
// a handler that returns nothing.
TEST(ExprEvalServices, CustomFunctionWithoutResultOrFailingIsNull) {
  CustomServices services;
  TScopedEngineServices scope(services);
  TZODAVEExprTreeHolder tree(test::ParseAndVerify("checksum(1, 'a', 'b')", Row()));
  for (const bool fail : {true, false}) {
    services.fail = fail;
    // Separates the two causes: the first round throws with answer still true, the second does not
    // throw but returns no result.
    services.answer = fail;
    // The arguments are constants, so neither a record nor a column event is needed.
    EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
    EXPECT_TRUE(tree->IsNull());
  }
  services.fail = false;
  services.answer = true;
  // The same tree is evaluated again, so this also shows that a NULL result does not stick to the
  // node.
  EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
  EXPECT_FALSE(tree->IsNull());
  EXPECT_EQ(services.calls, 3);
  // The default services know no handler: the call is NULL.
  TZODAVEEngineServices defaults;
  TScopedEngineServices without_handler(defaults);
  // The definition is put on the node directly, so the call still has its name and parameter types
  // while the default services are in force.
  tree->SetFunctionDefinition(&services.definition);
  EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
  EXPECT_TRUE(tree->IsNull());
}

// Engine services whose custom function registration goes away as the engine's does at a Reset (and may come back
// as a new record, as at the next Initialize).
class ResettableServices : public CustomServices {
 public:
  // The base constructor has already filled definition when it is copied here. The copy lives on
  // the heap, so that Reset really frees the record callers were given.
  ResettableServices() : registered(std::make_unique<TZODAVEFunctionDefinition>(definition)) {}
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const override {
    return registered != nullptr && rtl::SameText(name, registered->FunctionName) ? registered.get() : nullptr;
  }
  // Frees the registration, then registers a copy with `param_count` parameters (0: none).
  void Reset(uint8_t param_count) {
    // Frees the old record before a new one is made, so a pointer kept from an earlier lookup is
    // left dangling.
    registered.reset();
    if (param_count == 0) return;
    registered = std::make_unique<TZODAVEFunctionDefinition>(definition);
    registered->ParamCount = param_count;
  }

  std::unique_ptr<TZODAVEFunctionDefinition> registered;  // What the engine holds now.
};

// Verification must leave the tree with its own copy of the function definition, since the
// engine's record may vanish or change between two evaluations. The three cases cover a lookup
// that finds nothing, an equal new record, and one whose single parameter contradicts the verified
// tree.
TEST(ExprEvalServices, ATreeKeepsItsCustomFunctionAcrossAnEngineReset) {
  struct Case {
    const char* name;
    uint8_t new_param_count;  // Of the registration after the reset; 0: none.
  };
  const Case cases[] = {{"registration gone", 0}, {"registered anew", 3}, {"registered anew, other arity", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResettableServices services;
    TScopedEngineServices scope(services);
    TZODAVEExprTreeHolder tree(test::ParseAndVerify("checksum(1, 'a', 'b')", Row()));
    EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
    EXPECT_EQ(test::Describe(*tree.get()), "3007");
    ASSERT_NE(tree->FunctionDefinition(), nullptr);
    EXPECT_NE(tree->FunctionDefinition(), services.registered.get());  // A copy, not the engine's record.
    services.Reset(c.new_param_count);
    // The tree was verified with three parameters: it evaluates with them, never with a freed record.
    EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
    EXPECT_EQ(test::Describe(*tree.get()), "3007");
    // One call before the reset and one after it: the handler is still reached when the name is no
    // longer registered.
    EXPECT_EQ(services.calls, 2);
    EXPECT_EQ(services.params.size(), 3U);
  }
}

}  // namespace
}  // namespace orvelle::db
