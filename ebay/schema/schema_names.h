// Naming rules of the Trading schema classes: class names from type names, the escaped element names,
// identifiers and the case-insensitive name order that fixes the TypeIds.
//
// All functions are pure and thread-safe. Names are ASCII; "without case" means ASCII letters only.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::ebay {

// Every generated class name is this prefix followed by the schema type name ("TeBayT_ItemType").
inline constexpr std::string_view kSchemaClassPrefix = "TeBayT_";
// A list class is its item type's class name followed by this suffix ("TeBayT_ItemType_Array").
inline constexpr std::string_view kSchemaListSuffix = "_Array";
// Value classes and bases of the runtime carry this prefix and are never schema types.
inline constexpr std::string_view kRuntimeClassPrefix = "TXWSDL";

// "TeBayT_" + type_name.
std::string SchemaClassName(std::string_view type_name);

// True when `text` is a non-empty run of ASCII letters, digits and "_" that does not begin with a digit.
bool IsIdentifier(std::string_view text);

// True when `word` is one of the words whose element properties carry a leading "_" (tag, type, name,
// label, unit, in, program), compared without case.
bool IsEscapedWord(std::string_view word);

// The XML name of an element property: the property name without a leading "_".
std::string_view XmlNameOfProperty(std::string_view property_name);

// Three-way comparison of two names without case (ASCII letters compared as upper case, as the
// platform's text comparison does, so "_" sorts after every letter). Returns <0, 0 or >0.
int CompareNamesNoCase(std::string_view a, std::string_view b);

// True when the two names are equal without case.
bool SameNameNoCase(std::string_view a, std::string_view b);

// True when `name` ends in `suffix` (exact case).
bool EndsWith(std::string_view name, std::string_view suffix);

}  // namespace orvelle::ebay
