/*
 * Builds, converts and compares variant values. A type code decides which store holds the value:
 * the scalar union, the text, or the vector of items, so code and store have to be set together.
 * The As... conversions branch on that code and end in CastError when no rule applies, which is
 * how Null is refused. VarAsType runs one of these conversions, narrows the result where the
 * target is smaller, and builds a new variant from it. Conversions between text and numbers or
 * dates read the shared default format settings, so their outcome can change with those settings.
 */
#include "platform/rtl/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

// Complete type codes, flag plus element type (0x2011 and 0x200C), so that they can serve as case
// labels.
constexpr TVarType kByteArray = varArray | varByte;
constexpr TVarType kVariantArray = varArray | varVariant;

// Types for which v_.i64 may be read as a plain integer. Currency uses the same field but holds
// scaled units, so it is left out and handled separately.
bool IsSignedType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varInt64;
}
bool IsUnsignedType(TVarType t) { return t == varByte || t == varWord || t == varLongWord || t == varUInt64; }

// Being noreturn, this can stand as the last statement of functions that return a value.
[[noreturn]] void CastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError("Variante des Typs (" + VarTypeAsText(from) + ") konnte nicht in Typ (" +
                              VarTypeAsText(to) + ") konvertiert werden");
}

[[noreturn]] void ArrayIndexError() { throw EVariantTypeCastError("Variant array index out of bounds"); }

// Rounds half to even and checks the range of int64.
bool RoundToInt64(double value, std::int64_t& result) {
  // NaN and the infinities have to go before the cast below, which is undefined for values an
  // int64 cannot hold.
  if (!std::isfinite(value)) return false;
  const double r = std::nearbyint(value);  // the default rounding mode: to nearest, ties to even
  // The bounds are -2^63 and 2^63, both exact as doubles. The lower one is itself a valid int64;
  // the upper one is one past INT64_MAX, hence >= there.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  result = static_cast<std::int64_t>(r);
  return true;
}

// Currency units / 10,000, rounded half to even.
std::int64_t RoundCurrency(std::int64_t units) {
  // Division truncates towards zero and the remainder keeps the sign, so a correction moves q away
  // from zero. With 10,000 units to one: 25000 gives q = 2 and a tie, and stays 2 because 2 is
  // even; 35000 gives q = 3 and becomes 4; -35000 becomes -4.
  std::int64_t q = units / Currency::kScale;
  const std::int64_t r = units % Currency::kScale;
  const std::int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > Currency::kScale || (twice == Currency::kScale && (q % 2) != 0)) q += units < 0 ? -1 : 1;
  return q;
}

// Tries the words first, then an integer, then a float text. `value` is written only when one of
// them matches.
bool TextToBoolean(std::string_view text, bool& value) {
  const std::string t = Trim(text);
  if (SameText(t, "True") || SameText(t, "Wahr")) {
    value = true;
    return true;
  }
  if (SameText(t, "False") || SameText(t, "Falsch")) {
    value = false;
    return true;
  }
  std::int64_t i = 0;
  if (TryStrToInt64(t, i)) {
    value = i != 0;
    return true;
  }
  double d = 0;
  if (TryStrToFloat(t, d, *DefaultFormatSettingsSnapshot())) {
    value = d != 0;
    return true;
  }
  return false;
}

