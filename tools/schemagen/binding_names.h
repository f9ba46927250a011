// C++ names of the generated Trading schema bindings: element accessors and the names that must not be used
// for them.
//
// An element property keeps its schema name as its accessor ("ItemID()"), except an escaped property: its name
// begins with "_" followed by one of the escaped words, and "_" followed by a capital letter is reserved in C++
// ("_Name"). The accessor of every escaped property is therefore the word with a trailing "_" instead ("Name_()",
// "type_()"); the class record keeps the property name with its leading "_".
//
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::schemagen {

// The accessor name of an element property ("ItemID" -> "ItemID", "_Name" -> "Name_").
std::string AccessorName(std::string_view property_name);

// Why `accessor` cannot name an element accessor of a class whose runtime root is `runtime_base`
// ("TXWSDLClass", "TXWSDLString", "TXWSDLEnum", ...): a C++ keyword, a reserved identifier, or the name of a
// member of the runtime classes that the accessor would hide. Empty when the name is fine.
std::string AccessorNameProblem(std::string_view accessor, std::string_view runtime_base);

}  // namespace orvelle::schemagen
