/*
 * Converts a field value in place: source and target share one buffer, so the source has to be
 * read before the result is stored. ConvertFieldValue packs its arguments into a Conversion and
 * dispatches on the source type; the chosen From function then dispatches on the target type. Text
 * parsing runs through Guarded, which turns an exception into the failure value of that target.
 * The bool passes straight back to the caller, so each stored value must be paired with the
 * matching return.
 */
#include "db/lib/text/value_conversion.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/text/neutral_text.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr int32_t kMSecsPerDay32 = static_cast<int32_t>(rtl::kMSecsPerDay);
// 2^63 is exact as a double while the largest int64_t is not, so TruncateToInt64 uses this value
// as an excluded upper bound.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kFirstDayTimeStamp = double{rtl::kMSecsPerDay};                      // 0001-01-01 00:00
constexpr double kEndOfCalendarTimeStamp = 3652060.0 * rtl::kMSecsPerDay;             // 10000-01-01 00:00

// One conversion: the buffer, the sizes and the target. Each step writes the target value and says whether the
// conversion succeeded.
struct Conversion {
  uint8_t* buffer;
  uint16_t from_size;
  uint8_t from_decimals;
  uint8_t to_type;
  uint16_t to_size;
  uint8_t to_decimals;

  template <typename T>
  T Load() const {
    return LoadFieldValue<T>(buffer);
  }
  // Overwrites the source, so load or parse first. The width comes from T and not from to_size, so
  // T must match the stored form of the target.
  template <typename T>
  void Store(T value) const {
    StoreFieldValue(buffer, value);
  }

  // The failure of every pair without a special value: to_size zero bytes.
  bool Fail() const {
    std::memset(buffer, 0, to_size);
    return false;
  }
  // A text target: the text cut at a character boundary to fit with its terminator into to_size bytes.
  bool StoreText(std::string_view text) const {
    if (to_size == 0) return true;
    // The copy lets text be a view into this same buffer, as it is when SameType calls. With
    // to_size 3, "Zürich" has 2 bytes of room, which would split the two-byte ü, so only "Z" and
    // the terminator are written.
    const std::string fitted = rtl::CutAtCharBoundary(text, to_size - 1u);
    std::memcpy(buffer, fitted.data(), fitted.size());
    buffer[fitted.size()] = 0;
    return true;
  }
  // A failure that leaves a documented value of the target type.
  template <typename T>
  bool FailWith(T value) const {
    Store(value);
    return false;
  }
  // Empties the text through its first byte alone; the rest of the field keeps its old bytes,
  // unlike Fail, which clears to_size bytes.
  bool FailText() const {
    if (to_size > 0) buffer[0] = 0;
    return false;
  }
  // The source text: up to its terminator, never beyond from_size bytes.
  std::string_view SourceText() const { return FieldBufferText(buffer, from_size); }
  // An integer into an integer target, keeping the target's low bits.
  bool StoreInteger(int64_t value) const {
    // The casts drop high bits without an error: 70,000 stored as Word becomes 4,464, and 40,000
    // as SmallInt becomes -25,536.
    switch (to_type) {
      case kDataTypeSmallInt:
        Store(static_cast<int16_t>(value));
        return true;
      case kDataTypeWord:
        Store(static_cast<uint16_t>(value));
        return true;
      case kDataTypeInteger:
        Store(static_cast<int32_t>(value));
        return true;
      case kDataTypeLargeInt:
        Store(value);
        return true;
      default:
        return Fail();
    }
  }
  bool StoreBcd(rtl::Currency value) const {
    CurrencyToBcdBytes(value, buffer, to_decimals);
    return true;
  }
};

// The failure of a conversion to an integer type: 0.
bool FailInteger(const Conversion& c) {
  c.StoreInteger(0);
  return false;
}

bool IsIntegerType(uint8_t type) {
  return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeWord || type == kDataTypeLargeInt;
}
bool IsBytesType(uint8_t type) { return type == kDataTypeBytes || type == kDataTypeVarBytes; }

// A truncated double as a 64-bit integer; nothing for NaN and values beyond 64 bits.
std::optional<int64_t> TruncateToInt64(double value) {
  const double truncated = std::trunc(value);
  // Written as a negated range test so that NaN, for which both comparisons are false, is rejected
  // too. The cast below is undefined outside this range.
  if (!(truncated >= -kTwoPow63 && truncated < kTwoPow63)) return std::nullopt;
  return static_cast<int64_t>(truncated);
}