// A number for comparisons: exact (x 10,000) where both sides are, else a long double.
struct Numeric {
  bool exact;
  // 128 bits because a 64-bit integer times 10,000 no longer fits in 64; the largest UInt64 scales
  // to about 1.8e23.
  __int128 scaled;   // value x 10,000 when exact
  // Filled in for exact numbers too, so that they can be compared with an inexact one.
  long double real;  // value
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant::Variant(bool value) : type_(varBoolean) { v_.b = value; }
Variant::Variant(signed char value) : type_(varShortInt) { v_.i64 = value; }
Variant::Variant(short value) : type_(varSmallint) { v_.i64 = value; }
Variant::Variant(int value) : type_(varInteger) { v_.i64 = value; }
// Both long and long long have an overload, so a std::int64_t picks one without ambiguity
// whichever of the two it aliases.
Variant::Variant(long value) : type_(varInt64) { v_.i64 = value; }
Variant::Variant(long long value) : type_(varInt64) { v_.i64 = value; }
Variant::Variant(unsigned char value) : type_(varByte) { v_.u64 = value; }
Variant::Variant(unsigned short value) : type_(varWord) { v_.u64 = value; }
Variant::Variant(unsigned int value) : type_(varLongWord) { v_.u64 = value; }
Variant::Variant(unsigned long value) : type_(varUInt64) { v_.u64 = value; }
Variant::Variant(unsigned long long value) : type_(varUInt64) { v_.u64 = value; }
Variant::Variant(float value) : type_(varSingle) { v_.sgl = value; }
Variant::Variant(double value) : type_(varDouble) { v_.dbl = value; }
// Keeps the scaled units, not the amount, so no precision is lost.
Variant::Variant(Currency value) : type_(varCurrency) { v_.i64 = value.Units; }
Variant::Variant(char value) : type_(varString), text_(1, value) {}
// Without this overload a string literal would choose the bool constructor, since pointer to bool
// is a built-in conversion and wins over one through a class.
Variant::Variant(const char* value) : type_(varString), text_(value != nullptr ? value : "") {}
Variant::Variant(std::string value) : type_(varString), text_(std::move(value)) {}
Variant::Variant(std::string_view value) : type_(varString), text_(value) {}

// All four members move together; exchanging only some would leave a type code beside the wrong
// store.
void Variant::swap(Variant& other) noexcept {
  std::swap(type_, other.type_);
  std::swap(v_, other.v_);
  text_.swap(other.text_);
  items_.swap(other.items_);
}

void Variant::SetString(std::string_view value) {
  type_ = varString;
  v_.i64 = 0;
  // Copied before the items are cleared, so a `value` that views the text of one of this variant's
  // own items is still alive when read.
  text_.assign(value);
  items_.clear();
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant v;
  // A date shares the dbl field with varDouble; only the type code tells them apart.
  v.type_ = varDate;
  v.v_.dbl = value;
  return v;
}

Variant Variant::FromBytes(std::string_view bytes) {
  Variant v;
  v.type_ = kByteArray;
  // Bytes live in the same member as string text. The view carries its length, so zero bytes are
  // kept.
  v.text_.assign(bytes);
  return v;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.type_ = kVariantArray;
  v.items_ = std::move(items);
  return v;
}

// ---------------------------------------------------------------------------------------------------------------
// Conversions

std::string Variant::AsString() const {
  // Types with a format of their own are handled in the switch, the integer types after it. Null
  // and arrays of variants reach CastError.
  switch (type_) {
    case varEmpty:
      return {};
    case varBoolean:
      // TextToBoolean accepts both words, so a boolean survives the trip through text.
      return v_.b ? "Wahr" : "Falsch";
    case varSingle:
      // Precision 7 is about what a float holds; at a double's precision 0.1f would show as
      // 0.10000000149 and so on.
      return FloatToStrF(v_.sgl, TFloatFormat::ffGeneral, 7, 0, *DefaultFormatSettingsSnapshot());
    case varDouble:
      return FloatToStr(v_.dbl, *DefaultFormatSettingsSnapshot());
    case varCurrency:
      return CurrToStr(Currency::FromUnits(v_.i64), *DefaultFormatSettingsSnapshot());
    case varDate:
      return DateTimeToStr(v_.dbl, *DefaultFormatSettingsSnapshot());
    case varString:
    case kByteArray:
      return text_;
    default:
      break;
  }
  if (IsSignedType(type_)) return IntToStr(v_.i64);
  if (IsUnsignedType(type_)) return UIntToStr(v_.u64);
  CastError(type_, varString);
}

std::int64_t Variant::AsInt64() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      return v_.b ? -1 : 0;
    case varCurrency:
      return RoundCurrency(v_.i64);
    case varSingle:
    case varDouble:
    case varDate: {
      std::int64_t r = 0;
      if (RoundToInt64(type_ == varSingle ? static_cast<double>(v_.sgl) : v_.dbl, r)) return r;
      break;
    }
    case varString: {
      std::int64_t r = 0;
      // The integer reading comes first because a double is not exact beyond 2^53:
      // 9007199254740993 would come back as 9007199254740992. Only text that is no integer goes on
      // to the float reading and is rounded.
      if (TryStrToInt64(Trim(text_), r)) return r;
      double d = 0;
      if (TryStrToFloat(text_, d, *DefaultFormatSettingsSnapshot()) && RoundToInt64(d, r)) return r;
      break;
    }
    default:
      if (IsSignedType(type_)) return v_.i64;
      // A UInt64 above INT64_MAX raises instead of wrapping to a negative number.
      if (IsUnsignedType(type_) && v_.u64 <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(v_.u64);
      }
      break;
  }
  CastError(type_, varInt64);
}

