// TXWSDLEnum: the base of the schema's enumerations.
//
// An enumeration holds one value text out of its class's value table (class_info.h: enum_values, enum_open). The
// table is constant data shared by every object of the class; an object keeps nothing of it but its class.
// An open enumeration accepts any text (stored trimmed); the table only names the known values. A closed one accepts
// only a text equal, character for character, to a table entry; any other text raises rtl::Exception
// " Enum Value Undefined - <class name> : <text>" and leaves the value as it was. A class without table is closed and
// accepts nothing.
//
// The generated enumerations add one set_<Value> / is_<Value> pair per table entry on top of SetTableValue and
// IsTableValue.
//
// Thread safety: a value is used by one thread at a time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "ebay/runtime/xwsdl_types.h"

namespace orvelle::ebay {

class TXWSDLEnum : public TXWSDLString {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLEnum(const XWSDLClassInfo& info) : TXWSDLString(info) {}

  // The closed-table check (see above), on the text as given (untrimmed), then the stored trimmed text.
  void SetW3CStringValue(std::string_view value) override;

  // The allowed value texts, in table order.
  std::span<const std::string_view> ValueTable() const { return SchemaClassInfo().enum_values; }
  // True when any text is accepted.
  bool IsOpen() const { return SchemaClassInfo().enum_open; }

  // Stores table entry `index` (set_<Value>). REQUIRES: index < ValueTable().size().
  void SetTableValue(std::size_t index);
  // True when the text equals table entry `index` exactly (is_<Value>); raises the null error on a null value.
  // REQUIRES: index < ValueTable().size().
  bool IsTableValue(std::size_t index) const;
};

}  // namespace orvelle::ebay
