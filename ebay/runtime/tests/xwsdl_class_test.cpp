// Schema objects: construction, elements made when first touched, Clear, IsNull, attributes, element replacement and the
// registry of classes by name.
#include "ebay/runtime/xwsdl_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/runtime/tests/test_schema.h"
#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_xml.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using namespace test;  // NOLINT: the test schema's classes

class XWSDLClassTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestSchema(); }
};

TEST_F(XWSDLClassTest, NewRequestHasEveryElementNullAndEveryListEmpty) {
  TTestT_GetItemRequest request;
  EXPECT_EQ(request.ClassName(), "TTestT_GetItemRequest");
  EXPECT_EQ(request.TypeId(), 51);
  ASSERT_EQ(request.ElementCount(), 10u);  // 2 inherited from the abstract request, then 8 of its own type
  for (std::size_t i = 0; i < request.ElementCount(); ++i) {
    ASSERT_NE(request.Element(i), nullptr) << i;
    EXPECT_TRUE(request.Element(i)->IsNull()) << i;
  }
  EXPECT_EQ(request.DetailLevel()->ClassName(), "TTestT_DetailLevelCodeType");
  EXPECT_EQ(request.Item()->Seller()->FeedbackScore()->ClassName(), "TTestT_int");
  EXPECT_EQ(request.Items()->Count(), 0);
  EXPECT_TRUE(request.IsNull());
  EXPECT_EQ(request.Xmlns(), "");
  EXPECT_EQ(request.ParentClass(), nullptr);
}

TEST_F(XWSDLClassTest, ObjectsStayLean) {
  // A response page builds hundreds of thousands of objects, most of them null simple values: each costs the
  // object's own allocation and no more (class record, rare properties, elements and value are one pointer each).
  EXPECT_LE(sizeof(TXWSDLClass), 4 * sizeof(void*));
  EXPECT_LE(sizeof(TTestT_string), 5 * sizeof(void*));
  EXPECT_LE(sizeof(TTestT_AckCodeType), 5 * sizeof(void*));
  EXPECT_LE(sizeof(TTestT_ItemType_Array), 7 * sizeof(void*));
}

TEST_F(XWSDLClassTest, ObjectCountsOfWholeTrees) {
  struct Case {
    std::string class_name;
    std::size_t objects;
  };
  const std::vector<Case> cases = {
      {"TTestT_string", 1},   {"TTestT_AmountType", 2},      {"TTestT_RefundLineType", 3},
      {"TTestT_UserType", 4}, {"TTestT_ItemType", 11},       {"TTestT_GetItemRequest", 23},
      {"TTestT_CategoryType", 3},  // contains itself only through its (empty) list
      {"TTestT_LeafGroupType", 12}, {"TTestT_BranchType", 100}, {"TTestT_DeepType", 2001},
  };
  for (const Case& c : cases) {
    auto object = TXWSDLClass::CreateByName(c.class_name);
    EXPECT_EQ(CountObjects(*object), c.objects) << c.class_name;
  }
}

// The objects of a tree that something has made (ElementIfMade), list items included.
std::size_t CountMade(const TXWSDLClass& root) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < root.ElementCount(); ++i) {
    if (const TXWSDLClass* e = root.ElementIfMade(i)) n += CountMade(*e);
  }
  if (const auto* list = dynamic_cast<const TXWSDLArray*>(&root)) {
    for (int i = 0; i < list->Count(); ++i) n += CountMade(*list->Get(i));
  }
  return n;
}

TEST_F(XWSDLClassTest, ElementsAreMadeWhenFirstTouched) {
  TTestT_GetItemRequest request;
  EXPECT_EQ(CountMade(request), 1u);
  // Looking at values makes nothing.
  EXPECT_TRUE(request.IsNull());
  request.Clear();
  EXPECT_EQ(ToUnicodeString(request, "", false, false), "<TTestT_GetItemRequest/>");
  EXPECT_EQ(CountMade(request), 1u);
  // A touched element is made once and stays the same object.
  TXWSDLClass* item = request.Item();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(request.ElementIfMade(3), item);
  EXPECT_EQ(request.Item(), item);
  EXPECT_EQ(CountMade(request), 2u);
  EXPECT_TRUE(request.IsNull());
  request.Item()->Seller()->UserID()->SetValue("seller");
  EXPECT_EQ(CountMade(request), 4u);
  EXPECT_FALSE(request.IsNull());
  // An emptied element stays empty when touched, through Clear too, until an object is stored in it again.
  EXPECT_EQ(request.SetElement(2, nullptr), nullptr);
  EXPECT_EQ(request.ItemID(), nullptr);
  request.Clear();
  EXPECT_EQ(request.Element(2), nullptr);
  EXPECT_EQ(request.ElementIfMade(2), nullptr);
  EXPECT_EQ(request.SetElement(2, TXWSDLClass::Create(TTestT_string::kClassInfo)), nullptr);
  ASSERT_NE(request.ItemID(), nullptr);
  EXPECT_TRUE(request.ItemID()->IsNull());
}