std::int32_t Variant::AsInteger() const {
  std::int64_t value = 0;
  // Caught and raised again so that the message names Integer as the target, not Int64.
  try {
    value = AsInt64();
  } catch (const EVariantTypeCastError&) {
    CastError(type_, varInteger);
  }
  // Checked after rounding: 2147483647.5 rounds to 2147483648 and therefore raises.
  if (value < INT32_MIN || value > INT32_MAX) CastError(type_, varInteger);
  return static_cast<std::int32_t>(value);
}

std::uint64_t Variant::AsUInt64() const {
  // Returned directly, because the route through AsInt64 would refuse the upper half of the range.
  if (IsUnsignedType(type_)) return v_.u64;
  if (type_ == varString) {
    const std::string t = Trim(text_);
    std::uint64_t u = 0;
    // Reads plain decimal digits up to the full unsigned range, such as 18446744073709551615, and
    // counts only if the whole text was used. Everything else, hex and float texts included, falls
    // through to AsInt64.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), u);
    if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return u;
  }
  std::int64_t value = 0;
  try {
    value = AsInt64();
  } catch (const EVariantTypeCastError&) {
    CastError(type_, varUInt64);
  }
  // A true boolean arrives here as -1 and so raises.
  if (value < 0) CastError(type_, varUInt64);
  return static_cast<std::uint64_t>(value);
}

double Variant::AsDouble() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      return v_.b ? -1 : 0;
    case varSingle:
      return v_.sgl;
    case varDouble:
    case varDate:
      return v_.dbl;
    case varCurrency:
      return Currency::FromUnits(v_.i64).ToDouble();
    case varString: {
      double d = 0;
      if (TryStrToFloat(text_, d, *DefaultFormatSettingsSnapshot())) return d;
      break;
    }
    default:
      if (IsSignedType(type_)) return static_cast<double>(v_.i64);
      if (IsUnsignedType(type_)) return static_cast<double>(v_.u64);
      break;
  }
  CastError(type_, varDouble);
}

Currency Variant::AsCurrency() const {
  switch (type_) {
    case varEmpty:
      return Currency();
    case varBoolean:
      // True is -1 as a number, which is minus one whole kScale in units.
      return Currency::FromUnits(v_.b ? -Currency::kScale : 0);
    case varCurrency:
      return Currency::FromUnits(v_.i64);
    case varString: {
      // One snapshot serves both attempts, so they read the text under the same settings.
      const auto settings = DefaultFormatSettingsSnapshot();
      Currency c;
      if (TryStrToCurr(text_, c, *settings)) return c;
      double d = 0;
      if (TryStrToFloat(text_, d, *settings)) {
        try {
          return Currency::FromDouble(d);
        } catch (const EOverflowError&) {
        }
      }
      break;
    }
    case varSingle:
    case varDouble:
    case varDate:
      try {
        return Currency::FromDouble(type_ == varSingle ? static_cast<double>(v_.sgl) : v_.dbl);
      } catch (const EOverflowError&) {
      }
      break;
    default:
      if (IsSignedType(type_) || (IsUnsignedType(type_) && v_.u64 <= static_cast<std::uint64_t>(INT64_MAX))) {
        // Widened before multiplying, since the product can exceed 64 bits. The largest whole
        // amount that passes is 922337203685477.
        const __int128 units = static_cast<__int128>(IsSignedType(type_) ? v_.i64 : static_cast<std::int64_t>(v_.u64)) *
                               Currency::kScale;
        if (units >= INT64_MIN && units <= INT64_MAX) return Currency::FromUnits(static_cast<std::int64_t>(units));
      }
      break;
  }
  CastError(type_, varCurrency);
}

