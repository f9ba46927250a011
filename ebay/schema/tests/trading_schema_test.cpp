// Checks the checked-in trading_schema.txt against the facts the bindings rely on: family sizes, value
// tables, TypeIds, list numbers, registration order, object counts, attributes and escaped names, and
// the division of the schema into the calls in use and the name ranges of the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ebay/schema/schema_catalogue.h"
#include "ebay/schema/schema_names.h"
#include "ebay/schema/tests/trading_catalogue.h"

namespace orvelle::ebay {
namespace {

// Returns the same catalogue object on each call, so references and pointers into it stay good
// from one test to the next.
const SchemaCatalogue& Schema() { return TradingCatalogue(); }

// Looks a class up by its schema name, without the class prefix. An unknown name throws with that
// name in the message, so a misspelt table entry fails its test instead of dereferencing null.
const SchemaClass& Class(std::string_view type_name) {
  const SchemaClass* cls = Schema().FindType(type_name);
  if (cls == nullptr) throw std::runtime_error("no class " + std::string(type_name));
  return *cls;
}

// The ten sizes add up to 1490, the number of classes. Without the 206 lists 1284 remain, which is
// why the first list has TypeId 1284. The 181 root elements match 90 request types plus 91
// response types.
TEST(TradingSchema, FamiliesHaveTheirSizes) {
  const struct {
    SchemaFamily family;
    int count;
  } cases[] = {
      {SchemaFamily::kBuiltin, 16},      {SchemaFamily::kAbstractBase, 2},  {SchemaFamily::kEnumeration, 280},
      {SchemaFamily::kSimpleType, 25},   {SchemaFamily::kComplexType, 598}, {SchemaFamily::kRequestType, 90},
      {SchemaFamily::kResponseType, 91}, {SchemaFamily::kRootElement, 181}, {SchemaFamily::kHeaderElement, 1},
      {SchemaFamily::kList, 206},
  };
  for (const auto& c : cases) EXPECT_EQ(Schema().Count(c.family), c.count) << SchemaFamilyKeyword(c.family);
  EXPECT_EQ(Schema().Classes().size(), 1490u);
  EXPECT_EQ(Schema().FirstListTypeId(), 1284);
  EXPECT_EQ(Schema().SchemaVersion(), "1331");
}

// Counts values and open enumerations over the whole schema, then checks single tables. Of the 280
// enumerations 265 are open, which leaves 15 closed ones, and the table below has to name each of
// them.
TEST(TradingSchema, EnumerationTables) {
  int values = 0, open = 0;
  std::set<std::string> closed;
  for (const SchemaClass& cls : Schema().Classes()) {
    if (cls.family != SchemaFamily::kEnumeration) continue;
    values += static_cast<int>(cls.values.size());
    if (cls.open)
      ++open;
    else
      closed.insert(cls.type_name);
  }
  EXPECT_EQ(values, 3469);
  EXPECT_EQ(open, 265);

  const struct {
    const char* type;
    bool open;
    std::size_t count;
    // Null in first or last means that this end of the value table is not checked.
    const char* first;
    const char* last;
  } cases[] = {
      {"BusinessRoleType", false, 2, "Shopper", "FullMarketPlaceParticipant"},
      {"CollectionMethodCodeType", false, 2, nullptr, nullptr},
      {"DetailLevelCodeType", false, 7, nullptr, nullptr},
      {"ErrorHandlingCodeType", false, 4, nullptr, nullptr},
      {"FeenettingStatusCodeType", false, 3, nullptr, nullptr},
      {"MeasurementSystemCodeType", false, 2, nullptr, nullptr},
      {"PayoutMethodType", false, 3, nullptr, nullptr},
      {"ProfileCategoryGroupCodeType", false, 4, nullptr, nullptr},
      {"ReasonHideFromSearchCodeType", false, 2, nullptr, nullptr},
      {"ReturnsAcceptedCodeType", false, 2, nullptr, nullptr},
      {"ReturnsDurationCodeType", false, 3, nullptr, nullptr},
      {"ReturnsRefundMethodCodeType", false, 2, nullptr, nullptr},
      {"ReturnsShipmentPayeeCodeType", false, 2, nullptr, nullptr},
      {"ShippingServiceType", false, 2, nullptr, nullptr},
      {"WarningLevelCodeType", false, 2, nullptr, nullptr},
      {"AckCodeType", true, 4, "Success", "PartialFailure"},
      {"AccountDetailEntryCodeType", true, 387, "Unknown", "DHLReturnLblShippingFeeCredit"},
      {"CountryCodeType", true, 249, nullptr, nullptr},
      {"CurrencyCodeType", true, 176, nullptr, nullptr},
      {"DateSpecifierCodeType", true, 3, "M", "Y"},
  };
  std::set<std::string> expected_closed;
  for (const auto& c : cases) {
    const SchemaClass& cls = Class(c.type);
    EXPECT_EQ(cls.family, SchemaFamily::kEnumeration) << c.type;
    EXPECT_EQ(cls.open, c.open) << c.type;
    // Stops the test on a wrong size, so that front() and back() below are not called on an empty
    // table.
    ASSERT_EQ(cls.values.size(), c.count) << c.type;
    if (c.first != nullptr) {
      EXPECT_EQ(cls.values.front(), c.first) << c.type;
    }
    if (c.last != nullptr) {
      EXPECT_EQ(cls.values.back(), c.last) << c.type;
    }
    if (!c.open) expected_closed.insert(c.type);
  }
  // Comparing whole sets works in both directions: a closed enumeration absent from the table
  // fails here, and so does a listed one that the schema has open.
  EXPECT_EQ(closed, expected_closed);

  // Compares the complete list, because the order of the values matters as well as their spelling.
  EXPECT_EQ(Class("AckCodeType").values, (std::vector<std::string>{"Success", "Failure", "Warning", "PartialFailure"}));
  EXPECT_EQ(Class("DetailLevelCodeType").values[0], "ReturnAll");
  const std::vector<std::string>& entries = Class("AccountDetailEntryCodeType").values;
  // Values with odd spelling or case have to be found exactly as written here; correcting one in
  // the data file would break this check.
  for (const char* v : {"ExtendedAcutionCredit", "VATStatusChange_Denied", "eBayDebit", "eBayMotorsProFeatureFee",
                        "HermesReturnLblSellerPaidShpFee", "HermesReturnLblSellerPaidShpFeeCr"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), v), entries.end()) << v;
  }
}

