/*
 * Builds an error record from a row number plus an optional detail and code. SetError uses the
 * number as an index into a constant table, so the table's order must match the error_row
 * constants; a number outside it yields a record made from the arguments alone. ErrorOfRow runs
 * the same path on a fresh record.
 */
#include "ebay/runtime/error_record.h"

#include <array>
#include <charconv>
#include <string>

namespace orvelle::ebay {
namespace {

struct ErrorRow {
  std::uint16_t type;
  std::string_view code;
  std::string_view text;
};

// The 14 rows, by number. The texts are the library's own and are shown to users as they are.
constexpr std::array<ErrorRow, error_row::kRowCount> kErrorTable = {{
    {error_type::kNone, "0", ""},
    {error_type::kAborted, "1", "Operation Aborted"},
    {error_type::kUsage, "1", "eBay.SRequest is NIL"},
    {error_type::kUsage, "2", "eBay.Response is NIL"},
    {error_type::kXml, "2", "XML Parsing Error"},
    {error_type::kEBayError, "1", "EBAY Error"},
    {error_type::kHttp, "2", "HTTP Layer Error"},
    {error_type::kHttp, "1", "HTTP Error"},
    {error_type::kEBayWarning, "1", "EBAY Warning"},
    {error_type::kUsage, "3", "EBAY Session is NOT valid"},
    {error_type::kUsage, "5", "EPS Error"},
    {error_type::kUsage, "6", "File not found"},
    {error_type::kEBayError, "2", "Call not supported by server"},
    {error_type::kXml, "1", "XML Parsing Error"},
}};

// A detail counts when something other than blanks and control characters is left after trimming.
bool IsBlank(std::string_view text) {
  for (char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count
    // as blank.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

}  // namespace

bool SetError(TQuvoError& err, int row, std::string_view detail, std::string_view code) {
  if (row >= 0 && row < error_row::kRowCount) {
    const ErrorRow& r = kErrorTable[static_cast<std::size_t>(row)];
    err.EType = r.type;
    err.ECode = std::string(code.empty() ? r.code : code);
    // This replaces EStr before detail is read, so detail must not be a view into err.EStr.
    err.EStr = std::string(r.text);
    // Row 7 with detail "Not Found" and code "404" gives EType 3, ECode "404" and EStr "HTTP Error
    // : Not Found".
    if (!IsBlank(detail)) {
      err.EStr += " : ";
      err.EStr += detail;
    }
  } else {
    err.EType = error_type::kUsage;
    if (code.empty()) {
      // A 32-bit int needs at most 11 characters with its sign; to_chars writes no terminator, so
      // end bounds the copy.
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
      err.ECode.assign(digits, end);
    } else {
      err.ECode = std::string(code);
    }
    err.EStr = IsBlank(detail) ? std::string() : std::string(detail);
  }
  return row == error_row::kNone;
}

TQuvoError ErrorOfRow(int row) {
  TQuvoError err;
  SetError(err, row);
  return err;
}

}  // namespace orvelle::ebay