TDateTime Variant::AsDateTime() const {
  // A text is read as a date-time; every other type converts as to a double.
  if (type_ == varString) {
    TDateTime d = 0;
    if (TryStrToDateTime(text_, d, *DefaultFormatSettingsSnapshot())) return d;
    // A text that is no date raises at once; it is not tried as a number.
    CastError(type_, varDate);
  }
  try {
    return AsDouble();
  } catch (const EVariantTypeCastError&) {
    CastError(type_, varDate);
  }
}

bool Variant::AsBoolean() const {
  switch (type_) {
    case varEmpty:
      return false;
    case varBoolean:
      return v_.b;
    case varSingle:
      return v_.sgl != 0;
    case varDouble:
    case varDate:
      // NaN is unequal to 0 and so counts as true.
      return v_.dbl != 0;
    case varCurrency:
      return v_.i64 != 0;
    case varString: {
      bool b = false;
      if (TextToBoolean(text_, b)) return b;
      break;
    }
    default:
      if (IsSignedType(type_)) return v_.i64 != 0;
      if (IsUnsignedType(type_)) return v_.u64 != 0;
      break;
  }
  CastError(type_, varBoolean);
}

std::string Variant::AsBytes() const {
  if (type_ == kByteArray || type_ == varString) return text_;
  return AsString();
}

// ---------------------------------------------------------------------------------------------------------------
// Arrays

int Variant::ArrayCount() const {
  if (type_ == kByteArray) return static_cast<int>(text_.size());
  if (type_ == kVariantArray) return static_cast<int>(items_.size());
  CastError(type_, kVariantArray);
}

Variant Variant::ArrayItem(int index) const {
  // ArrayCount raises for anything but an array, so this also guards the type for indexes from 0
  // up. A negative index is refused before that call.
  if (index < 0 || index >= ArrayCount()) ArrayIndexError();
  // The cast selects the varByte constructor and keeps high bytes positive: 0xFF reads as 255.
  if (type_ == kByteArray) return Variant(static_cast<unsigned char>(text_[static_cast<std::size_t>(index)]));
  // Returns a copy; changing it does not change the array, which takes SetArrayItem.
  return items_[static_cast<std::size_t>(index)];
}

void Variant::SetArrayItem(int index, const Variant& value) {
  if (index < 0 || index >= ArrayCount()) ArrayIndexError();
  if (type_ == kByteArray) {
    // Any value that converts to an unsigned integer is accepted, so the text "65" stores byte 65,
    // while 256 fails the check below.
    const std::uint64_t b = value.AsUInt64();
    if (b > 255) CastError(value.type_, varByte);
    text_[static_cast<std::size_t>(index)] = static_cast<char>(b);
    return;
  }
  items_[static_cast<std::size_t>(index)] = value;
}

bool operator==(const Variant& a, const Variant& b) {
  // Stricter than VarSameValue: an Integer 1 and an Int64 1 differ here but compare as the same
  // value there.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case varEmpty:
    case varNull:
      return true;
    case varBoolean:
      return a.v_.b == b.v_.b;
    case varSingle:
      return a.v_.sgl == b.v_.sgl;
    case varDouble:
    case varDate:
      return a.v_.dbl == b.v_.dbl;
    case varString:
    case kByteArray:
      return a.text_ == b.text_;
    case kVariantArray:
      return a.items_ == b.items_;
    default:
      break;
  }
  // What remains is the integer types and Currency; signed integers and currency units are both in
  // i64.
  if (IsUnsignedType(a.type_)) return a.v_.u64 == b.v_.u64;
  return a.v_.i64 == b.v_.i64;
}

// ---------------------------------------------------------------------------------------------------------------
// Free functions

