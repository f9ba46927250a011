// The generated sources of the Trading schema bindings.
//
// A class source defines, for each of its classes, the constant class record in the form of
// ebay/runtime/class_info.h (`constinit const XWSDLClassInfo`, with the element table and value table as constexpr
// arrays beside it and a plain factory function), and the element accessors (`ElementAs<T>(index)` with the
// element's index in the class's whole element list). The typed list operations are the runtime's
// (TXWSDLTypedArray), so lists need nothing but their record.
//
// The tables source defines TradingSchemaClasses() (every class record in registration order) and TradingCalls()
// (ebay/schema/trading_registry.h).
#pragma once

#include <string>
#include <vector>

#include "ebay/schema/schema_catalogue.h"
#include "tools/schemagen/binding_plan.h"

namespace orvelle::schemagen {

// The source defining the records and accessors of `classes`.
std::string ClassSource(const ebay::SchemaCatalogue& catalogue, const std::vector<int>& classes);

// The source of the registration table and the call table.
std::string TablesSource(const ebay::SchemaCatalogue& catalogue, const BindingPlan& plan);

}  // namespace orvelle::schemagen
