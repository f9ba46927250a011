// What the bindings generator writes where: which classes each generated header declares and in which order,
// which classes each generated source file defines, and the table of the generated Trading calls.
//
// Headers: the classes that the application's calls reach (their request and response root elements with every
// base, element class and list item class, recursively, and the request header element) form the header of the
// types in use; all other classes form a second header that includes the first. Within a header every class
// follows its base, the non-list classes in TypeId order, then the lists, each followed by its enumerator.
//
// Sources: the classes in TypeId order, cut into the given number of runs of about equal size (by the amount of
// code each class needs).
//
// Calls: every request root element "<Call>Request" that has a response root element "<Call>Response"; in
// ordinal (byte) order of the call name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ebay/schema/schema_catalogue.h"

namespace orvelle::schemagen {

// The calls of the application.
inline constexpr std::string_view kCallsInUse[] = {"FetchToken",          "GetSessionID",    "GetUser",
                                                   "GetItemTransactions", "GetMyeBayBuying", "GetSellerTransactions"};
// The root element of the request header, which every call writes.
inline constexpr std::string_view kRequestHeaderType = "RequesterCredentials";

struct TradingCallPlan {
  std::string name;           // the call name ("GetUser")
  int request_type_id = -1;   // TypeId of TeBayT_<name>Request
  int response_type_id = -1;  // TypeId of TeBayT_<name>Response
};

struct BindingPlan {
  std::vector<int> in_use;                // TypeIds declared by the header of the types in use, in order
  std::vector<int> other;                 // TypeIds declared by the header of the other types, in order
  std::vector<std::vector<int>> sources;  // TypeIds defined by each source file
  std::vector<TradingCallPlan> calls;     // the generated calls
};

// Plans the output for `catalogue`. Raises rtl::Exception when an element's accessor name cannot be used (see
// binding_names.h), when a call in use is missing, or when source_count is not positive.
BindingPlan PlanBindings(const ebay::SchemaCatalogue& catalogue, int source_count);

}  // namespace orvelle::schemagen