TEST_F(XWSDLClassTest, AReadMakesTheObjectsItsDocumentNames) {
  TTestT_GetItemRequest request;
  const std::string xml =
      "<TTestT_GetItemRequest><ItemID>1</ItemID><Item><Seller><UserID>u</UserID></Seller></Item>"
      "<Items><Title>a</Title></Items><Items><Title>b</Title></Items></TTestT_GetItemRequest>";
  FromUnicodeString(request, xml);
  // The request, ItemID, Item, Seller, UserID, the list, two items and their titles.
  EXPECT_EQ(CountMade(request), 10u);
  EXPECT_EQ(ToUnicodeString(request, "", false, false), xml);
  // Whole trees remain reachable through the accessors.
  EXPECT_TRUE(request.Items()->Get(1)->Seller()->FeedbackScore()->IsNull());
  EXPECT_EQ(ToUnicodeString(request, "", false, false), xml);
}

TEST_F(XWSDLClassTest, ClearEmptiesTheTreeButKeepsItsObjects) {
  TTestT_GetItemRequest request;
  request.SetXmlns("urn:ebay:apis:eBLBaseComponents");
  request.ItemID()->SetValue("110");
  request.Item()->Seller()->UserID()->SetValue("seller");
  request.Item()->StartPrice()->currencyID()->SetValue("EUR");
  request.Items()->New()->Title()->SetValue("t");
  request.Items()->SetXmlns("urn:list");
  request.Ack()->set_Success();
  request.Item()->SetXmlns("urn:item");
  TXWSDLClass* seller = request.Item()->Seller();
  EXPECT_FALSE(request.IsNull());

  request.Clear();
  EXPECT_TRUE(request.IsNull());
  EXPECT_EQ(request.Xmlns(), "");
  EXPECT_EQ(request.Item()->Xmlns(), "");
  EXPECT_EQ(request.Items()->Xmlns(), "urn:list");  // a list's Clear keeps its Xmlns
  EXPECT_EQ(request.Item()->Seller(), seller);       // the element objects stay
  EXPECT_TRUE(request.ItemID()->IsNull());
  EXPECT_TRUE(request.Item()->StartPrice()->currencyID()->IsNull());
  EXPECT_EQ(request.Items()->Count(), 0);
}

TEST_F(XWSDLClassTest, IsNullLooksPastAttributes) {
  struct Case {
    std::string name;
    std::function<void(TTestT_GetItemRequest&)> fill;
    bool is_null;
  };
  const std::vector<Case> cases = {
      {"nothing set", [](auto&) {}, true},
      {"only an attribute deep down", [](auto& r) { r.Item()->StartPrice()->currencyID()->set_EUR(); }, true},
      {"only the refund's two attributes",
       [](auto& r) {
         r.Refund()->currencyID()->set_EUR();
         r.Refund()->_type()->SetValue("Full");
       },
       true},
      {"a value deep down", [](auto& r) { r.Item()->Seller()->Email()->SetValue("a@b"); }, false},
      {"an empty string", [](auto& r) { r.ErrorLanguage()->SetValue("   "); }, false},
      {"a list item", [](auto& r) { r.Tags()->New(); }, false},
      {"the amount itself", [](auto& r) { r.Refund()->SetValue(1.5); }, false},
  };
  for (const Case& c : cases) {
    TTestT_GetItemRequest request;
    c.fill(request);
    EXPECT_EQ(request.IsNull(), c.is_null) << c.name;
  }
}

TEST_F(XWSDLClassTest, AttributeNamesComeFromTheClassInformation) {
  TTestT_RefundLineType refund;
  EXPECT_TRUE(refund.IsAttributeProperty("currencyID"));
  EXPECT_TRUE(refund.IsAttributeProperty("CURRENCYID"));
  EXPECT_TRUE(refund.IsAttributeProperty("_type"));
  EXPECT_FALSE(refund.IsAttributeProperty("type"));
  TTestT_ItemType item;
  EXPECT_FALSE(item.IsAttributeProperty("ItemID"));
  EXPECT_FALSE(item.IsAttributeProperty("currencyID"));
}