// Samples TypeIds at the borders of the numbering: the builtins from 0 to 15, the two abstract
// bases at 16 and 17, the last non-list class at 1283, and the lists from 1284 to 1489.
TEST(TradingSchema, TypeIdSamples) {
  const struct {
    const char* type;
    int type_id;
  } cases[] = {
      {"string", 0},
      {"double", 1},
      {"dateTime", 8},
      {"positiveInteger", 15},
      {"AbstractRequestType", 16},
      {"AbstractResponseType", 17},
      {"AccountDetailEntryCodeType", 18},
      {"AckCodeType", 25},
      {"AddItemRequestType", 30},
      {"AddItemRequest", 31},
      {"AddItemRequestContainerType", 32},
      {"GetUserRequestType", 558},
      {"GetUserRequest", 559},
      {"RequesterCredentials", 951},
      {"XSLFileType", 1283},
      {"DiscountReasonCodeType_Array", 1284},
      {"string_Array", 1295},
      {"DetailLevelCodeType_Array", 1339},
      {"ErrorType_Array", 1340},
      {"BuyerPackageEnclosureType_Array", 1355},
      {"NameValueListType_Array", 1386},
      {"OrderTransactionType_Array", 1417},
      {"ExternalTransactionType_Array", 1418},
      {"TransactionType_Array", 1477},
      {"WantItNowPostType_Array", 1489},
  };
  for (const auto& c : cases) EXPECT_EQ(Class(c.type).type_id, c.type_id) << c.type;

  for (std::size_t i = 0; i < Schema().Classes().size(); ++i) {
    const SchemaClass& cls = Schema().Classes()[i];
    // The position in Classes() is the TypeId. Code that indexes by TypeId, such as the reached
    // flags further down, depends on this, so the first mismatch ends the test.
    ASSERT_EQ(cls.type_id, static_cast<int>(i));
    // Every request or response type stands directly before its root element class.
    if (cls.family == SchemaFamily::kRequestType || cls.family == SchemaFamily::kResponseType) {
      // Reading one past i stays in range because the last classes are lists, not request or
      // response types. As an example, AddItemRequestType has TypeId 30, and its root element
      // AddItemRequest has 31 and names 30 as its base.
      const SchemaClass& next = Schema().Classes()[i + 1];
      EXPECT_EQ(next.family, SchemaFamily::kRootElement) << cls.class_name;
      EXPECT_EQ(next.base_type_id, cls.type_id) << cls.class_name;
    }
  }
}