// Runs a conversion that may raise the runtime's conversion, range or overflow errors; any of them is the failure
// `on_error`.
template <typename Convert, typename OnError>
bool Guarded(Convert convert, OnError on_error) {
  try {
    return convert();
  } catch (const std::exception&) {
    return on_error();
  }
}

// Each parse finishes before its Store overwrites the text the view points into, so a parse that
// throws reaches its failure value with nothing half written.
bool FromText(const Conversion& c) {
  const std::string_view text = c.SourceText();
  switch (c.to_type) {
    case kDataTypeDate:
      return Guarded([&] { c.Store(rtl::DateToDayNumber(AnsiStringToDate(text))); return true; },
                     [&] { return c.FailWith(kZeroDateDayNumber); });
    case kDataTypeBoolean:
      return Guarded([&] { c.Store(int16_t{AnsiStringToBoolean(text)}); return true; },
                     [&] { return c.FailWith(int16_t{0}); });
    case kDataTypeSmallInt:
    case kDataTypeWord:
    case kDataTypeInteger:
      return Guarded([&] { return c.StoreInteger(AnsiStrToInt(text)); }, [&] { return FailInteger(c); });
    case kDataTypeLargeInt:
      return Guarded([&] { return c.StoreInteger(rtl::StrToInt64(text)); }, [&] { return FailInteger(c); });
    case kDataTypeFloat:
      return Guarded([&] { c.Store(AnsiStringToFloat(text)); return true; }, [&] { return c.FailWith(0.0); });
    case kDataTypeBcd:
      return Guarded([&] { return c.StoreBcd(rtl::StrToCurr(text)); }, [&] { return c.Fail(); });
    case kDataTypeTime:
      return Guarded([&] { c.Store(rtl::TimeToMilliseconds(AnsiStringToTime(text))); return true; },
                     [&] { return c.FailWith(int32_t{0}); });
    case kDataTypeTimeStamp:
      return Guarded([&] { c.Store(rtl::DateTimeToTimeStamp(AnsiStringToDateTime(text))); return true; },
                     [&] { return c.FailWith(kZeroDateTimeStamp); });
    case kDataTypeBytes:
    case kDataTypeVarBytes: {
      // The text already sits at the start of the buffer, so only the tail is cleared: "abc" from
      // 10 bytes into 6 keeps 3 and zeroes 3. Scanning no further than the smaller size keeps
      // to_size - kept from going negative.
      const std::size_t kept = FieldBufferText(c.buffer, std::min(c.from_size, c.to_size)).size();
      std::memset(c.buffer + kept, 0, c.to_size - kept);
      return true;
    }
    default:
      return c.Fail();
  }
}

bool FromDate(const Conversion& c) {
  const int32_t day = c.Load<int32_t>();
  switch (c.to_type) {
    case kDataTypeString:
      if (day < 1) return c.FailText();
      return Guarded([&] { return c.StoreText(DateToAnsiString(rtl::DayNumberToDate(day))); },
                     [&] { return c.FailText(); });
    case kDataTypeTimeStamp:
      if (day < 1) return c.FailWith(0.0);
      c.Store(static_cast<double>(day) * static_cast<double>(rtl::kMSecsPerDay));
      return true;
    default:
      // A Bytes target short-circuits to true with the buffer untouched, even for a day number
      // below 1; other types are zero-filled and fail.
      return IsBytesType(c.to_type) || c.Fail();
  }
}

bool FromBoolean(const Conversion& c) {
  // Any nonzero word counts as true and becomes 1 in a numeric target, whereas
  // StoreNumberAsBoolean writes -1 in the other direction.
  const bool value = c.Load<int16_t>() != 0;
  if (IsIntegerType(c.to_type)) return c.StoreInteger(value ? 1 : 0);
  switch (c.to_type) {
    case kDataTypeString:
      return c.StoreText(BooleanToAnsiString(value));
    case kDataTypeFloat:
      c.Store(value ? 1.0 : 0.0);
      return true;
    case kDataTypeBcd:
      return c.StoreBcd(rtl::Currency::FromUnits(value ? rtl::Currency::kScale : 0));
    default:
      return IsBytesType(c.to_type) || c.Fail();
  }
}

