// The description of one class of the Trading schema bindings, as the schema data file gives it and the
// catalogue completes it (TypeId, registration position, resolved bases and element classes).
//
// Plain values; a SchemaCatalogue owns them and hands out const references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::ebay {

// What a class is; follows from its record in the data file and is checked against its base.
enum class SchemaFamily {
  kBuiltin,        // wraps a value class of the runtime (TeBayT_string on TXWSDLString), TypeIds 0-15
  kAbstractBase,   // TeBayT_AbstractRequestType / TeBayT_AbstractResponseType, TypeIds 16 and 17
  kEnumeration,    // base TXWSDLEnum, a value table and an open flag
  kSimpleType,     // base a builtin wrapper or another simple type; only XML attributes as elements
  kComplexType,    // base TXWSDLClass, child elements and XML attributes
  kRequestType,    // base TeBayT_AbstractRequestType
  kResponseType,   // base TeBayT_AbstractResponseType
  kRootElement,    // root element of a request or response, base its type, no elements of its own
  kHeaderElement,  // root element of the request header, base a complex type, no elements of its own
  kList,           // TeBayT_<T>_Array, base TXWSDLArray, items of TeBayT_<T>
};

// The family's keyword in the data file ("builtin", "enum", "complex", ...).
std::string_view SchemaFamilyKeyword(SchemaFamily family);

// One element property that a class declares itself.
struct SchemaElement {
  std::string property_name;  // as published, an escaped word with its leading "_" ("_Name")
  std::string xml_name;       // the element's or attribute's XML name: property_name less a leading "_"
  std::string type_name;      // the element class's type name as written ("string", "ItemType_Array")
  bool is_attribute = false;  // written and read as an XML attribute of the owning object's element
  bool is_list = false;       // the element class is a list class (type_name ends in "_Array")
  int type_id = -1;           // TypeId of the element class (of the list class for a list)
  int line = 0;               // line of the declaring record in the data file
};

struct SchemaClass {
  std::string type_name;   // schema type name ("ItemType", "GetUserRequest", "ItemType_Array")
  std::string class_name;  // "TeBayT_" + type_name
  SchemaFamily family = SchemaFamily::kComplexType;
  std::string base_class_name;          // full class name of the base: a runtime class ("TXWSDLClass",
                                        // "TXWSDLString", "TXWSDLEnum", "TXWSDLArray") or a schema class
  int base_type_id = -1;                // TypeId of the base when it is a schema class, else -1
  std::vector<SchemaElement> elements;  // the elements the class declares itself, in declaration order
  bool open = false;                    // enumerations: any text is accepted, not only table entries
  std::vector<std::string> values;      // enumerations: the value table in table order
  std::string item_type_name;           // lists: the item type name ("ItemType")
  int item_type_id = -1;                // lists: TypeId of the item class
  int type_id = -1;                     // the class's TypeId (0 to 1489 for the full schema)
  int registration_index = -1;          // 0-based position in the start-up registration order
  std::uint64_t object_count = 0;       // objects a new instance builds, itself included (a list: 1)
  int line = 0;                         // line of the class's record in the data file
};

}  // namespace orvelle::ebay
