/*
 * Guards the text of an enumeration: a closed one is searched for in its class's value table
 * before the base string class stores it, an open one goes straight through.
 */
#include "ebay/runtime/xwsdl_enum.h"

#include <cassert>
#include <string>

#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

constinit const XWSDLClassInfo TXWSDLEnum::kClassInfo{
    {"TXWSDLEnum", &TXWSDLString::kClassInfo, nullptr, &TXWSDLEnum::kClassInfo}};

void TXWSDLEnum::SetW3CStringValue(std::string_view value) {
  if (!IsOpen()) {
    bool found = false;
    for (std::string_view entry : ValueTable()) {
      if (entry == value) {
        found = true;
        break;
      }
    }
    if (!found) {
      throw rtl::Exception(" Enum Value Undefined - " + std::string(ClassName()) + " : " + std::string(value));
    }
  }
  TXWSDLString::SetW3CStringValue(value);
}

void TXWSDLEnum::SetTableValue(std::size_t index) {
  assert(index < ValueTable().size());
  // Uses the virtual setter, so an override in a derived class also sees values chosen by index.
  SetW3CStringValue(ValueTable()[index]);
}

bool TXWSDLEnum::IsTableValue(std::size_t index) const {
  assert(index < ValueTable().size());
  return W3CStringValue() == ValueTable()[index];
}

}  // namespace orvelle::ebay