// A number (integer, float or BCD) to BOOLEAN: 0 is false, anything else -1.
bool StoreNumberAsBoolean(const Conversion& c, bool nonzero) {
  c.Store(int16_t{nonzero ? int16_t{-1} : int16_t{0}});
  return true;
}

// Widens the source to 64 bits so that one path serves all four integer types. Word is loaded
// unsigned, so 65,535 does not turn into -1.
bool FromInteger(const Conversion& c, uint8_t from_type) {
  int64_t value = 0;
  switch (from_type) {
    case kDataTypeSmallInt:
      value = c.Load<int16_t>();
      break;
    case kDataTypeWord:
      value = c.Load<uint16_t>();
      break;
    case kDataTypeInteger:
      value = c.Load<int32_t>();
      break;
    default:
      value = c.Load<int64_t>();
      break;
  }
  if (IsIntegerType(c.to_type)) return c.StoreInteger(value);
  switch (c.to_type) {
    case kDataTypeString:
      return c.StoreText(Int64ToAnsiStr(value));
    case kDataTypeBoolean:
      return StoreNumberAsBoolean(c, value != 0);
    case kDataTypeFloat:
      c.Store(static_cast<double>(value));
      return true;
    case kDataTypeBcd:
      return Guarded([&] { return c.StoreBcd(rtl::Currency::FromInt64(value)); }, [&] { return c.Fail(); });
    default:
      return IsBytesType(c.to_type) || c.Fail();
  }
}

bool FromFloat(const Conversion& c) {
  const double value = c.Load<double>();
  if (IsIntegerType(c.to_type)) {
    // Truncation goes toward zero, so -3.7 becomes -3; StoreInteger may still drop high bits for a
    // narrower target.
    const std::optional<int64_t> truncated = TruncateToInt64(value);
    return truncated ? c.StoreInteger(*truncated) : FailInteger(c);
  }
  switch (c.to_type) {
    case kDataTypeString:
      return Guarded([&] { return c.StoreText(FloatToAnsiString(value)); }, [&] { return c.FailText(); });
    case kDataTypeBoolean:
      // Tests the untruncated value: 0.4 is true although it converts to the integer 0. NaN
      // differs from 0.0 and so is true as well.
      return StoreNumberAsBoolean(c, value != 0.0);
    case kDataTypeBcd:
      return Guarded([&] { return c.StoreBcd(rtl::Currency::FromDouble(value)); }, [&] { return c.Fail(); });
    default:
      return IsBytesType(c.to_type) || c.Fail();
  }
}

bool FromBcd(const Conversion& c) {
  // Returned before any decoding, so the bytes are kept even if they could not be read as a BCD.
  if (IsBytesType(c.to_type)) return true;
  return Guarded(
      [&] {
        const rtl::Currency value = BcdBytesToCurrency(c.buffer);
        // Integer division cuts the fraction toward zero: -1.5 is -15,000 units and gives -1. The
        // Boolean case looks at Units instead, so 0.5 is true.
        const int64_t whole = value.Units / rtl::Currency::kScale;
        if (IsIntegerType(c.to_type)) return c.StoreInteger(whole);
        switch (c.to_type) {
          case kDataTypeString:
            return c.StoreText(rtl::CurrToStrF(value, rtl::TFloatFormat::ffFixed, c.from_decimals));
          case kDataTypeBoolean:
            return StoreNumberAsBoolean(c, value.Units != 0);
          case kDataTypeFloat:
            c.Store(value.ToDouble());
            return true;
          default:
            return c.Fail();
        }
      },
      [&] { return c.to_type == kDataTypeString ? c.FailText() : c.Fail(); });
}

bool FromTime(const Conversion& c) {
  const int32_t msecs = c.Load<int32_t>();
  // The upper bound is excluded because a full day's count would already be the next midnight.
  // Only the text and timestamp cases consult the result, so a Bytes target keeps an out-of-range
  // count.
  const bool valid = msecs >= 0 && msecs < kMSecsPerDay32;
  switch (c.to_type) {
    case kDataTypeString:
      if (!valid) return c.FailText();
      return Guarded([&] { return c.StoreText(TimeToAnsiString(true, rtl::MillisecondsToTime(msecs))); },
                     [&] { return c.FailText(); });
    case kDataTypeTimeStamp:
      if (!valid) return c.FailWith(0.0);
      // Adds the time of day to today's midnight, so noon lands 43,200,000 ms after it. The date
      // comes from the clock, so the same input gives another result on another day.
      c.Store(static_cast<double>(rtl::DateToDayNumber(rtl::Date())) * static_cast<double>(rtl::kMSecsPerDay) +
              msecs);
      return true;
    default:
      return IsBytesType(c.to_type) || c.Fail();
  }
}

