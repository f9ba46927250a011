// ConvertFieldValue: turns a value of one engine data type into another inside one buffer (see data_type_codes.h for
// the buffer forms).
//
// The conversions, by source type (targets not named fail):
//   String      -> Date, Time, Timestamp, Boolean, Float through the neutral texts (neutral_text.h); SmallInt,
//                  Word, Integer, LargeInt through the runtime's integer reading (SmallInt and Word keep the low
//                  16 bits); BCD through the runtime's currency reading with the user's decimal separator;
//                  Bytes and VarBytes: the text's bytes, at most min(from_size, to_size), then zero bytes.
//   Date        -> String (yyyy-mm-dd), Timestamp (midnight); a day number below 1 fails.
//   Boolean     -> String ("True"/"False"), integer types (1/0), Float, BCD.
//   integers    -> String (decimal), Boolean (-1/0), other integer types (two's-complement low bits), Float,
//                  BCD (a LargeInt beyond the currency range fails).
//   Float       -> String (neutral text), Boolean (-1/0), integer types (truncated; NaN or beyond 64 bits fails),
//                  BCD (x 10,000 rounded half to even; beyond the currency range fails).
//   BCD         -> String (fixed-point with from_decimals places and the user's decimal separator), Boolean,
//                  integer types (truncated), Float.
//   Time        -> String (24-hour neutral text), Timestamp (today's date at that time); a count outside one
//                  day fails.
//   Timestamp   -> String (neutral date and 24-hour time), Date, Time. A time stamp whose day number is below 1,
//                  or that is not finite or beyond the calendar, fails.
//   Bytes, VarBytes -> anything but BLOB: the bytes stay and count as the target value.
//   Every fixed-size type, Bytes and VarBytes: the value's own bytes stay when the target is Bytes or VarBytes.
//   BLOB and untyped or unused codes: nothing is converted; true.
// Same type (sub-types not compared): true without change, except that a text longer than the target is cut.
//
// Results: true when the value was converted. On failure the target holds the value the engine documents for it:
// Date 693,594 (1899-12-30) and Timestamp 59,926,521,600,000 from a text, an empty text for a text target, and
// to_size zero bytes otherwise. Never raises.
//
// Text targets: the text is written at the start of the buffer, cut at a character boundary so that it and its
// terminating zero fit in to_size bytes (a date into CHAR(5), size 6, keeps "2023-"). Non-text targets never get
// a terminator.
// REQUIRES: the buffer holds max(from_size, to_size) bytes, and at least the fixed size of from_type and to_type.
// Thread safety: keeps no state; text conversions read the process-wide format settings, Time to Timestamp the
// clock.
#pragma once

#include <cstdint>

namespace orvelle::db {

bool ConvertFieldValue(uint8_t from_type, uint16_t from_size, uint8_t from_decimals, uint8_t to_type,
                       uint16_t to_size, uint8_t to_decimals, uint8_t* buffer);

}  // namespace orvelle::db
