// schemainfo: prints one class of the Trading schema bindings, for checking by hand.
//
//   schemainfo [--schema <data file>] <class or type name>
//
// Prints the class's TypeId, kind, base, number of elements (inherited ones included) and the number of objects a
// new instance builds, as the schema data gives them, and the same three numbers of the generated class (its
// record, and a new object counted). The data file defaults to the checked-in one. Exit status 0 when the class
// exists, 1 otherwise.
#include <cstddef>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "ebay/runtime/xwsdl_class.h"
#include "ebay/schema/schema_catalogue.h"
#include "ebay/schema/trading_registry.h"

namespace {

using orvelle::ebay::TXWSDLClass;

std::size_t CountObjects(const TXWSDLClass& object) {
  std::size_t count = 1;
  for (std::size_t i = 0; i < object.ElementCount(); ++i) {
    if (const TXWSDLClass* element = object.Element(i)) count += CountObjects(*element);
  }
  return count;
}

int Show(const std::string& schema_file, std::string_view name) {
  const auto catalogue = orvelle::ebay::SchemaCatalogue::LoadFromFile(schema_file);
  const orvelle::ebay::SchemaClass* cls = catalogue.FindClass(name);
  if (cls == nullptr) cls = catalogue.FindType(name);
  if (cls == nullptr) {
    std::cerr << "schemainfo: no class " << name << " in " << schema_file << "\n";
    return 1;
  }
  std::cout << "class:    " << cls->class_name << "\n"
            << "TypeId:   " << cls->type_id << "\n"
            << "kind:     " << orvelle::ebay::SchemaFamilyKeyword(cls->family) << "\n"
            << "base:     " << cls->base_class_name << "\n"
            << "elements: " << catalogue.ElementsOf(*cls).size() << "\n"
            << "objects:  " << cls->object_count << "\n";
  orvelle::ebay::RegisterTradingSchema();
  const orvelle::ebay::XWSDLClassInfo* record = TXWSDLClass::FindClass(cls->class_name);
  if (record == nullptr) {
    std::cout << "generated: not registered\n";
    return 1;
  }
  const auto object = TXWSDLClass::Create(*record);
  std::cout << "generated: TypeId " << record->type_id << ", elements " << record->ElementCount() << ", objects "
            << CountObjects(*object) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string schema_file = ORVELLE_TRADING_SCHEMA_FILE;
  std::string_view name;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--schema" && i + 1 < argc) {
      schema_file = argv[++i];
    } else if (name.empty() && !arg.starts_with("--")) {
      name = arg;
    } else {
      name = {};
      break;
    }
  }
  if (name.empty()) {
    std::cerr << "usage: schemainfo [--schema <data file>] <class or type name>\n";
    return 1;
  }
  try {
    return Show(schema_file, name);
  } catch (const std::exception& e) {
    std::cerr << "schemainfo: " << e.what() << "\n";
    return 1;
  }
}
