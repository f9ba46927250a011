// The generated classes: enumerations open and closed, TypeIds, XML attribute properties, the accessors of
// escaped element names, and accessor names that system headers define as macros.
#include "ebay/schema/trading_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ebay/runtime/class_info.h"
#include "platform/rtl/exceptions.h"

// X11 defines Status and None as macros; the generated headers must compile after such a header.
#define Status int
// With these macros still in force, an accessor declared as Status() would be read as int(). They
// are undefined again after the include so that the tests below can call Status() by name.
#define None 0L
#include "ebay/schema/trading_schema.h"
#undef Status
#undef None

namespace orvelle::ebay {
namespace {

class ClassesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the generated classes are registered before a
  // test creates or inspects them.
  static void SetUpTestSuite() { RegisterTradingSchema(); }
};

// The message of what `op` raises; empty when it raises nothing.
std::string RaisedBy(const std::function<void()>& op) {
  // Catches the runtime's exception type; another kind passes through and fails the test. An
  // exception with an empty message would look the same as none.
  try {
    op();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return {};
}

TEST_F(ClassesTest, NullEnumerationRaisesItsClassName) {
  TeBayT_AckCodeType ack;
  EXPECT_TRUE(ack.IsNull());
  // Asking a null enumeration for a value raises instead of answering false, and the check after
  // it shows that the failed question leaves the object null.
  EXPECT_EQ(RaisedBy([&] { (void)ack.is_Success(); }), "TeBayT_AckCodeType is Null");
  EXPECT_TRUE(ack.IsNull());
}

TEST_F(ClassesTest, OpenEnumeration) {
  struct Case {
    std::string name;
    std::function<void(TeBayT_AckCodeType&)> set;
    std::string text;                 // the W3C text afterwards
    std::vector<bool> success_failure_warning_partial;  // is_<Value> of the four entries
  };
  // Text outside the table is kept as given, with each is_ test false. The match is by exact case,
  // so "success" is stored but is not Success, while " Success" loses its blank first and then
  // matches.
  const Case cases[] = {
      {"set_PartialFailure", [](auto& a) { a.set_PartialFailure(); }, "PartialFailure", {false, false, false, true}},
      {"set_Success", [](auto& a) { a.set_Success(); }, "Success", {true, false, false, false}},
      {"text outside the table", [](auto& a) { a.SetW3CStringValue("Pending"); }, "Pending",
       {false, false, false, false}},
      {"lower-case text", [](auto& a) { a.SetW3CStringValue("success"); }, "success", {false, false, false, false}},
      {"leading blank trimmed", [](auto& a) { a.SetW3CStringValue(" Success"); }, "Success",
       {true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case keeps one case's value from reaching the next.
    TeBayT_AckCodeType ack;
    c.set(ack);
    EXPECT_FALSE(ack.IsNull());
    EXPECT_EQ(ack.W3CStringValue(), c.text);
    // The four flags stand in the order that the expected field's name spells out.
    EXPECT_EQ((std::vector<bool>{ack.is_Success(), ack.is_Failure(), ack.is_Warning(), ack.is_PartialFailure()}),
              c.success_failure_warning_partial);
  }
}

TEST_F(ClassesTest, ClosedEnumeration) {
  struct Case {
    std::string text;
    std::string raised;  // empty when accepted
  };
  // Unlike the open enumeration, this one does not trim: " ReturnAll" is refused, and its message
  // has two blanks after the colon, one from the message and one from the text.
  const Case cases[] = {
      {"returnall", " Enum Value Undefined - TeBayT_DetailLevelCodeType : returnall"},
      {" ReturnAll", " Enum Value Undefined - TeBayT_DetailLevelCodeType :  ReturnAll"},
      {"ReturnAll", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Two objects show that a refused text changes nothing: the fresh one stays null, and the one
    // already set to ReturnSummary keeps that value. With "ReturnAll" both take the new value.
    TeBayT_DetailLevelCodeType fresh;
    EXPECT_EQ(RaisedBy([&] { fresh.SetW3CStringValue(c.text); }), c.raised);
    EXPECT_EQ(fresh.IsNull(), !c.raised.empty());
    TeBayT_DetailLevelCodeType set;
    set.set_ReturnSummary();
    EXPECT_EQ(RaisedBy([&] { set.SetW3CStringValue(c.text); }), c.raised);
    EXPECT_EQ(set.W3CStringValue(), c.raised.empty() ? "ReturnAll" : "ReturnSummary");
    EXPECT_EQ(set.is_ReturnAll(), c.raised.empty());
  }
}

TEST_F(ClassesTest, TypeIds) {
  // By name AddItemRequest would sort before AddItemRequestType, yet the type has 30 and its root
  // element 31, as with 558 and 559: the base comes ahead of the class built on it. The last two
  // rows pin the step from a plain class, 1283, to a list, 1284.
  const struct {
    const XWSDLClassInfo& record;
    std::uint16_t type_id;
  } cases[] = {
      {TeBayT_string::kClassInfo, 0},
      {TeBayT_positiveInteger::kClassInfo, 15},
      {TeBayT_AbstractRequestType::kClassInfo, 16},
      {TeBayT_AbstractResponseType::kClassInfo, 17},
      {TeBayT_AckCodeType::kClassInfo, 25},
      {TeBayT_AddItemRequestType::kClassInfo, 30},
      {TeBayT_AddItemRequest::kClassInfo, 31},
      {TeBayT_AddItemRequestContainerType::kClassInfo, 32},
      {TeBayT_GetUserRequestType::kClassInfo, 558},
      {TeBayT_GetUserRequest::kClassInfo, 559},
      {TeBayT_RequesterCredentials::kClassInfo, 951},
      {TeBayT_XSLFileType::kClassInfo, 1283},
      {TeBayT_DiscountReasonCodeType_Array::kClassInfo, 1284},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.name);
    EXPECT_EQ(c.record.type_id, c.type_id);
    // Creating an object from the record checks that the instance reports the same id as its
    // record.
    EXPECT_EQ(TXWSDLClass::Create(c.record)->TypeId(), c.type_id);
  }
}

TEST_F(ClassesTest, AttributePropertiesInheritedFirst) {
  TeBayT_RefundLineType refund;
  std::vector<std::string_view> attributes;
  std::vector<const XWSDLClassInfo*> chain;
  // Walks from the class up to its root and inserts each record at the front, so the chain ends up
  // base first. A record's elements are just those the class declares itself, hence the walk.
  for (const XWSDLClassInfo* c = &refund.SchemaClassInfo(); c != nullptr; c = c->Parent()) chain.insert(chain.begin(), c);
  for (const XWSDLClassInfo* c : chain) {
    for (const XWSDLElementInfo& element : c->elements) {
      if (element.is_attribute) attributes.push_back(element.name);
    }
  }
  EXPECT_EQ(attributes, (std::vector<std::string_view>{"currencyID", "_type"}));
  EXPECT_TRUE(refund.IsAttributeProperty("currencyID"));
  EXPECT_TRUE(refund.IsAttributeProperty("_type"));
  // Element positions follow the same order: the inherited currencyID is element 0 and the class's
  // own _type is element 1.
  EXPECT_EQ(refund.currencyID(), refund.Element(0));
  EXPECT_EQ(refund.type_(), refund.Element(1));
  refund.SetValue(12.5);
  refund.currencyID()->set_EUR();
  // The attribute set just before does not show up in the object's own text.
  EXPECT_EQ(refund.W3CStringValue(), "12.5");
}

TEST_F(ClassesTest, EscapedElementsHaveTrailingUnderscoreAccessors) {
  // Each accessor returns the element whose property keeps the leading underscore.
  struct Case {
    std::string property;
    // The owner is returned along with the element because the element belongs to it; the pointer
    // would dangle if the owner were destroyed when the lambda ends.
    std::function<std::unique_ptr<TXWSDLClass>(const TXWSDLClass*&)> make;  // sets the accessor's result
  };
  const Case cases[] = {
      {"_Name", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_AddressType>(); e = o->Name_(); return o; }},
      {"_type", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_AddressAttributeType>(); e = o->type_(); return o; }},
      {"_Type", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_DescriptionTemplateType>(); e = o->Type_(); return o; }},
      {"_name", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_HistogramEntryType>(); e = o->name_(); return o; }},
      {"_unit", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_MeasureType>(); e = o->unit_(); return o; }},
      {"_Program", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_MembershipDetailsType>(); e = o->Program_(); return o; }},
      {"_Label", [](const TXWSDLClass*& e) { auto o = std::make_unique<TeBayT_CharacteristicType>(); e = o->Label_(); return o; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    const TXWSDLClass* element = nullptr;
    const std::unique_ptr<TXWSDLClass> owner = c.make(element);
    ASSERT_NE(element, nullptr);
    const XWSDLClassInfo& info = owner->SchemaClassInfo();
    // ElementCount includes inherited elements, so subtracting the class's own gives the position
    // of its first own one. With 5 elements of which 3 are its own, the search starts at 2.
    std::size_t index = info.ElementCount() - info.elements.size();
    const XWSDLElementInfo* found = nullptr;
    for (const XWSDLElementInfo& e : info.elements) {
      // The index advances on each pass, match or not, to stay in step with the records. Identity
      // is compared by address, so an accessor that returned a neighbour of the same class would
      // be caught.
      if (owner->Element(index++) == element) found = &e;
    }
    // An assertion that ends the test here, because the next line dereferences the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, c.property);
  }
}

TEST_F(ClassesTest, AccessorsReachTheElementTree) {
  TeBayT_GetItemTransactionsResponse response;
  EXPECT_EQ(response.Ack()->ClassName(), "TeBayT_AckCodeType");
  EXPECT_EQ(response.Errors()->ClassName(), "TeBayT_ErrorType_Array");
  // TransactionArray is an object with a Transaction element, and that element is the list; the
  // two levels mirror the nested XML.
  EXPECT_EQ(response.TransactionArray()->Transaction()->ClassName(), "TeBayT_TransactionType_Array");
  TeBayT_TransactionType transaction;
  EXPECT_EQ(transaction.Status()->ClassName(), "TeBayT_TransactionStatusType");
  EXPECT_EQ(transaction.ExternalTransaction()->ClassName(), "TeBayT_ExternalTransactionType_Array");
  TeBayT_GetUserRequest request;
  // New appends an item that the list keeps and returns a pointer to it, so the value set through
  // that pointer is read back by Get(0).
  request.DetailLevel()->New()->set_ReturnAll();
  EXPECT_EQ(request.DetailLevel()->Get(0)->W3CStringValue(), "ReturnAll");
}

}  // namespace
}  // namespace orvelle::ebay