// Walks all list classes by TypeId and sorts them by the family of their item. The four totals,
// 161 + 24 + 5 + 16, make up the 206 lists.
TEST(TradingSchema, ListsAndTheirItems) {
  int complex = 0, enumeration = 0, builtin = 0, simple = 0;
  for (int id = 1284; id < 1490; ++id) {
    const SchemaClass& list = Schema().ByTypeId(id);
    // Has to hold before item_type_id is used, since that field is only meaningful for a list.
    ASSERT_EQ(list.family, SchemaFamily::kList);
    EXPECT_EQ(list.base_class_name, "TXWSDLArray");
    const SchemaClass& item = Schema().ByTypeId(list.item_type_id);
    EXPECT_EQ(list.class_name, item.class_name + "_Array");
    switch (item.family) {
      case SchemaFamily::kComplexType:
        ++complex;
        break;
      case SchemaFamily::kEnumeration:
        ++enumeration;
        break;
      case SchemaFamily::kBuiltin:
        ++builtin;
        break;
      case SchemaFamily::kSimpleType:
        ++simple;
        break;
      default:
        // A list of anything else, such as a root element or another list, is reported with its
        // class name.
        ADD_FAILURE() << list.class_name;
    }
  }
  EXPECT_EQ(complex, 161);
  EXPECT_EQ(enumeration, 24);
  EXPECT_EQ(builtin, 5);
  EXPECT_EQ(simple, 16);
  // "...CodeType" may be complex; only "_Array" makes a list.
  EXPECT_EQ(Class("DomesticReturnsAcceptedCodeType").family, SchemaFamily::kComplexType);
  EXPECT_EQ(Class("SellereBayPaymentProcessConsentCodeType").family, SchemaFamily::kComplexType);
  // The name ends in "ArrayType", yet this is an ordinary complex type, and no list class exists
  // for BidApprovalType either.
  EXPECT_EQ(Class("BidApprovalArrayType").family, SchemaFamily::kComplexType);
  EXPECT_EQ(Schema().FindType("BidApprovalType_Array"), nullptr);
}

