/*
 * Builds the text of the generated headers as strings and leaves writing them to the caller. The
 * public functions start from the generated notice and append; the helpers append to the same
 * string. DeclarationHeader hands each class id to DeclareClass, which treats lists apart from all
 * other classes. Classes are emitted in the order received, so the plan must already put bases
 * first, as C++ needs a complete base class.
 */
#include "tools/schemagen/header_emitter.h"

#include <set>

#include "ebay/schema/schema_names.h"
#include "tools/schemagen/binding_names.h"
#include "tools/schemagen/generated_files.h"

namespace orvelle::schemagen {
namespace {

using ebay::SchemaCatalogue;
using ebay::SchemaClass;
using ebay::SchemaFamily;

// Named after the item class, not the list: items of class TeBayT_X give TeBayT_X_Enumerator. The
// forward header and the list declaration both take the name from here so that they agree. Valid
// only for lists, since it looks up item_type_id.
std::string EnumeratorName(const SchemaCatalogue& catalogue, const SchemaClass& list) {
  return catalogue.ByTypeId(list.item_type_id).class_name + "_Enumerator";
}

// Leaves the class body open for DeclareClass to fill and close. The generated constructor hands
// its record on to the base constructor, so when a derived object is built the base receives the
// derived class's record, not its own default.
void DeclareClassHead(const SchemaClass& cls, std::string& out) {
  out += "class " + cls.class_name + " : public " + cls.base_class_name + " {\n";
  out += " public:\n";
  out += "  static const XWSDLClassInfo kClassInfo;\n";
  out += "  explicit " + cls.class_name + "(const XWSDLClassInfo& info = kClassInfo) : " + cls.base_class_name +
         "(info) {}\n";
}

// The index is the value's position in cls.values: for values A and B, set_B() calls
// SetTableValue(1). The runtime value table must therefore list the values in the same order.
void DeclareEnumOperations(const SchemaClass& cls, std::string& out) {
  for (std::size_t i = 0; i < cls.values.size(); ++i) {
    const std::string index = std::to_string(i);
    out += "  void set_" + cls.values[i] + "() { SetTableValue(" + index + "); }\n";
    out += "  bool is_" + cls.values[i] + "() const { return IsTableValue(" + index + "); }\n";
  }
}

// Returns are pointers, for which a forward declaration is enough, so an element class may be
// declared later in the header than its user. No body is emitted here.
void DeclareAccessors(const SchemaCatalogue& catalogue, const SchemaClass& cls, std::string& out) {
  for (const ebay::SchemaElement& element : cls.elements) {
    out += "  " + catalogue.ByTypeId(element.type_id).class_name + "* " + AccessorName(element.property_name) +
           "() const;\n";
  }
}

// The list's base names the enumerator class before that class is defined, which compiles because
// the forward header has declared it.
void DeclareList(const SchemaCatalogue& catalogue, const SchemaClass& list, std::string& out) {
  const std::string& item = catalogue.ByTypeId(list.item_type_id).class_name;
  const std::string enumerator = EnumeratorName(catalogue, list);
  const std::string base = "TXWSDLTypedArray<" + item + ", " + enumerator + ">";
  out += "class " + list.class_name + " : public " + base + " {\n";
  out += " public:\n";
  out += "  static const XWSDLClassInfo kClassInfo;\n";
  out += "  explicit " + list.class_name + "(const XWSDLClassInfo& info = kClassInfo) : " + base + "(info) {}\n";
  out += "};\n\n";
  out += "class " + enumerator + " : public TXWSDLTypedArray_Enumerator<" + item + "> {\n";
  out += " public:\n";
  // Inside the derived class the base can be named without its template argument, because a
  // non-template class sees the injected name of its base.
  out += "  explicit " + enumerator + "(const TXWSDLArray& list) : TXWSDLTypedArray_Enumerator(list) {}\n";
  out += "};\n\n";
}

void DeclareClass(const SchemaCatalogue& catalogue, const SchemaClass& cls, std::string& out) {
  // Lists return early, so no enumeration operations or element accessors are emitted for them.
  if (cls.family == SchemaFamily::kList) {
    DeclareList(catalogue, cls, out);
    return;
  }
  DeclareClassHead(cls, out);
  if (cls.family == SchemaFamily::kEnumeration) DeclareEnumOperations(cls, out);
  DeclareAccessors(catalogue, cls, out);
  out += "};\n\n";
}

// The accessor names that `classes` declare, sorted.
std::set<std::string> AccessorNames(const SchemaCatalogue& catalogue, const std::vector<int>& classes) {
  // The set merges names shared by several classes, so each name is saved and restored once per
  // header.
  std::set<std::string> names;
  for (int type_id : classes) {
    for (const ebay::SchemaElement& element : catalogue.ByTypeId(type_id).elements) {
      names.insert(AccessorName(element.property_name));
    }
  }
  return names;
}

}  // namespace

std::string ForwardHeader(const SchemaCatalogue& catalogue) {
  std::string out(kGeneratedNotice);
  out += "// Forward declarations of every class of the Trading schema bindings and of the list enumerators.\n";
  out += "#pragma once\n\nnamespace orvelle::ebay {\n\n";
  for (const SchemaClass& cls : catalogue.Classes()) {
    out += "class " + cls.class_name + ";\n";
    if (cls.family == SchemaFamily::kList) out += "class " + EnumeratorName(catalogue, cls) + ";\n";
  }
  out += "\n}  // namespace orvelle::ebay\n";
  return out;
}

std::string DeclarationHeader(const SchemaCatalogue& catalogue, const std::vector<int>& classes,
                              std::string_view purpose, const std::vector<std::string_view>& includes) {
  std::string out(kGeneratedNotice);
  out += purpose;
  out += "#pragma once\n\n#include <memory>\n\n";
  for (std::string_view runtime_header : {"class_info.h", "xwsdl_array.h", "xwsdl_class.h", "xwsdl_enum.h",
                                          "xwsdl_stream.h", "xwsdl_types.h"}) {
    out += "#include \"ebay/runtime/" + std::string(runtime_header) + "\"\n";
  }
  out += "#include \"" + std::string(kIncludePrefix) + std::string(kForwardHeader) + "\"\n";
  for (std::string_view include : includes) {
    out += "#include \"" + std::string(kIncludePrefix) + std::string(include) + "\"\n";
  }
  const std::set<std::string> accessors = AccessorNames(catalogue, classes);
  out += "\n// Accessor names are no macros here, whatever a system header defined before.\n";
  // The macro must be saved before it is undefined, or there would be nothing to restore. For
  // "Status" this emits a push_macro line and then #undef Status, which is harmless if no such
  // macro exists.
  for (const std::string& name : accessors) out += "#pragma push_macro(\"" + name + "\")\n#undef " + name + "\n";
  out += "\nnamespace orvelle::ebay {\n\n";
  for (int type_id : classes) DeclareClass(catalogue, catalogue.ByTypeId(type_id), out);
  out += "}  // namespace orvelle::ebay\n\n";
  // Each macro name has its own stack, so popping in the same order as pushing is correct.
  for (const std::string& name : accessors) out += "#pragma pop_macro(\"" + name + "\")\n";
  return out;
}

std::string SchemaHeader() {
  std::string out(kGeneratedNotice);
  out += "// Every class of the Trading schema bindings.\n#pragma once\n\n";
  out += "#include \"" + std::string(kIncludePrefix) + std::string(kInUseHeader) + "\"  // IWYU pragma: export\n";
  out += "#include \"" + std::string(kIncludePrefix) + std::string(kOtherHeader) + "\"  // IWYU pragma: export\n";
  return out;
}

std::string CallListHeader(const BindingPlan& plan) {
  std::string out(kGeneratedNotice);
  out += "// ORVELLE_TRADING_CALLS(X) expands X(Call) once per generated Trading call, in the order of the call table\n";
  out += "// (TradingCalls() in ebay/schema/trading_registry.h). The classes of call X are TeBayT_<X>Request and\n";
  out += "// TeBayT_<X>Response.\n#pragma once\n\n#define ORVELLE_TRADING_CALLS(X) \\\n";
  for (std::size_t i = 0; i < plan.calls.size(); ++i) {
    // Every entry but the last ends in a backslash that continues the macro: calls A and B give
    // "X(A) \" and then "X(B)" with a plain line end.
    out += "  X(" + plan.calls[i].name + ")" + (i + 1 < plan.calls.size() ? " \\\n" : "\n");
  }
  return out;
}

}  // namespace orvelle::schemagen
