/*
 * Checks the first stage of reading schema data, which turns text or a file into records without
 * resolving the names in them. One test reads a sample of the record kinds and compares the
 * resulting fields, a table of malformed texts pins the error messages and their lines, and the
 * last test covers access to files on disk. References between classes are left alone at this
 * stage, so the samples may name types that they never declare.
 */
#include "ebay/schema/schema_data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ebay/schema/schema_data_error.h"

namespace orvelle::ebay {
namespace {

// Turns the outcome into a string so that the table of malformed records can compare it directly.
// Accepted text yields "no error", which matches no expected message, and an exception of another
// type passes through and fails the test.
std::string ErrorOf(const std::string& text) {
  try {
    ParseSchemaDataFile(text, "t.txt");
  } catch (const ESchemaDataError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(SchemaDataFile, ReadsEachKindOfRecord) {
  const std::string text =
      "# comment\n"
      "\n"
      "schema 1331\r\n"
      "builtin string TXWSDLString\n"
      "abstract AbstractRequestType TXWSDLClass DetailLevel:DetailLevelCodeType_Array Version:string\n"
      "enum AckCodeType open 2 Success PartialFailure\n"
      "enum DetailLevelCodeType closed 1 ReturnAll\n"
      "simple RefundLineType AmountType @_type:RefundLineTypeCodeType\n"
      "complex AddressType TXWSDLClass _Name:string AddressAttribute:AddressAttributeType_Array\n"
      "request GetUserRequestType AbstractRequestType ItemID:ItemIDType\n"
      "response GetUserResponseType AbstractResponseType\n"
      "root GetUserRequest GetUserRequestType\n"
      "header RequesterCredentials CustomSecurityHeaderType\n"
      "list DetailLevelCodeType\n";
  // AmountType, ItemIDType and others are named in the text but not declared there. Parsing
  // succeeds all the same, since such references are not followed here.
  const SchemaDataFile file = ParseSchemaDataFile(text, "t.txt");
  EXPECT_EQ(file.source_name, "t.txt");
  EXPECT_EQ(file.version, "1331");
  const struct {
    SchemaFamily family;
    const char* class_name;
    const char* base;
    std::size_t elements;
    int line;
  } cases[] = {
      {SchemaFamily::kBuiltin, "TeBayT_string", "TXWSDLString", 0, 4},
      {SchemaFamily::kAbstractBase, "TeBayT_AbstractRequestType", "TXWSDLClass", 2, 5},
      {SchemaFamily::kEnumeration, "TeBayT_AckCodeType", "TXWSDLEnum", 0, 6},
      {SchemaFamily::kEnumeration, "TeBayT_DetailLevelCodeType", "TXWSDLEnum", 0, 7},
      {SchemaFamily::kSimpleType, "TeBayT_RefundLineType", "TeBayT_AmountType", 1, 8},
      {SchemaFamily::kComplexType, "TeBayT_AddressType", "TXWSDLClass", 2, 9},
      {SchemaFamily::kRequestType, "TeBayT_GetUserRequestType", "TeBayT_AbstractRequestType", 1, 10},
      {SchemaFamily::kResponseType, "TeBayT_GetUserResponseType", "TeBayT_AbstractResponseType", 0, 11},
      {SchemaFamily::kRootElement, "TeBayT_GetUserRequest", "TeBayT_GetUserRequestType", 0, 12},
      {SchemaFamily::kHeaderElement, "TeBayT_RequesterCredentials", "TeBayT_CustomSecurityHeaderType", 0, 13},
      {SchemaFamily::kList, "TeBayT_DetailLevelCodeType_Array", "TXWSDLArray", 0, 14},
  };
  // The schema record is no class, so the eleven records after it have indexes 0 to 10, in file
  // order. The size is asserted because the loop and the checks after it index the vector.
  ASSERT_EQ(file.classes.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SchemaClass& cls = file.classes[i];
    EXPECT_EQ(cls.family, cases[i].family) << i;
    EXPECT_EQ(cls.class_name, cases[i].class_name) << i;
    // Names of schema types gain the TeBayT_ prefix while runtime names stay as written.
    // Enumerations and lists give no base in their records, so TXWSDLEnum and TXWSDLArray are
    // supplied by the parser.
    EXPECT_EQ(cls.base_class_name, cases[i].base) << i;
    EXPECT_EQ(cls.elements.size(), cases[i].elements) << i;
    EXPECT_EQ(cls.line, cases[i].line) << i;
  }

  EXPECT_TRUE(file.classes[2].open);
  // The count of 2 in the record is not one of the values; it serves to check how many follow.
  EXPECT_EQ(file.classes[2].values, (std::vector<std::string>{"Success", "PartialFailure"}));
  EXPECT_FALSE(file.classes[3].open);
  // A list record gives its item type, and the name of the list is formed by adding "_Array".
  EXPECT_EQ(file.classes[10].item_type_name, "DetailLevelCodeType");
  EXPECT_EQ(file.classes[10].type_name, "DetailLevelCodeType_Array");

  const SchemaElement& attribute = file.classes[4].elements[0];
  // For "@_type:RefundLineTypeCodeType" the "@" sets is_attribute and is then dropped. The "_"
  // stays in the property name and is missing from the XML name.
  EXPECT_TRUE(attribute.is_attribute);
  EXPECT_FALSE(attribute.is_list);
  EXPECT_EQ(attribute.property_name, "_type");
  EXPECT_EQ(attribute.xml_name, "type");
  EXPECT_EQ(attribute.type_name, "RefundLineTypeCodeType");
  const SchemaElement& list = file.classes[5].elements[1];
  EXPECT_FALSE(list.is_attribute);
  // The "_Array" ending of the type name marks the element as a list, and the type name keeps that
  // ending.
  EXPECT_TRUE(list.is_list);
  EXPECT_EQ(list.type_name, "AddressAttributeType_Array");
  EXPECT_EQ(file.classes[5].elements[0].xml_name, "Name");
}

TEST(SchemaDataFile, MalformedRecordsNameTheirLine) {
  const std::string head = "schema 1\n";
  const struct {
    // Owned strings are needed here: head + "..." makes temporaries, and a plain pointer to their
    // characters would dangle once the table is built.
    std::string text;
    const char* message;
  } cases[] = {
      {"", "t.txt: the schema record is missing"},
      {"builtin string TXWSDLString\n", "t.txt:1: the schema record must come before every class"},
      {head + "schema 2\n", "t.txt:2: a second schema record"},
      {head + "schema\n", "t.txt:2: wrong number of fields in record \"schema\""},
      {head + "class Foo TXWSDLClass\n", "t.txt:2: unknown record \"class\""},
      {head + "complex Foo  TXWSDLClass\n", "t.txt:2: fields are separated by single blanks"},
      {head + "complex Foo TXWSDLClass \n", "t.txt:2: fields are separated by single blanks"},
      {head + "complex Foo\tTXWSDLClass\n", "t.txt:2: the line holds a character that is not plain ASCII"},
      {head + "complex Fo\xc3\xb6 TXWSDLClass\n", "t.txt:2: the line holds a character that is not plain ASCII"},
      {head + "complex Foo\n", "t.txt:2: wrong number of fields in record \"complex\""},
      {head + "complex Foo_Array TXWSDLClass\n", "t.txt:2: type name \"Foo_Array\" names a list"},
      {head + "complex TXWSDLFoo TXWSDLClass\n", "t.txt:2: type name \"TXWSDLFoo\" is reserved for the runtime"},
      {head + "complex 9Foo TXWSDLClass\n", "t.txt:2: \"9Foo\" is not a type name"},
      {head + "complex Foo Bar-Baz\n", "t.txt:2: \"Bar-Baz\" is not a base class"},
      {head + "complex Foo TXWSDLClass Name\n", "t.txt:2: element \"Name\" lacks its type"},
      {head + "complex Foo TXWSDLClass :string\n", "t.txt:2: element \":string\" has no valid name"},
      {head + "complex Foo TXWSDLClass A:b:c\n", "t.txt:2: element \"A:b:c\" has no valid type"},
      {head + "complex Foo TXWSDLClass A:_Array\n", "t.txt:2: element \"A:_Array\" names a list of nothing"},
      {head + "complex Foo TXWSDLClass A:TXWSDLString\n", "t.txt:2: element \"A:TXWSDLString\" names a runtime class"},
      {head + "enum E shut 1 A\n", "t.txt:2: an enumeration is open or closed, not \"shut\""},
      {head + "enum E open 2 A\n", "t.txt:2: the value count differs from the values given"},
      {head + "enum E open 1 A B\n", "t.txt:2: the value count differs from the values given"},
      {head + "enum E open -1 A\n", "t.txt:2: \"-1\" is not a value count"},
      {head + "enum E open 1x A\n", "t.txt:2: \"1x\" is not a value count"},
      {head + "enum E open 99999999999 A\n", "t.txt:2: \"99999999999\" is not a value count"},
      {head + "enum E open 1 1A\n", "t.txt:2: value \"1A\" is not an identifier"},
      {head + "enum E open 3 A b B\n", "t.txt:2: value \"B\" is given twice (values compare without case)"},
      {head + "enum E open\n", "t.txt:2: wrong number of fields in record \"enum\""},
      {head + "builtin string string\n", "t.txt:2: a builtin wraps a value class of the runtime"},
      {head + "builtin string TXWSDLString Extra:int\n", "t.txt:2: wrong number of fields in record \"builtin\""},
      {head + "root FooRequest FooRequestType A:string\n", "t.txt:2: wrong number of fields in record \"root\""},
      {head + "list Foo Bar\n", "t.txt:2: wrong number of fields in record \"list\""},
      {head + "list Foo_Array\n", "t.txt:2: type name \"Foo_Array\" names a list"},
  };
  // The rules overlap, so a case must satisfy those checked before its own. "enum E open 3 A b B"
  // gives the right count to get as far as the repeated value, and 99999999999 is all digits but
  // exceeds a 32-bit integer.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(SchemaDataFile, ReadsFilesAndRefusesUnreadableOnes) {
  // The process id in the name keeps test runs that happen at the same time from sharing a
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvelle_schema_data_file_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path good = dir / "small.txt";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before it is read.
  std::ofstream(good) << "schema 7\nbuiltin int TXWSDLInt\n";
  const SchemaDataFile file = ReadSchemaDataFile(good.string());
  // The source name is the file name without its directory, so messages do not depend on where the
  // file is stored.
  EXPECT_EQ(file.source_name, "small.txt");
  EXPECT_EQ(file.version, "7");
  ASSERT_EQ(file.classes.size(), 1u);

  try {
    ReadSchemaDataFile((dir / "missing.txt").string());
    ADD_FAILURE() << "a missing file was read";
  } catch (const ESchemaDataError& e) {
    EXPECT_EQ(e.Message(), "missing.txt: the file cannot be opened");
    EXPECT_EQ(e.Line(), 0);
  }

  const std::filesystem::path huge = dir / "huge.txt";
  std::ofstream(huge) << "schema 1\n";
  // Enlarging the file to one byte over the limit avoids writing that much text. The added bytes
  // are zeros, which are no valid record text, so the expected message also shows that the size is
  // judged before the content.
  std::filesystem::resize_file(huge, kMaxSchemaDataFileSize + 1);
  try {
    ReadSchemaDataFile(huge.string());
    ADD_FAILURE() << "an oversized file was read";
  } catch (const ESchemaDataError& e) {
    EXPECT_EQ(e.Message(), "huge.txt: the file is larger than a schema data file may be");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvelle::ebay
