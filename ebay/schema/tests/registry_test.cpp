// The registration of the generated schema classes: every class of the schema data resolves by name and creates
// objects of its TypeId and size, the registration order and the list numbers, the class records against the
// schema data, and the table of Trading calls.
#include "ebay/schema/trading_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_class.h"
#include "ebay/schema/schema_catalogue.h"
#include "ebay/schema/tests/trading_catalogue.h"
#include "ebay/schema/trading_schema.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

// The return must stay a reference: the tests below loop over Trading().Classes() and read
// Trading().ByTypeId(...) without holding the catalogue themselves.
const SchemaCatalogue& Trading() { return TradingCatalogue(); }

// The objects of a tree: the root, its element objects and list items, recursively.
std::uint64_t CountObjects(const TXWSDLClass& root) {
  // The object itself is the first of the count, so a class without elements, or an empty list,
  // gives 1 rather than 0.
  std::uint64_t count = 1;
  for (std::size_t i = 0; i < root.ElementCount(); ++i) {
    // An element slot may be null, and such a slot adds nothing to the count.
    if (const TXWSDLClass* element = root.Element(i)) count += CountObjects(*element);
  }
  // List items are held apart from the elements and need a walk of their own. On freshly created
  // objects it adds nothing, because lists start empty.
  if (const auto* list = dynamic_cast<const TXWSDLArray*>(&root)) {
    for (int i = 0; i < list->Count(); ++i) count += CountObjects(*list->Get(i));
  }
  return count;
}

class RegistryTest : public ::testing::Test {
 protected:
  // The class registry is shared by the whole process, so one registration before the first test
  // serves the suite. The tests may therefore run alone or in another order.
  static void SetUpTestSuite() { RegisterTradingSchema(); }
};

TEST_F(RegistryTest, EveryClassResolvesAndCreatesObjectsOfItsSize) {
  // The number is 1284 classes that are not lists plus 206 lists; the registration and list tests
  // below rely on the same split.
  ASSERT_EQ(TradingSchemaClasses().size(), 1490u);
  for (const SchemaClass& cls : Trading().Classes()) {
    SCOPED_TRACE(cls.class_name);
    const rtl::ClassInfo* found = rtl::GetClass(cls.class_name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, cls.class_name);
    // Both look-ups must lead to the same record: the general registry returns a rtl::ClassInfo,
    // which Of turns into the schema record that FindClass returns directly.
    EXPECT_EQ(TXWSDLClass::FindClass(cls.class_name), XWSDLClassInfo::Of(found));
    const std::unique_ptr<TXWSDLClass> object = TXWSDLClass::CreateByName(cls.class_name);
    EXPECT_EQ(object->ClassName(), cls.class_name);
    EXPECT_EQ(object->TypeId(), cls.type_id);
    // The size is found by walking the created tree, while object_count comes from the schema
    // data. A constructor that leaves out an element, or makes one too many, shows up here.
    EXPECT_EQ(CountObjects(*object), cls.object_count);
  }
}

// The figures are written out, so they do not depend on the catalogue's own calculation. The test
// above compares created objects with that calculation, and an error common to both sides would
// pass there.
TEST_F(RegistryTest, ObjectCountsOfLargeClasses) {
  const struct {
    const char* name;
    std::uint64_t objects;
  } cases[] = {
      {"TeBayT_TransactionType", 2218},
      {"TeBayT_OrderTransactionType", 2495},
      {"TeBayT_GetItemTransactionsResponse", 1118},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountObjects(*TXWSDLClass::CreateByName(c.name)), c.objects);
  }
}

