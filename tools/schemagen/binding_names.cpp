/*
 * Maps schema property names to C++ accessor names and says why a given name cannot be used.
 * AccessorNameProblem expects the name that AccessorName returned, not the raw property name,
 * because the tables and prefix tests describe what will stand in the generated class. Its tests
 * go from the language's own rules to inherited members, and the first match supplies the reason.
 * The tables are constant and nothing is kept between calls.
 */
#include "tools/schemagen/binding_names.h"

#include <algorithm>
#include <iterator>

namespace orvelle::schemagen {
namespace {

// Besides the true keywords this holds final, override, import and module, which C++ treats
// specially only in some places, and the macro NULL. The search is linear, so the entries need no
// order.
constexpr std::string_view kCppKeywords[] = {
    "alignas",   "alignof",      "and",          "and_eq",     "asm",       "auto",        "bitand",
    "bitor",     "bool",         "break",        "case",       "catch",     "char",        "char8_t",
    "char16_t",  "char32_t",     "class",        "compl",      "concept",   "const",       "consteval",
    "constexpr", "constinit",    "const_cast",   "continue",   "co_await",  "co_return",   "co_yield",
    "decltype",  "default",      "delete",       "do",         "double",    "dynamic_cast", "else",
    "enum",      "explicit",     "export",       "extern",     "false",     "float",       "for",
    "friend",    "goto",         "if",           "inline",     "int",       "long",        "mutable",
    "namespace", "new",          "noexcept",     "not",        "not_eq",    "nullptr",     "operator",
    "or",        "or_eq",        "private",      "protected",  "public",    "register",    "reinterpret_cast",
    "requires",  "return",       "short",        "signed",     "sizeof",    "static",      "static_assert",
    "static_cast", "struct",     "switch",       "template",   "this",      "thread_local", "throw",
    "true",      "try",          "typedef",      "typeid",     "typename",  "union",       "unsigned",
    "using",     "virtual",      "void",         "volatile",   "wchar_t",   "while",       "xor",
    "xor_eq",    "final",        "override",     "import",     "module",    "NULL",
};

// Members of rtl::Object, rtl::Persistent and TXWSDLClass, which every schema object has.
constexpr std::string_view kObjectMembers[] = {
    "kClassInfo",    "GetClassInfo",  "ClassName",        "InheritsFrom",        "Is",
    "Assign",        "AssignTo",      "AssignError",      "SchemaClassInfo",     "TypeId",
    "RegisterClass", "FindClass",     "CreateByName",     "Create",              "Clear",
    "IsNull",        "IsAttributeProperty", "Xmlns",      "SetXmlns",            "ParentClass",
    "SetParentClass", "ElementCount", "Element",          "ElementAs",           "SetElement",
    "ValueIsXMLFlag", "SetValueIsXMLFlag", "MutableExtras", "Extras",            "CreateObject",
    "Of",
};

// Members of the simple value classes (TXWSDLType and its descendants, TXWSDLEnum included), which the builtin
// wrappers, simple types and enumerations inherit.
constexpr std::string_view kValueMembers[] = {
    "W3CStringValue", "SetW3CStringValue", "ValueIsXML",      "SetValueIsXML",   "RaiseNull",
    "GetValue",       "SetValue",          "Value",           "TryGetValue",     "AsGMTDateTime",
    "SetAsGMTDateTime", "AsLocalDateTime", "SetAsLocalDateTime", "TryGetGMTValue", "TryGetLocalValue",
    "Decode",         "Encode",            "AddToDateTime",   "FromDateTimeDiff", "FormatDuration",
    "Encoding",       "LoadBinaryFromStream", "SaveBinaryToStream", "LoadBinaryFromFile", "SaveBinaryToFile",
    "LoadFromString", "MimeType",          "SetMimeType",     "FileName",        "SetFileName",
    "SetEncode",      "ValueTable",        "IsOpen",
};

// Members of TXWSDLEnum beyond those of the value classes.
constexpr std::string_view kEnumMembers[] = {"SetTableValue", "IsTableValue"};

// N is deduced from the array, so a table of any length can be passed. The match is exact and
// case-sensitive: "Value" is found in kValueMembers, "value" is not.
template <std::size_t N>
bool Contains(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A name with a single leading underscore and a small letter passes, since C++ reserves it only in
// the global namespace and accessors are class members.
bool IsReservedIdentifier(std::string_view name) {
  if (name.find("__") != std::string_view::npos) return true;
  // The size test comes first so that name[1] exists; a lone "_" is therefore not reserved.
  return name.size() >= 2 && name[0] == '_' && name[1] >= 'A' && name[1] <= 'Z';
}

}  // namespace

// "_type" loses its first character and gains a trailing one, giving "type_"; the same move turns
// "_class" into "class_", which no longer equals a keyword. An empty name and a lone "_" come back
// unchanged.
std::string AccessorName(std::string_view property_name) {
  if (property_name.size() > 1 && property_name[0] == '_') {
    std::string name(property_name.substr(1));
    name += '_';
    return name;
  }
  return std::string(property_name);
}

std::string AccessorNameProblem(std::string_view accessor, std::string_view runtime_base) {
  if (Contains(kCppKeywords, accessor)) return "is a C++ keyword";
  if (IsReservedIdentifier(accessor)) return "is a reserved C++ identifier";
  // Enumeration classes get set_<Value>() and is_<Value>() members, so these prefixes are kept for
  // them. The test applies to every class, whatever its runtime base.
  if (accessor.starts_with("set_") || accessor.starts_with("is_")) return "looks like an enumeration operation";
  if (Contains(kObjectMembers, accessor)) return "would hide a member of every schema object";
  // Classes rooted in TXWSDLClass do not inherit the value members, so "FileName" is accepted
  // there but refused under TXWSDLString.
  if (runtime_base != "TXWSDLClass" && (Contains(kValueMembers, accessor) || Contains(kEnumMembers, accessor))) {
    return "would hide a member of the value class " + std::string(runtime_base);
  }
  return {};
}

}  // namespace orvelle::schemagen
