// The checked catalogue of every class of the Trading schema bindings, built from the schema data file.
//
// The bindings generator and the tests read the schema only through this class. Building it checks the
// records against the rules of the bindings and computes what follows from them:
//   - TypeIds: the builtin wrappers in record order from 0, then the abstract bases in record order,
//     then every other non-list class in case-insensitive order of its name, where a request or
//     response type sorts under the name of its root element class and comes directly before that
//     class, then the lists in record order (their list numbers);
//   - the registration order at start-up: every non-list class in TypeId order, then every list class
//     where it is first met as the type of an element, walking the non-list classes in TypeId order
//     and, in each, the elements it declares itself in declaration order;
//   - the number of objects that a new instance of each class builds: itself, then every element object
//     of its base's elements and its own, recursively; attributes are element objects too, and a list is
//     one object (it starts empty).
//
// A catalogue is immutable once built; all const members are safe to call from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ebay/schema/schema_class.h"
#include "ebay/schema/schema_data_file.h"

namespace orvelle::ebay {

// Type names of the two abstract bases of every request type and every response type.
inline constexpr std::string_view kAbstractRequestTypeName = "AbstractRequestType";
inline constexpr std::string_view kAbstractResponseTypeName = "AbstractResponseType";
// TypeIds of the schema stay below this number: the runtime's picture-upload classes use 19996 to 19999
// and the property-list cache has 20,000 slots.
inline constexpr int kMaxSchemaTypeIds = 19996;

class SchemaCatalogue {
 public:
  // Checks the records of `file` and computes TypeIds, registration order and object counts.
  // Raises ESchemaDataError with the source name and the line of the first record that breaks a rule:
  // a class declared twice (names compare without case), an unknown or unfitting base or element
  // class, a list without list record or used by no element, an attribute that is neither a builtin
  // nor an enumeration, a simple type with a child element, an element name that breaks the escape
  // rule or repeats a name of the class (without case), a request or response type without its root
  // element class, a class that contains itself other than through a list, too many classes.
  explicit SchemaCatalogue(SchemaDataFile file);

  // ParseSchemaDataFile / ReadSchemaDataFile, then the constructor above; raise what those raise.
  static SchemaCatalogue FromText(std::string_view text, std::string_view source_name);
  static SchemaCatalogue LoadFromFile(const std::string& path);

  // The version text of the data file's "schema" record ("1331").
  const std::string& SchemaVersion() const { return version_; }

  // Every class in TypeId order: Classes()[i].type_id == i.
  const std::vector<SchemaClass>& Classes() const { return classes_; }

  // REQUIRES: 0 <= type_id < Classes().size().
  const SchemaClass& ByTypeId(int type_id) const { return classes_[static_cast<std::size_t>(type_id)]; }

  // The class of that exact class name ("TeBayT_ItemType") or type name ("ItemType"); nullptr if none.
  const SchemaClass* FindClass(std::string_view class_name) const;
  const SchemaClass* FindType(std::string_view type_name) const;

  // TypeIds in the order in which start-up registers the classes (see above).
  const std::vector<int>& RegistrationOrder() const { return registration_order_; }

  // TypeId of the first list class, which is also the number of non-list classes.
  int FirstListTypeId() const { return first_list_type_id_; }

  // Number of classes of one family.
  int Count(SchemaFamily family) const;

  // The base of `cls` when it is a schema class, else nullptr (a runtime class is the base).
  // REQUIRES: `cls` belongs to this catalogue.
  const SchemaClass* BaseOf(const SchemaClass& cls) const;

  // The runtime class at the root of the base chain of `cls` (TXWSDLClass, TXWSDLString, TXWSDLEnum,
  // TXWSDLArray, ...). REQUIRES: `cls` belongs to this catalogue.
  const std::string& RuntimeBaseOf(const SchemaClass& cls) const;

  // Every element of `cls`: those of its base (recursively) first, then its own, each in declaration
  // order. The pointers stay valid as long as the catalogue. REQUIRES: `cls` belongs to this catalogue.
  std::vector<const SchemaElement*> ElementsOf(const SchemaClass& cls) const;

  // The property names of the XML attributes of `cls`, inherited first: the names its constructor
  // leaves in the attribute-name list of an object. REQUIRES: `cls` belongs to this catalogue.
  std::vector<std::string> AttributePropertyNamesOf(const SchemaClass& cls) const;

 private:
  // The steps of the constructor, in this order; each raises ESchemaDataError for what it checks.
  void NumberClasses(std::vector<SchemaClass> records);  // TypeIds, names unique without case
  void ResolveBases();       // bases by family, list items, root element classes, base chains
  void CheckElements();      // element classes, attributes, escaped names, unique element names
  void CountObjects();       // object counts; no class contains itself other than through a list
  void OrderRegistration();  // registration order; every list is the type of some element
  [[noreturn]] void Fail(int line, const std::string& problem) const;

  std::string source_name_;                            // the data file's name, for messages
  std::string version_;                                // schema version of the data file
  std::vector<SchemaClass> classes_;                   // every class, index = TypeId
  std::unordered_map<std::string, int> by_type_name_;  // exact type name -> TypeId
  std::vector<int> registration_order_;                // TypeIds in registration order
  int first_list_type_id_ = 0;                         // TypeId of the first list class
};

}  // namespace orvelle::ebay
