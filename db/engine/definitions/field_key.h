// EncodeFieldKey: a field value as the order-preserving key bytes of an index (layouts in db/lib/keys/key_encoding.h).
//
//   data type                 key bytes at dest + 1
//   1 string                  the text up to and including its terminator, never more than DataSize bytes;
//                             upper-cased by the locale per character when case-insensitive (byte length kept);
//                             the rest of the key slot keeps what the caller put there (zeros)
//   2 date, 6 integer, 10     EncodeIntegerKey of the int32
//   4 boolean, 12 word        EncodeWordKey of the uint16
//   5 smallint                EncodeSmallIntKey of the int16
//   7 float, 11 timestamp     EncodeFloatKey of the double
//   8 BCD                     EncodeCurrencyKey of the value as currency (places beyond the fourth rounded half
//                             away from zero): 8 bytes
//   18 largeint               EncodeLargeIntKey of the int64
//   any other                 the DataSize bytes unchanged
// Values are read little-endian from the field buffer. The byte at dest itself is the key field's null indicator,
// which the key builder sets.
#pragma once

#include <cstdint>

#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

// Writes the key bytes of the field value at `value` starting at dest + 1 (GetFieldKeySize bytes at most).
// REQUIRES: value holds definition.DataSize bytes (34 for BCD); dest holds 1 + GetFieldKeySize(definition) bytes.
// Raises rtl::EConvertError for a malformed BCD record and rtl::EOverflowError for a BCD value outside the
// currency range; nothing else.
void EncodeFieldKey(const TZODAVEFieldDefinition& definition, const uint8_t* value, uint8_t* dest, uint32_t locale,
                    bool case_insensitive);

}  // namespace orvelle::db