TEST_F(RegistryTest, RecordsMatchTheSchemaData) {
  for (const SchemaClass& cls : Trading().Classes()) {
    SCOPED_TRACE(cls.class_name);
    const XWSDLClassInfo* record = TXWSDLClass::FindClass(cls.class_name);
    ASSERT_NE(record, nullptr);
    // A record must hold its own address in extra. A copy of a record that kept the old pointer
    // would fail here.
    EXPECT_EQ(record->extra, record);
    ASSERT_NE(record->Parent(), nullptr);
    EXPECT_EQ(record->Parent()->name, cls.base_class_name);
    // ElementCount() includes inherited elements, as ElementsOf does, whereas the elements member
    // compared next holds just those the class declares itself. A root element class can thus have
    // an empty elements member and still a count above zero.
    EXPECT_EQ(record->ElementCount(), Trading().ElementsOf(cls).size());
    ASSERT_EQ(record->elements.size(), cls.elements.size());
    // Elements are paired by position, so their order has to match the schema data as well as
    // their names.
    for (std::size_t i = 0; i < cls.elements.size(); ++i) {
      const SchemaElement& element = cls.elements[i];
      EXPECT_EQ(record->elements[i].name, element.property_name);
      EXPECT_EQ(record->elements[i].element_class->name, Trading().ByTypeId(element.type_id).class_name);
      EXPECT_EQ(record->elements[i].is_list, element.is_list);
      EXPECT_EQ(record->elements[i].is_attribute, element.is_attribute);
    }
    // The record keeps its values in another container type, so they are copied into strings
    // before the comparison, which also covers their order.
    EXPECT_EQ(std::vector<std::string>(record->enum_values.begin(), record->enum_values.end()), cls.values);
    EXPECT_EQ(record->enum_open, cls.open);
    // A list record names its item class and other records hold null there. NewSucceedsOnEveryList
    // depends on this to tell lists from the rest.
    if (cls.family == SchemaFamily::kList) {
      ASSERT_NE(record->list_item_class, nullptr);
      EXPECT_EQ(record->list_item_class->name, Trading().ByTypeId(cls.item_type_id).class_name);
    } else {
      EXPECT_EQ(record->list_item_class, nullptr);
    }
  }
}

TEST_F(RegistryTest, EnumeratorsAreNotRegistered) {
  int lists = 0;
  for (const SchemaClass& cls : Trading().Classes()) {
    if (cls.family != SchemaFamily::kList) continue;
    ++lists;
    // The name is built from the item class, not from the list class: items of TeBayT_ErrorType
    // give TeBayT_ErrorType_Enumerator, without "_Array".
    const std::string enumerator = Trading().ByTypeId(cls.item_type_id).class_name + "_Enumerator";
    SCOPED_TRACE(enumerator);
    // An unknown name has two outcomes in the registry: GetClass returns null, while FindClass
    // throws EClassNotFound.
    EXPECT_EQ(rtl::GetClass(enumerator), nullptr);
    EXPECT_THROW((void)rtl::FindClass(enumerator), rtl::EClassNotFound);
  }
  // Without this count the test would also pass if the loop had met no list at all.
  EXPECT_EQ(lists, 206);
}

TEST_F(RegistryTest, RuntimeBasesResolveAsAncestors) {
  // The addresses are compared, not the names, so the registry has to return the very records that
  // the runtime classes own.
  EXPECT_EQ(rtl::GetClass("TXWSDLClass"), &TXWSDLClass::kClassInfo);
  EXPECT_EQ(rtl::GetClass("TXWSDLArray"), &TXWSDLArray::kClassInfo);
}

TEST_F(RegistryTest, ASecondRegistrationChangesNothing) {
  // SetUpTestSuite has already registered the schema, so the call below is a repeat. The names are
  // copied first, and the comparison finds duplicates as well as a changed order.
  const std::vector<std::string> before = rtl::RegisteredClassNames();
  EXPECT_NO_THROW(RegisterTradingSchema());
  EXPECT_EQ(rtl::RegisteredClassNames(), before);
}

