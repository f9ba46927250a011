// Custom function declarations: the definition records against Python's struct, the messages, the bounds, IsEqual,
// reference functions, the engine-active rule and the hand-over of the declarations at activation.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/functions.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/function_definition.h"
#include "platform/data/db_errors.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using data::TFieldType;
using test_support::Hex;
using test_support::PythonOutput;

::testing::Environment* const functions_engine_environment = testing::RegisterEngineEnvironment();

// Python packs, for each line "name_hex result subtype count pairs_hex", the 260-byte record: a length byte and 128
// name bytes, result type, sub-type, parameter count and the 128 bytes of parameter pairs.
constexpr std::string_view kPackDefinition = R"py(
import sys, struct
for line in sys.stdin:
    name, rt, st, count, pairs = line.split()
    name = bytes.fromhex(name)
    pairs = bytes.fromhex(pairs) if pairs != "-" else b""
    print(struct.pack("<B128sBBB128s", len(name), name, int(rt), int(st), int(count), pairs).hex())
)py";

// Pairs a declared field type with the two bytes its engine definition must carry. The same entry
// serves as an expected result type or as an expected parameter type, where the bytes go into the
// record as data type first, then sub-type.
struct ExpectedType {
  TFieldType type;
  uint8_t data_type;
  uint8_t sub_type;
};

// The engine types the declarations must produce, as the engine's type codes define them.
const std::vector<ExpectedType> kTypes = {
    {data::ftMemo, 3, 22},    {data::ftCurrency, 7, 21}, {data::ftAutoInc, 6, 29}, {data::ftFixedChar, 1, 31},
    {data::ftGuid, 1, 50},    {data::ftInteger, 6, 0},   {data::ftGraphic, 3, 26}, {data::ftTypedBinary, 3, 0},
    {data::ftFmtMemo, 3, 22}, {data::ftString, 1, 0},    {data::ftLargeint, 18, 0}, {data::ftDateTime, 11, 0},
};

