/*
 * Builds schema catalogues from text in memory and checks what is derived from them: TypeIds,
 * registration order, object counts, inheritance and the refusal of inconsistent schemas. Most
 * tests read one small fixture whose names and references are chosen so that a wrong sort or a
 * wrong walk changes the result. The error tests append faulty records to that fixture and expect
 * an ESchemaDataError with an exact text and line. The expected numbers depend on the position of
 * the fixture's records, so a change to it has to be carried through the tests.
 */
#include "ebay/schema/schema_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/schema/schema_data_error.h"

namespace orvelle::ebay {
namespace {

// A small schema that holds every family; 25 lines.
constexpr const char* kFixture =
    "schema 1\n"
    "builtin string TXWSDLString\n"
    "builtin int TXWSDLInt\n"
    "abstract AbstractRequestType TXWSDLClass DetailLevel:LevelCodeType_Array Version:string\n"
    "abstract AbstractResponseType TXWSDLClass Ack:AckCodeType Errors:ErrorType_Array\n"
    "enum AckCodeType open 2 Success Failure\n"
    "enum LevelCodeType closed 2 ReturnAll ReturnSummary\n"
    "enum CurrencyCodeType open 1 EUR\n"
    "simple AmountType string @currencyID:CurrencyCodeType\n"
    "simple RefundType AmountType @_type:string\n"
    "complex ErrorType TXWSDLClass Code:int Amount:AmountType\n"
    "complex beta TXWSDLClass Refund:RefundType Nested:ErrorType Items:ErrorType_Array\n"
    "complex Alpha TXWSDLClass Self:Alpha_Array\n"
    "complex Zed_A TXWSDLClass\n"
    "complex ZedB TXWSDLClass @_Name:string\n"
    "request GetThingRequestType AbstractRequestType Thing:beta\n"
    "root GetThingRequest GetThingRequestType\n"
    "complex GetThingRequestContainerType TXWSDLClass Amounts:AmountType_Array\n"
    "response GetThingResponseType AbstractResponseType Value:string\n"
    "root GetThingResponse GetThingResponseType\n"
    "header Credentials ErrorType\n"
    "list Alpha\n"
    "list AmountType\n"
    "list ErrorType\n"
    "list LevelCodeType\n";
constexpr int kFixtureLines = 25;

// Parses the fixture anew on each call. A test keeps the result in a local variable because the
// class and element pointers it obtains belong to that catalogue.
SchemaCatalogue Fixture() { return SchemaCatalogue::FromText(kFixture, "t.txt"); }

// Builtins come first in file order (string before int), then the two abstract bases, then the
// other classes by name, and lists last. ZedB before Zed_A fits a comparison in upper case, where
// B is 0x42 and the underscore 0x5F; in lower case b is 0x62 and the two would change places.
TEST(SchemaCatalogue, TypeIdsFollowTheCaseInsensitiveOrder) {
  const SchemaCatalogue catalogue = Fixture();
  // A byte-order sort would put "beta" last and "Zed_A" before "ZedB"; a request or response type
  // stands before its root element class, ahead of names that sort between them.
  const std::vector<std::string> expected = {
      "string",
      "int",
      "AbstractRequestType",
      "AbstractResponseType",
      "AckCodeType",
      "Alpha",
      "AmountType",
      "beta",
      "Credentials",
      "CurrencyCodeType",
      "ErrorType",
      "GetThingRequestType",
      "GetThingRequest",
      "GetThingRequestContainerType",
      "GetThingResponseType",
      "GetThingResponse",
      "LevelCodeType",
      "RefundType",
      "ZedB",
      "Zed_A",
      "Alpha_Array",
      "AmountType_Array",
      "ErrorType_Array",
      "LevelCodeType_Array",
  };
  std::vector<std::string> names;
  for (const SchemaClass& cls : catalogue.Classes()) names.push_back(cls.type_name);
  EXPECT_EQ(names, expected);
  // Twenty classes are not lists and take TypeIds 0 to 19, so the first list gets 20.
  EXPECT_EQ(catalogue.FirstListTypeId(), 20);
  EXPECT_EQ(catalogue.SchemaVersion(), "1");
  EXPECT_EQ(catalogue.FindClass("TeBayT_beta")->type_id, 7);
  EXPECT_EQ(catalogue.FindClass("TeBayT_Beta"), nullptr);  // look-ups are exact
  EXPECT_EQ(catalogue.FindClass("beta"), nullptr);
  // The item class is stored as a TypeId: ErrorType is the eleventh name in the expected order and
  // therefore has 10.
  EXPECT_EQ(catalogue.FindType("ErrorType_Array")->item_type_id, 10);
}

// Lists are registered in the order in which the classes, taken by TypeId, first use them as an
// element type. ErrorType_Array is met at the response base with TypeId 3; the later use in beta,
// TypeId 7, does not add it again.
TEST(SchemaCatalogue, RegistrationPutsListsWhereTheyAreFirstUsed) {
  const SchemaCatalogue catalogue = Fixture();
  std::vector<int> expected;
  for (int id = 0; id < 20; ++id) expected.push_back(id);
  // DetailLevel of the request base, Errors of the response base, Self of Alpha, Amounts of the container.
  for (int id : {23, 22, 20, 21}) expected.push_back(id);
  EXPECT_EQ(catalogue.RegistrationOrder(), expected);
  // The index is the place in the registration order counted from 0, so LevelCodeType_Array has
  // index 20 although its TypeId is 23.
  EXPECT_EQ(catalogue.FindType("LevelCodeType_Array")->registration_index, 20);
  EXPECT_EQ(catalogue.FindType("AmountType_Array")->registration_index, 23);
}

// An object counts itself, its inherited elements and its own, with their contents. For beta that
// is 1 + 3 for Refund + 4 for Nested + 1 for the empty list Items = 9. GetThingRequestType takes 3
// from its abstract base and adds those 9, which makes 12.
TEST(SchemaCatalogue, ObjectCountsBasesElementsAndAttributes) {
  const SchemaCatalogue catalogue = Fixture();
  const struct {
    const char* type;
    std::uint64_t objects;
  } cases[] = {
      {"string", 1},
      {"AckCodeType", 1},
      {"ErrorType_Array", 1},  // a list starts empty
      {"AmountType", 2},
      {"RefundType", 3},
      {"ErrorType", 4},  // attributes are objects too
      {"beta", 9},
      {"Alpha", 2},
      {"ZedB", 2},
      {"AbstractRequestType", 3},
      {"GetThingRequestType", 12},
      {"GetThingRequest", 12},
      {"GetThingResponse", 4},
      {"Credentials", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(catalogue.FindType(c.type)->object_count, c.objects) << c.type;
}

// GetThingRequest declares no elements. It takes DetailLevel and Version from the abstract base
// and Thing from GetThingRequestType, with the most distant ancestor first.
TEST(SchemaCatalogue, InheritedElementsComeFirst) {
  const SchemaCatalogue catalogue = Fixture();
  std::vector<std::string> names;
  for (const SchemaElement* e : catalogue.ElementsOf(*catalogue.FindType("GetThingRequest"))) {
    names.push_back(e->property_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DetailLevel", "Version", "Thing"}));
  // Attributes are inherited in the same order: currencyID comes from AmountType, _type from
  // RefundType itself. The empty result for beta shows that attributes of contained objects are
  // not counted as its own.
  EXPECT_EQ(catalogue.AttributePropertyNamesOf(*catalogue.FindType("RefundType")),
            (std::vector<std::string>{"currencyID", "_type"}));
  EXPECT_EQ(catalogue.AttributePropertyNamesOf(*catalogue.FindType("beta")), std::vector<std::string>{});
  // The base chain is followed to the first runtime class: RefundType, AmountType, string,
  // TXWSDLString.
  EXPECT_EQ(catalogue.RuntimeBaseOf(*catalogue.FindType("RefundType")), "TXWSDLString");
  EXPECT_EQ(catalogue.RuntimeBaseOf(*catalogue.FindType("Credentials")), "TXWSDLClass");
  EXPECT_EQ(catalogue.RuntimeBaseOf(*catalogue.FindType("AckCodeType")), "TXWSDLEnum");
  EXPECT_EQ(catalogue.BaseOf(*catalogue.FindType("GetThingRequest"))->type_name, "GetThingRequestType");
  // BaseOf gives schema classes only, so a class that derives directly from the runtime has null
  // here, whereas RuntimeBaseOf still has an answer.
  EXPECT_EQ(catalogue.BaseOf(*catalogue.FindType("ErrorType")), nullptr);
  const SchemaElement* name = catalogue.FindType("ZedB")->elements.data();
  // The leading "_" belongs to the property name alone and is dropped in the XML name.
  EXPECT_EQ(name->xml_name, "Name");
  EXPECT_EQ(name->type_id, 0);
}

// A case holds a single fault, so that no other rule can answer first. This is why several request
// cases also declare a root: without it the missing root element class would be a fault too. Where
// two records are appended, the line tells which is blamed: the cycle of A1 and B1 is reported at
// B1, the second.
TEST(SchemaCatalogue, BrokenRulesNameTheFaultyLine) {
  const struct {
    const char* extra;  // appended to the fixture
    int line;           // line of the fault after the fixture
    const char* problem;
  } cases[] = {
      {"complex alpha TXWSDLClass\n", 1,
       "class TeBayT_alpha is already declared on line 13 (names compare without case)"},
      {"complex Foo Bar\n", 1, "base TeBayT_Bar of TeBayT_Foo is not declared"},
      {"complex Foo string\n", 1, "the base of TeBayT_Foo cannot be TeBayT_string"},
      {"simple Foo ErrorType_Array\n", 1, "a list cannot be the base of TeBayT_Foo"},
      {"abstract Foo string\n", 1, "the base of TeBayT_Foo cannot be TeBayT_string"},
      {"builtin long TXWSDLFoo\n", 1, "the base of TeBayT_long cannot be TXWSDLFoo"},
      {"simple Foo TXWSDLClass\n", 1, "the base of TeBayT_Foo cannot be TXWSDLClass"},
      {"simple Foo ErrorType\n", 1, "the base of TeBayT_Foo cannot be TeBayT_ErrorType"},
      {"simple Foo string Child:int\n", 1, "element Child of TeBayT_Foo: a simple type has attributes only"},
      {"request FooRequestType AbstractResponseType\nroot FooRequest FooRequestType\n", 1,
       "the base of TeBayT_FooRequestType cannot be TeBayT_AbstractResponseType"},
      {"request FooRequestType AbstractRequestType\nroot FooRequestX FooRequestType\n", 2,
       "root element class TeBayT_FooRequestX must be named after its base TeBayT_FooRequestType"},
      {"request FooRequestType AbstractRequestType\n", 1, "TeBayT_FooRequestType has no root element class"},
      {"root Foo ErrorType\n", 1, "the base of TeBayT_Foo cannot be TeBayT_ErrorType"},
      {"header Foo string\n", 1, "the base of TeBayT_Foo cannot be TeBayT_string"},
      {"list Nothing\n", 1, "item class TeBayT_Nothing is not declared"},
      {"list GetThingRequest\n", 1, "a list cannot hold items of TeBayT_GetThingRequest"},
      {"list int\n", 1, "list TeBayT_int_Array is the type of no element"},
      {"complex Foo TXWSDLClass A:Nothing\n", 1, "element A of TeBayT_Foo: class TeBayT_Nothing is not declared"},
      {"complex Foo TXWSDLClass A:int_Array\n", 1,
       "element A of TeBayT_Foo: list class TeBayT_int_Array is not declared"},
      {"complex Foo TXWSDLClass @A:ErrorType\n", 1,
       "element A of TeBayT_Foo: an attribute is a builtin or an enumeration, not TeBayT_ErrorType"},
      {"complex Foo TXWSDLClass @A:AmountType\n", 1,
       "element A of TeBayT_Foo: an attribute is a builtin or an enumeration, not TeBayT_AmountType"},
      {"complex Foo TXWSDLClass Name:string\n", 1, "element Name of TeBayT_Foo: an escaped word needs a leading \"_\""},
      {"complex Foo TXWSDLClass IN:string\n", 1, "element IN of TeBayT_Foo: an escaped word needs a leading \"_\""},
      {"complex Foo TXWSDLClass _Foo:string\n", 1,
       "element _Foo of TeBayT_Foo: only the escaped words carry a leading \"_\""},
      {"complex Foo TXWSDLClass _:string\n", 1,
       "element _ of TeBayT_Foo: only the escaped words carry a leading \"_\""},
      {"request FooRequestType AbstractRequestType version:int\nroot FooRequest FooRequestType\n", 1,
       "TeBayT_FooRequestType has two elements named \"version\" (names compare without case)"},
      {"complex Foo TXWSDLClass A:int a:string\n", 1,
       "TeBayT_Foo has two elements named \"a\" (names compare without case)"},
      {"complex A1 TXWSDLClass B:B1\ncomplex B1 TXWSDLClass A:A1\n", 2,
       "TeBayT_B1 contains itself other than through a list (through TeBayT_A1)"},
      {"complex Loop TXWSDLClass Me:Loop\n", 1,
       "TeBayT_Loop contains itself other than through a list (through TeBayT_Loop)"},
      {"simple S1 S2\nsimple S2 S1\n", 1, "the base chain of TeBayT_S1 returns to itself"},
  };
  for (const auto& c : cases) {
    const std::string expected = "t.txt:" + std::to_string(kFixtureLines + c.line) + ": " + c.problem;
    try {
      SchemaCatalogue::FromText(std::string(kFixture) + c.extra, "t.txt");
      // Reached only if the faulty text was accepted. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "accepted: " << c.extra;
    } catch (const ESchemaDataError& e) {
      EXPECT_EQ(e.Message(), expected) << c.extra;
      // The line is also available apart from the message, and both must agree.
      EXPECT_EQ(e.Line(), kFixtureLines + c.line) << c.extra;
    }
  }
}

TEST(SchemaCatalogue, RefusesMoreClassesThanTypeIds) {
  std::string text = "schema 1\n";
  // The loop includes its upper bound and writes one class more than there are TypeIds. Builtins
  // are used because they need no other declaration.
  for (int i = 0; i <= kMaxSchemaTypeIds; ++i) text += "builtin t" + std::to_string(i) + " TXWSDLString\n";
  try {
    SchemaCatalogue::FromText(text, "t.txt");
    ADD_FAILURE() << "accepted " << kMaxSchemaTypeIds + 1 << " classes";
  } catch (const ESchemaDataError& e) {
    // The limit concerns the schema as a whole, so the message has the file name but no line.
    EXPECT_EQ(e.Message(), "t.txt: more classes than TypeIds below 19996");
  }
  // Cutting the text at the last "builtin" removes exactly one record, and the same schema at the
  // limit itself must be accepted.
  text.resize(text.rfind("builtin"));
  EXPECT_EQ(SchemaCatalogue::FromText(text, "t.txt").Classes().size(), static_cast<std::size_t>(kMaxSchemaTypeIds));
}

}  // namespace
}  // namespace orvelle::ebay
