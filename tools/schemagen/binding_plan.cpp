/*
 * Decides which classes each generated header and source receives and which calls are generated,
 * before any text is produced. PlanBindings checks the accessor names, marks the classes in use,
 * orders that set and its complement for the two headers, then cuts the whole catalogue into
 * source runs and pairs requests with responses. The marks are vectors indexed by TypeId, so
 * TypeIds must lie between 0 and the number of classes. Unusable input ends planning with an
 * exception.
 */
#include "tools/schemagen/binding_plan.h"

#include <algorithm>
#include <functional>

#include "ebay/schema/schema_names.h"
#include "platform/rtl/exceptions.h"
#include "tools/schemagen/binding_names.h"

namespace orvelle::schemagen {
namespace {

using ebay::SchemaCatalogue;
using ebay::SchemaClass;
using ebay::SchemaFamily;

// Covers every class, in use or not, because all of them are generated. The first bad name ends
// the run.
void CheckAccessorNames(const SchemaCatalogue& catalogue) {
  for (const SchemaClass& cls : catalogue.Classes()) {
    const std::string& runtime_base = catalogue.RuntimeBaseOf(cls);
    for (const ebay::SchemaElement& element : cls.elements) {
      const std::string accessor = AccessorName(element.property_name);
      const std::string problem = AccessorNameProblem(accessor, runtime_base);
      if (!problem.empty()) {
        throw rtl::Exception(cls.class_name + ": the accessor " + accessor + " of element " + element.property_name +
                             " " + problem);
      }
    }
  }
}

// Turns a failed lookup into an exception, so callers can use the result without a null test.
const SchemaClass& TypeNamed(const SchemaCatalogue& catalogue, const std::string& type_name) {
  const SchemaClass* cls = catalogue.FindType(type_name);
  if (cls == nullptr) throw rtl::Exception("the schema has no class " + ebay::SchemaClassName(type_name));
  return *cls;
}

// Every class that the calls in use reach: the closure over bases, element classes and list item classes.
std::vector<bool> TypesInUse(const SchemaCatalogue& catalogue) {
  std::vector<bool> in_use(catalogue.Classes().size(), false);
  std::vector<int> pending;
  // A negative id stands for no base, item or element class and is ignored. A class is marked when
  // it is queued rather than when it is visited, so it is queued once and types that refer to each
  // other in a circle still end the loop.
  auto reach = [&](int type_id) {
    if (type_id < 0 || in_use[static_cast<std::size_t>(type_id)]) return;
    in_use[static_cast<std::size_t>(type_id)] = true;
    pending.push_back(type_id);
  };
  // "GetUser" starts the search at GetUserRequest and GetUserResponse; either one missing raises
  // an exception.
  for (std::string_view call : kCallsInUse) {
    reach(TypeNamed(catalogue, std::string(call) + "Request").type_id);
    reach(TypeNamed(catalogue, std::string(call) + "Response").type_id);
  }
  reach(TypeNamed(catalogue, std::string(kRequestHeaderType)).type_id);
  while (!pending.empty()) {
    const SchemaClass& cls = catalogue.ByTypeId(pending.back());
    pending.pop_back();
    reach(cls.base_type_id);
    reach(cls.item_type_id);
    for (const ebay::SchemaElement& element : cls.elements) reach(element.type_id);
  }
  return in_use;
}

// The classes selected by `wanted`, each after its base, non-lists in TypeId order, then the lists.
std::vector<int> DeclarationOrder(const SchemaCatalogue& catalogue, const std::vector<bool>& wanted) {
  std::vector<int> order;
  std::vector<bool> placed(wanted.size(), false);
  // Places the base first by recursion. If class 5 has base 9 and both are wanted, the order
  // becomes 9, 5, and the later visit to 9 finds it already placed. A std::function is used
  // because the lambda calls itself.
  std::function<void(int)> place = [&](int type_id) {
    const auto index = static_cast<std::size_t>(type_id);
    if (placed[index]) return;
    placed[index] = true;
    const int base = catalogue.ByTypeId(type_id).base_type_id;
    // A base that is not wanted is left out here. For the second header it is then in the first
    // one, which the second includes.
    if (base >= 0 && wanted[static_cast<std::size_t>(base)]) place(base);
    order.push_back(type_id);
  };
  for (const SchemaClass& cls : catalogue.Classes()) {
    if (wanted[static_cast<std::size_t>(cls.type_id)]) place(cls.type_id);
  }
  return order;  // lists have the highest TypeIds and no schema base, so they come last already
}

// The amount of generated code of one class, in rough units.
int Weight(const SchemaClass& cls) {
  // A list has a fixed weight; a class with 5 elements and no values weighs 4 + 15 = 19.
  if (cls.family == SchemaFamily::kList) return 6;
  return 4 + 3 * static_cast<int>(cls.elements.size()) + static_cast<int>(cls.values.size());
}

// The weight before a class picks its source. With a total of 100 and 4 sources, a class starting
// at 49 goes to index 1 (196 / 100) and one starting at 50 to index 2. That weight never falls, so
// each source is one unbroken run in catalogue order. A very heavy class can leave the next source
// empty, but its entry remains. The product is computed in long long so that it cannot overflow
// int.
std::vector<std::vector<int>> SplitSources(const SchemaCatalogue& catalogue, int source_count) {
  int total = 0;
  for (const SchemaClass& cls : catalogue.Classes()) total += Weight(cls);
  std::vector<std::vector<int>> sources(static_cast<std::size_t>(source_count));
  int done = 0;
  for (const SchemaClass& cls : catalogue.Classes()) {
    // The file whose share of the total the weight done so far falls into.
    const auto file = static_cast<std::size_t>(std::min<long long>(
        source_count - 1, static_cast<long long>(done) * source_count / std::max(total, 1)));
    sources[file].push_back(cls.type_id);
    done += Weight(cls);
  }
  return sources;
}

std::vector<TradingCallPlan> PlanCalls(const SchemaCatalogue& catalogue) {
  constexpr std::string_view kRequest = "Request";
  std::vector<TradingCallPlan> calls;
  for (const SchemaClass& cls : catalogue.Classes()) {
    if (cls.family != SchemaFamily::kRootElement || !ebay::EndsWith(cls.type_name, kRequest)) continue;
    // "GetUserRequest" has 14 characters, so the first 14 - 7 = 7 give "GetUser", and the partner
    // sought is "GetUserResponse".
    const std::string name = cls.type_name.substr(0, cls.type_name.size() - kRequest.size());
    const SchemaClass* response = catalogue.FindType(name + "Response");
    // A request without a root element as its response is passed over silently, unlike a missing
    // call in TypesInUse.
    if (response == nullptr || response->family != SchemaFamily::kRootElement) continue;
    calls.push_back({name, cls.type_id, response->type_id});
  }
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return calls;
}

}  // namespace

BindingPlan PlanBindings(const SchemaCatalogue& catalogue, int source_count) {
  // Must come before SplitSources, which converts the count to an unsigned vector size and uses
  // count - 1 as the highest index.
  if (source_count <= 0) throw rtl::Exception("the number of source files must be positive");
  CheckAccessorNames(catalogue);
  BindingPlan plan;
  std::vector<bool> in_use = TypesInUse(catalogue);
  plan.in_use = DeclarationOrder(catalogue, in_use);
  // Flipping the marks after the first order is taken gives the exact complement, so every class
  // lands in one header and none in both.
  in_use.flip();
  plan.other = DeclarationOrder(catalogue, in_use);
  plan.sources = SplitSources(catalogue, source_count);
  plan.calls = PlanCalls(catalogue);
  return plan;
}

}  // namespace orvelle::schemagen
