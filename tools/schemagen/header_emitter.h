// The generated headers of the Trading schema bindings (file names in generated_files.h).
//
// Every schema class is declared with its class record `kClassInfo` (defined in a generated source), a constructor
// taking the record (by default its own), and, by family:
//   - element accessors: `TeBayT_<Element class>* <Accessor>() const`, one per element the class declares itself
//     (binding_names.h gives the accessor names);
//   - enumerations: `set_<Value>()` and `is_<Value>()` per table entry, inline over TXWSDLEnum's table operations;
//   - lists: derived from TXWSDLTypedArray<TeBayT_<T>, TeBayT_<T>_Enumerator> (the typed `Get`, `Put`, `Insert`,
//     `New`, `Last` and `GetEnumerator`), each followed by its enumerator `TeBayT_<T>_Enumerator`, derived from
//     TXWSDLTypedArray_Enumerator<TeBayT_<T>> (typed `GetCurrent`/`Current`).
// Accessor names may collide with object-like macros of system headers (X11 defines Status and None); each
// declaration header saves, undefines and afterwards restores every accessor name as a macro.
#pragma once

#include <string>
#include <vector>

#include "ebay/schema/schema_catalogue.h"
#include "tools/schemagen/binding_plan.h"

namespace orvelle::schemagen {

// Forward declarations of every class and list enumerator.
std::string ForwardHeader(const ebay::SchemaCatalogue& catalogue);

// The header declaring `classes` (in that order; each class's base is declared before it, here or in `includes`).
// `purpose` is the header's opening comment; `includes` are generated headers it includes (file names only).
std::string DeclarationHeader(const ebay::SchemaCatalogue& catalogue, const std::vector<int>& classes,
                              std::string_view purpose, const std::vector<std::string_view>& includes);

// The header that includes the two declaration headers.
std::string SchemaHeader();

// ORVELLE_TRADING_CALLS(X): X(<Call>) once per generated call, in the order of the plan's call table.
std::string CallListHeader(const BindingPlan& plan);

}  // namespace orvelle::schemagen
