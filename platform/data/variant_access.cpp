/*
 * Sorts the runtime's variants into the value kinds that fields work with, and builds and converts
 * variants for them. KindOf makes the classification, and IsArray relies on it to tell a list of
 * variants from binary data. The remaining functions forward to the Variant itself, so its own
 * conversion rules and errors apply.
 */
#include "platform/data/variant_access.h"

namespace orvelle::data::var {

Kind KindOf(const Variant& v) {
  // Arrays are settled before the switch, whose cases name plain types only. The mask leaves the
  // element type, so an array of bytes becomes kBytes and any other array kArray.
  if (v.IsArray()) return (v.VarType() & rtl::varTypeMask) == rtl::varByte ? Kind::kBytes : Kind::kArray;
  switch (v.VarType()) {
    case rtl::varEmpty: return Kind::kEmpty;
    case rtl::varNull: return Kind::kNull;
    // Width and sign are dropped here: kInteger alone does not tell whether a value fits the
    // signed result of ToInt64.
    case rtl::varSmallint: case rtl::varInteger: case rtl::varShortInt: case rtl::varByte: case rtl::varWord:
    case rtl::varLongWord: case rtl::varInt64: case rtl::varUInt64:
      return Kind::kInteger;
    case rtl::varSingle: case rtl::varDouble: return Kind::kFloat;
    case rtl::varCurrency: return Kind::kCurrency;
    case rtl::varDate: return Kind::kDate;
    case rtl::varBoolean: return Kind::kBoolean;
    case rtl::varString: return Kind::kString;
    default: return Kind::kOther;
  }
}

bool IsNullOrEmpty(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

Variant FromString(std::string value) { return Variant(std::move(value)); }
Variant FromInt32(std::int32_t value) { return Variant(static_cast<int>(value)); }
// std::int64_t may be long on the platform; the cast names the argument type outright, so the
// constructor chosen does not depend on that.
Variant FromInt64(std::int64_t value) { return Variant(static_cast<long long>(value)); }
Variant FromUInt32(std::uint32_t value) { return Variant(static_cast<unsigned int>(value)); }
Variant FromDouble(double value) { return Variant(value); }
Variant FromCurrency(rtl::Currency value) { return Variant(value); }
Variant FromBool(bool value) { return Variant(value); }
// A date-time is a plain double as well, so it needs its own factory; FromDouble would lose the
// fact that it is a date.
Variant FromDateTime(double value) { return Variant::FromDateTime(value); }
Variant FromBytes(std::string bytes) { return Variant::FromBytes(bytes); }
Variant MakeArray(std::vector<Variant> items) { return Variant::Array(std::move(items)); }

std::string ToString(const Variant& v) { return v.AsString(); }
std::int64_t ToInt64(const Variant& v) { return v.AsInt64(); }
double ToDouble(const Variant& v) { return v.AsDouble(); }
rtl::Currency ToCurrency(const Variant& v) { return v.AsCurrency(); }
bool ToBool(const Variant& v) { return v.AsBoolean(); }
double ToDateTime(const Variant& v) { return v.AsDateTime(); }
std::string ToBytes(const Variant& v) { return v.AsBytes(); }

bool IsArray(const Variant& v) { return v.IsArray() && KindOf(v) == Kind::kArray; }
int ArrayCount(const Variant& v) { return v.ArrayCount(); }
Variant ArrayItem(const Variant& v, int index) { return v.ArrayItem(index); }

}  // namespace orvelle::data::var
