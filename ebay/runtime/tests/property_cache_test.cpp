// The property-list cache: one record per class, use counts, flushing, and the questions about one property.
#include "ebay/runtime/property_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/tests/test_schema.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using namespace test;  // NOLINT: the test schema's classes

std::vector<std::string> Names(const TQuvoRTTIInfo* r) {
  std::vector<std::string> names;
  for (int i = 0; i < r->PropCnt; ++i) names.emplace_back(TQuvoRTTICache::Name(r, i));
  return names;
}

TEST(PropertyCache, OneRecordPerClassWithBalancedUseCounts) {
  TQuvoRTTICache cache;
  TTestT_ItemType a;
  TTestT_ItemType b;
  EXPECT_EQ(cache.UseCount(41), -1);
  PQuvoRTTIInfo ra = cache.enterRTTI(a, a.TypeId());
  PQuvoRTTIInfo rb = cache.enterRTTI(b, b.TypeId());
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(cache.UseCount(41), 2);
  cache.leaveRTTI(41);
  cache.leaveRTTI(41);
  EXPECT_EQ(cache.UseCount(41), 0);
}

TEST(PropertyCache, FlushFreesOnlyUnusedLists) {
  TQuvoRTTICache cache;
  cache.enterRTTI(TTestT_ItemType::kClassInfo, 41);
  cache.enterRTTI(TTestT_ItemType::kClassInfo, 41);  // nested use of the same class
  cache.enterRTTI(TTestT_UserType::kClassInfo, 40);
  cache.leaveRTTI(40);
  cache.flush(false);
  EXPECT_EQ(cache.UseCount(40), -1);  // not in use: freed
  EXPECT_EQ(cache.UseCount(41), 2);   // in use: kept
  cache.leaveRTTI(41);
  cache.leaveRTTI(41);
  cache.flush(false);
  EXPECT_EQ(cache.UseCount(41), -1);
  // A later use builds the list again.
  PQuvoRTTIInfo r = cache.enterRTTI(TTestT_ItemType::kClassInfo, 41);
  EXPECT_EQ(r->PropCnt, 6);
  cache.leaveRTTI(41);
  cache.flush(true);
  EXPECT_EQ(cache.UseCount(41), -1);
}

TEST(PropertyCache, ListsStartWithTheBaseElements) {
  struct Case {
    const XWSDLClassInfo* cls;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {&TTestT_string::kClassInfo, {}},
      {&TTestT_AmountType::kClassInfo, {"currencyID"}},
      {&TTestT_RefundLineType::kClassInfo, {"currencyID", "_type"}},
      {&TTestT_GetItemRequest::kClassInfo,
       {"DetailLevel", "ErrorLanguage", "ItemID", "Item", "Items", "Tags", "Refund", "Ack", "Duration", "Picture"}},
  };
  TQuvoRTTICache cache;
  for (const Case& c : cases) {
    RttiUse use(cache, *c.cls);
    EXPECT_EQ(Names(use.get()), c.names) << c.cls->name;
    EXPECT_EQ(use->TypeData, c.cls);
  }
}

TEST(PropertyCache, ByNameIgnoresCase) {
  TQuvoRTTICache cache;
  RttiUse use(cache, TTestT_GetItemRequest::kClassInfo);
  struct Case {
    std::string name;
    int index;
  };
  const std::vector<Case> cases = {
      {"ITEMID", 2}, {"itemid", 2}, {"DetailLevel", 0}, {"Picture", 9}, {"NoSuch", -1}, {"", -1}, {"Item", 3},
  };
  for (const Case& c : cases) {
    bool valid = c.index == -1;  // the opposite of what must come back
    EXPECT_EQ(TQuvoRTTICache::ByName(use.get(), c.name, &valid), c.index) << c.name;
    EXPECT_EQ(valid, c.index != -1) << c.name;
    EXPECT_EQ(TQuvoRTTICache::ByName(use.get(), c.name), c.index) << c.name;
  }
}

TEST(PropertyCache, QuestionsAboutOneProperty) {
  TQuvoRTTICache cache;
  TTestT_ItemType item;
  RttiUse use(cache, item.SchemaClassInfo());
  EXPECT_EQ(TQuvoRTTICache::Kind(use.get(), 3), TTypeKind::tkClass);
  EXPECT_EQ(&TQuvoRTTICache::ClassType(use.get(), 3), &TTestT_AmountType::kClassInfo);
  EXPECT_EQ(TQuvoRTTICache::AsObject(use.get(), 4, item), item.Seller());

  EXPECT_TRUE(TQuvoRTTICache::AsVariant(use.get(), 0, item).IsNull());  // null value
  item.ItemID()->SetValue("110");
  EXPECT_EQ(TQuvoRTTICache::AsVariant(use.get(), 0, item).AsString(), "110");
  EXPECT_TRUE(TQuvoRTTICache::AsVariant(use.get(), 4, item).IsEmpty());  // a complex object

  auto user = std::make_unique<TTestT_UserType>();
  TXWSDLClass* raw = user.get();
  EXPECT_EQ(TQuvoRTTICache::SetObject(use.get(), 4, item, std::move(user)), nullptr);
  EXPECT_EQ(item.Seller(), raw);
  auto wrong = std::make_unique<TTestT_string>();
  TXWSDLClass* wrong_raw = wrong.get();
  EXPECT_EQ(TQuvoRTTICache::SetObject(use.get(), 4, item, std::move(wrong)).get(), wrong_raw);  // handed back
  EXPECT_EQ(item.Seller(), raw);
}

TEST(PropertyCache, TypeIdAtTheLimitIsRefused) {
  TQuvoRTTICache cache;
  static constexpr XWSDLClassInfo kTooHigh{{"TTestT_TooHigh", &TXWSDLClass::kClassInfo, nullptr, &kTooHigh}, 20000};
  EXPECT_THROW(cache.enterRTTI(kTooHigh, 20000), rtl::Exception);
  EXPECT_EQ(cache.UseCount(19999), -1);
  cache.enterRTTI(TTestT_string::kClassInfo, 19999);
  EXPECT_EQ(cache.UseCount(19999), 1);
  cache.leaveRTTI(19999);
}

TEST(PropertyCache, ThreadsShareTheProcessCache) {
  // Several threads build whole trees of the same classes at once and walk them through the shared records (IsNull
  // of a made tree enters the record of every class in it); the records must come out balanced.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) {
        TTestT_BranchType branch;
        EXPECT_EQ(CountObjects(branch), 100u);  // every element touched, so every one is made
        EXPECT_TRUE(branch.IsNull());
        branch.Clear();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(RttiCache().UseCount(71), 0);
  EXPECT_EQ(RttiCache().UseCount(70), 0);
}

}  // namespace
}  // namespace orvelle::ebay