bool VarIsNull(const Variant& v) { return v.IsNull(); }
bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
bool VarIsClear(const Variant& v) { return v.IsEmpty() || v.IsNull(); }
bool VarIsArray(const Variant& v) { return v.IsArray(); }

bool VarIsNumeric(const Variant& v) {
  const TVarType t = v.VarType();
  return IsSignedType(t) || IsUnsignedType(t) || t == varSingle || t == varDouble || t == varCurrency;
}

bool VarIsStr(const Variant& v) { return v.VarType() == varString; }

Variant VarAsType(const Variant& v, TVarType type) {
  switch (type) {
    // The targets Empty and Null discard the value, so these two cannot fail.
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varString:
      return Variant(v.AsString());
    case varBoolean:
      return Variant(v.AsBoolean());
    case varDouble:
      return Variant(v.AsDouble());
    case varSingle: {
      const double d = v.AsDouble();
      // A finite value beyond the float range raises, since casting it would be undefined.
      // Infinities and NaN pass through.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) CastError(v.VarType(), type);
      return Variant(static_cast<float>(d));
    }
    case varCurrency:
      return Variant(v.AsCurrency());
    case varDate:
      return Variant::FromDateTime(v.AsDateTime());
    case varInt64:
      return Variant(static_cast<long long>(v.AsInt64()));
    case varUInt64:
      return Variant(static_cast<unsigned long long>(v.AsUInt64()));
    case varInteger:
      return Variant(static_cast<int>(v.AsInteger()));
    case varSmallint:
    case varShortInt: {
      // Converts at full width, then checks the target's range: 300 as ShortInt exceeds 127 and
      // raises.
      const std::int64_t i = v.AsInt64();
      const std::int64_t lo = type == varSmallint ? INT16_MIN : INT8_MIN;
      const std::int64_t hi = type == varSmallint ? INT16_MAX : INT8_MAX;
      if (i < lo || i > hi) CastError(v.VarType(), type);
      return type == varSmallint ? Variant(static_cast<short>(i)) : Variant(static_cast<signed char>(i));
    }
    case varByte:
    case varWord:
    case varLongWord: {
      // Negative input has already raised inside AsUInt64, so only the upper bound is left to
      // check.
      const std::uint64_t u = v.AsUInt64();
      const std::uint64_t hi = type == varByte ? UINT8_MAX : type == varWord ? UINT16_MAX : UINT32_MAX;
      if (u > hi) CastError(v.VarType(), type);
      if (type == varByte) return Variant(static_cast<unsigned char>(u));
      if (type == varWord) return Variant(static_cast<unsigned short>(u));
      return Variant(static_cast<unsigned int>(u));
    }
    default:
      break;
  }
  // Reached for targets without a case above, such as an array of variants asked for as its own
  // type; the result is a copy.
  if (type == v.VarType()) return v;
  if (type == kByteArray && (v.VarType() == varString || v.VarType() == kByteArray)) {
    return Variant::FromBytes(v.AsBytes());
  }
  CastError(v.VarType(), type);
}

// Only Null needs a special case; Empty already becomes "" in AsString.
std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

std::string VarToStrDef(const Variant& v, std::string_view default_text) {
  // Empty is not Null, so it yields "" and not `default_text`.
  return v.IsNull() ? std::string(default_text) : v.AsString();
}

std::string VarTypeAsText(TVarType type) {
  // Indexed by type code from 0 to 0x15, so the order must match the codes. varString lies far
  // outside and is named separately.
  static constexpr const char* kNames[] = {
      "Empty", "Null", "Smallint", "Integer", "Single", "Double", "Currency", "Date", "OleStr", "Dispatch", "Error",
      "Boolean", "Variant", "Unknown", "Decimal", "$000F", "ShortInt", "Byte", "Word", "LongWord", "Int64", "UInt64",
  };
  // Strips the array flag: 0x200C leaves 0x0C, "Variant", and the prefix below makes it "Array
  // Variant".
  const TVarType base = type & varTypeMask;
  std::string name;
  if (base < std::size(kNames)) {
    name = kNames[base];
  } else if (base == varString) {
    name = "String";
  } else {
    name = "$" + IntToHex(static_cast<std::uint32_t>(base), 4);
  }
  if ((type & varArray) != 0) name = "Array " + name;
  return name;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return Variant::Array(std::vector<Variant>(values)); }