// Classes that are not lists register in TypeId order, and the lists follow in an order of their
// own. DetailLevelCodeType_Array is first among the lists at position 1285 although its TypeId is
// 1339, and DiscountReasonCodeType_Array with the lowest list TypeId, 1284, comes at position
// 1290.
TEST_F(RegistryTest, RegistrationOrder) {
  const auto classes = TradingSchemaClasses();
  const struct {
    std::size_t position;  // 1-based
    const char* name;
  } cases[] = {
      {1, "TeBayT_string"},
      {16, "TeBayT_positiveInteger"},
      {17, "TeBayT_AbstractRequestType"},
      {18, "TeBayT_AbstractResponseType"},
      {19, "TeBayT_AccountDetailEntryCodeType"},
      {1284, "TeBayT_XSLFileType"},
      {1285, "TeBayT_DetailLevelCodeType_Array"},
      {1286, "TeBayT_string_Array"},
      {1287, "TeBayT_ErrorType_Array"},
      {1288, "TeBayT_AccountEntryType_Array"},
      {1289, "TeBayT_AdditionalAccountType_Array"},
      {1290, "TeBayT_DiscountReasonCodeType_Array"},
      {1489, "TeBayT_ReasonCodeDetailType_Array"},
      {1490, "TeBayT_WantItNowPostType_Array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classes[c.position - 1]->name, c.name);
  }
  // Positions in the table above start at 1 but TypeIds start at 0, so position 17 holds TypeId
  // 16. The equality of index and TypeId ends at 1284, where the lists begin.
  for (std::size_t i = 0; i < 1284; ++i) EXPECT_EQ(classes[i]->type_id, i);
  // The sizes must agree before the loop below indexes both sequences with one counter.
  ASSERT_EQ(Trading().RegistrationOrder().size(), classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(classes[i]->type_id, Trading().RegistrationOrder()[i]) << "position " << i + 1;
  }
}

// List TypeIds start at 1284 and follow neither the registration order nor the alphabet:
// string_Array has 1295, ahead of DetailLevelCodeType_Array with 1339. The records are read
// directly, without a look-up by name.
TEST_F(RegistryTest, ListNumbers) {
  const struct {
    const XWSDLClassInfo& record;
    std::uint16_t type_id;
  } cases[] = {
      {TeBayT_DiscountReasonCodeType_Array::kClassInfo, 1284}, {TeBayT_string_Array::kClassInfo, 1295},
      {TeBayT_ErrorType_Array::kClassInfo, 1340},              {TeBayT_DetailLevelCodeType_Array::kClassInfo, 1339},
      {TeBayT_BuyerPackageEnclosureType_Array::kClassInfo, 1355}, {TeBayT_NameValueListType_Array::kClassInfo, 1386},
      {TeBayT_OrderTransactionType_Array::kClassInfo, 1417},   {TeBayT_ExternalTransactionType_Array::kClassInfo, 1418},
      {TeBayT_TransactionType_Array::kClassInfo, 1477},        {TeBayT_WantItNowPostType_Array::kClassInfo, 1489},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.name);
    EXPECT_EQ(c.record.type_id, c.type_id);
  }
}

TEST_F(RegistryTest, NewSucceedsOnEveryList) {
  int lists = 0;
  for (const XWSDLClassInfo* record : TradingSchemaClasses()) {
    if (record->list_item_class == nullptr) continue;
    ++lists;
    SCOPED_TRACE(record->name);
    const std::unique_ptr<TXWSDLClass> object = TXWSDLClass::Create(*record);
    // The cast to a reference throws std::bad_cast if a record with an item class creates
    // something that is not a list, so the test fails instead of using a null pointer.
    auto& list = dynamic_cast<TXWSDLArray&>(*object);
    EXPECT_EQ(list.GetElementClassName(), record->list_item_class->name);
    // The new item is already in the list when New returns, as the count of 1 below shows; the
    // test holds only a plain pointer and does not delete it.
    TXWSDLClass* item = list.New();
    EXPECT_EQ(&item->SchemaClassInfo(), record->list_item_class);
    EXPECT_EQ(list.Count(), 1);
  }
  EXPECT_EQ(lists, 206);
}