// Non-list classes register in TypeId order, so position and TypeId agree up to 1283. Lists follow
// in a different order: DetailLevelCodeType_Array has TypeId 1339 but comes first among them,
// while DiscountReasonCodeType_Array, with the lowest list TypeId 1284, comes sixth.
TEST(TradingSchema, RegistrationOrder) {
  const std::vector<int>& order = Schema().RegistrationOrder();
  // The size is settled first because the loops below index the vector without a bounds check.
  ASSERT_EQ(order.size(), 1490u);
  for (int i = 0; i < 1284; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
  const struct {
    int position;  // 1-based, as counted at start-up
    const char* type;
  } cases[] = {
      {1285, "DetailLevelCodeType_Array"},
      {1286, "string_Array"},
      {1287, "ErrorType_Array"},
      {1288, "AccountEntryType_Array"},
      {1289, "AdditionalAccountType_Array"},
      {1290, "DiscountReasonCodeType_Array"},
      {1489, "ReasonCodeDetailType_Array"},
      {1490, "WantItNowPostType_Array"},
  };
  for (const auto& c : cases) {
    // Checks the mapping both ways, from position to class and from class to position. Position
    // 1285 is order[1284], and that class must carry registration_index 1284.
    EXPECT_EQ(Schema().ByTypeId(order[static_cast<std::size_t>(c.position - 1)]).type_name, c.type) << c.position;
    EXPECT_EQ(Class(c.type).registration_index, c.position - 1) << c.type;
  }
  // Once sorted, the order must read 0 to 1489 without a gap. This proves that each class is
  // registered exactly once, including the lists that the samples above leave out.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 1490; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);
}

// The count covers an instance together with the objects created inside it. AmountType has one
// attribute and gives 2; RefundLineType and MeasureType have two each and give 3. A new list
// counts as 1 whatever its item costs: TransactionType_Array is 1 although TransactionType is
// 2218. Derived classes add to their base: GetUserResponse is 252, the 22 of AbstractResponseType
// plus the 230 of UserType.
TEST(TradingSchema, ObjectCountsOfNewInstances) {
  const struct {
    const char* type;
    std::uint64_t objects;
  } cases[] = {
      {"string", 1},
      {"AckCodeType", 1},
      {"TransactionType_Array", 1},
      {"AmountType", 2},
      {"RefundLineType", 3},
      {"MeasureType", 3},
      {"PaginationType", 3},
      {"NameValueListType", 4},
      {"ErrorType", 8},
      {"AddressType", 31},
      {"ShippingDetailsType", 67},
      {"SellerType", 84},
      {"UserType", 230},
      {"OrderType", 276},
      {"VariationType", 292},
      {"ItemType", 1086},
      {"TransactionType", 2218},
      {"OrderTransactionType", 2495},
      {"AbstractRequestType", 13},
      {"AbstractResponseType", 22},
      {"FetchTokenRequest", 15},
      {"FetchTokenResponse", 25},
      {"GetSessionIDRequest", 14},
      {"GetSessionIDResponse", 23},
      {"GetUserRequest", 17},
      {"GetUserResponse", 252},
      {"GetItemTransactionsRequest", 26},
      {"GetItemTransactionsResponse", 1118},
      {"GetMyeBayBuyingRequest", 133},
      {"GetMyeBayBuyingResponse", 84},
      {"GetSellerTransactionsRequest", 26},
      {"GetSellerTransactionsResponse", 262},
  };
  for (const auto& c : cases) EXPECT_EQ(Class(c.type).object_count, c.objects) << c.type;
}

TEST(TradingSchema, AttributesAndEscapedNames) {
  int with_attributes = 0, complex_with = 0, simple_with = 0;
  for (const SchemaClass& cls : Schema().Classes()) {
    // Looks only at the elements a class declares itself, so a class that merely inherits an
    // attribute is not counted.
    const bool any =
        std::any_of(cls.elements.begin(), cls.elements.end(), [](const SchemaElement& e) { return e.is_attribute; });
    if (!any) continue;
    ++with_attributes;
    if (cls.family == SchemaFamily::kComplexType) ++complex_with;
    if (cls.family == SchemaFamily::kSimpleType) ++simple_with;
  }
  // As 14 complex and 15 simple types make 29, no class of another family declares an attribute.
  EXPECT_EQ(with_attributes, 29);
  EXPECT_EQ(complex_with, 14);
  EXPECT_EQ(simple_with, 15);

  const struct {
    const char* type;
    std::vector<std::string> attributes;
  } cases[] = {
      {"AmountType", {"currencyID"}},
      {"RefundLineType", {"currencyID", "_type"}},
      {"AttributeSetType", {"attributeSetID", "attributeSetVersion"}},
      {"MeasureType", {"_unit", "measurementSystem"}},
      {"ErrorParameterType", {"ParamID"}},
      {"LabelType", {"visible"}},
      {"Base64BinaryType", {"contentType"}},
      {"BasicAmountType", {"currencyID"}},
      {"CategoryMappingType", {"oldID", "id"}},
      {"CharityAffiliationType", {"id", "_type"}},
      {"DataElementSetType", {"attributeSetID"}},
      {"HistogramEntryType", {"id", "_name"}},
      {"QuantityType", {"_unit"}},
      {"ListingDurationReferenceType", {"_type"}},
      {"FeedbackRequirementsType", {"minimum"}},
      {"ProductFamilyType", {"hasMoreChildren"}},
      {"ItemType", {}},
  };
  // Names are compared in declared order and in their property form, so an escaped one keeps its
  // underscore, as in "_type". ItemType stands for a class without attributes, which must give an
  // empty list.
  for (const auto& c : cases) EXPECT_EQ(Schema().AttributePropertyNamesOf(Class(c.type)), c.attributes) << c.type;

  // Classes declaring each escaped property name, and the XML name without the underscore.
  const struct {
    const char* property;
    int classes;
  } escaped[] = {{"_Name", 19}, {"_type", 8}, {"_Type", 5}, {"_name", 3}, {"_unit", 2}, {"_Program", 2}, {"_Label", 1}};
  int escaped_total = 0;
  for (const auto& e : escaped) {
    int count = 0;
    for (const SchemaClass& cls : Schema().Classes()) {
      for (const SchemaElement& element : cls.elements) {
        // The match is case-sensitive: "_Name" and "_name" are separate entries with counts of
        // their own.
        if (element.property_name == e.property) {
          ++count;
          EXPECT_EQ(element.xml_name, std::string(e.property).substr(1));
        }
      }
    }
    EXPECT_EQ(count, e.classes) << e.property;
    escaped_total += count;
  }
  int underscored = 0;
  for (const SchemaClass& cls : Schema().Classes()) {
    for (const SchemaElement& element : cls.elements) underscored += element.property_name[0] == '_' ? 1 : 0;
  }
  // The table adds up to 19 + 8 + 5 + 3 + 2 + 2 + 1 = 40. Finding the same number of names with a
  // leading underscore in the whole schema shows that no escaped name is missing from the table.
  EXPECT_EQ(underscored, escaped_total);
}

TEST(TradingSchema, ElementListsKeepOrderAndSpelling) {
  std::vector<std::string> names;
  // ElementsOf returns inherited elements too, those of the base before those of the derived
  // class. GetUserRequest is a root element, so even its last four names come from a base.
  for (const SchemaElement* e : Schema().ElementsOf(Class("GetUserRequest"))) names.push_back(e->property_name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"DetailLevel", "ErrorLanguage", "MessageID", "Version", "EndUserIP",
                                      "ErrorHandling", "InvocationID", "OutputSelector", "WarningLevel", "BotBlock",
                                      "ItemID", "UserID", "IncludeExpressRequirements", "IncludeFeatureEligibility"}));
  EXPECT_EQ(Schema().ElementsOf(Class("AbstractResponseType")).size(), 15u);
  // Declares nothing itself, so all four elements below come from its base.
  EXPECT_TRUE(Class("RequesterCredentials").elements.empty());
  EXPECT_EQ(Schema().ElementsOf(Class("RequesterCredentials")).size(), 4u);
  // The runtime base is the class at the end of the inheritance chain, outside the schema.
  // GetUserRequest gets there through GetUserRequestType, while types holding a plain value end at
  // the class for that value.
  EXPECT_EQ(Schema().RuntimeBaseOf(Class("RefundLineType")), "TXWSDLDouble");
  EXPECT_EQ(Schema().RuntimeBaseOf(Class("GetUserRequest")), "TXWSDLClass");
  EXPECT_EQ(Schema().RuntimeBaseOf(Class("BasicAmountType")), "TXWSDLString");

  // Misspellings and odd cases of the schema are kept as they are.
  std::set<std::string> properties;
  for (const SchemaClass& cls : Schema().Classes()) {
    for (const SchemaElement& e : cls.elements) properties.insert(e.property_name);
  }
  for (const char* name : {"CancelIntiator", "CancelIntiationDate", "IncludeFavoriteSearcheCount",
                           "FavoriteSearcheCount", "ContainseBayPlusTransaction", "ProductInformationsheet",
                           "eBayPaymentStatus", "eBayPlus", "eMailDeliveryAvailable"}) {
    // A set holds a name at most once, so 1 means that at least one class declares the property,
    // not that exactly one does.
    EXPECT_EQ(properties.count(name), 1u) << name;
  }
  EXPECT_NE(Schema().FindType("ClassifiedAdContactByEmailEnabledDefintionType"), nullptr);
  EXPECT_NE(Schema().FindType("eBayTaxReferenceValue"), nullptr);
  EXPECT_NE(Schema().FindType("MyMessagesAlertResolutionStatusCode"), nullptr);
}

