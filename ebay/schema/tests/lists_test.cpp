// The generated lists through their typed operations: positions and index errors, replacement, clearing, the
// typed enumerator, the item class names, and which items a list accepts.
#include "ebay/schema/trading_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ebay/runtime/xwsdl_array.h"
#include "ebay/schema/trading_schema.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

class ListsTest : public ::testing::Test {
 protected:
  // Registers the generated classes once, before the suite's first test builds a list.
  static void SetUpTestSuite() { RegisterTradingSchema(); }

  // A list of n strings "0", "1", ...
  static std::unique_ptr<TeBayT_string_Array> Strings(int n) {
    auto list = std::make_unique<TeBayT_string_Array>();
    // New appends the item and returns it while the list keeps ownership, so the value can be set
    // in place.
    for (int i = 0; i < n; ++i) list->New()->SetValue(std::to_string(i));
    return list;
  }
  // Returns an owning pointer because Insert and Put take the item over.
  static std::unique_ptr<TeBayT_string> String(const std::string& text) {
    auto s = std::make_unique<TeBayT_string>();
    s->SetValue(text);
    return s;
  }
  // A comma follows each item, the last included, so an empty list gives "" and differs from a
  // list holding one empty string, which gives ",".
  static std::string Texts(const TeBayT_string_Array& list) {
    std::string texts;
    for (int i = 0; i < list.Count(); ++i) texts += list.Get(i)->Value() + ",";
    return texts;
  }
};

