/*
 * Moves numbers between the record buffer's native forms and the wider types that callers use.
 * Integer kinds share one 64-bit path: GetInt widens by data type, and SetInt checks the range
 * before it narrows. Floating kinds do the same with double through GetDouble and SetAsFloatValue.
 * The other accessors convert and then go through these, so range rules need changing only there;
 * empty text bypasses them and clears the field.
 */
#include "platform/data/fields/numeric_fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/format_float.h"

namespace orvelle::data {

namespace {

struct IntRange {
  std::int64_t min;
  std::int64_t max;
};

// The default covers the remaining kinds with 4 signed bytes, such as ftInteger and ftAutoInc. A
// new integer type needs matching cases here, in DataSize and in GetInt.
IntRange NativeRange(TFieldType type) {
  switch (type) {
    case ftSmallint: return {INT16_MIN, INT16_MAX};
    case ftWord: return {0, UINT16_MAX};
    case ftShortint: return {INT8_MIN, INT8_MAX};
    case ftByte: return {0, UINT8_MAX};
    case ftLongWord: return {0, UINT32_MAX};
    case ftLargeint: return {INT64_MIN, INT64_MAX};
    default: return {INT32_MIN, INT32_MAX};
  }
}

}  // namespace

std::string TNumericField::DisplayText() const {
  if (display_format_.empty() || IsNull()) return AsString();
  // 64-bit values skip the detour through double, which is exact only up to 2^53: 9007199254740993
  // would be shown as 9007199254740992.
  if (DataType() == ftLargeint) return rtl::FormatFloat(display_format_, AsLargeInt());
  return rtl::FormatFloat(display_format_, AsFloat());
}

// ---------------------------------------------------------------- integers

TIntegerField::TIntegerField() : TIntegerField(ftInteger) {}

TIntegerField::TIntegerField(TFieldType type) : TNumericField(type) { SetAlignment(taRightJustify); }

int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint: case ftWord: return 2;
    case ftShortint: case ftByte: return 1;
    case ftLargeint: return 8;
    default: return 4;
  }
}

// Widening goes through a variable of the exact native type, because its signedness decides the
// result: the bytes FF FF read as -1 for ftSmallint and as 65535 for ftWord. On null, value is not
// touched.
bool TIntegerField::GetInt(std::int64_t& value) const {
  std::uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  switch (DataType()) {
    case ftSmallint: { std::int16_t v; std::memcpy(&v, buffer, 2); value = v; break; }
    case ftWord: { std::uint16_t v; std::memcpy(&v, buffer, 2); value = v; break; }
    case ftShortint: { std::int8_t v; std::memcpy(&v, buffer, 1); value = v; break; }
    case ftByte: value = buffer[0]; break;
    case ftLongWord: { std::uint32_t v; std::memcpy(&v, buffer, 4); value = v; break; }
    case ftLargeint: std::memcpy(&value, buffer, 8); break;
    default: { std::int32_t v; std::memcpy(&v, buffer, 4); value = v; break; }
  }
  return true;
}

void TIntegerField::SetInt(std::int64_t value) {
  IntRange range = NativeRange(DataType());
  std::int64_t lo = range.min;
  std::int64_t hi = range.max;
  // The set bounds can only narrow the native range: ftByte with bounds -5 and 300 still accepts 0
  // to 255. As soon as one bound is nonzero both apply, so a minimum of -5 with the maximum left
  // at 0 accepts -5 to 0.
  if (min_value_ != 0 || max_value_ != 0) {
    lo = std::max(lo, min_value_);
    hi = std::min(hi, max_value_);
  }
  if (value < lo || value > hi) {
    DatabaseErrorFmt(msg::kFieldRangeError, {convert::IntegerToText(value), DisplayName(),
                                             convert::IntegerToText(lo), convert::IntegerToText(hi)});
  }
  std::uint8_t buffer[8] = {};
  // The range check has already ensured that the value fits, so the unsigned casts keep the exact
  // bits for signed types too: -1 in two bytes becomes FFFF, which GetInt reads back as -1.
  switch (DataSize()) {
    case 1: { auto v = static_cast<std::uint8_t>(value); std::memcpy(buffer, &v, 1); break; }
    case 2: { auto v = static_cast<std::uint16_t>(value); std::memcpy(buffer, &v, 2); break; }
    case 4: { auto v = static_cast<std::uint32_t>(value); std::memcpy(buffer, &v, 4); break; }
    default: std::memcpy(buffer, &value, 8); break;
  }
  SetData(buffer);
}

std::string TIntegerField::GetAsString() const {
  std::int64_t v = 0;
  return GetInt(v) ? convert::IntegerToText(v) : std::string();
}

void TIntegerField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  SetInt(convert::TextToInteger(value));
}

std::int32_t TIntegerField::GetAsInteger() const {
  std::int64_t v = GetAsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(v);
}

std::int64_t TIntegerField::GetAsLargeInt() const {
  std::int64_t v = 0;
  GetInt(v);
  return v;
}

double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }

void TIntegerField::SetAsFloatValue(double value) {
  // Under the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
  // 4.
  double r = std::nearbyint(value);
  // The limit lies just below 2^63 (about 9.223e18), beyond which the cast to int64 is undefined.
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(r >= -9.2e18 && r <= 9.2e18)) AccessError("Integer");
  SetInt(static_cast<std::int64_t>(r));
}

rtl::Currency TIntegerField::GetAsCurrency() const {
  std::int64_t v = GetAsLargeInt();
  // Currency counts ten-thousandths in an int64. The limit is the largest whole amount whose
  // product with 10000 still fits: 922337203685477 gives 9223372036854770000, below the int64
  // maximum of 9223372036854775807.
  if (v > 922337203685477 || v < -922337203685477) AccessError("Currency");
  return rtl::Currency::FromUnits(v * 10000);
}

void TIntegerField::SetAsCurrencyValue(rtl::Currency value) { SetAsFloatValue(value.ToDouble()); }

Variant TIntegerField::GetAsVariant() const {
  std::int64_t v = GetAsLargeInt();
  if (DataType() == ftLargeint) return var::FromInt64(v);
  // Values above 2147483647 do not fit an int32, so this type gets an unsigned variant; the
  // smaller kinds all fit the int32 below.
  if (DataType() == ftLongWord) return var::FromUInt32(static_cast<std::uint32_t>(v));
  return var::FromInt32(static_cast<std::int32_t>(v));
}

void TIntegerField::SetVarValue(const Variant& value) {
  // Strings take the text path so that an empty one clears the field instead of being converted to
  // a number.
  if (var::KindOf(value) == var::Kind::kString) {
    SetAsStringValue(var::ToString(value));
  } else {
    SetInt(var::ToInt64(value));
  }
}

TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc) {}

// ---------------------------------------------------------------- floats

TFloatField::TFloatField() : TFloatField(ftFloat) {}

TFloatField::TFloatField(TFieldType type) : TNumericField(type) {
  SetAlignment(taRightJustify);
  // A float carries about 7 significant digits. More would expose its binary rounding: 0.1 stored
  // as a float widens to 0.10000000149.
  if (type == ftSingle) precision_ = 7;
  if (type == ftCurrency) currency_ = true;
}

bool TFloatField::GetDouble(double& value) const {
  std::uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  if (DataType() == ftSingle) {
    float f;
    std::memcpy(&f, buffer, 4);
    value = f;
  } else {
    std::memcpy(&value, buffer, 8);
  }
  return true;
}

std::string TFloatField::GetAsString() const {
  double v = 0;
  if (!GetDouble(v)) return {};
  if (DataType() == ftSingle) return convert::FloatToText(static_cast<double>(static_cast<float>(v)), precision_);
  return convert::FloatToText(v);
}

void TFloatField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  SetAsFloatValue(convert::TextToFloat(value));
}

std::int32_t TFloatField::GetAsInteger() const {
  double r = std::nearbyint(GetAsFloat());
  // Tested after rounding, so 2147483647.4 is accepted as 2147483647 while 2147483647.5 rounds up
  // to 2147483648 and is refused. NaN fails the test as well.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) AccessError("Integer");
  return static_cast<std::int32_t>(r);
}

std::int64_t TFloatField::GetAsLargeInt() const {
  double r = std::nearbyint(GetAsFloat());
  if (!(r >= -9.2e18 && r <= 9.2e18)) AccessError("LargeInt");
  return static_cast<std::int64_t>(r);
}

double TFloatField::GetAsFloat() const {
  double v = 0;
  GetDouble(v);
  return v;
}

void TFloatField::SetAsFloatValue(double value) {
  // The check runs on the double, before ftSingle narrows it. Both bounds count once either is
  // nonzero: a maximum of 100 alone also refuses negative values.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    DatabaseErrorFmt(msg::kFieldRangeError, {convert::FloatToText(value), DisplayName(),
                                             convert::FloatToText(min_value_), convert::FloatToText(max_value_)});
  }
  std::uint8_t buffer[8] = {};
  if (DataType() == ftSingle) {
    auto f = static_cast<float>(value);
    std::memcpy(buffer, &f, 4);
  } else {
    std::memcpy(buffer, &value, 8);
  }
  SetData(buffer);
}

rtl::Currency TFloatField::GetAsCurrency() const {
  double v = GetAsFloat();
  // Scaled by 10000 the value stays below 9.2e18 and so fits the int64 units. NaN and infinities
  // are refused too.
  if (!(std::fabs(v) < 9.2e14)) AccessError("Currency");
  return rtl::Currency::FromUnits(static_cast<std::int64_t>(std::nearbyint(v * 10000.0)));
}

Variant TFloatField::GetAsVariant() const { return var::FromDouble(GetAsFloat()); }

void TFloatField::SetVarValue(const Variant& value) {
  if (var::KindOf(value) == var::Kind::kString) {
    SetAsStringValue(var::ToString(value));
  } else {
    SetAsFloatValue(var::ToDouble(value));
  }
}

TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) {}

TSingleField::TSingleField() : TFloatField(ftSingle) {}

}  // namespace orvelle::data