bool FromTimestamp(const Conversion& c) {
  if (IsBytesType(c.to_type)) return true;
  if (c.to_type != kDataTypeString && c.to_type != kDataTypeDate && c.to_type != kDataTypeTime) return c.Fail();
  // The time stamp rounded to whole milliseconds (half to even). A day number below 1, a value that is not finite
  // and one beyond the calendar have no date: the target is zero-filled.
  const double rounded = std::nearbyint(c.Load<double>());
  // Negated so that NaN fails as well. The test sees the rounded value, so 86,399,999.6 becomes
  // 86,400,000 and counts as day 1.
  if (!(rounded >= kFirstDayTimeStamp && rounded < kEndOfCalendarTimeStamp)) return c.Fail();
  const auto msecs = static_cast<int64_t>(rounded);
  switch (c.to_type) {
    case kDataTypeDate:
      // Date and Time are the quotient and remainder of one rounded count, so they agree around
      // midnight: 0.4 ms before it, both already give the next day at 0. For 59,926,564,800,000
      // the day is 693,594 and the time 43,200,000.
      c.Store(static_cast<int32_t>(msecs / rtl::kMSecsPerDay));
      return true;
    case kDataTypeTime:
      c.Store(static_cast<int32_t>(msecs % rtl::kMSecsPerDay));
      return true;
    default:
      return Guarded([&] { return c.StoreText(DateTimeToAnsiString(true, rtl::TimeStampToDateTime(rounded))); },
                     [&] { return c.Fail(); });
  }
}

bool FromBytes(const Conversion& c) {
  if (c.to_type == kDataTypeBlob) return c.Fail();
  if (c.to_type == kDataTypeString && c.to_size > 0) {
    // The bytes read as text end inside the target.
    const std::size_t end = std::min<std::size_t>(c.from_size, c.to_size - 1u);
    const std::string fitted = rtl::CutAtCharBoundary(FieldBufferText(c.buffer, end), end);
    // Nothing is moved, only terminated: 8 bytes without a zero, read into a to_size of 5, end at
    // index 4, or at index 3 when a two-byte character starts there.
    c.buffer[fitted.size()] = 0;
  }
  return true;
}

// Same type: only a text longer than the target is cut.
bool SameType(const Conversion& c, uint8_t type) {
  // Field sizes are compared, not text lengths, so a short text in a larger source field is also
  // rewritten, with its characters unchanged.
  if (type == kDataTypeString && c.from_size > c.to_size) return c.StoreText(c.SourceText());
  return true;
}

}  // namespace

bool ConvertFieldValue(uint8_t from_type, uint16_t from_size, uint8_t from_decimals, uint8_t to_type,
                       uint16_t to_size, uint8_t to_decimals, uint8_t* buffer) {
  const Conversion c{buffer, from_size, from_decimals, to_type, to_size, to_decimals};
  // Tested before the switch, so equal types never reach a From function. Decimals are not
  // compared: a BCD keeps its bytes even when to_decimals differs from from_decimals.
  if (from_type == to_type) return SameType(c, from_type);
  switch (from_type) {
    case kDataTypeString:
      return FromText(c);
    case kDataTypeDate:
      return FromDate(c);
    case kDataTypeBoolean:
      return FromBoolean(c);
    case kDataTypeSmallInt:
    case kDataTypeInteger:
    case kDataTypeWord:
    case kDataTypeLargeInt:
      return FromInteger(c, from_type);
    case kDataTypeFloat:
      return FromFloat(c);
    case kDataTypeBcd:
      return FromBcd(c);
    case kDataTypeTime:
      return FromTime(c);
    case kDataTypeTimeStamp:
      return FromTimestamp(c);
    case kDataTypeBytes:
    case kDataTypeVarBytes:
      return FromBytes(c);
    default:
      return true;  // BLOB, untyped and unused codes: callers convert these themselves.
  }
}

}  // namespace orvelle::db
