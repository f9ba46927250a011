/*
 * Builds C++ source text by appending to one string, in two forms: class sources for a list of
 * TypeIds, and one source with the registration and call tables. For a class source, each helper
 * is run over the whole list before the next one starts, because the records name the tables and
 * factories, which must come earlier in the emitted text. The name helpers are shared by the code
 * that defines an item and the code that refers to it, so both sides agree. Every TypeId passed in
 * is looked up in the catalogue.
 */
#include "tools/schemagen/source_emitter.h"

#include "ebay/schema/schema_names.h"
#include "tools/schemagen/binding_names.h"
#include "tools/schemagen/generated_files.h"

namespace orvelle::schemagen {
namespace {

using ebay::SchemaCatalogue;
using ebay::SchemaClass;

std::string Record(const SchemaClass& cls) { return "&" + cls.class_name + "::kClassInfo"; }

// "&<Base>::kClassInfo": a runtime base keeps its own name.
std::string BaseRecord(const SchemaClass& cls) { return "&" + cls.base_class_name + "::kClassInfo"; }

// Adds the quotes only; the text is copied without escaping, so it must already be valid inside a
// string literal.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string ElementTableName(const SchemaClass& cls) { return "k" + cls.type_name + "Elements"; }
std::string ValueTableName(const SchemaClass& cls) { return "k" + cls.type_name + "Values"; }
std::string FactoryName(const SchemaClass& cls) { return "New" + cls.type_name; }

// A plain factory per class: the record's `create`. (rtl::CreateInstance<T> would do the same, but instantiating it
// for every class costs most of the compile time of the generated sources.)
void DefineFactory(const SchemaClass& cls, std::string& out) {
  out += "std::unique_ptr<rtl::Object> " + FactoryName(cls) + "() { return std::unique_ptr<rtl::Object>(new " +
         cls.class_name + "); }\n";
}

void DefineTables(const SchemaCatalogue& catalogue, const SchemaClass& cls, std::string& out) {
  // A class without elements gets no array, since C++ has no zero-length arrays; DefineRecord
  // tests the same condition and writes {} instead of the table's name.
  if (!cls.elements.empty()) {
    out += "constexpr XWSDLElementInfo " + ElementTableName(cls) + "[] = {\n";
    for (const ebay::SchemaElement& element : cls.elements) {
      // The order of a row is property name, record of the element's type, list flag, attribute
      // flag.
      out += "    {" + Quoted(element.property_name) + ", " + Record(catalogue.ByTypeId(element.type_id)) + ", " +
             (element.is_list ? "true" : "false") + ", " + (element.is_attribute ? "true" : "false") + "},\n";
    }
    out += "};\n";
  }
  if (!cls.values.empty()) {
    out += "constexpr std::string_view " + ValueTableName(cls) + "[] = {";
    // Six values go on a line: indexes 0, 6 and 12 start a new one, the others follow after a
    // blank.
    for (std::size_t i = 0; i < cls.values.size(); ++i) out += (i % 6 == 0 ? "\n    " : " ") + Quoted(cls.values[i]) + ",";
    out += "\n};\n";
  }
}

void DefineRecord(const SchemaCatalogue& catalogue, const SchemaClass& cls, std::string& out) {
  out += "constinit const XWSDLClassInfo " + cls.class_name + "::kClassInfo{\n";
  // The inner braces hold the class name, the base's record, the factory and the address of the
  // record itself.
  out += "    {" + Quoted(cls.class_name) + ", " + BaseRecord(cls) + ", &" + FactoryName(cls) + ", " +
         Record(cls) + "},\n";
  out += "    " + std::to_string(cls.type_id) + ",\n";
  out += "    " + (cls.elements.empty() ? std::string("{}") : ElementTableName(cls)) + ",\n";
  out += "    " + (cls.values.empty() ? std::string("{}") : ValueTableName(cls)) + ",\n";
  out += std::string("    ") + (cls.open ? "true" : "false") + ",\n";
  // A negative item_type_id means that there is no item type, so it must not reach ByTypeId.
  out += "    " + (cls.item_type_id >= 0 ? Record(catalogue.ByTypeId(cls.item_type_id)) : std::string("nullptr")) +
         "};\n\n";
}

void DefineAccessors(const SchemaCatalogue& catalogue, const SchemaClass& cls, std::string& out) {
  // Own elements come last in the whole list, so their indexes start after the inherited ones:
  // with 10 elements in all and 3 of its own, a class gets accessors for 7, 8 and 9.
  std::size_t index = catalogue.ElementsOf(cls).size() - cls.elements.size();
  for (const ebay::SchemaElement& element : cls.elements) {
    const std::string& type = catalogue.ByTypeId(element.type_id).class_name;
    out += type + "* " + cls.class_name + "::" + AccessorName(element.property_name) + "() const { return ElementAs<" +
           type + ">(" + std::to_string(index++) + "); }\n";
  }
  if (!cls.elements.empty()) out += "\n";
}

}  // namespace

std::string ClassSource(const SchemaCatalogue& catalogue, const std::vector<int>& classes) {
  std::string out(kGeneratedNotice);
  out += "// Class records, element accessors and typed list operations of TypeIds ";
  // The first and last TypeId are given as a range, which describes the list correctly only when
  // it is ascending and without gaps; the empty case is split off because front() and back() need
  // an element.
  out += classes.empty() ? std::string("(none)")
                         : std::to_string(classes.front()) + " to " + std::to_string(classes.back());
  out += ".\n#include <memory>\n#include <string_view>\n\n";
  out += "#include \"" + std::string(kIncludePrefix) + std::string(kSchemaHeader) + "\"\n";
  out += "#include \"platform/rtl/object.h\"\n\nnamespace orvelle::ebay {\nnamespace {\n\n";
  for (int type_id : classes) DefineTables(catalogue, catalogue.ByTypeId(type_id), out);
  out += "\n";
  for (int type_id : classes) DefineFactory(catalogue.ByTypeId(type_id), out);
  out += "\n}  // namespace\n\n";
  // Records and accessors are members of classes in orvelle::ebay, so they are emitted after the
  // unnamed namespace is closed.
  for (int type_id : classes) DefineRecord(catalogue, catalogue.ByTypeId(type_id), out);
  for (int type_id : classes) DefineAccessors(catalogue, catalogue.ByTypeId(type_id), out);
  out += "}  // namespace orvelle::ebay\n";
  return out;
}

std::string TablesSource(const SchemaCatalogue& catalogue, const BindingPlan& plan) {
  std::string out(kGeneratedNotice);
  out += "// The registration table and the call table.\n#include <span>\n\n";
  out += "#include \"" + std::string(kIncludePrefix) + std::string(kSchemaHeader) + "\"\n";
  out += "#include \"ebay/schema/trading_registry.h\"\n\nnamespace orvelle::ebay {\nnamespace {\n\n";
  out += "constexpr const XWSDLClassInfo* kRegistrationOrder[] = {\n";
  // The emitted array holds only addresses of records, which are constant expressions even though
  // the records are defined in the class sources.
  for (int type_id : catalogue.RegistrationOrder()) out += "    " + Record(catalogue.ByTypeId(type_id)) + ",\n";
  out += "};\n\nconstexpr TradingCall kCalls[] = {\n";
  for (const TradingCallPlan& call : plan.calls) {
    out += "    {" + Quoted(call.name) + ", " + Record(catalogue.ByTypeId(call.request_type_id)) + ", " +
           Record(catalogue.ByTypeId(call.response_type_id)) + "},\n";
  }
  out += "};\n\n}  // namespace\n\n";
  out += "std::span<const XWSDLClassInfo* const> TradingSchemaClasses() { return kRegistrationOrder; }\n";
  out += "std::span<const TradingCall> TradingCalls() { return kCalls; }\n\n";
  out += "}  // namespace orvelle::ebay\n";
  return out;
}

}  // namespace orvelle::schemagen