// Works by length, not up to a terminator, so the zero bytes that a sub-type of 0 puts into the
// parameter pairs are kept.
std::string HexOf(std::string_view bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class Functions : public testing::TEngineFixture {};

// Each declaration is made twice: once in the collection, once as a text line for the Python
// script. The script packs all lines in one run, and its output is then compared with the packed
// definitions record by record, so a change of layout has to be made on both sides.
TEST_F(Functions, DefinitionRecordsMatchPythonStruct) {
  TZODAVEFunctions functions(nullptr);
  struct Declared {
    std::string name;         // Declared name.
    std::string engine_name;  // The name the record holds.
    ExpectedType result;
    std::vector<ExpectedType> params;
  };
  std::vector<Declared> declared;
  // One function without parameters for each type. The name takes the list size before the push,
  // which gives F_0 to F_11 for the twelve types.
  for (const ExpectedType& t : kTypes) declared.push_back({"F_" + std::to_string(declared.size()), "", t, {}});
  declared.push_back({"AllTypes", "", kTypes[5], kTypes});
  // 64 parameters of two bytes each fill the 128-byte pair area to its last byte. Neither byte of
  // ftCurrency (7, 21) is zero, so a pair that went missing could not pass for padding.
  std::vector<ExpectedType> sixty_four(64, kTypes[1]);
  declared.push_back({"Wide", "", kTypes[0], sixty_four});
  // "x" and 100 two-byte characters: the record keeps "x" and 63 of them (127 bytes), never half of one.
  std::string long_name = "x";
  for (int i = 0; i < 100; ++i) long_name += "ä";
  // 1 + 63 * 2 = 127 bytes. A cut at the full 128 would keep the first byte of the 64th "ä", so
  // the length byte must say 127 and the last name byte stays zero.
  declared.push_back({long_name, long_name.substr(0, 127), kTypes[9], {kTypes[2]}});
  std::string input;
  for (Declared& d : declared) {
    // An empty engine name means that the record holds the declared name unchanged; only the
    // overlong name gives its own.
    if (d.engine_name.empty()) d.engine_name = d.name;
    TZODAVEFunction* f = functions.CreateFunction(d.result.type, d.name);
    std::string pairs;
    for (const ExpectedType& p : d.params) {
      f->Params().CreateFunctionParam(p.type);
      pairs += static_cast<char>(p.data_type);
      pairs += static_cast<char>(p.sub_type);
    }
    // The name travels as hex because the script splits its lines at white space. For the same
    // reason an empty pair list is sent as "-": with nothing there, the split would yield four
    // parts instead of five.
    input += HexOf(d.engine_name) + " " + std::to_string(d.result.data_type) + " " +
             std::to_string(d.result.sub_type) + " " + std::to_string(d.params.size()) + " " +
             (pairs.empty() ? "-" : HexOf(pairs)) + "\n";
  }
  std::vector<std::unique_ptr<TZODAVEFunctionDefinition>> definitions;
  // The build returns the number of definitions and also fills the vector, in the order of
  // declaration; the comparison below relies on that order.
  ASSERT_EQ(functions.BuildFunctionDefinitions(definitions), declared.size());
  ASSERT_EQ(definitions.size(), declared.size());
  std::istringstream want(PythonOutput(kPackDefinition, input));
  for (size_t i = 0; i < declared.size(); ++i) {
    SCOPED_TRACE(declared[i].engine_name);
    std::string line;
    // Stops at the first missing line, so a script that printed too little is not compared against
    // an old or empty string.
    ASSERT_TRUE(std::getline(want, line));
    const TZODAVEFunctionDefinitionRecord record = PackFunctionDefinition(*definitions[i]);
    EXPECT_EQ(Hex(record.data(), record.size()), line);
  }
}

TEST_F(Functions, MessagesOfMissingFunctionsAndTypes) {
  rtl::Component owner(nullptr);
  owner.SetName("Owner");
  // The owner's name becomes the prefix of the "not found" message. The collections inside the
  // cases have no owner, and their messages come without a prefix.
  TZODAVEFunctions functions(&owner);
  functions.CreateFunction(data::ftInteger, "Good")->Params().CreateFunctionParam(data::ftString);
  struct Case {
    std::string name;
    std::function<void()> act;
    std::string message;
  };
  // Shared by all the failing builds, so the check after the loop shows that none of them left a
  // definition behind.
  std::vector<std::unique_ptr<TZODAVEFunctionDefinition>> definitions;
  const std::vector<Case> cases = {
      {"unknown name", [&] { functions.FunctionByName("Missing"); }, "Owner: Function 'Missing' not found"},
      {"no result type",
       [&] {
         TZODAVEFunctions f(nullptr);
         f.CreateFunction(data::ftUnknown, "NoResult");
         f.BuildFunctionDefinitions(definitions);
       },
       "No function result type for function 'NoResult'"},
      {"result type without engine type",
       [&] {
         TZODAVEFunctions f(nullptr);
         // ftVariant is a real field type, but no engine type matches it, so the build reports it
         // just like a result type that was never set.
         f.CreateFunction(data::ftVariant, "Var");
         f.BuildFunctionDefinitions(definitions);
       },
       "No function result type for function 'Var'"},
      {"parameter type missing",
       [&] {
         TZODAVEFunctions f(nullptr);
         TZODAVEFunction* fn = f.CreateFunction(data::ftInteger, "Half");
         fn->Params().CreateFunctionParam(data::ftString);
         // The valid first parameter does not help: one parameter without a type refuses the whole
         // function, and the message names the function, not the parameter.
         fn->Params().CreateFunctionParam(data::ftUnknown);
         f.BuildFunctionDefinitions(definitions);
       },
       "Function parameter data type missing for function 'Half'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.act();
      ADD_FAILURE() << "no error";
    } catch (const data::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_TRUE(definitions.empty());
  // The lookup ignores case and returns the collection's own item, not a copy.
  EXPECT_EQ(&functions.FunctionByName("GOOD"), functions.Items(0));
}

TEST_F(Functions, BoundsOfParametersAndFunctionsHoldWhenDeclaredAndWhenBuilt) {
  TZODAVEFunctions functions(nullptr);
  TZODAVEFunction* f = functions.CreateFunction(data::ftInteger, "Many");
  // Fills the list exactly to its limit, so the next declared parameter is the first one too many.
  // It must raise and leave the count as it was.
  for (int i = 0; i < kMaxDeclaredFunctionParams; ++i) f->Params().CreateFunctionParam(data::ftInteger);
  EXPECT_THROW(f->Params().CreateFunctionParam(data::ftInteger), data::EDatabaseError);
  EXPECT_EQ(f->Params().Count(), kMaxDeclaredFunctionParams);
  // The collection's generic Add passes the declaration check; the build refuses the list.
  f->Params().Add();
  std::vector<std::unique_ptr<TZODAVEFunctionDefinition>> definitions;
  EXPECT_THROW(functions.BuildFunctionDefinitions(definitions), data::EDatabaseError);
  EXPECT_TRUE(definitions.empty());
  TZODAVEFunctions copy(nullptr);
  // Assigning a list that is over the limit raises as well, and the target stays empty.
  EXPECT_THROW(copy.Assign(functions), data::EDatabaseError);
  EXPECT_EQ(copy.Count(), 0);

  TZODAVEFunctions lots(nullptr);
  for (int i = 0; i < kMaxDeclaredFunctions; ++i) lots.CreateFunction(data::ftInteger, "F" + std::to_string(i));
  EXPECT_THROW(lots.CreateFunction(data::ftInteger, "OneTooMany"), data::EDatabaseError);
  // Exactly the maximum number of functions still builds; only one more is refused.
  EXPECT_EQ(lots.BuildFunctionDefinitions(definitions), kMaxDeclaredFunctions);
  lots.Add();
  // The successful build above left its definitions in the vector. Without clearing them, the
  // check for emptiness after the failing build would fail.
  definitions.clear();
  EXPECT_THROW(lots.BuildFunctionDefinitions(definitions), data::EDatabaseError);
  EXPECT_TRUE(definitions.empty());
}

TEST_F(Functions, IsEqualComparesNamesAndResultTypesOnly) {
  // Builds a collection from name and type pairs and gives each function the same number of string
  // parameters, so cases can differ in their parameter lists alone.
  const auto make = [](std::vector<std::pair<std::string, TFieldType>> items, int params) {
    auto f = std::make_unique<TZODAVEFunctions>(nullptr);
    for (const auto& [name, type] : items) {
      TZODAVEFunction* fn = f->CreateFunction(type, name);
      for (int i = 0; i < params; ++i) fn->Params().CreateFunctionParam(data::ftString);
    }
    return f;
  };
  const auto base = make({{"A", data::ftInteger}, {"B", data::ftString}}, 0);
  struct Case {
    std::string name;
    std::unique_ptr<TZODAVEFunctions> other;
    bool equal;
  };
  std::vector<Case> cases;
  cases.push_back({"other parameter lists", make({{"A", data::ftInteger}, {"B", data::ftString}}, 3), true});
  cases.push_back({"names in other case", make({{"a", data::ftInteger}, {"b", data::ftString}}, 0), true});
  cases.push_back({"other result type", make({{"A", data::ftInteger}, {"B", data::ftMemo}}, 0), false});
  cases.push_back({"other name", make({{"A", data::ftInteger}, {"C", data::ftString}}, 0), false});
  cases.push_back({"other count", make({{"A", data::ftInteger}}, 0), false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base->IsEqual(*c.other), c.equal);
    // Compared from both sides, since a missing function must count whether the shorter list is
    // asking or being asked.
    EXPECT_EQ(c.other->IsEqual(*base), c.equal);
  }
  // Parameter lists have their own comparison, which does see the difference that the comparison
  // of whole collections passes over.
  TZODAVEFunctionParams p1(nullptr), p2(nullptr);
  p1.CreateFunctionParam(data::ftString);
  p2.CreateFunctionParam(data::ftString);
  EXPECT_TRUE(p1.IsEqual(p2));
  p2.CreateFunctionParam(data::ftInteger);
  EXPECT_FALSE(p1.IsEqual(p2));
}

TEST_F(Functions, ASecondFunctionOfOneNameReadsAndWritesTheFirst) {
  TZODAVEFunctions functions(nullptr);
  TZODAVEFunction* first = functions.CreateFunction(data::ftInteger, "Twice");
  TZODAVEFunction* second = functions.CreateFunction(data::ftString, "TWICE");
  // The second item is in the collection, yet reading position 1 yields the first function,
  // because the names differ only in case.
  EXPECT_EQ(functions.Items(1), first);
  EXPECT_EQ(&second->FunctionRef(), first);
  EXPECT_EQ(second->ResultType(), data::ftInteger);
  // The write lands in the first function. The second keeps its own ftString untouched underneath,
  // which shows again once the first is deleted.
  second->SetResultType(data::ftFloat);
  EXPECT_EQ(first->ResultType(), data::ftFloat);
  EXPECT_EQ(functions.FindFunction("twice"), first);
  // Once the first is gone, the second stands for itself again.
  functions.Delete(0);
  EXPECT_EQ(functions.Items(0), second);
  EXPECT_EQ(second->ResultType(), data::ftString);
  EXPECT_EQ(second->DisplayName(), "TWICE");
  TZODAVEFunction unnamed(nullptr);
  // Without a name, the display name falls back to the class name.
  EXPECT_EQ(unnamed.DisplayName(), "TZODAVEFunction");
}

TEST_F(Functions, AssignCopiesNamesTypesAndParameters) {
  TZODAVEFunctions source(nullptr);
  TZODAVEFunction* f = source.CreateFunction(data::ftMemo, "Upper2");
  f->Params().CreateFunctionParam(data::ftString);
  f->Params().CreateFunctionParam(data::ftInteger);
  source.CreateFunction(data::ftBoolean, "Flag");
  TZODAVEFunctions copy(nullptr);
  copy.Assign(source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.IsEqual(source));
  // Checked separately because the collection's IsEqual ignores parameters and would accept a copy
  // that had lost them.
  EXPECT_TRUE(copy.Items(0)->Params().IsEqual(f->Params()));
  EXPECT_EQ(copy.Items(0)->Params().Count(), 2);
  EXPECT_EQ(copy.Items(1)->Name(), "Flag");
}

// Every change of a declaration while the engine is active raises; unchanged values raise nothing.
TEST_F(Functions, DeclarationsChangeOnlyWhileTheEngineIsInactive) {
  // This is the engine instance's own collection, which ties it to the engine's state. Everything
  // needed later is declared before activation, as it would raise afterwards.
  TZODAVEFunctions& functions = GetEngineInstance()->Functions();
  TZODAVEFunction* f = functions.CreateFunction(data::ftInteger, "Square");
  TZODAVEFunctionParam* p = f->Params().CreateFunctionParam(data::ftInteger);
  TZODAVEFunctions other(nullptr);
  other.CreateFunction(data::ftString, "Other");
  GetEngine()->SetActive(true);
  const std::string message = "Cannot perform this operation when the engine is active";
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  // Assigning a parameter to itself or a function's own parameter list back to it raises too,
  // although nothing would change. Only the plain setters let an unchanged value pass.
  const std::vector<Case> changes = {
      {"Name", [&] { f->SetName("Cube"); }},
      {"ResultType", [&] { f->SetResultType(data::ftFloat); }},
      {"DataType", [&] { p->SetDataType(data::ftFloat); }},
      {"CreateFunction", [&] { functions.CreateFunction(data::ftInteger, "New"); }},
      {"CreateFunctionParam", [&] { f->Params().CreateFunctionParam(data::ftInteger); }},
      {"assign collection", [&] { functions.Assign(other); }},
      {"assign function", [&] { f->Assign(*other.Items(0)); }},
      {"assign parameter", [&] { p->Assign(*p); }},
      {"SetParams", [&] { f->SetParams(f->Params()); }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    try {
      c.change();
      ADD_FAILURE() << "changed";
    } catch (const data::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  EXPECT_NO_THROW(f->SetName("Square"));
  EXPECT_NO_THROW(f->SetResultType(data::ftInteger));
  EXPECT_NO_THROW(p->SetDataType(data::ftInteger));
  // The refused calls left no trace: no function was added, and the refused collection assignment
  // did not empty the list first.
  EXPECT_EQ(functions.Count(), 1);
  EXPECT_EQ(f->Name(), "Square");
  GetEngine()->SetActive(false);
  EXPECT_NO_THROW(f->SetName("Cube"));
}

TEST_F(Functions, TheEngineReceivesTheDeclarationsAtActivation) {
  TZODAVEFunctions& functions = GetEngineInstance()->Functions();
  functions.CreateFunction(data::ftMemo, "MixedCase")->Params().CreateFunctionParam(data::ftCurrency);
  functions.CreateFunction(data::ftInteger, "Second");
  TZODAVEEngineManager& manager = GetEngineInstance()->Handle();
  // Declaring alone does not reach the engine manager; the definitions are handed over when the
  // engine becomes active.
  EXPECT_EQ(manager.FunctionCount(), 0);
  GetEngine()->SetActive(true);
  ASSERT_EQ(manager.FunctionCount(), 2);
  const TZODAVEFunctionDefinition* found = manager.GetFunctionDefinitionByName("MIXEDCASE");
  ASSERT_NE(found, nullptr);
  // Found under another case, the definition still carries the name as it was declared.
  EXPECT_EQ(found->FunctionName, "MixedCase");
  EXPECT_EQ(found->ResultType, 3);
  EXPECT_EQ(found->ResultSubType, 22);
  EXPECT_EQ(found->ParamCount, 1);
  // The first parameter takes bytes 0 and 1 of the pairs: ftCurrency gives data type 7, then
  // sub-type 21.
  EXPECT_EQ(found->ParamDefinitions[0], 7);
  EXPECT_EQ(found->ParamDefinitions[1], 21);
  // Positions count from 1, so 2 is the last of the two functions.
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(2)->FunctionName, "Second");
  GetEngine()->SetActive(false);
  // Deactivation drops the manager's definitions, while the declarations belong to the component's
  // collection.
  EXPECT_EQ(manager.FunctionCount(), 0);
}

}  // namespace
}  // namespace orvelle::db