TEST_F(XWSDLClassTest, SetElementChecksTheDeclaredClass) {
  TTestT_ItemType item;
  // A descendant of the declared class is stored, the old object freed.
  auto refund = std::make_unique<TTestT_RefundLineType>();
  TXWSDLClass* raw = refund.get();
  EXPECT_EQ(item.SetElement(3, std::move(refund)), nullptr);
  EXPECT_EQ(item.Element(3), raw);
  // Another class is refused and handed back.
  auto user = std::make_unique<TTestT_UserType>();
  TXWSDLClass* user_raw = user.get();
  EXPECT_EQ(item.SetElement(3, std::move(user)).get(), user_raw);
  EXPECT_EQ(item.Element(3), raw);
  // The object already held there is kept.
  EXPECT_EQ(item.SetElement(3, std::unique_ptr<TXWSDLClass>(raw)), nullptr);
  EXPECT_EQ(item.Element(3), raw);
  EXPECT_TRUE(item.StartPrice()->IsNull());
  // A null object empties the element; Clear and IsNull pass over it.
  EXPECT_EQ(item.SetElement(4, nullptr), nullptr);
  EXPECT_EQ(item.Seller(), nullptr);
  item.Clear();
  EXPECT_TRUE(item.IsNull());
  EXPECT_EQ(CountObjects(item), 8u);
}

TEST_F(XWSDLClassTest, Registry) {
  EXPECT_EQ(TXWSDLClass::FindClass("TTestT_ItemType"), &TTestT_ItemType::kClassInfo);
  EXPECT_EQ(TXWSDLClass::FindClass("ttestt_itemtype"), &TTestT_ItemType::kClassInfo);
  EXPECT_EQ(TXWSDLClass::FindClass("TTestT_Nothing"), nullptr);
  std::string message;
  try {
    (void)TXWSDLClass::CreateByName("TTestT_Nothing");
  } catch (const rtl::EClassNotFound& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Class TTestT_Nothing not found");
  // Ancestors are registered with their classes: an abstract one is found but cannot be created, and a class of
  // the runtime library is no schema class.
  EXPECT_EQ(TXWSDLClass::FindClass("TXWSDLString"), &TXWSDLString::kClassInfo);
  EXPECT_THROW((void)TXWSDLClass::CreateByName("TXWSDLString"), rtl::EAbstractError);
  EXPECT_EQ(TXWSDLClass::FindClass("TPersistent"), nullptr);
  EXPECT_THROW((void)TXWSDLClass::CreateByName("TPersistent"), rtl::EClassNotFound);
  // Objects report their class through the runtime library's class information too.
  auto user = TXWSDLClass::CreateByName("TTestT_UserType");
  EXPECT_EQ(user->ClassName(), "TTestT_UserType");
  EXPECT_TRUE(user->InheritsFrom(rtl::Persistent::kClassInfo));
  EXPECT_EQ(&user->GetClassInfo(), &TTestT_UserType::kClassInfo);

  static constexpr XWSDLClassInfo kImpostor{
      {"TTestT_ITEMTYPE", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_string>, &kImpostor}, 98};
  EXPECT_THROW(TXWSDLClass::RegisterClass(kImpostor), rtl::EFilerError);
  static constexpr XWSDLClassInfo kTooHigh{
      {"TTestT_TooHigh", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_string>, &kTooHigh}, 20000};
  static constexpr XWSDLClassInfo kBrokenRecord{
      {"TTestT_BrokenRecord", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_string>, nullptr}, 91};
  EXPECT_THROW(TXWSDLClass::RegisterClass(kBrokenRecord), rtl::Exception);
  EXPECT_THROW(TXWSDLClass::RegisterClass(kTooHigh), rtl::Exception);
  EXPECT_EQ(TXWSDLClass::FindClass("TTestT_TooHigh"), nullptr);
  EXPECT_THROW(TXWSDLClass::RegisterClass(TXWSDLString::kClassInfo), rtl::Exception);  // abstract
}

TEST_F(XWSDLClassTest, AbstractAndOutOfRangeClassesCannotBeCreated) {
  EXPECT_THROW(TXWSDLString s(TXWSDLString::kClassInfo), rtl::EAbstractError);
  EXPECT_THROW(TXWSDLClass c(TXWSDLClass::kClassInfo), rtl::EAbstractError);
  static constexpr XWSDLClassInfo kTooHigh{{"TTestT_TooHigh", &TXWSDLString::kClassInfo, nullptr, &kTooHigh}, 20000};
  std::string message;
  try {
    TXWSDLString s(kTooHigh);
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "TTestT_TooHigh: TypeId 20000 is not below 20000");
  // An element whose class cannot be created fails the construction without leaking what was built.
  static constexpr XWSDLElementInfo kElements[] = {{"Ok", &TTestT_string::kClassInfo},
                                                   {"Bad", &TXWSDLString::kClassInfo}};
  static constexpr XWSDLClassInfo kBroken{{"TTestT_Broken", &TXWSDLClass::kClassInfo, nullptr, &kBroken}, 99,
                                          kElements};
  EXPECT_THROW(TXWSDLClass c(kBroken), rtl::EAbstractError);
}

}  // namespace
}  // namespace orvelle::ebay
