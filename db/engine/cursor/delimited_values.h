// The value texts of delimited text files, as the table import reads them and the table export writes them.
//
// The file format (UTF-8, one record per line, every line ended by CR LF):
//   values     separated by the delimiter byte; no delimiter after a line's last value
//   strings    (data type 1) written between double quotes, each double quote inside doubled: "say ""hi"""
//   null       written as nothing; BLOB and memo fields (data type 3) are always written as nothing
//   dates      data types 2, 10, 11 through the caller's date and time formats (a timestamp: date, blank, time)
//   numbers    float and BCD (7, 8) with the caller's decimal separator
//   the rest   the engine's neutral texts (integers in decimal, booleans "True" / "False")
// On import a value may also stand bare or between single quotes (the import tokenizer's business); only its first
// kMaxImportValueBytes bytes count, cut at a character boundary.
//
// Pure functions; the date and number texts read the process-wide format settings. Nothing raises: a value that does
// not convert is reported by the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

// The caller's choices for one file.
struct DelimitedTextFormats {
  char delimiter = ',';
  std::string date_format;
  std::string time_format;
  char decimal_separator = '.';
};

// Bytes of an import value that count.
inline constexpr std::size_t kMaxImportValueBytes = 512;

// Whether an export may separate values by this byte so that the import reads the file back: an ASCII byte the
// import tokenizer accepts as its delimiter, other than a blank (skipped before every token) and the quotes (they
// start a quoted value).
bool IsExportDelimiterByte(char delimiter);
// Whether a byte may separate the places of a number: a printable ASCII byte.
bool IsDecimalSeparatorByte(char separator);

// The part of an import value that counts: its first kMaxImportValueBytes bytes, cut at a character boundary.
std::string ImportValueText(std::string_view text);

// Converts an import text into the field's value, written into value (resized to at least the field's DataSize
// and the text's length + 1 bytes; the value starts at value[0]). False when the text does not convert.
// REQUIRES: definition is not a BLOB field (those are set to null without a text).
bool TextToFieldValue(const TZODAVEFieldDefinition& definition, std::string_view text,
                      const DelimitedTextFormats& formats, std::vector<uint8_t>& value);

// The export text of a field value that is not null (DataSize bytes at value): a string between double quotes, the
// rest bare. False when the value has no text (a date before day 1, a time outside the day ...).
// REQUIRES: definition is not a BLOB field.
bool FieldValueToText(const TZODAVEFieldDefinition& definition, const uint8_t* value,
                      const DelimitedTextFormats& formats, std::string& text);

// Appends value between double quotes, each double quote inside doubled.
void AppendQuoted(std::string& out, std::string_view value);

}  // namespace orvelle::db
