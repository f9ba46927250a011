/*
 * Builds array and single-value variants and reads array items back by index.
 */
#include "platform/data/variant.h"

namespace orvelle::data {

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.type_ = Type::kArray;
  v.items_ = std::make_shared<const std::vector<Variant>>(std::move(items));
  return v;
}

Variant Variant::Make(Type type, std::int64_t i, double d, std::string s) {
  Variant v;
  v.type_ = type;
  v.int_ = i;
  v.double_ = d;
  v.text_ = std::move(s);
  return v;
}

// A variant without items and an index outside the array both yield Null, not an error.
Variant Variant::ArrayItem(int index) const {
  if (!items_ || index < 0 || index >= ArrayCount()) return Null();
  return (*items_)[static_cast<std::size_t>(index)];
}

}  // namespace orvelle::data
