// The engine's object list and object stack: ownership, growth, moves and the quick sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "db/lib/base/object_list.h"
#include "db/lib/base/stack.h"

namespace orvelle::db {
namespace {

// An object with a number that logs its destruction.
struct Item : TZODAVEBaseObject {
  Item(int n, std::vector<int>* freed) : number(n), freed_log(freed) {}
  ~Item() override {
    if (freed_log != nullptr) freed_log->push_back(number);
  }
  int number;
  // Not owned, and null turns logging off. Otherwise the vector must outlive the item, since the
  // destructor appends to it, so a log is declared before the list that frees into it.
  std::vector<int>* freed_log;
};

// Nil slots come out as -1, so no item should carry that number. The cast is unchecked: the list
// may hold only Item objects and nil.
std::vector<int> Numbers(const TZODAVEObjectList& list) {
  std::vector<int> numbers;
  for (int32_t i = 0; i < list.Count(); ++i) {
    numbers.push_back(list[i] == nullptr ? -1 : static_cast<Item*>(list[i])->number);
  }
  return numbers;
}

// Comparing instead of subtracting keeps the sign right where a difference could overflow int.
int32_t CompareItems(TZODAVEBaseObject* l, TZODAVEBaseObject* r) {
  const int a = static_cast<Item*>(l)->number, b = static_cast<Item*>(r)->number;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Shared by all CountingCompare calls, so it has to be zeroed before each sort that is measured.
int compare_calls = 0;
int32_t CountingCompare(TZODAVEBaseObject* l, TZODAVEBaseObject* r) {
  ++compare_calls;
  return CompareItems(l, r);
}

TEST(ObjectList, EmptyListAnswersNil) {
  TZODAVEObjectList list(true);
  // Lives on the stack and is never added, so an owning list must refuse to remove it rather than
  // delete it.
  Item stranger(1, nullptr);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Find(&stranger), -1);
  EXPECT_FALSE(list.Remove(&stranger));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(ObjectList, OwningListFreesOnDeleteButNotOnExtract) {
  std::vector<int> freed;
  TZODAVEObjectList list(true);
  for (int n = 0; n < 4; ++n) list.Add(new Item(n, &freed));
  list.Delete(1);
  EXPECT_EQ(freed, (std::vector<int>{1}));
  std::unique_ptr<TZODAVEBaseObject> extracted(list.Extract(0));
  EXPECT_EQ(static_cast<Item*>(extracted.get())->number, 0);
  EXPECT_EQ(freed, (std::vector<int>{1}));
  EXPECT_EQ(Numbers(list), (std::vector<int>{2, 3}));
  TZODAVEBaseObject* three = list.Last();
  EXPECT_TRUE(list.Remove(three));
  EXPECT_EQ(freed, (std::vector<int>{1, 3}));
  // Taken over before the overwrite, because the list then drops its pointer to item 2 without
  // freeing it.
  std::unique_ptr<TZODAVEBaseObject> two(list[0]);
  list.SetObject(0, new Item(9, &freed));  // Overwriting does not free item 2.
  EXPECT_EQ(freed, (std::vector<int>{1, 3}));
  two.reset();
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2}));
  list.Clear();
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2, 9}));
  extracted.reset();
}

TEST(ObjectList, ShrinkingFreesFromTheEndAndGrowingAddsNil) {
  std::vector<int> freed;
  TZODAVEObjectList list(true);
  for (int n = 0; n < 3; ++n) list.Add(new Item(n, &freed));
  list.SetCount(1);
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));
  // Only the count comes back, not the objects: slots 1 and 2 are nil.
  list.SetCount(3);
  EXPECT_EQ(Numbers(list), (std::vector<int>{0, -1, -1}));
}

TEST(ObjectList, NonOwningListFreesNothing) {
  std::vector<int> freed;
  std::vector<std::unique_ptr<Item>> items;
  {
    TZODAVEObjectList list(false);
    for (int n = 0; n < 3; ++n) {
      items.push_back(std::make_unique<Item>(n, &freed));
      list.Add(items.back().get());
    }
    list.Delete(0);
    list.SetCount(1);
    TZODAVEObjectList copy(false);
    copy.Assign(list);
    EXPECT_EQ(Numbers(copy), (std::vector<int>{1}));
  }
  // Both lists are gone by now, while items still holds all three objects, so an entry here could
  // only come from a list.
  EXPECT_TRUE(freed.empty());
}

