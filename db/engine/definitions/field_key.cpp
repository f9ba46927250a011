/*
 * Turns one field value into index key bytes, choosing the encoder by data type. The little-endian
 * value is read at the width its type calls for, and the result lands one byte past dest, leaving
 * the first byte to the key builder. Strings take a path of their own that stops at the terminator
 * and may fold case; types without an encoder are copied as raw bytes.
 */
#include "db/engine/definitions/field_key.h"

#include <cstring>
#include <string>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {
namespace {

// Copies the text up to and including its terminator, at most `size` bytes, and upper-cases the text part.
void EncodeStringKey(const uint8_t* value, uint8_t* key, std::size_t size, uint32_t locale, bool case_insensitive) {
  const void* terminator = std::memchr(value, 0, size);
  const std::size_t text_length =
      terminator != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(terminator) - value) : size;
  // With size 11 and the value "Ab" plus terminator, text_length is 2 and three bytes are copied;
  // without a terminator all 11 bytes go into the key.
  const std::size_t copied = terminator != nullptr ? text_length + 1 : size;
  std::memcpy(key, value, copied);
  if (!case_insensitive || text_length == 0) return;
  std::string text(reinterpret_cast<const char*>(value), text_length);
  UpperCaseLocale(locale, text);
  std::memcpy(key, text.data(), text_length);  // The mapping keeps the byte length.
}

}  // namespace

void EncodeFieldKey(const TZODAVEFieldDefinition& definition, const uint8_t* value, uint8_t* dest, uint32_t locale,
                    bool case_insensitive) {
  uint8_t* key = dest + 1;
  // A zero or negative DataSize becomes 0, since casting a negative one would hand a huge byte
  // count to the copies below.
  const std::size_t size = definition.DataSize > 0 ? static_cast<std::size_t>(definition.DataSize) : 0;
  switch (definition.DataType) {
    case kDataTypeString:
      EncodeStringKey(value, key, size, locale, case_insensitive);
      break;
    case kDataTypeDate:
    case kDataTypeInteger:
    case kDataTypeTime:
      EncodeIntegerKey(GetLittleEndian<int32_t>(value), key);
      break;
    case kDataTypeBoolean:
    case kDataTypeWord:
      EncodeWordKey(GetLittleEndian<uint16_t>(value), key);
      break;
    case kDataTypeSmallInt:
      EncodeSmallIntKey(GetLittleEndian<int16_t>(value), key);
      break;
    case kDataTypeFloat:
    case kDataTypeTimeStamp:
      EncodeFloatKey(key, GetLittleEndianDouble(value));
      break;
    case kDataTypeBcd:
      EncodeCurrencyKey(key, BcdBytesToCurrency(value).Units);
      break;
    case kDataTypeLargeInt:
      EncodeLargeIntKey(key, GetLittleEndian<int64_t>(value));
      break;
    default:
      std::memcpy(key, value, size);
      break;
  }
}

}  // namespace orvelle::db
