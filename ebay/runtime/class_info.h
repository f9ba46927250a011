// Constant class information of the schema classes.
//
// Every schema class is described by one XWSDLClassInfo: its name, its TypeId, its parent's class info, a factory,
// the element properties it declares itself, and, for enumerations and lists, their value table and item class.
// The records are plain aggregates made only of constants and pointers to other constants, so a table of them is
// constant-initialised: it exists before any code runs and no start-up order can reach it half-built. The schema
// generator emits one record per class, forward-declared as `extern const XWSDLClassInfo` in its header and defined
// as `constinit const XWSDLClassInfo` in its source; hand-written test schemas do the same.
//
// A class's element list (as the property-list cache serves it) is the list of its parent followed by its own
// `elements`, in order. Element properties hold schema objects: the declared class is `element_class`, and the
// construction of an object creates one instance of exactly that class per element.
//
// Thread safety: the records are immutable and may be read by any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace orvelle::ebay {

class TXWSDLClass;
struct XWSDLClassInfo;

// The TypeId of the abstract classes of the value model (they cannot be created).
inline constexpr std::uint16_t kNoTypeId = 0xFFFF;
// Every creatable class has a TypeId below this limit; it is the number of slots of the property-list cache.
inline constexpr std::uint16_t kTypeIdLimit = 20000;

// Creates a new object of the class, with its whole element tree, without owner. Null for an abstract class.
using XWSDLFactory = std::unique_ptr<TXWSDLClass> (*)();

// One element property a class declares.
struct XWSDLElementInfo {
  std::string_view name;                  // Property name; escaped words keep their leading underscore ("_type").
  const XWSDLClassInfo* element_class;    // Declared class; never null.
  bool is_list = false;                   // The element may repeat: element_class is a list class.
  bool is_attribute = false;              // Written and read as an XML attribute of the object's element.
};

// One schema class.
struct XWSDLClassInfo {
  std::string_view name;                  // Class name as registered ("TeBayT_ItemType").
  std::uint16_t type_id = kNoTypeId;      // Index of the class's slot in the property-list cache.
  const XWSDLClassInfo* parent = nullptr; // Base class; null only for TXWSDLClass itself.
  XWSDLFactory factory = nullptr;         // Null for the abstract classes.
  std::span<const XWSDLElementInfo> elements{};      // Elements the class declares itself, in order.
  std::span<const std::string_view> enum_values{};   // Enumerations: the allowed value texts, in table order.
  bool enum_open = false;                 // Enumerations: any text is accepted (the table only names known ones).
  const XWSDLClassInfo* list_item_class = nullptr;   // Lists: the class of the items.

  // True when this class is `other` or derives from it.
  constexpr bool InheritsFrom(const XWSDLClassInfo& other) const {
    for (const XWSDLClassInfo* c = this; c != nullptr; c = c->parent) {
      if (c == &other) return true;
    }
    return false;
  }

  // The number of elements of the class's whole element list (inherited ones included).
  constexpr std::size_t ElementCount() const {
    std::size_t count = 0;
    for (const XWSDLClassInfo* c = this; c != nullptr; c = c->parent) count += c->elements.size();
    return count;
  }
};

// The factory of a class T: a default-constructed T, which builds its own element tree.
// REQUIRES: T is default-constructible and its default constructor uses T's own class info.
template <class T>
std::unique_ptr<TXWSDLClass> XWSDLCreate() {
  return std::make_unique<T>();
}

}  // namespace orvelle::ebay
