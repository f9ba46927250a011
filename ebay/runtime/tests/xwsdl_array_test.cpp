// Lists: items created by class name, positions, capacity, replacement, the enumerator and the typed getters.
#include "ebay/runtime/xwsdl_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ebay/runtime/tests/test_schema.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using test::TTestT_ItemType;
using test::TTestT_ItemType_Array;
using test::TTestT_string;
using test::TTestT_string_Array;

// Checks that a list makes items of its element class, keeps them by position and refuses
// positions or item classes that do not fit. Strings builds a numbered list, an operation changes
// it, and Texts flattens the result into one comma-terminated string, so a single comparison
// covers count, order and values. Items come either from New, which makes them inside the list, or
// as unique_ptrs handed to Put and Insert. The tables of error cases compare the message and then
// the contents, which shows that a refused call left the list as it was.
class XWSDLArrayTest : public ::testing::Test {
 protected:
  // New looks the element class up by name, so the schema must be registered before a list is
  // used. This runs before each test, so registering the same classes again has to be harmless.
  void SetUp() override { test::RegisterTestSchema(); }

  // A list of n strings "0", "1", ...
  static std::unique_ptr<TTestT_string_Array> Strings(int n) {
    auto list = std::make_unique<TTestT_string_Array>();
    for (int i = 0; i < n; ++i) list->New()->SetValue(std::to_string(i));
    return list;
  }
  // The cast is unchecked, so pass only lists whose items are TXWSDLString descendants. The comma
  // after each item tells an empty list ("") from a list holding one empty string (",").
  static std::string Texts(const TXWSDLArray& list) {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += static_cast<TXWSDLString*>(list.Get(i))->Value() + ",";
    return s;
  }
  // Returns the base class pointer because that is what Put and Insert take; their class check
  // happens at run time.
  static std::unique_ptr<TXWSDLClass> String(const std::string& text) {
    auto s = std::make_unique<TTestT_string>();
    s->SetValue(text);
    return s;
  }
};

TEST_F(XWSDLArrayTest, NewCreatesItemsOfTheElementClassWithTheirTrees) {
  TTestT_ItemType_Array items;
  EXPECT_TRUE(items.IsNull());
  EXPECT_EQ(items.GetElementClassName(), "TTestT_ItemType");
  TTestT_ItemType* item = items.New();
  EXPECT_EQ(items.Count(), 1);
  EXPECT_EQ(items.LastIndex(), 0);
  // One item is enough to make the list non-null, even though that item has no value yet.
  EXPECT_FALSE(items.IsNull());
  ASSERT_NE(item->Seller(), nullptr);
  EXPECT_TRUE(item->Seller()->UserID()->IsNull());
  EXPECT_EQ(items.Get(0), item);
  EXPECT_EQ(items.Last(), item);
}

