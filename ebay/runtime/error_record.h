// The error record of an eBay call and the fixed table of error rows that fills it.
//
// Every failure of an eBay call is reported in one TQuvoError value, never as an exception that leaves the call.
// The transport, the call engine and the Trading call engine fill it through SetError from a table of 14 rows;
// the application reads it after a call returned false (or true with a warning).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::ebay {

// Kind of an error record (TQuvoError::EType).
namespace error_type {
inline constexpr std::uint16_t kNone = 0;
inline constexpr std::uint16_t kEBayWarning = 1;
inline constexpr std::uint16_t kEBayError = 2;
inline constexpr std::uint16_t kHttp = 3;
inline constexpr std::uint16_t kXml = 4;
inline constexpr std::uint16_t kAborted = 5;
inline constexpr std::uint16_t kUsage = 6;  // Usage or library error.
}  // namespace error_type

// Row numbers of the error table, the first argument of SetError.
namespace error_row {
inline constexpr int kNone = 0;                 // 0 "0" ""                   start of every call; success
inline constexpr int kAborted = 1;              // 5 "1" "Operation Aborted"
inline constexpr int kNoRequest = 2;            // 6 "1" "eBay.SRequest is NIL"
inline constexpr int kNoResponse = 3;           // 6 "2" "eBay.Response is NIL"
inline constexpr int kResponseXml = 4;          // 4 "2" "XML Parsing Error"      reading the response raised
inline constexpr int kEBayError = 5;            // 2 "1" "EBAY Error"             Ack neither Success nor Warning
inline constexpr int kHttpLayer = 6;            // 3 "2" "HTTP Layer Error"       the transport failed
inline constexpr int kHttpStatus = 7;           // 3 "1" "HTTP Error"             status other than "200"
inline constexpr int kEBayWarning = 8;          // 1 "1" "EBAY Warning"           Ack is Warning
inline constexpr int kSessionInvalid = 9;       // 6 "3" "EBAY Session is NOT valid"
inline constexpr int kEps = 10;                 // 6 "5" "EPS Error"              picture upload failed
inline constexpr int kFileNotFound = 11;        // 6 "6" "File not found"         picture file missing
inline constexpr int kCallNotSupported = 12;    // 2 "2" "Call not supported by server"  no Ack in the response
inline constexpr int kRequestXml = 13;          // 4 "1" "XML Parsing Error"      building the request raised
inline constexpr int kRowCount = 14;
// The row number the call engine uses for an error text and code of the caller's own. It lies outside the table;
// SetError gives it EType 6 (usage or library error) and no text of its own (see SetError).
inline constexpr int kCustom = 100;
}  // namespace error_row

// The error record of the last call. A plain value: copied whole wherever it is handed on.
struct TQuvoError {
  std::uint16_t EType = error_type::kNone;  // Kind of error, one of error_type.
  std::string ECode = "0";                  // The table's code, or eBay's error code, the HTTP status, a system code.
  std::string EStr;                         // The row's text, then " : " and a detail when one was given.

  friend bool operator==(const TQuvoError&, const TQuvoError&) = default;
};

// Fills `err` from row `row` of the error table:
//   EType := the row's kind; ECode := `code` when it is not empty, else the row's code;
//   EStr := the row's text, followed by " : " and `detail` (unchanged) when `detail` is not blank.
// A row outside 0..13 (the caller's own error, error_row::kCustom) gives EType 6, ECode `code` or else the row
// number in decimal, and EStr the detail alone (blank details give an empty text).
// Returns true exactly when `row` is 0. Thread-safe (the table is constant).
bool SetError(TQuvoError& err, int row, std::string_view detail = {}, std::string_view code = {});

// The record of row `row` without detail or code, as SetError would leave it.
TQuvoError ErrorOfRow(int row);

}  // namespace orvelle::ebay
