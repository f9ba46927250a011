// The engine's code table: messages with their placeholders filled, constant names, the default message, the cut
// at 254 bytes, the code of an exception and the table-format versions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_messages.h"
#include "db/engine/errors/error_table.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// A context in which every value is set and tells which one it is.
TZODAVEErrorContext FullContext() {
  // Designated initialisers must follow the order in which the struct declares its members. The
  // texts all differ, so a placeholder filled from the wrong member changes the message.
  return {.remote_name = "srv1",
          .user_name = "Anna",
          .database_name = "Shop",
          .table_name = "Customer",
          .field_name = "Name",
          .index_name = "ByName",
          .message = "bad token",
          .procedure_name = "Cleanup",
          .event_name = "Nightly",
          .line = 3,
          .column = 14,
          .os_error = 5,
          .socket_error = 104,
          .session_id = 42};
}

TEST(ErrorCodes, MessagesOfEachCategory) {
  struct Case {
    uint16_t code;
    const char* message;
  };
  const Case cases[] = {
      {8705, "Beginning of table 'Customer' unexpectedly encountered"},
      {8961, "Header information corrupt in the table 'Customer'"},
      {9217, "Error reading from the table or backup file 'Customer'"},
      {9480, "The database 'Shop' is full and cannot contain any more tables"},
      {9729, "Duplicate key found in the index 'ByName' of the table 'Customer'"},
      {9732, "A value must be provided for the field 'Name' in the table 'Customer'"},
      {10023, "Invalid field number 'Name' specified in the index 'ByName' for the table 'Customer'"},
      {10051, "Filter error for the table 'Customer' - bad token at line 3, column 14"},
      {10221, "Cannot read lock the lock file for the database 'Shop'"},
      {10243, "Cannot lock the session (ID: 42)"},
      {10498, "Insufficient rights to the table 'Customer', a password is required"},
      {10753, "Invalid BLOB field 'Name' specified for the table 'Customer'"},
      {11010, "Table or backup file 'Customer' does not exist"},
      {11016, "There is insufficient operating system memory available for the current operation"},
      {11047, "An unknown operating system error 5 occurred with the table or backup file 'Customer'"},
      {11279, "An unknown error ('bad token') occurred with the connection to the database server at 'srv1', please "
              "check the server log"},
      {11288, "The user 'Anna' is not authorized to perform this operation with the database 'Shop' on the database "
              "server at 'srv1'"},
      {11300, "The procedure 'Cleanup' does not exist on the database server at 'srv1'"},
      {11303, "The procedure user 'Anna' does not exist for the database 'Cleanup' on the database server at "
              "'srv1'"},
      {11306, "The event 'Nightly' does not exist on the database server at 'srv1'"},
      {11309, "An error occurred during the import into the table 'Customer' - bad token"},
      {11315, "An error occurred during a transaction trigger on the database 'Shop' - bad token"},
      {11949, "SQL parsing error - bad token at line 3, column 14"},
      {11950, "SQL execution error - bad token"},
      {12035, "The table 'Customer' is not the correct version"},
      {12292, "Invalid field 'Name' specified for the index 'ByName' in the table 'Customer'"},
      {13060, "The table 'Customer' already exists"},
      {15001, "Error compressing data"},
      {15878, "The locale support for the table 'Customer' is not available or installed"},
  };
  // One context serves all rows. Its `message` is not empty, which would replace the text of 9482,
  // so that code is left to a test of its own.
  const TZODAVEErrorContext context = FullContext();
  for (const Case& c : cases) {
    // Adds the code to a failure report, since the assertion line is the same for every row.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FormatErrorMessage(c.code, context), c.message);
  }
}

TEST(ErrorCodes, NumbersAreWrittenUnsigned) {
  TZODAVEErrorContext context;
  // As a 32-bit pattern -1 has all bits set, which reads as 4294967295 when unsigned.
  context.session_id = -1;
  context.os_error = 123456;
  EXPECT_EQ(FormatErrorMessage(10243, context), "Cannot lock the session (ID: 4294967295)");
  // The table name was left empty, so the placeholder becomes nothing and the two quotes of the
  // format stand side by side.
  EXPECT_EQ(FormatErrorMessage(11047, context),
            "An unknown operating system error 123456 occurred with the table or backup file ''");
}

// 9482 names the filter limit; raised for an operation the engine does not offer, it shows that operation's text
// (once the filter limit's text stood in for it).
TEST(ErrorCodes, TheInternalLimitShowsItsOwnText) {
  TZODAVEErrorContext context;
  context.table_name = "orders";
  // The detail message is still empty here, so the lookup goes on to the table and fills that
  // row's format.
  EXPECT_EQ(FormatErrorMessage(9482, context), "Too many filters defined for the table 'orders'");
  context.message = "physical order without its record bitmap is not built yet";
  EXPECT_EQ(FormatErrorMessage(9482, context), "physical order without its record bitmap is not built yet");
}

TEST(ErrorCodes, CodesWithoutAMessageGiveTheDefault) {
  // 0 and 11284 have constant names and therefore rows, so they reach the default through an empty
  // format. The others take the path of a code that has no row. 65535 is the largest value a
  // uint16_t holds.
  for (const uint16_t code : {0, 11284, 1, 8704, 12345, 65535}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(FormatErrorMessage(code, FullContext()), "An unknown error occurred");
  }
}