TEST_F(XWSDLArrayTest, PositionsAndIndexErrors) {
  struct Case {
    std::string name;
    std::function<void(TTestT_string_Array&)> op;
    std::string texts;   // the list afterwards
    std::string error;   // "" when no error
  };
  // Each case starts from "0,1,". Insert accepts a position past the end and appends, so 100 gives
  // "0,1,x,", while Put and Delete need an existing index: Delete(2) fails because the last index
  // is 1.
  const std::vector<Case> cases = {
      {"insert beyond count appends", [](auto& l) { l.Insert(100, String("x")); }, "0,1,x,", ""},
      {"insert at 0", [](auto& l) { l.Insert(0, String("x")); }, "x,0,1,", ""},
      {"insert at count", [](auto& l) { l.Insert(2, String("x")); }, "0,1,x,", ""},
      {"insert negative", [](auto& l) { l.Insert(-1, String("x")); }, "0,1,", "List index out of bounds (-1)"},
      {"delete first", [](auto& l) { l.Delete(0); }, "1,", ""},
      {"delete beyond", [](auto& l) { l.Delete(2); }, "0,1,", "List index out of bounds (2)"},
      {"put", [](auto& l) { l.Put(1, String("y")); }, "0,y,", ""},
      {"put beyond", [](auto& l) { l.Put(5, String("y")); }, "0,1,", "List index out of bounds (5)"},
      {"get negative", [](auto& l) { (void)l.Get(-1); }, "0,1,", "List index out of bounds (-1)"},
      {"clear", [](auto& l) { l.Clear(); }, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh list for each case keeps one operation's changes out of the next.
    auto list = Strings(2);
    std::string error;
    try {
      c.op(*list);
    } catch (const rtl::EListError& e) {
      error = e.Message();
    }
    // An operation that should fail but does not leaves error empty, so it is caught here as well.
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(Texts(*list), c.texts) << c.name;
  }
  TTestT_string_Array empty;
  EXPECT_THROW((void)empty.Last(), rtl::EListError);
}

TEST_F(XWSDLArrayTest, CapacityCutsTheList) {
  struct Case {
    int capacity;
    std::string texts;
  };
  // The list starts with five items. A capacity below the count drops items from the end, so 2
  // leaves "0,1,", while 9 only makes room and keeps all five.
  const std::vector<Case> cases = {{2, "0,1,"}, {0, ""}, {5, "0,1,2,3,4,"}, {9, "0,1,2,3,4,"}};
  for (const Case& c : cases) {
    auto list = Strings(5);
    list->SetCapacity(c.capacity);
    EXPECT_EQ(Texts(*list), c.texts) << c.capacity;
    EXPECT_GE(list->Capacity(), list->Count());
  }
  auto list = Strings(1);
  EXPECT_THROW(list->SetCapacity(-1), rtl::EListError);
  EXPECT_EQ(list->Count(), 1);
}

TEST_F(XWSDLArrayTest, PutOfTheItemAlreadyThereKeepsIt) {
  auto list = Strings(2);
  TXWSDLClass* first = list->Get(0);
  // The new unique_ptr claims an object the list already owns. Put has to notice that both are the
  // same object; freeing the old item first would leave the list with a dangling pointer.
  list->Put(0, std::unique_ptr<TXWSDLClass>(first));
  ASSERT_EQ(list->Get(0), first);
  EXPECT_EQ(static_cast<TXWSDLString*>(list->Get(0))->Value(), "0");  // still alive (ASan would object)
}

TEST_F(XWSDLArrayTest, EnumeratorVisitsEveryItemOnce) {
  for (int n : {0, 1, 3}) {
    auto list = Strings(n);
    auto e = list->GetEnumerator();
    // A new enumerator stands before the first item, so MoveNext must succeed once before Current
    // may be read.
    EXPECT_THROW((void)e->Current(), rtl::EListError);  // before the first item
    std::string seen;
    while (e->MoveNext()) seen += static_cast<TXWSDLString*>(e->Current())->Value() + ",";
    EXPECT_EQ(seen, Texts(*list));
    EXPECT_FALSE(e->MoveNext());  // stays after the end
    if (n > 0) {
      // Running off the end leaves Current on the last item. The empty list is left out because
      // Last throws there.
      EXPECT_EQ(e->Current(), list->Last());
    }
  }
}

TEST_F(XWSDLArrayTest, TypedGetterChecksTheItemClass) {
  // A typed item list built over the string list's class information: its items are strings.
  TTestT_ItemType_Array items(TTestT_string_Array::kClassInfo);
  std::string message;
  try {
    (void)items.New();
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "TTestT_string_Array: item of class TTestT_string is not a TTestT_ItemType");
  // New adds the string first and checks its type afterwards, so the list holds one item although
  // the call threw.
  ASSERT_EQ(items.Count(), 1);
  auto e = items.GetEnumerator();
  ASSERT_TRUE(e->MoveNext());
  // The qualified call reaches the base class Get, which hands out the item without the typed
  // class check.
  EXPECT_EQ(e->Current(), items.TXWSDLArray::Get(0));
  EXPECT_THROW((void)e->CurrentAs<TTestT_ItemType>(), rtl::Exception);
  EXPECT_EQ(e->CurrentAs<TTestT_string>(), items.TXWSDLArray::Get(0));
}

TEST_F(XWSDLArrayTest, PutAndInsertRefuseItemsOfAnotherClass) {
  struct Case {
    std::string name;
    std::function<void(TXWSDLArray&, std::unique_ptr<TXWSDLClass>)> op;
  };
  // Positions 0, 1 and 9 in a list of two cover replacing, inserting between items and appending
  // past the end. The operations take the base list type, so an item of the wrong class compiles
  // and is refused only at run time.
  const Case cases[] = {
      {"put", [](TXWSDLArray& l, auto item) { l.Put(0, std::move(item)); }},
      {"insert", [](TXWSDLArray& l, auto item) { l.Insert(1, std::move(item)); }},
      {"insert beyond count", [](TXWSDLArray& l, auto item) { l.Insert(9, std::move(item)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = Strings(2);
    TXWSDLClass* first = list->Get(0);
    std::string message;
    try {
      c.op(*list, std::make_unique<TTestT_ItemType>());
    } catch (const rtl::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, "TTestT_string_Array: item of class TTestT_ItemType is not a TTestT_string");
    EXPECT_EQ(Texts(*list), "0,1,");
    // Equal texts could also come from a replaced object; the same pointer proves that Put refused
    // before it freed the old item.
    EXPECT_EQ(list->Get(0), first);
  }
  // A list without item class takes any schema object.
  static constexpr XWSDLClassInfo kAnyList{{"TTestT_Any_Array", &TXWSDLArray::kClassInfo, nullptr, &kAnyList}, 98};
  TXWSDLArray any(kAnyList);
  any.Insert(0, std::make_unique<TTestT_ItemType>());
  any.Insert(1, String("x"));
  EXPECT_EQ(any.Count(), 2);
}

TEST_F(XWSDLArrayTest, NewOfAnUnregisteredClassIsAClearError) {
  // The record holds its own address, which is a constant only because it has static storage. It
  // has a creator function but is never passed to RegisterClass, so looking up its name fails.
  static constexpr XWSDLClassInfo kUnregisteredItem{
      {"TTestT_NeverRegistered", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_string>, &kUnregisteredItem},
      95};
  static constexpr XWSDLClassInfo kList{
      {"TTestT_NeverRegistered_Array", &TXWSDLArray::kClassInfo, nullptr, &kList}, 96, {}, {}, false,
      &kUnregisteredItem};
  TXWSDLArray list(kList);
  std::string message;
  try {
    list.New();
  } catch (const rtl::EClassNotFound& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "TXWSDLArray.New : class TTestT_NeverRegistered is not registered");
  // The failed New must not leave an empty slot behind.
  EXPECT_EQ(list.Count(), 0);
  // With no item class in the record, the element class name falls back to the base class.
  static constexpr XWSDLClassInfo kPlain{{"TTestT_Plain_Array", &TXWSDLArray::kClassInfo, nullptr, &kPlain}, 97};
  EXPECT_EQ(TXWSDLArray(kPlain).GetElementClassName(), "TXWSDLClass");
}

TEST_F(XWSDLArrayTest, ClearOfAListKeepsItsXmlns) {
  auto list = Strings(3);
  list->SetXmlns("urn:x");
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Xmlns(), "urn:x");
}

}  // namespace
}  // namespace orvelle::ebay