// Which catalogue group a class belongs to: the types that the six calls in use reach, or the name
// range of the rest.
enum class Group { kInUse, kAToE, kEToP, kPToS, kSToX, kOtherCalls, kNone };

// Marks by TypeId each class that the six calls need, directly or through other classes. It works
// off a stack of TypeIds instead of recursing, and follows three kinds of link: the base class,
// the item of a list and the types of the declared elements. Inherited elements need no extra
// step, because the base is visited as well.
std::vector<bool> ReachedFromCallsInUse() {
  std::vector<bool> reached(Schema().Classes().size(), false);
  std::vector<int> todo;
  for (const char* call :
       {"FetchToken", "GetSessionID", "GetUser", "GetItemTransactions", "GetMyeBayBuying", "GetSellerTransactions"}) {
    // Starting at the root elements is enough, since the request and response types are their
    // bases. That is why the group in use has 12 roots, 6 requests and 6 responses.
    todo.push_back(Class(std::string(call) + "Request").type_id);
    todo.push_back(Class(std::string(call) + "Response").type_id);
  }
  while (!todo.empty()) {
    const int id = todo.back();
    todo.pop_back();
    // Ids are pushed below without a check, so a negative one, meaning no such link, is dropped
    // here before it can be used as an index. Skipping marked classes makes the loop end even
    // where types refer to each other in a circle.
    if (id < 0 || reached[static_cast<std::size_t>(id)]) continue;
    reached[static_cast<std::size_t>(id)] = true;
    const SchemaClass& cls = Schema().ByTypeId(id);
    todo.push_back(cls.base_type_id);
    todo.push_back(cls.item_type_id);
    for (const SchemaElement& e : cls.elements) todo.push_back(e.type_id);
  }
  return reached;
}

