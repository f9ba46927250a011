// AssignConvertedValue: puts a constant into the data type of the column it is compared with, clamping what the
// column's type cannot hold. Constant folding and the storage engine's filters use it to know that, say, a
// SmallInt column compared with 100,000 can never match.
//
// Conversions (source form -> target form, data_types.h); "clamped" means a value beyond the target's range
// becomes its nearest limit and sets out_of_range:
//   Boolean   <- SmallInt, Integer, Word, LargeInt: 1 when not 0, else 0
//   SmallInt  <- Boolean (1/0); Word above 32,767 clamped; Integer, LargeInt, Float, BCD clamped
//   Word      <- Boolean (1/0); SmallInt's same 16 bits (-1 is 65,535, not out of range); Integer, LargeInt, Float,
//                BCD clamped to 0..65,535
//   Integer   <- Boolean (1/0); SmallInt sign-extended; Word zero-extended; LargeInt, Float, BCD clamped
//   LargeInt  <- Boolean (1/0); SmallInt, Integer sign-extended; Word zero-extended; Float, BCD truncated
//   Float     <- integer types: the nearest double; BCD: its currency count / 10,000
//   BCD       <- integer types: value x 10,000 (clamped to the currency range); Float: x 10,000 rounded half to
//                even; written with to_decimals
//   Date      <- Timestamp: the day of the millisecond count rounded half to even; before day 1 clamped to day 1
//   Timestamp <- Date: day number x 86,400,000
// Float and BCD sources are truncated toward zero (a BCD as its currency count / 10,000) before the range test.
// Every other pair leaves the target untouched and out_of_range false.
//
// Raises rtl::EOverflowError when a Float source is NaN, or its truncated (Float -> integer types, Date) or scaled
// (Float -> BCD) value does not fit 64 bits.
// REQUIRES: source holds the fixed size of from_type and target that of to_type (data_type::FixedSize).
// Thread safety: pure function.
#pragma once

#include <cstdint>

namespace orvelle::db {

void AssignConvertedValue(uint8_t from_type, const void* source, uint8_t to_type, uint8_t to_decimals, void* target,
                          bool& out_of_range);

}  // namespace orvelle::db
