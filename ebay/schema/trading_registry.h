// The Trading schema bindings as tables: every class record in registration order, the generated Trading calls,
// and the start-up registration of the classes by name.
//
// The classes themselves are declared in the generated headers "ebay/schema/trading_in_use.h" (the types that the
// application's calls reach), "ebay/schema/trading_other.h" and "ebay/schema/trading_schema.h" (all of them);
// "ebay/schema/trading_call_list.h" holds the call names as the X-macro ORVELLE_TRADING_CALLS.
//
// Thread safety: the tables are constant data. RegisterTradingSchema runs on the main thread during start-up; the
// registry it fills may be read by any thread afterwards.
#pragma once

#include <span>
#include <string_view>

#include "ebay/runtime/class_info.h"
#include "ebay/schema/trading_call_list.h"

namespace orvelle::ebay {

// One Trading call of the schema: its name, as it travels on the wire, and the classes of its request and response
// root elements (TeBayT_<name>Request, TeBayT_<name>Response).
struct TradingCall {
  std::string_view name;
  const XWSDLClassInfo* request;
  const XWSDLClassInfo* response;
};

// The 1,490 class records of the schema in registration order: the non-list classes in TypeId order (0 to 1283),
// then each list class where it is first met as the type of an element (walking the non-list classes in TypeId
// order and, in each, the elements it declares itself). The list enumerators have no record.
std::span<const XWSDLClassInfo* const> TradingSchemaClasses();

// The 90 Trading calls of the schema, in ordinal order of their names (the picture upload is no schema call).
std::span<const TradingCall> TradingCalls();

// The call names, usable at compile time; the same names in the same order as TradingCalls().
#define ORVELLE_TRADING_CALL_NAME(Call) #Call,
inline constexpr std::string_view kTradingCallNames[] = {ORVELLE_TRADING_CALLS(ORVELLE_TRADING_CALL_NAME)};
#undef ORVELLE_TRADING_CALL_NAME

// Registers every class of TradingSchemaClasses(), in that order, through TXWSDLClass::RegisterClass (which also
// registers the runtime's base classes on the way). Runs once at start-up, after InitializeHttpTransport() and
// before the call engine registers its picture-upload classes; a second run changes nothing. Raises what
// RegisterClass raises (rtl::EFilerError when another class already holds one of the names).
void RegisterTradingSchema();

}  // namespace orvelle::ebay