// Both ends belong to the range, and case is ignored. So "eBayTaxReferenceValue" lies between
// "AccountDetailEntryCodeType" and "EscrowCodeType"; in byte order its small "e" would put it
// behind all names that start with a capital.
bool InRange(std::string_view name, std::string_view first, std::string_view last) {
  return CompareNamesNoCase(name, first) >= 0 && CompareNamesNoCase(name, last) <= 0;
}

// Puts a class into the first group that fits, so the order of the tests is part of the rule.
// Being reached from a call in use outranks any name range, and builtins, abstract bases and lists
// are left out before that.
Group GroupOf(const SchemaClass& cls, const std::vector<bool>& reached) {
  if (cls.family == SchemaFamily::kBuiltin || cls.family == SchemaFamily::kAbstractBase ||
      cls.family == SchemaFamily::kList) {
    return Group::kNone;
  }
  if (reached[static_cast<std::size_t>(cls.type_id)]) return Group::kInUse;
  const std::string_view name = cls.type_name;
  const bool call_class = cls.family == SchemaFamily::kRequestType || cls.family == SchemaFamily::kResponseType ||
                          cls.family == SchemaFamily::kRootElement;
  // Has to come before the plain ranges, which would claim these names too:
  // ExtendSiteHostedPicturesRequest also lies between "ExcludeShippingLocationDetailsType" and
  // "ProductFamilyType". Call classes outside this range, such as AddItemRequest, go on to the
  // ranges below.
  if (call_class && (InRange(name, "ExtendSiteHostedPicturesRequest", "PlaceOfferResponseType") ||
                     name.starts_with("NotificationMessage"))) {
    return Group::kOtherCalls;
  }
  if (InRange(name, "AccountDetailEntryCodeType", "EscrowCodeType")) return Group::kAToE;
  if (InRange(name, "ExcludeShippingLocationDetailsType", "ProductFamilyType")) return Group::kEToP;
  if (InRange(name, "ProductFinderConstraintType", "ShippingRegionCodeType")) return Group::kPToS;
  if (InRange(name, "ShippingServiceCodeType", "XSLFileType")) return Group::kSToX;
  // Reached by a name that falls into a gap between two ranges. The last check of the test below
  // fails if there is such a class.
  return Group::kNone;
}

