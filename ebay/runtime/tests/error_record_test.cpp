/*
 * Checks the error table and the two functions that read it. Table-driven loops give SetError a
 * row number, a detail and a code text, then compare its return value and the type, code and text
 * it leaves in a TQuvoError. ErrorOfRow must give the same record as SetError with blank detail
 * and code, and a default-constructed record must equal row zero.
 */
#include "ebay/runtime/error_record.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::ebay {
namespace {

struct RowCase {
  int row;
  std::uint16_t type;
  const char* code;
  const char* text;
};

// The whole table, row by row, without detail or code.
TEST(ErrorRecord, EveryRowOfTheTable) {
  const RowCase cases[] = {
      {0, 0, "0", ""},
      {1, 5, "1", "Operation Aborted"},
      {2, 6, "1", "eBay.SRequest is NIL"},
      {3, 6, "2", "eBay.Response is NIL"},
      {4, 4, "2", "XML Parsing Error"},
      {5, 2, "1", "EBAY Error"},
      {6, 3, "2", "HTTP Layer Error"},
      {7, 3, "1", "HTTP Error"},
      {8, 1, "1", "EBAY Warning"},
      {9, 6, "3", "EBAY Session is NOT valid"},
      {10, 6, "5", "EPS Error"},
      {11, 6, "6", "File not found"},
      {12, 2, "2", "Call not supported by server"},
      {13, 4, "1", "XML Parsing Error"},
  };
  // Ties the list to the table's size: a row added to the table fails here until it has a case of
  // its own.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(error_row::kRowCount));
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.row);
    // Starting from stale values shows that SetError overwrites all three fields, even for row 0,
    // whose text is empty.
    TQuvoError err{9, "stale", "stale"};
    EXPECT_EQ(SetError(err, c.row, "", ""), c.row == 0);
    EXPECT_EQ(err.EType, c.type);
    EXPECT_EQ(err.ECode, c.code);
    EXPECT_EQ(err.EStr, c.text);
    EXPECT_EQ(ErrorOfRow(c.row), err);
  }
}

struct DetailCase {
  int row;
  const char* detail;
  const char* code;
  std::uint16_t type;
  const char* want_code;
  const char* want_text;
};

// Details are appended after " : " unless blank, unchanged; a code text replaces the row's code.
TEST(ErrorRecord, DetailAndCode) {
  // Row 0 has an empty text, yet a detail still gets the separator, giving " : ignored?". A
  // kCustom detail stands alone without one, and row -1 comes back as type 6 with the row number
  // as its code.
  const DetailCase cases[] = {
      {7, "HTTP Response Code", "404", 3, "404", "HTTP Error : HTTP Response Code"},
      {6, "InternetConnect", "0x7", 3, "0x7", "HTTP Layer Error : InternetConnect"},
      {6, "   ", "", 3, "2", "HTTP Layer Error"},
      {6, "\t \r\n", "", 3, "2", "HTTP Layer Error"},
      {6, "  padded  ", "", 3, "2", "HTTP Layer Error :   padded  "},
      {5, "Ungültiges Token", "931", 2, "931", "EBAY Error : Ungültiges Token"},
      {0, "ignored?", "", 0, "0", " : ignored?"},
      // The caller's own error: outside the table.
      {error_row::kCustom, "Mein Fehler", "", 6, "100", "Mein Fehler"},
      {error_row::kCustom, "Mein Fehler", "X1", 6, "X1", "Mein Fehler"},
      {error_row::kCustom, "  ", "", 6, "100", ""},
      {-1, "", "", 6, "-1", ""},
  };
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(std::string(c.detail) + "|" + c.code);
    TQuvoError err;
    EXPECT_EQ(SetError(err, c.row, c.detail, c.code), c.row == 0);
    EXPECT_EQ(err.EType, c.type);
    EXPECT_EQ(err.ECode, c.want_code);
    EXPECT_EQ(err.EStr, c.want_text);
  }
}

TEST(ErrorRecord, NewRecordIsRowZero) {
  EXPECT_EQ(TQuvoError{}, ErrorOfRow(error_row::kNone));
}

}  // namespace
}  // namespace orvelle::ebay
