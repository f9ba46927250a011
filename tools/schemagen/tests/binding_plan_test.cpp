// The generator's naming rules and its plan of the generated files for the checked-in schema.
#include "tools/schemagen/binding_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ebay/schema/tests/trading_catalogue.h"
#include "platform/rtl/exceptions.h"
#include "tools/schemagen/binding_names.h"

namespace orvelle::schemagen {
namespace {

const ebay::SchemaCatalogue& Trading() { return ebay::TradingCatalogue(); }

// Each row is checked twice: the accessor name derived from the property, then whether that name
// is usable beside the members of the runtime base, where an empty problem text means yes. A
// leading underscore moves to the end, so "_Name" gives "Name_", while "Big__Name" stays as it is
// and is refused.
TEST(BindingNames, Accessors) {
  const struct {
    const char* property;
    const char* runtime_base;
    const char* accessor;
    bool usable;
  } cases[] = {
      {"ItemID", "TXWSDLClass", "ItemID", true},
      {"_Name", "TXWSDLClass", "Name_", true},
      {"_type", "TXWSDLString", "type_", true},
      {"_Label", "TXWSDLClass", "Label_", true},
      {"Value", "TXWSDLClass", "Value", true},      // complex types have no Value of their own
      {"Value", "TXWSDLDouble", "Value", false},    // would hide the value's getter
      {"Clear", "TXWSDLClass", "Clear", false},     // would hide Clear of every object
      {"TypeId", "TXWSDLClass", "TypeId", false},
      {"delete", "TXWSDLClass", "delete", false},   // a keyword
      {"_X", "TXWSDLClass", "X_", true},
      {"Big__Name", "TXWSDLClass", "Big__Name", false},  // reserved
      {"set_Success", "TXWSDLClass", "set_Success", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(AccessorName(c.property), c.accessor);
    EXPECT_EQ(AccessorNameProblem(AccessorName(c.property), c.runtime_base).empty(), c.usable);
  }
}

TEST(BindingPlan, HeadersDeclareEveryClassOnceAfterItsBase) {
  const BindingPlan plan = PlanBindings(Trading(), 9);
  std::set<int> declared;
  // One set spans both lists, with in_use walked first: a class in other may have its base in
  // in_use, but not the reverse.
  for (const std::vector<int>* header : {&plan.in_use, &plan.other}) {
    for (int type_id : *header) {
      const ebay::SchemaClass& cls = Trading().ByTypeId(type_id);
      SCOPED_TRACE(cls.class_name);
      // A negative base_type_id marks a class whose base has no TypeId in the catalogue, so there
      // is no earlier declaration to look for.
      if (cls.base_type_id >= 0) {
        EXPECT_TRUE(declared.count(cls.base_type_id));
      }
      // The second member is false when the TypeId was already in the set, which exposes a class
      // declared twice.
      EXPECT_TRUE(declared.insert(type_id).second);
    }
  }
  EXPECT_EQ(declared.size(), 1490u);
  const std::set<int> in_use(plan.in_use.begin(), plan.in_use.end());
  // FindType's result is dereferenced unchecked, so the names in both lists must exist in the
  // checked-in schema.
  for (const char* type : {"GetSellerTransactionsRequest", "GetItemTransactionsResponse", "TransactionType",
                           "TransactionType_Array", "ErrorType_Array", "RequesterCredentials", "AckCodeType"}) {
    EXPECT_TRUE(in_use.count(Trading().FindType(type)->type_id)) << type;
  }
  for (const char* type : {"AddItemRequest", "XSLFileType", "WantItNowPostType_Array"}) {
    EXPECT_FALSE(in_use.count(Trading().FindType(type)->type_id)) << type;
  }
}

TEST(BindingPlan, SourcesDefineEveryClassOnce) {
  for (int count : {1, 9, 12}) {
    SCOPED_TRACE(count);
    const BindingPlan plan = PlanBindings(Trading(), count);
    ASSERT_EQ(plan.sources.size(), static_cast<std::size_t>(count));
    std::vector<int> all;
    for (const std::vector<int>& source : plan.sources) {
      EXPECT_FALSE(source.empty());
      all.insert(all.end(), source.begin(), source.end());
    }
    ASSERT_EQ(all.size(), 1490u);
    // Joined together, the sources must give 0, 1, 2 up to 1489. This rules out gaps and
    // duplicates, and also means that each source holds one ascending run of TypeIds, as the range
    // in ClassSource's heading expects.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<int>(i));
  }
  // Zero sources could hold no class, so the plan refuses the count.
  EXPECT_THROW(PlanBindings(Trading(), 0), rtl::Exception);
}

TEST(BindingPlan, CallsAreTheRequestsWithResponses) {
  const BindingPlan plan = PlanBindings(Trading(), 9);
  // This has to be an ASSERT, because front() and back() below need a list that is not empty.
  ASSERT_EQ(plan.calls.size(), 90u);
  EXPECT_EQ(plan.calls.front().name, "AddFixedPriceItem");
  EXPECT_EQ(plan.calls.back().name, "VerifyRelistItem");
  for (const TradingCallPlan& call : plan.calls) {
    SCOPED_TRACE(call.name);
    // Both TypeIds are checked through the class name built from the call's name, so a request
    // paired with another call's response fails here.
    EXPECT_EQ(Trading().ByTypeId(call.request_type_id).class_name, "TeBayT_" + call.name + "Request");
    EXPECT_EQ(Trading().ByTypeId(call.response_type_id).class_name, "TeBayT_" + call.name + "Response");
  }
}

}  // namespace
}  // namespace orvelle::schemagen