TEST_F(RegistryTest, TradingCalls) {
  // The calls of the Trading component, in its order, without the picture upload.
  const std::vector<std::string> expected = {
      "AddFixedPriceItem", "AddItem", "AddItems", "AddMemberMessageAAQToPartner", "AddMemberMessageRTQ",
      "AddMemberMessagesAAQToBidder", "AddOrder", "AddSecondChanceItem", "AddToItemDescription", "AddToWatchList",
      "CompleteSale", "ConfirmIdentity", "DeleteMyMessages", "EndFixedPriceItem", "EndItem", "EndItems",
      "ExtendSiteHostedPictures", "FetchToken", "GetAccount", "GetAdFormatLeads", "GetAllBidders", "GetBestOffers",
      "GetBidderList", "GetCategories", "GetCategoryFeatures", "GetCategoryMappings", "GetChallengeToken",
      "GetClientAlertsAuthToken", "GetDescriptionTemplates", "GetFeedback", "GetItem", "GetItemShipping",
      "GetItemTransactions", "GetItemsAwaitingFeedback", "GetMemberMessages", "GetMessagePreferences",
      "GetMyMessages", "GetMyeBayBuying", "GetMyeBaySelling", "GetNotificationPreferences", "GetNotificationsUsage",
      "GetOrderTransactions", "GetOrders", "GetSellerDashboard", "GetSellerEvents", "GetSellerList",
      "GetSellerTransactions", "GetSessionID", "GetShippingDiscountProfiles", "GetStore",
      "GetStoreCategoryUpdateStatus", "GetSuggestedCategories", "GetTaxTable", "GetTokenStatus", "GetUser",
      "GetUserContactDetails", "GetUserPreferences", "GetVeROReasonCodeDetails", "GetVeROReportStatus",
      "GeteBayDetails", "GeteBayOfficialTime", "LeaveFeedback", "PlaceOffer", "RelistFixedPriceItem", "RelistItem",
      "RemoveFromWatchList", "RespondToBestOffer", "RespondToFeedback", "ReviseFixedPriceItem",
      "ReviseInventoryStatus", "ReviseItem", "ReviseMyMessages", "ReviseMyMessagesFolders", "RevokeToken",
      "SendInvoice", "SetMessagePreferences", "SetNotificationPreferences", "SetShippingDiscountProfiles",
      "SetStoreCategories", "SetTaxTable", "SetUserNotes", "SetUserPreferences", "UploadSiteHostedPictures",
      "ValidateChallengeInput", "ValidateTestUserRegistration", "VeROReportItems", "VerifyAddFixedPriceItem",
      "VerifyAddItem", "VerifyAddSecondChanceItem", "VerifyRelistItem",
  };
  // This checks the literal list itself, so that a name lost while editing it is noticed before it
  // is compared with the generated tables.
  ASSERT_EQ(expected.size(), 90u);
  const auto calls = TradingCalls();
  ASSERT_EQ(calls.size(), expected.size());
  // The three sequences need equal lengths because the loop reads them with one index.
  ASSERT_EQ(std::size(kTradingCallNames), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(calls[i].name, expected[i]);
    EXPECT_EQ(kTradingCallNames[i], expected[i]);
    // Request and response classes are tied to a call by name alone: "GetItem" must lead to
    // TeBayT_GetItemRequest and TeBayT_GetItemResponse.
    EXPECT_EQ(calls[i].request->name, "TeBayT_" + expected[i] + "Request");
    EXPECT_EQ(calls[i].response->name, "TeBayT_" + expected[i] + "Response");
    EXPECT_EQ(TXWSDLClass::FindClass(calls[i].request->name), calls[i].request);
    EXPECT_EQ(TXWSDLClass::FindClass(calls[i].response->name), calls[i].response);
  }
  // The call list names the classes at compile time.
#define ORVELLE_TEST_CALL_CLASSES(Call) \
  {&TeBayT_##Call##Request::kClassInfo, &TeBayT_##Call##Response::kClassInfo},
  // ORVELLE_TRADING_CALLS applies the macro to its calls in turn and so fills this array. A call
  // without its two classes would not compile, and the loop below shows that the macro list and
  // the run-time table have the same order.
  const std::pair<const XWSDLClassInfo*, const XWSDLClassInfo*> classes[] = {
      ORVELLE_TRADING_CALLS(ORVELLE_TEST_CALL_CLASSES)};
#undef ORVELLE_TEST_CALL_CLASSES
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(classes[i].first, calls[i].request);
    EXPECT_EQ(classes[i].second, calls[i].response);
  }
}

}  // namespace
}  // namespace orvelle::ebay