TEST_F(ListsTest, TypedOperations) {
  struct Case {
    std::string name;
    std::function<void(TeBayT_string_Array&)> op;
    std::string texts;   // the list afterwards
    std::string raised;  // the index error's message, empty when none
  };
  // Insert and Put treat the upper end differently. With three items, Insert at 8 appends at
  // position 3, whereas Put at 3 raises, since there is no item to replace. A negative position
  // raises for Insert too.
  const Case cases[] = {
      {"insert past the end appends", [](auto& l) { l.Insert(l.Count() + 5, String("x")); }, "0,1,2,x,", ""},
      {"insert at 1", [](auto& l) { l.Insert(1, String("x")); }, "0,x,1,2,", ""},
      {"insert(-1)", [](auto& l) { l.Insert(-1, String("x")); }, "0,1,2,", "List index out of bounds (-1)"},
      {"put replaces", [](auto& l) { l.Put(0, String("y")); }, "y,1,2,", ""},
      {"put past the end", [](auto& l) { l.Put(3, String("y")); }, "0,1,2,", "List index out of bounds (3)"},
      {"new appends", [](auto& l) { l.New()->SetValue("n"); }, "0,1,2,n,", ""},
      {"clear", [](auto& l) { l.Clear(); }, "", ""},
      {"get(3)", [](auto& l) { (void)l.Get(3); }, "0,1,2,", "List index out of bounds (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new "0,1,2," list, so the expected texts do not depend on the order
    // of the cases.
    auto list = Strings(3);
    std::string raised;
    try {
      c.op(*list);
    } catch (const rtl::EListError& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, c.raised);
    // Checked after a raised error as well: a failed operation has to leave the items as they
    // were.
    EXPECT_EQ(Texts(*list), c.texts);
    // A list counts as null exactly when it has no items, so clear makes it null again.
    EXPECT_EQ(list->IsNull(), c.texts.empty());
  }
}

TEST_F(ListsTest, EmptyListRaisesTheIndexError) {
  TeBayT_ErrorType_Array errors;
  EXPECT_TRUE(errors.IsNull());
  EXPECT_THROW((void)errors.Get(0), rtl::EListError);
  EXPECT_THROW((void)errors.Last(), rtl::EListError);
  // Enumerating an empty list is no error: the first MoveNext simply answers false.
  EXPECT_FALSE(errors.GetEnumerator()->MoveNext());
}

TEST_F(ListsTest, EnumeratorEndsOnTheLastItem) {
  auto list = Strings(3);
  std::unique_ptr<TeBayT_string_Enumerator> e = list->GetEnumerator();
  std::string seen;
  // The enumerator starts before the first item, so MoveNext has to be called before Current.
  while (e->MoveNext()) {
    TeBayT_string* item = e->Current();
    seen += item->Value() + ",";
  }
  EXPECT_EQ(seen, "0,1,2,");
  EXPECT_FALSE(e->MoveNext());
  // Running off the end does not move the position: after a further MoveNext answers false,
  // Current still gives the last item.
  EXPECT_EQ(e->Current(), list->Last());
  EXPECT_EQ(e->GetCurrent()->Value(), "2");
}

TEST_F(ListsTest, ElementClassNames) {
  const struct {
    // Held by the base list type, so the item class has to come from the list object itself and
    // not from the pointer's type.
    std::unique_ptr<TXWSDLArray> list;
    const char* item;
  } cases[] = {
      {std::make_unique<TeBayT_string_Array>(), "TeBayT_string"},
      {std::make_unique<TeBayT_AmountType_Array>(), "TeBayT_AmountType"},
      {std::make_unique<TeBayT_TransactionType_Array>(), "TeBayT_TransactionType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(c.list->GetElementClassName(), c.item);
    EXPECT_EQ(c.list->New()->ClassName(), c.item);
  }
}

TEST_F(ListsTest, ADescendantOfTheItemClassIsAccepted) {
  TeBayT_AmountType_Array amounts;
  amounts.Insert(0, std::make_unique<TeBayT_RefundLineType>());
  amounts.Put(0, std::make_unique<TeBayT_RefundLineType>());  // the first one is freed
  amounts.Insert(1, std::make_unique<TeBayT_AmountType>());
  // Two items after three calls, because Put replaced the first item and did not add one.
  ASSERT_EQ(amounts.Count(), 2);
  EXPECT_EQ(amounts.Get(0)->ClassName(), "TeBayT_RefundLineType");
  EXPECT_EQ(amounts.Get(1)->ClassName(), "TeBayT_AmountType");
}

TEST_F(ListsTest, AnotherClassIsRefusedThroughTheBaseList) {
  const struct {
    const char* name;
    std::function<void(TXWSDLArray&)> op;
  } cases[] = {
      {"insert", [](TXWSDLArray& l) { l.Insert(0, std::make_unique<TeBayT_UserType>()); }},
      {"put", [](TXWSDLArray& l) { l.Put(0, std::make_unique<TeBayT_UserType>()); }},
      {"put of a base class", [](TXWSDLArray& l) { l.Put(0, std::make_unique<TeBayT_double>()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TeBayT_AmountType_Array amounts;
    // Kept to compare by address below: after a refused Put the list has to hold this very object,
    // not an equal one.
    TeBayT_AmountType* first = amounts.New();
    std::string raised;
    try {
      c.op(amounts);
    } catch (const rtl::Exception& e) {
      raised = e.Message();
    }
    // rfind with position 0 can match just at the start, which makes this a prefix test; the class
    // name in the middle of the message is left unchecked.
    EXPECT_EQ(raised.rfind("TeBayT_AmountType_Array: item of class ", 0), 0u) << raised;
    EXPECT_NE(raised.find(" is not a TeBayT_AmountType"), std::string::npos) << raised;
    ASSERT_EQ(amounts.Count(), 1);
    EXPECT_EQ(amounts.Get(0), first);
  }
}

TEST_F(ListsTest, TypedAccessChecksTheItemClass) {
  // A typed amount list over the string list's record holds strings: its typed reads refuse them.
  TeBayT_AmountType_Array amounts(TeBayT_string_Array::kClassInfo);
  // The qualified call makes the item through the base list, which follows the record and so
  // creates a string.
  TXWSDLClass* item = amounts.TXWSDLArray::New();
  EXPECT_EQ(item->ClassName(), "TeBayT_string");
  // The message names the list by its record, TeBayT_string_Array, and the expected item class by
  // the C++ type that is reading.
  const std::string message = "TeBayT_string_Array: item of class TeBayT_string is not a TeBayT_AmountType";
  const std::function<void()> reads[] = {
      [&] { (void)amounts.Get(0); },
      [&] { (void)amounts.Last(); },
      [&] {
        auto e = amounts.GetEnumerator();
        // The item is present and can be moved to; the refusal is expected when Current hands it
        // out as an amount. If this assertion failed, it would leave just the lambda, and the
        // message comparison below would fail too.
        ASSERT_TRUE(e->MoveNext());
        (void)e->Current();
      },
  };
  for (const auto& read : reads) {
    std::string raised;
    try {
      read();
    } catch (const rtl::Exception& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, message);
  }
}

}  // namespace
}  // namespace orvelle::ebay
