/*
 * Turns import text into field values and field values into export text, the data type choosing
 * one of three routes: date and time, number, or the general conversion. Both directions work in
 * place: the source is laid at the start of a zeroed buffer, the converter overwrites it there,
 * and its boolean result says whether the outcome counts. Strings leave the export path early,
 * since they need quotes and no conversion.
 */
#include "db/engine/cursor/delimited_values.h"

#include <algorithm>
#include <cstring>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/import_parser.h"
#include "db/lib/text/import_texts.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Room for any text these routines write or read with its terminator.
constexpr std::size_t kTextRoom = kMaxImportValueBytes + 1;

bool IsDateTimeType(uint8_t data_type) {
  return data_type == kDataTypeDate || data_type == kDataTypeTime || data_type == kDataTypeTimeStamp;
}

bool IsNumericType(uint8_t data_type) { return data_type == kDataTypeFloat || data_type == kDataTypeBcd; }

// The zero-terminated text at the start of buffer (at most its size).
std::string BufferText(const std::vector<uint8_t>& buffer) {
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  // The bound matters for a string that fills the whole buffer: without a terminator the text ends
  // at the buffer's size.
  return std::string(begin, strnlen(begin, buffer.size()));
}

}  // namespace

bool IsExportDelimiterByte(char delimiter) {
  if (delimiter == '"' || delimiter == '\'' || delimiter == ' ') return false;
  // A throwaway import parser gives the verdict, so the rule for delimiters lives in one place and
  // the export follows the tokenizer when it changes.
  TZODAVEImportParser probe(nullptr);
  return probe.SetFieldDelimiter(delimiter);
}

bool IsDecimalSeparatorByte(char separator) {
  const auto byte = static_cast<unsigned char>(separator);
  return byte > 0x20 && byte < 0x7F;
}

std::string ImportValueText(std::string_view text) { return rtl::CutAtCharBoundary(text, kMaxImportValueBytes); }

bool TextToFieldValue(const TZODAVEFieldDefinition& definition, std::string_view text,
                      const DelimitedTextFormats& formats, std::vector<uint8_t>& value) {
  const std::size_t text_size = text.size() + 1;
  // The buffer holds the source first and the result afterwards, so it takes the largest need:
  // text "123456" (7 bytes with its terminator) for a 4-byte integer field gets kTextRoom, 513
  // bytes.
  const std::size_t room = std::max({static_cast<std::size_t>(definition.DataSize), text_size, kTextRoom});
  // The zero fill also supplies the terminator that the copy below leaves out.
  value.assign(room, 0);
  std::memcpy(value.data(), text.data(), text.size());
  if (IsDateTimeType(definition.DataType)) {
    return TextToDateTimeField(value.data(), value.size(), definition.DataType, formats.date_format,
                               formats.time_format);
  }
  if (IsNumericType(definition.DataType)) {
    return TextToNumericField(value.data(), value.size(), definition.DataType, definition.DataDecimals,
                              formats.decimal_separator);
  }
  // Only the text's own bytes and its terminator are the source; the target keeps DataSize bytes.
  return ConvertFieldValue(kDataTypeString, static_cast<uint16_t>(std::min<std::size_t>(text_size, 65535)), 0,
                           definition.DataType, static_cast<uint16_t>(definition.DataSize), definition.DataDecimals,
                           value.data());
}

bool FieldValueToText(const TZODAVEFieldDefinition& definition, const uint8_t* value,
                      const DelimitedTextFormats& formats, std::string& text) {
  text.clear();
  const auto data_size = static_cast<std::size_t>(std::max(definition.DataSize, 0));
  // Conversion overwrites its input, so it runs on a copy and the caller's record stays unchanged.
  // The spare zeroed bytes terminate a string that fills its field, as long as DataSize is below
  // kTextRoom.
  std::vector<uint8_t> buffer(std::max(data_size, kTextRoom), 0);
  std::memcpy(buffer.data(), value, data_size);
  if (definition.DataType == kDataTypeString) {
    AppendQuoted(text, BufferText(buffer));
    return true;
  }
  bool converted = false;
  if (IsDateTimeType(definition.DataType)) {
    converted = DateTimeFieldToText(buffer.data(), buffer.size(), definition.DataType, formats.date_format,
                                    formats.time_format);
  } else if (IsNumericType(definition.DataType)) {
    converted = NumericFieldToText(buffer.data(), buffer.size(), definition.DataType, formats.decimal_separator);
  } else {
    converted = ConvertFieldValue(definition.DataType, static_cast<uint16_t>(data_size), definition.DataDecimals,
                                  kDataTypeString, static_cast<uint16_t>(kTextRoom), 0, buffer.data());
  }
  // After a failed conversion the buffer's content is not used, and text stays empty from the
  // clear above.
  if (converted) text = BufferText(buffer);
  return converted;
}

// An empty value still yields the two outer quotes, which keeps an empty string distinct from a
// null, written as nothing.
void AppendQuoted(std::string& out, std::string_view value) {
  out.push_back('"');
  for (const char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace orvelle::db
