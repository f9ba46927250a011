/*
 * Checks the name rules of the schema bindings, each test running a table of cases through the
 * functions. Comparison is tried both ways round and held against the equality check, so the two
 * cannot drift apart unnoticed. The other tests cover which words count as escaped, how the XML
 * name is got back from a property name, what passes as an identifier, and how class and list
 * names are formed.
 */
#include "ebay/schema/schema_names.h"

#include <gtest/gtest.h>

namespace orvelle::ebay {
namespace {

// Reduces a comparison result to -1, 0 or 1, since only its sign counts: 7 gives 1 - 0 = 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(SchemaNames, CompareWithoutCase) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"alpha", "Beta", -1},  // a plain byte order would put "Beta" first
      {"AckCodeType", "ACKCODETYPE", 0},
      {"AddItemRequest", "AddItemRequestContainerType", -1},  // a prefix sorts first
      {"ZedB", "Zed_A", -1},                                  // "_" after the letters, as in upper case
      {"Item2", "ItemA", -1},                                 // digits before letters
      {"", "a", -1},
      {"b", "", 1},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareNamesNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign, or sorting by this comparison would be
    // unreliable.
    EXPECT_EQ(Sign(CompareNamesNoCase(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    EXPECT_EQ(SameNameNoCase(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
  }
}

TEST(SchemaNames, EscapedWordsAndXmlNames) {
  const struct {
    const char* word;
    bool escaped;
  } cases[] = {
      {"tag", true},     {"TYPE", true},   {"Name", true}, {"label", true}, {"Unit", true},   {"in", true},
      {"Program", true}, {"types", false}, {"nam", false}, {"", false},     {"Input", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEscapedWord(c.word), c.escaped) << c.word;

  // Only the leading underscore goes: the case of the rest stays, and a name without one comes
  // back unchanged.
  EXPECT_EQ(XmlNameOfProperty("_Name"), "Name");
  EXPECT_EQ(XmlNameOfProperty("_type"), "type");
  EXPECT_EQ(XmlNameOfProperty("ItemID"), "ItemID");
  EXPECT_EQ(XmlNameOfProperty(""), "");
}

TEST(SchemaNames, IdentifiersAndClassNames) {
  const struct {
    const char* text;
    bool identifier;
  } cases[] = {
      {"ItemType", true}, {"_type", true},   {"Days_14", true},    {"eBayDebit", true},  {"M", true},
      {"", false},        {"14Days", false}, {"Item-Type", false}, {"Item Type", false}, {"Ite\xc3\xa4m", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIdentifier(c.text), c.identifier) << c.text;

  EXPECT_EQ(SchemaClassName("ItemType"), "TeBayT_ItemType");
  EXPECT_EQ(SchemaClassName("string_Array"), "TeBayT_string_Array");
  EXPECT_TRUE(EndsWith("ItemType_Array", kSchemaListSuffix));
  EXPECT_FALSE(EndsWith("Array", kSchemaListSuffix));
}

}  // namespace
}  // namespace orvelle::ebay
