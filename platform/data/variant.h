// The value type that fields, Locate/Lookup and parameters exchange: empty, null, integers, floating point,
// currency, date-time, boolean, text, bytes, or an array of values (bounds 0..n-1).
//
// The framework keeps its own small value type until the runtime's general Variant is linked into the build;
// conversions live in variant_access.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/currency.h"

namespace orvelle::data {

class Variant {
 public:
  enum class Type { kEmpty, kNull, kInt32, kInt64, kUInt32, kDouble, kCurrency, kDate, kBool, kString, kBytes, kArray };

  Variant() = default;
  static Variant Null() { Variant v; v.type_ = Type::kNull; return v; }
  static Variant Array(std::vector<Variant> items);
  static Variant Make(Type type, std::int64_t i = 0, double d = 0, std::string s = {});

  Type GetType() const { return type_; }
  bool IsEmpty() const { return type_ == Type::kEmpty; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsArray() const { return type_ == Type::kArray; }
  int ArrayCount() const { return items_ ? static_cast<int>(items_->size()) : 0; }
  // REQUIRES: IsArray() and 0 <= index < ArrayCount(); else Null.
  Variant ArrayItem(int index) const;

  std::int64_t IntValue() const { return int_; }
  double DoubleValue() const { return double_; }
  const std::string& TextValue() const { return text_; }

 private:
  Type type_ = Type::kEmpty;                          // Kind of value.
  std::int64_t int_ = 0;                              // Integer, currency units, boolean.
  double double_ = 0;                                 // Double and date values.
  std::string text_;                                  // String and bytes values.
  std::shared_ptr<const std::vector<Variant>> items_; // Array items (shared, immutable).
};

}  // namespace orvelle::data