TEST(ErrorCodes, ConstantNames) {
  struct Case {
    uint16_t code;
    const char* constant;
  };
  // 10243, 11300 and 11315 have messages, as checked in the first test, but no constant. Their
  // empty result comes from the row itself and not from a failed lookup.
  const Case cases[] = {
      {0, "ZODAVE_NONE"},          {8705, "ZODAVE_BOF"},           {9729, "ZODAVE_KEYVIOL"},
      {11010, "ZODAVE_OSENOENT"},  {11047, "ZODAVE_OSUNKNOWN"},    {11284, "ZODAVE_REMOTECALLBACK"},
      {15878, "ZODAVE_CANNOTLOADLDDRV"},
      {10243, ""},                 {11299, ""},                    {11300, ""},
      {11307, ""},                 {11315, ""},                    {9999, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TranslateErrorConstant(c.code), c.constant);
  }
}

// FillFormat takes the number and kind of its arguments from `values` and does not compare them
// with the format. This test keeps the two in step when a row is added or edited.
TEST(ErrorCodes, TheTableIsConsistent) {
  // Every row: the format's placeholders match its values in number and kind, and the format fills without
  // raising; the constants of the code header name the codes of the rows that carry them.
  size_t rows = 0;
  for (const TZODAVEErrorInfo& info : ErrorTable()) {
    SCOPED_TRACE(info.code);
    ++rows;
    // Kept across the inner loop, so each search starts behind the placeholder before it and value
    // i is matched with placeholder i.
    size_t at = 0;
    for (size_t i = 0; i < info.ValueCount(); ++i) {
      at = info.format.find('%', at);
      // An ASSERT and not an EXPECT, because `substr` below would throw if given npos as its
      // start.
      ASSERT_NE(at, std::string_view::npos);
      // These are the values that ContextValue takes from numeric members of the context; the
      // remaining ones are texts. A new numeric enumerator must be added to this condition.
      const bool number = info.values[i] == TZODAVEErrorValue::kLine || info.values[i] == TZODAVEErrorValue::kColumn ||
                          info.values[i] == TZODAVEErrorValue::kSession ||
                          info.values[i] == TZODAVEErrorValue::kOSError;
      EXPECT_EQ(info.format.substr(at, 2), number ? "%u" : "%s");
      // Steps over both characters of the placeholder, the percent sign and its letter.
      at += 2;
    }
    // A percent sign left over would be a placeholder without a value. For a row without values
    // `at` is still 0, so the whole format is searched.
    EXPECT_EQ(info.format.find('%', at), std::string_view::npos);
    // Goes in by code, so the row is also looked up through FindErrorInfo.
    EXPECT_NO_THROW(FormatErrorMessage(info.code, FullContext()));
    EXPECT_TRUE(info.constant.empty() || info.constant.starts_with("ZODAVE_"));
  }
  // Pins the size of the table: adding or removing a row means changing this number too.
  EXPECT_EQ(rows, 114u);
  // Looks up by the header's constant and compares the row's text, so a number that differs
  // between header and table fails here.
  EXPECT_EQ(FindErrorInfo(ZODAVE_KEYVIOL)->constant, "ZODAVE_KEYVIOL");
  EXPECT_EQ(FindErrorInfo(ZODAVE_OSENOTSAM)->constant, "ZODAVE_OSENOTSAM");
  EXPECT_EQ(FindErrorInfo(ZODAVE_CANNOTLOADLDDRV)->code, 15878);
}

TEST(ErrorCodes, LongMessagesAreCutAtACharacterBoundary) {
  // "Beginning of table '" is 20 bytes: 233 more bytes reach 253, and the next character, "ä", takes bytes 254
  // and 255, so the cut at 254 bytes must leave it out whole.
  TZODAVEErrorContext context;
  // The second "ä" lies wholly behind the cut. The first one straddles it, with one byte inside
  // the limit and one outside.
  context.table_name = std::string(233, 'x') + "ää";
  const std::string message = FormatErrorMessage(ZODAVE_BOF, context);
  // The closing quote and the rest of the sentence come after the name, so they are cut off as
  // well.
  EXPECT_EQ(message, "Beginning of table '" + std::string(233, 'x'));
  EXPECT_EQ(message.size(), 253u);
  // Every byte of this name is a whole character, so the cut uses the full limit: 20 bytes of
  // format text and 234 of the 300 letters.
  context.table_name = std::string(300, 'y');
  EXPECT_EQ(FormatErrorMessage(ZODAVE_BOF, context).size(), kMaxErrorMessageBytes);
}

TEST(ErrorCodes, ExceptionsConvertToTheirCode) {
  EXPECT_EQ(ConvertExceptionToCode(EZODAVEEngineError(9729, "Duplicate key")), 9729);
  // This and the two exceptions below are not engine errors, so the cast in ConvertExceptionToCode
  // gives null and the fallback code 11047 is returned.
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("division by zero")), ZODAVE_OSUNKNOWN);
  EXPECT_EQ(ConvertExceptionToCode(std::overflow_error("overflow")), 11047);
  EXPECT_EQ(ConvertExceptionToCode(rtl::EConvertError("'x' is not a valid date")), 11047);
}

TEST(ErrorCodes, TableFormatVersions) {
  struct Case {
    uint8_t version;
    bool valid;
    const char* text;
  };
  // 6 and 7 stand on either side of the limit, and 255 is the largest byte.
  const Case cases[] = {{0, true, "1.00"}, {1, true, "1.02"}, {2, true, "1.04"}, {3, true, "1.08"},
                        {4, true, "2.00"}, {5, true, "3.00"}, {6, true, "4.00"}, {7, false, ""},
                        {255, false, ""}};
  for (const Case& c : cases) {
    // The cast makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(c.version));
    // ValidVersion and VersionToStr each have their own limit, so both are checked for every byte.
    // If only one were raised for a new format, the row for 7 would fail.
    EXPECT_EQ(ValidVersion(c.version), c.valid);
    EXPECT_EQ(VersionToStr(c.version), c.text);
  }
}

}  // namespace
}  // namespace orvelle::db