Variant VarArrayOf(std::vector<Variant> values) { return Variant::Array(std::move(values)); }

int VarArrayLowBound(const Variant& v, int dim) {
  if (!v.IsArray() || dim != 1) CastError(v.VarType(), kVariantArray);
  return 0;
}

int VarArrayHighBound(const Variant& v, int dim) {
  if (!v.IsArray() || dim != 1) CastError(v.VarType(), kVariantArray);
  // An empty array gives -1, so a loop from low to high bound runs zero times.
  return v.ArrayCount() - 1;
}

int VarArrayDimCount(const Variant& v) { return v.IsArray() ? 1 : 0; }

namespace {

Numeric ToNumeric(const Variant& v) {
  const TVarType t = v.VarType();
  if (t == varCurrency) {
    // The units are already the value times 10,000 and need no further scaling.
    const std::int64_t units = v.AsCurrency().Units;
    return {true, units, static_cast<long double>(units) / Currency::kScale};
  }
  // A boolean takes part as -1 or 0, so true compares equal to the number -1.
  if (IsSignedType(t) || t == varBoolean) {
    const std::int64_t i = v.AsInt64();
    return {true, static_cast<__int128>(i) * Currency::kScale, static_cast<long double>(i)};
  }
  if (IsUnsignedType(t)) {
    const std::uint64_t u = v.AsUInt64();
    return {true, static_cast<__int128>(u) * Currency::kScale, static_cast<long double>(u)};
  }
  // Floats, dates and texts end up here; a text that is no number raises in AsDouble.
  return {false, 0, static_cast<long double>(v.AsDouble())};
}

TVariantRelationship Relation(int c) { return c < 0 ? vrLessThan : c > 0 ? vrGreaterThan : vrEqual; }

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty()) return b.IsEmpty() ? vrEqual : vrNotEqual;
  if (a.IsNull()) return b.IsNull() ? vrEqual : vrNotEqual;
  if (b.IsEmpty() || b.IsNull()) return vrNotEqual;
  if (a.IsArray() || b.IsArray()) {
    // An array never equals a scalar. Byte arrays and arrays of variants can match each other,
    // since both are compared item by item.
    if (!a.IsArray() || !b.IsArray() || a.ArrayCount() != b.ArrayCount()) return vrNotEqual;
    for (int i = 0; i < a.ArrayCount(); ++i) {
      const TVariantRelationship r = VarCompareValue(a.ArrayItem(i), b.ArrayItem(i));
      // The first pair that is not equal decides the result, even when that is vrNotEqual; nested
      // arrays recurse.
      if (r != vrEqual) return r;
    }
    return vrEqual;
  }
  if (a.VarType() == varString && b.VarType() == varString) {
    const std::string sa = a.AsString();
    const std::string sb = b.AsString();
    if (sa == sb) return vrEqual;
    int c = AnsiCompareStr(sa, sb);
    // When the locale order ranks two different texts the same, CompareStr breaks the tie, so they
    // are not reported as equal on that ranking alone.
    if (c == 0) c = CompareStr(sa, sb);
    return Relation(c);
  }
  // A text against a number compares as numbers; the text must convert.
  const Numeric na = ToNumeric(a);
  const Numeric nb = ToNumeric(b);
  // Integers, booleans and currency compare as scaled integers, so large Int64 values that differ
  // by 1 stay distinct.
  if (na.exact && nb.exact) return Relation(na.scaled < nb.scaled ? -1 : na.scaled > nb.scaled ? 1 : 0);
  // NaN is neither less nor greater, so without this test the line below would call it equal to
  // everything.
  if (std::isnan(na.real) || std::isnan(nb.real)) return vrNotEqual;
  return Relation(na.real < nb.real ? -1 : na.real > nb.real ? 1 : 0);
}

bool VarSameValue(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

}  // namespace orvelle::rtl
