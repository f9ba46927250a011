// Constant class information of the schema classes.
//
// Every schema class is described by one XWSDLClassInfo. It extends the runtime library's ClassInfo (name, parent
// record, factory), so that schema classes are registered in and created from the process-wide class registry like
// any other class, and adds what the value model needs: the TypeId, the element properties the class declares itself,
// and, for enumerations and lists, their value table and item class. The base record's `extra` points back to the
// record itself; that is how a registry look-up (which yields the base record) gets to the schema information.
//
// The records are plain aggregates made only of constants and pointers to other constants, so a table of them is
// constant-initialised: it exists before any code runs and no start-up order can reach it half-built. The schema
// generator emits one record per class as the class's static member kClassInfo, declared in its header and defined
// as `constinit const XWSDLClassInfo` in its source:
//
//   constinit const XWSDLClassInfo TeBayT_UserType::kClassInfo{
//       {"TeBayT_UserType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TeBayT_UserType>,
//        &TeBayT_UserType::kClassInfo},
//       1200, kUserTypeElements};
//
// A class's element list (as the property-list cache serves it) is the list of its parent followed by its own
// `elements`, in order. Element properties hold schema objects: the declared class is `element_class`, and the
// construction of an object creates one instance of exactly that class per element.
//
// Thread safety: the records are immutable and may be read by any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/rtl/object.h"

namespace orvelle::ebay {

struct XWSDLClassInfo;

// The TypeId of the abstract classes of the value model (they cannot be created).
inline constexpr std::uint16_t kNoTypeId = 0xFFFF;
// Every creatable class has a TypeId below this limit; it is the number of slots of the property-list cache.
inline constexpr std::uint16_t kTypeIdLimit = 20000;

// One element property a class declares.
struct XWSDLElementInfo {
  std::string_view name;                  // Property name; escaped words keep their leading underscore ("_type").
  const XWSDLClassInfo* element_class;    // Declared class; never null.
  bool is_list = false;                   // The element may repeat: element_class is a list class.
  bool is_attribute = false;              // Written and read as an XML attribute of the object's element.
};

// One schema class. The base record holds the name, the parent's record, the factory (null for the abstract
// classes) and `extra`, which must point to this record.
struct XWSDLClassInfo : rtl::ClassInfo {
  std::uint16_t type_id = kNoTypeId;      // Index of the class's slot in the property-list cache.
  std::span<const XWSDLElementInfo> elements{};      // Elements the class declares itself, in order.
  std::span<const std::string_view> enum_values{};   // Enumerations: the allowed value texts, in table order.
  bool enum_open = false;                 // Enumerations: any text is accepted (the table only names known ones).
  const XWSDLClassInfo* list_item_class = nullptr;   // Lists: the class of the items.

  // The schema record of a class record: its `extra`, or null for a class outside the value model.
  static const XWSDLClassInfo* Of(const rtl::ClassInfo* cls) {
    return cls != nullptr ? static_cast<const XWSDLClassInfo*>(cls->extra) : nullptr;
  }
  // The schema record of the base class; null above TXWSDLClass.
  const XWSDLClassInfo* Parent() const { return Of(parent); }

  // The number of elements of the class's whole element list (inherited ones included).
  std::size_t ElementCount() const {
    std::size_t count = 0;
    for (const XWSDLClassInfo* c = this; c != nullptr; c = c->Parent()) count += c->elements.size();
    return count;
  }
};

}  // namespace orvelle::ebay
