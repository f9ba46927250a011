// The framework's bridge to the runtime's Variant: construction from and conversion to the value kinds of fields.
// Conversions raise the runtime's variant conversion error for values that do not convert.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/data/variant.h"

namespace orvelle::data::var {

enum class Kind { kEmpty, kNull, kInteger, kFloat, kCurrency, kDate, kBoolean, kString, kBytes, kArray, kOther };

Kind KindOf(const Variant& v);
bool IsNullOrEmpty(const Variant& v);

Variant FromString(std::string value);
Variant FromInt32(std::int32_t value);
Variant FromInt64(std::int64_t value);
Variant FromUInt32(std::uint32_t value);
Variant FromDouble(double value);
Variant FromCurrency(rtl::Currency value);
Variant FromBool(bool value);
Variant FromDateTime(double value);
Variant FromBytes(std::string bytes);
Variant MakeArray(std::vector<Variant> items);

std::string ToString(const Variant& v);
std::int64_t ToInt64(const Variant& v);
double ToDouble(const Variant& v);
rtl::Currency ToCurrency(const Variant& v);
bool ToBool(const Variant& v);
double ToDateTime(const Variant& v);
std::string ToBytes(const Variant& v);

// True for an array of variants (a byte array is a single binary value).
bool IsArray(const Variant& v);
int ArrayCount(const Variant& v);
Variant ArrayItem(const Variant& v, int index);

}  // namespace orvelle::data::var