// Tallies the classes of each group and compares them with fixed figures. The groups must add up
// to the whole schema: the enumerations, for example, are 113 + 44 + 64 + 33 + 26 = 280, and the
// requests 6 + 16 + 19 + 8 + 41 = 90.
TEST(TradingSchema, CallsInUseAndNameRangesDivideTheSchema) {
  struct Tally {
    // The expected figures below are filled in by position, so reordering these members means
    // reordering every row.
    int enums = 0, values = 0, closed = 0, simple = 0, complex = 0, requests = 0, responses = 0, roots = 0, headers = 0;
    bool operator==(const Tally&) const = default;
  };
  const std::vector<bool> reached = ReachedFromCallsInUse();
  // One entry for each enumerator of Group, indexed by its value; a new group needs a larger
  // array.
  Tally tally[7];
  for (const SchemaClass& cls : Schema().Classes()) {
    Tally& t = tally[static_cast<int>(GroupOf(cls, reached))];
    switch (cls.family) {
      case SchemaFamily::kEnumeration:
        ++t.enums;
        t.values += static_cast<int>(cls.values.size());
        t.closed += cls.open ? 0 : 1;
        break;
      case SchemaFamily::kSimpleType:
        ++t.simple;
        break;
      case SchemaFamily::kComplexType:
        ++t.complex;
        break;
      case SchemaFamily::kRequestType:
        ++t.requests;
        break;
      case SchemaFamily::kResponseType:
        ++t.responses;
        break;
      case SchemaFamily::kRootElement:
        ++t.roots;
        break;
      case SchemaFamily::kHeaderElement:
        ++t.headers;
        break;
      // Builtins, abstract bases and lists end up here uncounted, which keeps the tally of kNone
      // at zero although GroupOf sends them there.
      default:
        break;
    }
  }
  const struct {
    Group group;
    Tally expected;
  } cases[] = {
      {Group::kInUse, {113, 1173, 9, 15, 193, 6, 6, 12, 0}},
      {Group::kAToE, {44, 569, 0, 4, 120, 16, 16, 32, 0}},  // 569: what the other groups leave of 3,469
      {Group::kEToP, {64, 530, 1, 5, 161, 0, 0, 0, 0}},
      {Group::kPToS, {33, 310, 5, 1, 60, 19, 19, 38, 1}},
      {Group::kSToX, {26, 887, 0, 0, 64, 8, 8, 16, 0}},
      {Group::kOtherCalls, {0, 0, 0, 0, 0, 41, 42, 83, 0}},
  };
  for (const auto& c : cases) {
    const Tally& t = tally[static_cast<int>(c.group)];
    // The message repeats the actual figures in member order, so they can be read against the row
    // of the table.
    EXPECT_EQ(t, c.expected) << "group " << static_cast<int>(c.group) << ": " << t.enums << " " << t.values << " "
                             << t.closed << " " << t.simple << " " << t.complex << " " << t.requests << " "
                             << t.responses << " " << t.roots << " " << t.headers;
  }
  // An empty tally shows that the ranges leave no gap: each enumeration, simple or complex type,
  // call class and header belongs to one of the six groups.
  EXPECT_EQ(tally[static_cast<int>(Group::kNone)], Tally{});
}

}  // namespace
}  // namespace orvelle::ebay
