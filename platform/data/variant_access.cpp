#include "platform/data/variant_access.h"

#include <cmath>

#include "platform/data/value_convert.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::data::var {

using T = Variant::Type;

namespace {
[[noreturn]] void CastError(std::string_view to) {
  throw rtl::EVariantTypeCastError("Variante kann nicht in den Typ " + std::string(to) + " konvertiert werden");
}
}  // namespace

Kind KindOf(const Variant& v) {
  switch (v.GetType()) {
    case T::kEmpty: return Kind::kEmpty;
    case T::kNull: return Kind::kNull;
    case T::kInt32: case T::kInt64: case T::kUInt32: return Kind::kInteger;
    case T::kDouble: return Kind::kFloat;
    case T::kCurrency: return Kind::kCurrency;
    case T::kDate: return Kind::kDate;
    case T::kBool: return Kind::kBoolean;
    case T::kString: return Kind::kString;
    case T::kBytes: return Kind::kBytes;
    case T::kArray: return Kind::kArray;
  }
  return Kind::kOther;
}

bool IsNullOrEmpty(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

Variant FromString(std::string value) { return Variant::Make(T::kString, 0, 0, std::move(value)); }
Variant FromInt32(std::int32_t value) { return Variant::Make(T::kInt32, value); }
Variant FromInt64(std::int64_t value) { return Variant::Make(T::kInt64, value); }
Variant FromUInt32(std::uint32_t value) { return Variant::Make(T::kUInt32, value); }
Variant FromDouble(double value) { return Variant::Make(T::kDouble, 0, value); }
Variant FromCurrency(rtl::Currency value) { return Variant::Make(T::kCurrency, value.Units); }
Variant FromBool(bool value) { return Variant::Make(T::kBool, value ? 1 : 0); }
Variant FromDateTime(double value) { return Variant::Make(T::kDate, 0, value); }
Variant FromBytes(std::string bytes) { return Variant::Make(T::kBytes, 0, 0, std::move(bytes)); }
Variant MakeArray(std::vector<Variant> items) { return Variant::Array(std::move(items)); }

std::string ToString(const Variant& v) {
  switch (v.GetType()) {
    case T::kEmpty: case T::kNull: return {};
    case T::kInt32: case T::kInt64: return convert::IntegerToText(v.IntValue());
    case T::kUInt32: return convert::UnsignedToText(static_cast<std::uint64_t>(v.IntValue()));
    case T::kDouble: return convert::FloatToText(v.DoubleValue());
    case T::kCurrency: return convert::CurrencyToText(rtl::Currency::FromUnits(v.IntValue()));
    case T::kDate: return convert::DateTimeToText(v.DoubleValue());
    case T::kBool: return convert::BooleanToText(v.IntValue() != 0);
    case T::kString: case T::kBytes: return v.TextValue();
    case T::kArray: break;
  }
  CastError("String");
}

std::int64_t ToInt64(const Variant& v) {
  switch (v.GetType()) {
    case T::kEmpty: return 0;
    case T::kInt32: case T::kInt64: case T::kUInt32: case T::kBool: return v.IntValue();
    case T::kDouble: case T::kDate: {
      double r = std::nearbyint(v.DoubleValue());
      if (!(r >= -9.2e18 && r <= 9.2e18)) CastError("Int64");
      return static_cast<std::int64_t>(r);
    }
    case T::kCurrency: return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(v.IntValue()) / 10000.0));
    case T::kString: return convert::TextToInteger(v.TextValue());
    default: break;
  }
  CastError("Int64");
}

double ToDouble(const Variant& v) {
  switch (v.GetType()) {
    case T::kEmpty: return 0;
    case T::kInt32: case T::kInt64: case T::kUInt32: case T::kBool: return static_cast<double>(v.IntValue());
    case T::kDouble: case T::kDate: return v.DoubleValue();
    case T::kCurrency: return static_cast<double>(v.IntValue()) / 10000.0;
    case T::kString: return convert::TextToFloat(v.TextValue());
    default: break;
  }
  CastError("Double");
}

rtl::Currency ToCurrency(const Variant& v) {
  switch (v.GetType()) {
    case T::kCurrency: return rtl::Currency::FromUnits(v.IntValue());
    case T::kString: return convert::TextToCurrency(v.TextValue());
    case T::kInt32: case T::kInt64: case T::kUInt32: case T::kBool:
      if (v.IntValue() > 922337203685477 || v.IntValue() < -922337203685477) CastError("Currency");
      return rtl::Currency::FromUnits(v.IntValue() * 10000);
    default: {
      double d = ToDouble(v);
      if (!(std::fabs(d) < 9.2e14)) CastError("Currency");
      return rtl::Currency::FromUnits(static_cast<std::int64_t>(std::nearbyint(d * 10000.0)));
    }
  }
}

bool ToBool(const Variant& v) {
  switch (v.GetType()) {
    case T::kString: return convert::TextToBoolean(v.TextValue());
    case T::kDouble: case T::kDate: return v.DoubleValue() != 0;
    case T::kEmpty: return false;
    case T::kNull: case T::kArray: case T::kBytes: CastError("Boolean");
    default: return v.IntValue() != 0;
  }
}

double ToDateTime(const Variant& v) {
  if (v.GetType() == T::kString) return convert::TextToDateTime(v.TextValue());
  return ToDouble(v);
}

std::string ToBytes(const Variant& v) {
  if (v.GetType() == T::kBytes || v.GetType() == T::kString) return v.TextValue();
  return ToString(v);
}

bool IsArray(const Variant& v) { return v.IsArray(); }
int ArrayCount(const Variant& v) { return v.ArrayCount(); }
Variant ArrayItem(const Variant& v, int index) { return v.ArrayItem(index); }

}  // namespace orvelle::data::var