TEST(ObjectList, InsertAndExchangeMoveItems) {
  std::vector<int> freed;
  TZODAVEObjectList list(true);
  for (int n = 0; n < 4; ++n) list.Add(new Item(n, &freed));
  list.Insert(list.Count(), new Item(4, &freed));
  list.Insert(0, new Item(10, &freed));
  list.Insert(2, new Item(11, &freed));
  EXPECT_EQ(Numbers(list), (std::vector<int>{10, 0, 11, 1, 2, 3, 4}));
  // Exchange moves rather than swaps: the object at the first index goes to the second, and those
  // between shift by one. Here 10 goes from index 0 to 6 and 4 slides to index 5, where a swap
  // would have put 4 at index 0.
  list.Exchange(0, list.Count() - 1);
  EXPECT_EQ(Numbers(list), (std::vector<int>{0, 11, 1, 2, 3, 4, 10}));
  // The other direction: 4 goes from index 5 to 1, and 11, 1, 2 and 3 each shift one place towards
  // the end.
  list.Exchange(5, 1);
  EXPECT_EQ(Numbers(list), (std::vector<int>{0, 4, 11, 1, 2, 3, 10}));
  EXPECT_EQ(list.Find(list[3]), 3);
}

TEST(ObjectList, CapacityGrowsBy256AndNeverShrinks) {
  TZODAVEObjectList list(true);
  // One list grows through all rows, so the counts must ascend.
  const std::pair<int, int32_t> cases[] = {{1, 256}, {256, 256}, {257, 512}};
  for (auto [count, capacity] : cases) {
    while (list.Count() < count) list.Add(new Item(list.Count(), nullptr));
    EXPECT_EQ(list.Capacity(), capacity) << count;
  }
  list.Clear();
  EXPECT_EQ(list.Capacity(), 512);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ObjectList, SortsWithTheCompareFunction) {
  std::mt19937 rng(3);
  for (int size : {0, 1, 2, 3, 10, 257, 1000}) {
    TZODAVEObjectList list(true);
    std::vector<int> expected;
    for (int i = 0; i < size; ++i) {
      // Equal items look the same in Numbers, so the check does not need a stable sort.
      const int n = static_cast<int>(rng() % 50);  // Duplicates included.
      list.Add(new Item(n, nullptr));
      expected.push_back(n);
    }
    compare_calls = 0;
    list.Sort(CountingCompare);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Numbers(list), expected) << size;
    if (size < 2) {
      EXPECT_EQ(compare_calls, 0) << size;
    }
  }
}

TEST(ObjectStack, PopsInReverseOrderAndFreesTheRest) {
  std::vector<int> freed;
  {
    TZODAVEObjectStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    stack.Push(new Item(1, &freed));
    stack.Push(std::vector<TZODAVEBaseObject*>{new Item(2, &freed), new Item(3, &freed)});
    EXPECT_EQ(stack.Count(), 3);
    EXPECT_EQ(static_cast<Item*>(stack.Peek())->number, 3);
    std::unique_ptr<TZODAVEBaseObject> top(stack.Pop());
    EXPECT_EQ(static_cast<Item*>(top.get())->number, 3);
    EXPECT_EQ(stack.Count(), 2);
    // These 290 items on top of 1 and 2 make 292, past the first 256 slots.
    for (int n = 10; n < 300; ++n) stack.Push(new Item(n, &freed));
    EXPECT_EQ(stack.Capacity(), 512);
    // Logs item 3 before the log is cleared, which leaves only the stack destructor's frees to be
    // counted below.
    top.reset();
    freed.clear();
  }
  // Stops the test on a mismatch, since front and back of an empty vector are undefined.
  ASSERT_EQ(freed.size(), 292u);
  EXPECT_EQ(freed.front(), 299);  // Top first.
  EXPECT_EQ(freed.back(), 1);
}

}  // namespace
}  // namespace orvelle::db
