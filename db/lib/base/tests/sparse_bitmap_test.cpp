// The sparse record-number set: the documented cases, stored objects, node retention, and a randomized model test
// against std::set.
#include "db/lib/base/sparse_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/env_count.h"

namespace orvelle::db {
namespace {

std::vector<int32_t> Members(const TZODAVESparseBitmap& set) {
  std::vector<int32_t> members;
  int32_t v = 0;
  while (set.NextBitSet(v)) members.push_back(v);
  return members;
}

// The tree's invariant, checked node by node: an inner node's bit i is set exactly when child i exists and holds a
// member, and a minimal set keeps no empty child. Returns whether the node holds a member.
bool HoldsMembersChecked(const TZODAVESparseBitmapNode& node, bool minimal) {
  if (node.IsLeaf()) return !node.Empty();
  bool any = false;
  for (int32_t i = 1; i <= 256; ++i) {
    const TZODAVESparseBitmapNode* child = node.Child(i);
    const bool holds = child != nullptr && HoldsMembersChecked(*child, minimal);
    EXPECT_EQ(node.Bitmap().BitSet(i), holds) << "level " << node.Level() << " child " << i;
    if (minimal) {
      EXPECT_TRUE(child == nullptr || holds) << "an empty child kept, level " << node.Level() << " child " << i;
    }
    any = any || holds;
  }
  return any;
}

std::unique_ptr<TZODAVESparseBitmap> MakeSet(int32_t bit_count, const std::vector<int32_t>& values,
                                             bool minimal = true) {
  auto set = std::make_unique<TZODAVESparseBitmap>(minimal, true);
  set->SetBitCount(bit_count);
  for (int32_t v : values) set->SetBit(v);
  return set;
}

TEST(SparseBitmap, IgnoresValuesOutsideTheRangeAndSearchesAcrossLeaves) {
  TZODAVESparseBitmap set(true, true);
  set.SetBitCount(1'000'000);
  set.SetBit(0);
  set.SetBit(1'000'001);
  set.SetBit(-5);
  EXPECT_EQ(set.TotalBitsSet(), 0);
  for (int32_t v : {256, 257, 65'537}) set.SetBit(v);
  EXPECT_EQ(set.TotalBitsSet(), 3);
  EXPECT_FALSE(set.BitSet(0));
  EXPECT_FALSE(set.BitSet(1'000'001));
  // 256 ends the first leaf of the first level-2 node, 257 starts the second, 65,537 lies in the second level-1 node.
  const TZODAVESparseBitmapNode* level1 = set.RootNode().Child(1);
  ASSERT_NE(level1, nullptr);
  EXPECT_EQ(level1->Bitmap().TotalBitsSet(), 2);
  const TZODAVESparseBitmapNode* level2 = level1->Child(1);
  EXPECT_EQ(level2->Bitmap().TotalBitsSet(), 2);  // Leaves 1 (256) and 2 (257).
  EXPECT_TRUE(level2->Child(1)->IsLeaf());
  EXPECT_TRUE(level2->Child(1)->Bitmap().BitSet(256));
  EXPECT_TRUE(level2->Child(2)->Bitmap().BitSet(1));
  EXPECT_TRUE(level1->Child(2)->Child(1)->Bitmap().BitSet(1));  // 65,537: first value of the second level-2 block.

  EXPECT_EQ(Members(set), (std::vector<int32_t>{256, 257, 65'537}));
  std::vector<int32_t> backwards;
  for (int32_t v = 1'000'001; set.PriorBitSet(v);) backwards.push_back(v);
  EXPECT_EQ(backwards, (std::vector<int32_t>{65'537, 257, 256}));
}

TEST(SparseBitmap, SearchResultsAtTheEdges) {
  auto set_owner = MakeSet(1000, {1, 2, 3, 1000});
  TZODAVESparseBitmap& set = *set_owner;
  struct Case {
    const char* what;
    bool (TZODAVESparseBitmap::*search)(int32_t&) const;
    int32_t start;
    bool found;
    int32_t result;  // Value after the call (the start when nothing was found).
  };
  const Case cases[] = {
      {"next set from 0", &TZODAVESparseBitmap::NextBitSet, 0, true, 1},
      {"next set from 3", &TZODAVESparseBitmap::NextBitSet, 3, true, 1000},
      {"next set at BitCount", &TZODAVESparseBitmap::NextBitSet, 1000, false, 1000},
      {"next clear from 0", &TZODAVESparseBitmap::NextBitClear, 0, true, 4},
      {"next clear from 999", &TZODAVESparseBitmap::NextBitClear, 999, false, 999},
      {"prior set from 1", &TZODAVESparseBitmap::PriorBitSet, 1, false, 1},
      {"prior set from 0", &TZODAVESparseBitmap::PriorBitSet, 0, false, 0},
      {"prior set from end", &TZODAVESparseBitmap::PriorBitSet, 1001, true, 1000},
      {"prior set from 1000", &TZODAVESparseBitmap::PriorBitSet, 1000, true, 3},
      {"prior clear from end", &TZODAVESparseBitmap::PriorBitClear, 1001, true, 999},
      {"prior clear from 4", &TZODAVESparseBitmap::PriorBitClear, 4, false, 4},
      {"prior clear from far beyond", &TZODAVESparseBitmap::PriorBitClear, 50'000, true, 999},
  };
  for (const Case& c : cases) {
    int32_t v = c.start;
    EXPECT_EQ((set.*c.search)(v), c.found) << c.what;
    EXPECT_EQ(v, c.result) << c.what;
  }
}

// A forward search from a member (the finger stands on its leaf) finds the next member wherever the tree holds it:
// in the same leaf, the next leaf of the same parent, under the next level-2 or level-1 node, or under the next
// child of the root, past nodes that a set keeping its nodes holds emptied; after the last member it finds nothing.
// Each search is checked against the members, from the member itself and from the last value of its leaf, with the
// stored object of the member found.
TEST(SparseBitmap, SearchesOnFromTheFingerAcrossEveryLevel) {
  struct Row {
    const char* name;
    std::vector<int32_t> members;
    std::vector<int32_t> emptied;  // Set and cleared again before the members are set.
  };
  const Row rows[] = {
      {"one member", {150'000}, {}},
      {"same leaf, then nothing", {7, 9}, {}},
      {"next leaf of the parent", {5, 300, 600}, {}},
      {"next level-2 node", {5, 70'000, 140'000}, {}},
      {"next level-1 node", {5, 16'777'300, 16'777'301}, {}},
      {"next child of the root", {5, 33'554'433, 2'000'000'000}, {}},
      {"past emptied nodes", {5, 2'000'000'000}, {300, 70'000, 16'777'300, 33'554'433}},
      {"emptied nodes after the last", {5, 700}, {900, 80'000, 20'000'000, 40'000'000}},
  };
  for (const Row& row : rows) {
    for (const bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      TZODAVESparseBitmap set(minimal, /*owns_objects=*/false);
      set.SetBitCount(2'100'000'000);
      for (const int32_t v : row.emptied) {
        set.SetBit(v);
        set.ClearBit(v);
      }
      std::vector<TZODAVEBaseObject> objects(row.members.size());
      for (size_t i = 0; i < row.members.size(); ++i) set.SetBit(row.members[i], &objects[i], false);
      HoldsMembersChecked(set.RootNode(), minimal);
      for (size_t i = 0; i < row.members.size(); ++i) {
        const int32_t member = row.members[i];
        const int32_t leaf_end = (member - 1) / 256 * 256 + 256;
        for (const int32_t start : {member, leaf_end}) {
          SCOPED_TRACE("from " + std::to_string(start) + " after " + std::to_string(member));
          // Places the finger on the member's leaf, as a walk does.
          int32_t at = member - 1;
          TZODAVEBaseObject* stored = nullptr;
          ASSERT_TRUE(set.NextBitSet(at, stored));
          ASSERT_EQ(at, member);
          const auto next = std::upper_bound(row.members.begin(), row.members.end(), start);
          int32_t v = start;
          EXPECT_EQ(set.NextBitSet(v, stored), next != row.members.end());
          if (next != row.members.end()) {
            EXPECT_EQ(v, *next);
            EXPECT_EQ(stored, &objects[static_cast<size_t>(next - row.members.begin())]);
          } else {
            EXPECT_EQ(v, start);
          }
        }
      }
      EXPECT_EQ(Members(set), row.members);
    }
  }
}

// Searching from the end needs no BitCount() + 1, so it works up to the largest bit count.
TEST(SparseBitmap, SearchesFromTheEndAtEveryBitCount) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    int32_t bit_count;
    std::vector<int32_t> members;
    bool (TZODAVESparseBitmap::*search)(int32_t&) const;
    bool found;
    int32_t result;  // Value after the call (-1, unchanged, when nothing was found).
  };
  const Case cases[] = {
      {"last set, the largest value a member", kMax, {5, kMax}, &TZODAVESparseBitmap::LastBitSet, true, kMax},
      {"last clear, the largest value a member", kMax, {5, kMax}, &TZODAVESparseBitmap::LastBitClear, true, kMax - 1},
      {"last set below the largest value", kMax, {5}, &TZODAVESparseBitmap::LastBitSet, true, 5},
      {"last clear, the largest value free", kMax, {5}, &TZODAVESparseBitmap::LastBitClear, true, kMax},
      {"last set of a small set", 1000, {1, 2, 3, 1000}, &TZODAVESparseBitmap::LastBitSet, true, 1000},
      {"last clear of a small set", 1000, {1, 2, 3, 1000}, &TZODAVESparseBitmap::LastBitClear, true, 999},
      {"last set of an empty set", 1000, {}, &TZODAVESparseBitmap::LastBitSet, false, -1},
      {"last clear of a full set", 3, {1, 2, 3}, &TZODAVESparseBitmap::LastBitClear, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto set = MakeSet(c.bit_count, c.members);
    int32_t v = -1;
    EXPECT_EQ(((*set).*c.search)(v), c.found);
    EXPECT_EQ(v, c.result);
  }
  // Walking backwards from the end over a set of the largest bit count.
  auto set = MakeSet(kMax, {1, kMax - 1, kMax});
  std::vector<int32_t> backwards;
  for (int32_t v = 0; backwards.empty() ? set->LastBitSet(v) : set->PriorBitSet(v);) backwards.push_back(v);
  EXPECT_EQ(backwards, (std::vector<int32_t>{kMax, kMax - 1, 1}));
}

TEST(SparseBitmap, MovesByCountsOfMembers) {
  auto set_owner = MakeSet(100, {5, 7, 9});
  TZODAVESparseBitmap& set = *set_owner;
  struct Case {
    bool forward;
    int32_t start;
    int32_t max_bits;
    int32_t value;
    int32_t count;
  };
  const Case cases[] = {
      {true, 0, 2, 7, 2}, {true, 0, 5, 9, 3}, {true, 9, 1, 9, 0}, {false, 10, 2, 7, 2}, {false, 101, 9, 5, 3},
      {false, 5, 1, 5, 0},
  };
  for (const Case& c : cases) {
    int32_t value = c.start;
    int32_t count = 0;
    if (c.forward) {
      set.NextBitsSet(value, count, c.max_bits);
    } else {
      set.PriorBitsSet(value, count, c.max_bits);
    }
    EXPECT_EQ(value, c.value) << c.forward << " " << c.start << " " << c.max_bits;
    EXPECT_EQ(count, c.count) << c.forward << " " << c.start << " " << c.max_bits;
  }
}

// A move by one member finds the next member inside the leaf the set searched last and past it: walked one step
// at a time from the start, from a value in the middle of a leaf, from a negative value, after a look elsewhere
// moved the leaf searched last, and as the last step of a longer move; none past the last member or the bit count.
TEST(SparseBitmap, StepsOneMemberAtATime) {
  const std::vector<int32_t> members = {3, 255, 256, 257, 600, 70'000, 99'999};
  auto set_owner = MakeSet(100'000, members);
  TZODAVESparseBitmap& set = *set_owner;
  std::vector<int32_t> walked;
  int32_t value = 0;
  for (int32_t count = 0; set.NextBitsSet(value, count, count + 1);) {
    ASSERT_EQ(count, static_cast<int32_t>(walked.size()) + 1);
    walked.push_back(value);
  }
  EXPECT_EQ(walked, members);
  struct Case {
    int32_t look_at;  // A value asked about first (0: none).
    int32_t start;
    int32_t count;    // The members counted before the step; the step makes count + 1.
    bool found;
    int32_t value;
  };
  const Case cases[] = {
      {0, 4, 0, true, 255},     {0, 255, 0, true, 256},   {3, 257, 0, true, 600},  {600, -5, 0, true, 3},
      {70'000, 254, 4, true, 255}, {256, 600, 0, true, 70'000}, {3, 99'999, 0, false, 99'999},
      {99'999, 100'000, 0, false, 100'000}, {255, 70'001, 0, true, 99'999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "look at " << c.look_at << ", step from " << c.start);
    if (c.look_at != 0) {
      EXPECT_TRUE(set.BitSet(c.look_at));
    }
    int32_t v = c.start;
    int32_t count = c.count;
    EXPECT_EQ(set.NextBitsSet(v, count, c.count + 1), c.found);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(count, c.count + (c.found ? 1 : 0));
  }
}

// Asking about and setting a value of the leaf the set used last answer within the bit count only: after the count
// fell below a member of that leaf the member reads as absent and a value above the count is not set; raised
// again, the member is back and the values set below it are there. Both kinds of set, each step in turn.
TEST(SparseBitmap, TheLeafUsedLastAnswersWithinTheBitCount) {
  struct Step {
    int32_t bit_count;  // Set first when not 0.
    int32_t set;        // SetBit of this value when not 0.
    int32_t asked;
    bool member;
  };
  const Step steps[] = {
      {0, 0, 200, true},     {100, 0, 200, false},  {0, 150, 150, false}, {0, 0, 5, true},   {0, 99, 99, true},
      {300, 0, 200, true},   {0, 0, 150, false},    {0, 250, 250, true},  {0, 0, 301, false}, {255, 0, 250, true},
      {249, 0, 250, false},  {0, 0, 0, false},      {0, 0, -3, false},
  };
  for (const bool minimal : {false, true}) {
    TZODAVESparseBitmap set(minimal, /*owns_objects=*/false);
    set.SetBitCount(1000);
    set.SetBit(5);
    set.SetBit(200);
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "minimal " << minimal << ", count " << step.bit_count << ", set "
                                      << step.set << ", asked " << step.asked);
      if (step.bit_count != 0) set.SetBitCount(step.bit_count);
      if (step.set != 0) set.SetBit(step.set);
      EXPECT_EQ(set.BitSet(step.asked), step.member);
    }
  }
}

TEST(SparseBitmap, ASetEmptiedAnyWayHasNoMemberUntilOneIsSetAgain) {
  // Members in one leaf, in leaves far apart, and the record-lock pattern (one value set and cleared in turn), each
  // set emptied by clearing its members one by one (in order and backwards) or all at once; then values in the
  // emptied leaves, beside them, far away and at the range's edges are no members, and a value set again is.
  struct Case {
    const char* name;
    std::vector<int32_t> members;
  };
  const Case cases[] = {
      {"one leaf", {3, 4, 200}},
      {"leaves far apart", {1, 300, 70'000, 900'000}},
      {"one value", {65'537}},
  };
  enum class Emptying { kAscending, kDescending, kAllAtOnce };
  const std::vector<int32_t> asked = {1, 2, 3, 4, 5, 199, 200, 201, 256, 257, 300, 65'536, 65'537, 70'000, 900'000,
                                      1'000'000};
  for (const bool minimal : {false, true}) {
    for (const Case& c : cases) {
      for (const Emptying emptying : {Emptying::kAscending, Emptying::kDescending, Emptying::kAllAtOnce}) {
        SCOPED_TRACE(testing::Message() << c.name << ", minimal " << minimal << ", emptying "
                                        << static_cast<int>(emptying));
        TZODAVESparseBitmap set(minimal, /*owns_objects=*/false);
        set.SetBitCount(1'000'000);
        for (int32_t round = 0; round < 2; ++round) {
          for (const int32_t v : c.members) set.SetBit(v);
          for (const int32_t v : c.members) EXPECT_TRUE(set.BitSet(v)) << v;
          std::vector<int32_t> order = c.members;
          if (emptying == Emptying::kDescending) std::reverse(order.begin(), order.end());
          if (emptying == Emptying::kAllAtOnce) {
            set.ClearBits();
          } else {
            for (const int32_t v : order) set.ClearBit(v);
          }
          EXPECT_TRUE(Members(set).empty());
          for (const int32_t v : asked) EXPECT_FALSE(set.BitSet(v)) << "round " << round << ", " << v;
          HoldsMembersChecked(set.RootNode(), minimal);
        }
        set.SetBit(201);
        EXPECT_TRUE(set.BitSet(201));
        for (const int32_t v : asked) EXPECT_EQ(set.BitSet(v), v == 201) << v;
      }
    }
  }
}

TEST(SparseBitmap, CombinesSetsWithinTheRange) {
  auto a_owner = MakeSet(3, {2});
  TZODAVESparseBitmap& a = *a_owner;
  a.NotBits();
  EXPECT_EQ(Members(a), (std::vector<int32_t>{1, 3}));
  a.AndBits(*MakeSet(3, {3}));
  EXPECT_EQ(Members(a), (std::vector<int32_t>{3}));
  auto b_owner = MakeSet(3, {1});
  TZODAVESparseBitmap& b = *b_owner;
  b.OrBits(*MakeSet(3, {2}));
  EXPECT_EQ(Members(b), (std::vector<int32_t>{1, 2}));
  auto c_owner = MakeSet(70'000, {});
  TZODAVESparseBitmap& c = *c_owner;
  c.SetBits();
  EXPECT_EQ(c.TotalBitsSet(), 70'000);
  int32_t v = 0;
  EXPECT_FALSE(c.NextBitClear(v));
}

TEST(SparseBitmap, MinimalSetsFreeEmptyNodesOthersKeepThem) {
  for (bool minimal : {true, false}) {
    auto set_owner = MakeSet(20'000'000, {3, 300, 70'000, 17'000'000}, minimal);
  TZODAVESparseBitmap& set = *set_owner;
    EXPECT_EQ(set.RootNode().AllocatedChildCount(), 2);
    for (int32_t v : {3, 300, 70'000, 17'000'000}) set.ClearBit(v);
    EXPECT_EQ(set.TotalBitsSet(), 0);
    EXPECT_EQ(set.RootNode().Bitmap().TotalBitsSet(), 0);
    EXPECT_EQ(set.RootNode().AllocatedChildCount(), minimal ? 0 : 2) << minimal;
    int32_t v = 0;
    EXPECT_FALSE(set.NextBitSet(v));
    v = set.BitCount() + 1;
    EXPECT_FALSE(set.PriorBitSet(v));
    // A kept node comes back empty: values of the past do not reappear.
    set.SetBit(301);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{301}));
  }
}

TEST(SparseBitmap, ClearingPartOfTheTreeKeepsTheRest) {
  auto set_owner = MakeSet(1'000'000, {10, 11, 500'000});
  TZODAVESparseBitmap& set = *set_owner;
  set.ClearBit(10);
  EXPECT_EQ(set.RootNode().Child(1)->Bitmap().TotalBitsSet(), 2);  // Both level-1 children still hold members.
  set.ClearBit(11);
  EXPECT_EQ(set.RootNode().Child(1)->Bitmap().TotalBitsSet(), 1);
  EXPECT_EQ(Members(set), (std::vector<int32_t>{500'000}));
}

// A stored object that counts its destructions.
struct Tracked : TZODAVEBaseObject {
  explicit Tracked(int* counter) : counter_(counter) {}
  ~Tracked() override { ++*counter_; }
  int* counter_;
};

TEST(SparseBitmap, StoredObjectsAreFreedWhenTheSetOwnsThem) {
  int freed = 0;
  {
    TZODAVESparseBitmap set(true, true);
    set.SetBitCount(1000);
    auto* a = new Tracked(&freed);
    auto* b = new Tracked(&freed);
    set.SetBit(10, a, true);
    TZODAVEBaseObject* found = nullptr;
    EXPECT_TRUE(set.BitSet(10, found));
    EXPECT_EQ(found, a);
    int32_t v = 0;
    EXPECT_TRUE(set.NextBitSet(v, found));
    EXPECT_EQ(found, a);
    set.SetBit(10, b, true);  // Replaces a, which is freed.
    EXPECT_EQ(freed, 1);
    set.ClearBit(10, false);  // Dropped, not freed.
    EXPECT_EQ(freed, 1);
    delete b;
    EXPECT_EQ(freed, 2);
    set.SetBit(20, new Tracked(&freed), true);
    set.SetBit(21, new Tracked(&freed), true);
    set.ClearBit(20, true);
    EXPECT_EQ(freed, 3);
    set.SetBit(20);  // Back without an object.
    EXPECT_TRUE(set.BitSet(20, found));
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_EQ(freed, 4);  // The destructor freed the object of 21.

  int kept = 0;
  {
    Tracked object(&kept);
    TZODAVESparseBitmap set(true, false);
    set.SetBitCount(10);
    set.SetBit(1, &object, true);
    set.ClearBits();
  }
  EXPECT_EQ(kept, 1);  // Only the stack object's own destruction.
}

TEST(SparseBitmap, AssignCopiesTheTree) {
  auto source_owner = MakeSet(20'000'000, {1, 256, 65'536, 16'777'217, 19'999'999});
  TZODAVESparseBitmap& source = *source_owner;
  TZODAVESparseBitmap copy(false, true);
  copy.SetBitCount(5);
  copy.SetBit(4);
  copy.Assign(source);
  EXPECT_EQ(copy.BitCount(), 20'000'000);
  EXPECT_EQ(Members(copy), Members(source));
  source.ClearBits();
  EXPECT_EQ(copy.TotalBitsSet(), 5);
}

// Assign over a set that holds members of its own: children only the target has are emptied (freed in a minimal
// set), shared ones are overwritten, and the tree's rule holds after every copy, also when copied back.
TEST(SparseBitmap, AssignOverMembersLeavesOnlyTheSources) {
  const std::vector<int32_t> near = {1, 2, 300, 65'536};
  const std::vector<int32_t> far = {70'000, 16'777'300, 33'554'433, 2'000'000'000};
  struct Row {
    const char* name;
    std::vector<int32_t> target;
    std::vector<int32_t> source;
  };
  const Row rows[] = {
      {"disjoint", near, far},
      {"the source empty", far, {}},
      {"the target empty", {}, far},
      {"shared leaves, other values", {1, 3, 300, 70'001}, {2, 299, 70'000}},
      {"a superset", near, {1, 2, 3, 300, 301, 65'536, 65'537, 70'000}},
  };
  for (const Row& row : rows) {
    for (const bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      auto source = MakeSet(2'100'000'000, row.source);
      auto target = MakeSet(2'100'000'000, row.target, minimal);
      target->Assign(*source);
      EXPECT_EQ(Members(*target), row.source);
      EXPECT_EQ(target->TotalBitsSet(), static_cast<int32_t>(row.source.size()));
      HoldsMembersChecked(target->RootNode(), minimal);
      // Back again: the nodes the first copy emptied or kept are filled anew.
      auto back = MakeSet(2'100'000'000, row.target);
      target->Assign(*back);
      EXPECT_EQ(Members(*target), row.target);
      HoldsMembersChecked(target->RootNode(), minimal);
    }
  }
}

// Assign over leaves with and without stored objects: a leaf that stores none on either side takes the source's
// words alone; where either side stores objects, the target's own owned objects are freed once and the source's
// come over as references, beside the same members.
TEST(SparseBitmap, AssignOverLeavesWithAndWithoutStoredObjects) {
  struct ObjectRow {
    const char* name;
    bool target_objects;  // The target's members carry objects it owns.
    bool source_objects;  // The source's members carry objects it does not own.
  };
  const ObjectRow rows[] = {{"no objects", false, false},
                            {"the target's objects", true, false},
                            {"the source's objects", false, true},
                            {"both", true, true}};
  const std::vector<int32_t> target_values = {1, 3, 256, 300, 70'001};
  const std::vector<int32_t> source_values = {2, 256, 299, 70'000};
  for (const ObjectRow& row : rows) {
    SCOPED_TRACE(row.name);
    int freed = 0;
    std::vector<std::unique_ptr<Tracked>> source_objects;
    TZODAVESparseBitmap source(false, false);
    source.SetBitCount(100'000);
    for (const int32_t v : source_values) {
      if (row.source_objects) {
        source_objects.push_back(std::make_unique<Tracked>(&freed));
        source.SetBit(v, source_objects.back().get(), false);
      } else {
        source.SetBit(v);
      }
    }
    {
      TZODAVESparseBitmap target(false, true);
      target.SetBitCount(100'000);
      for (const int32_t v : target_values) {
        if (row.target_objects) {
          target.SetBit(v, new Tracked(&freed), true);
        } else {
          target.SetBit(v);
        }
      }
      target.Assign(source);
      EXPECT_EQ(freed, row.target_objects ? static_cast<int>(target_values.size()) : 0);
      EXPECT_EQ(Members(target), source_values);
      EXPECT_EQ(target.TotalBitsSet(), static_cast<int32_t>(source_values.size()));
      HoldsMembersChecked(target.RootNode(), false);
      for (size_t i = 0; i < source_values.size(); ++i) {
        TZODAVEBaseObject* found = nullptr;
        EXPECT_TRUE(target.BitSet(source_values[i], found)) << source_values[i];
        EXPECT_EQ(found, row.source_objects ? source_objects[i].get() : nullptr) << source_values[i];
      }
      // The target now owns references to the source's objects: they leave it before it goes.
      if (row.source_objects) {
        for (const int32_t v : source_values) target.ClearBit(v, false);
      }
    }
    EXPECT_EQ(freed, row.target_objects ? static_cast<int>(target_values.size()) : 0);
  }
}

// The one-walk listing of the members: the values at the edges of leaves and inner nodes, and only those within
// BitCount when the owner lowered it without cutting the set.
TEST(SparseBitmap, AppendMembersListsTheMembersWithinTheRange) {
  const std::vector<int32_t> edges = {1,          255,        256,        257,           65'536,       65'537,
                                      16'777'216, 16'777'217, 33'554'432, 2'147'483'646, 2'147'483'647};
  struct Row {
    const char* name;
    int32_t bit_count;  // Set after the members were added.
    std::vector<int32_t> expected;
  };
  const Row rows[] = {
      {"every member", std::numeric_limits<int32_t>::max(), edges},
      {"up to a leaf's last value", 256, {1, 255, 256}},
      {"up to an inner node's last value", 65'536, {1, 255, 256, 257, 65'536}},
      {"inside the first leaf", 254, {1}},
      {"inside a later leaf", 300, {1, 255, 256, 257}},
      {"just before an inner node's last value", 65'535, {1, 255, 256, 257}},
      {"below the first", 0, {}},
  };
  for (const Row& row : rows) {
    for (const bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      auto set = MakeSet(std::numeric_limits<int32_t>::max(), edges, minimal);
      set->SetBitCount(row.bit_count);
      std::vector<int32_t> walked = {-5};  // Appended to, not replaced.
      set->AppendMembers(walked);
      std::vector<int32_t> expected = {-5};
      expected.insert(expected.end(), row.expected.begin(), row.expected.end());
      EXPECT_EQ(walked, expected);
    }
  }
}

// Nodes are kept for reuse per thread: sets built on one thread and freed on another, and sets built from the nodes
// another thread freed, hold exactly their members; the kept nodes go back to the heap when a thread ends (the leak
// checker of the sanitizer build sees them).
TEST(SparseBitmap, NodesFreedOnAnotherThreadServeNewSets) {
  std::vector<int32_t> values;
  for (int32_t v = 1; v <= 3'000'000; v += 997) values.push_back(v);
  std::vector<std::unique_ptr<TZODAVESparseBitmap>> built;
  std::thread maker([&] {
    for (int i = 0; i < 3; ++i) built.push_back(MakeSet(4'000'000, values, i % 2 == 0));
  });
  maker.join();
  built.clear();  // Freed here: these nodes join this thread's cache.
  for (int i = 0; i < 3; ++i) {
    auto again = MakeSet(4'000'000, values, i % 2 == 0);
    EXPECT_EQ(Members(*again), values);
    HoldsMembersChecked(again->RootNode(), i % 2 == 0);
  }
  std::thread other([&] {
    auto set = MakeSet(4'000'000, values);
    TZODAVESparseBitmap copy(false, false);
    copy.Assign(*set);
    EXPECT_EQ(Members(copy), values);
  });
  other.join();
}

// The number of children a node holds, counted slot by slot.
int32_t ChildrenCounted(const TZODAVESparseBitmapNode& node) {
  int32_t count = 0;
  for (int32_t i = 1; i <= 256; ++i) count += node.Child(i) != nullptr ? 1 : 0;
  return count;
}

// Every node's own count of its children is the count of its slots that hold one; returns the nodes seen.
int32_t ChildCountsChecked(const TZODAVESparseBitmapNode& node) {
  if (node.IsLeaf()) return 1;
  EXPECT_EQ(node.AllocatedChildCount(), ChildrenCounted(node)) << "level " << node.Level();
  int32_t nodes = 1;
  for (int32_t i = 1; i <= 256; ++i) {
    if (const TZODAVESparseBitmapNode* child = node.Child(i)) nodes += ChildCountsChecked(*child);
  }
  return nodes;
}

// Sets are built, thinned, emptied and freed in turn, each over children at the first and last slots of a node's
// first slots and of all its slots (child indexes 1, 32, 33, 64, 65, 255 and 256 at levels 1 and 2, and one-member
// sets as a look-up's filter makes them): a node made with the slots of a freed one holds none of its children,
// and every node counts the children it really has.
TEST(SparseBitmap, NodesMadeFromFreedNodesSlotsHoldOnlyTheirOwnChildren) {
  constexpr int32_t kLevel2 = 256;      // The values one level-2 child covers.
  constexpr int32_t kLevel1 = 65'536;   // The values one level-1 child covers.
  const std::vector<std::vector<int32_t>> cases = {
      {1},
      {31 * kLevel2 + 1, 32 * kLevel2 + 1},                         // Level-2 children 32 and 33.
      {63 * kLevel2 + 5, 64 * kLevel2 + 5, 255 * kLevel2 + 256},    // 64, 65 and 256.
      {254 * kLevel2 + 1, 3 * kLevel1 + 255 * kLevel2 + 7},         // 255, and 256 below level-1 child 4.
      {31 * kLevel1 + 1, 32 * kLevel1 + 1, 255 * kLevel1 + 1},      // Level-1 children 32, 33 and 256.
      {150'001}, {9'000}, {199'999}, {37 * kLevel2 + 3},
      {2, 64 * kLevel1 + 100, 64 * kLevel1 + 40 * kLevel2 + 1, 127 * kLevel1 + 255 * kLevel2 + 256},
  };
  for (int round = 0; round < 3; ++round) {
    for (size_t c = 0; c < cases.size(); ++c) {
      const bool minimal = (c + static_cast<size_t>(round)) % 2 == 0;
      std::vector<int32_t> values = cases[c];
      auto set = MakeSet(20'000'000, values, minimal);
      EXPECT_EQ(Members(*set), values) << c;
      HoldsMembersChecked(set->RootNode(), minimal);
      const int32_t nodes = ChildCountsChecked(set->RootNode());
      // The first value goes (its leaf and, in a minimal set, the nodes above it left empty), then all of them.
      set->ClearBit(values.front());
      values.erase(values.begin());
      EXPECT_EQ(Members(*set), values) << c;
      HoldsMembersChecked(set->RootNode(), minimal);
      EXPECT_EQ(ChildCountsChecked(set->RootNode()) == nodes, !minimal) << c;
      set->ClearBits();
      EXPECT_EQ(set->TotalBitsSet(), 0) << c;
      EXPECT_EQ(set->RootNode().AllocatedChildCount(), minimal ? 0 : ChildrenCounted(set->RootNode())) << c;
      if (!minimal) {
        EXPECT_EQ(ChildCountsChecked(set->RootNode()), nodes) << c;  // Emptied, kept.
      }
      // Refilled with the next case's values: only those are members.
      const std::vector<int32_t>& next = cases[(c + 1) % cases.size()];
      for (int32_t v : next) set->SetBit(v);
      EXPECT_EQ(Members(*set), next) << c;
      HoldsMembersChecked(set->RootNode(), minimal);
      ChildCountsChecked(set->RootNode());
      // A copy made after the set is freed has the source's members only.
      auto source = MakeSet(20'000'000, cases[(c + 2) % cases.size()]);
      set.reset();
      TZODAVESparseBitmap copy(!minimal, false);
      copy.Assign(*source);
      EXPECT_EQ(Members(copy), Members(*source)) << c;
      HoldsMembersChecked(copy.RootNode(), !minimal);
      ChildCountsChecked(copy.RootNode());
    }
  }
}

// Walks over the members that clear and set values as they go (a filter scan judging records), through the leaf a
// walk keeps at hand: members, counts and the inner nodes' bits stay those of a set built afresh.
TEST(SparseBitmap, WalksThatWriteAsTheyGoKeepTheTreeExact) {
  std::vector<int32_t> spread;  // Two full leaves, a partial one, and values in other level-1 and root children.
  for (int32_t v = 1; v <= 600; ++v) spread.push_back(v);
  for (int32_t v : {70'000, 70'001, 16'777'300}) spread.push_back(v);
  struct Row {
    const char* name;
    std::vector<int32_t> members;
    bool (*clear)(int32_t v);   // Clears the member visited.
    int32_t (*add)(int32_t v);  // A value to add when visiting v, or 0.
  };
  const Row rows[] = {
      {"every member cleared", spread, [](int32_t) { return true; }, [](int32_t) { return 0; }},
      {"all but each leaf's last value cleared", spread, [](int32_t v) { return v % 256 != 0; },
       [](int32_t) { return 0; }},
      {"each leaf's last value adds the next leaf's first", {256, 300}, [](int32_t) { return false; },
       [](int32_t v) { return v % 256 == 0 && v < 5'000 ? v + 1 : v % 256 == 1 ? v + 255 : 0; }},
      {"a member cleared, the next leaf's first value set", {1, 2, 256, 511}, [](int32_t v) { return v != 511; },
       [](int32_t v) { return v == 256 ? 257 : v == 511 ? 513 : 0; }},
      {"a leaf emptied, then a value of it set again", {5, 1'000}, [](int32_t v) { return v == 5; },
       [](int32_t v) { return v == 5 ? 6 : 0; }},
      {"cleared behind, set ahead", spread, [](int32_t v) { return v % 3 != 0; },
       [](int32_t v) { return v < 70'000 && v % 50 == 0 ? v + 400 : 0; }},
  };
  for (const Row& row : rows) {
    for (bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      auto set = MakeSet(20'000'000, row.members, minimal);
      std::set<int32_t> model(row.members.begin(), row.members.end());
      for (int32_t v = 0, before = 0; set->NextBitSet(v); before = v) {
        const auto next = model.upper_bound(before);
        ASSERT_NE(next, model.end());
        ASSERT_EQ(v, *next);
        if (row.clear(v)) {
          set->ClearBit(v);
          model.erase(v);
          EXPECT_FALSE(set->BitSet(v));
        }
        if (const int32_t added = row.add(v); added != 0) {
          set->SetBit(added);
          model.insert(added);
          EXPECT_TRUE(set->BitSet(added));
        }
      }
      EXPECT_EQ(Members(*set), std::vector<int32_t>(model.begin(), model.end()));
      EXPECT_EQ(set->TotalBitsSet(), static_cast<int32_t>(model.size()));
      HoldsMembersChecked(set->RootNode(), minimal);
      // The same values from the back, which does not use the walk's leaf.
      std::vector<int32_t> backwards;
      for (int32_t v = set->BitCount() + 1; set->PriorBitSet(v);) backwards.push_back(v);
      EXPECT_EQ(backwards, std::vector<int32_t>(model.rbegin(), model.rend()));
    }
  }
}

// Values set in ascending runs, as a walk's records are (a transaction's record locks, the records an UPDATE left):
// a value whose predecessor in the same leaf is a member goes into the leaf at once, and the others (a run's first
// value, the first value of a leaf, one after a gap or after its predecessor was cleared) as before. The members
// and every inner node's bits stay exact, minimal or keeping its nodes.
TEST(SparseBitmap, ValuesSetInAscendingRunsKeepTheTreeExact) {
  struct Step {
    int32_t first;
    int32_t last;  // The values first .. last are set in order; a negative first clears -first .. -last instead.
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"one run across leaves and a level-2 node", {{1, 70'000}}},
      {"runs with gaps, one starting at a leaf's first value", {{3, 9}, {12, 255}, {257, 300}, {513, 520}}},
      {"a run up to a leaf's last value, the next leaf's first value alone", {{200, 256}, {257, 257}}},
      {"a run again over its own cleared values", {{10, 40}, {-20, -30}, {21, 29}, {41, 50}}},
      {"a leaf emptied, then a run through it", {{300, 310}, {-300, -310}, {301, 320}}},
      {"a run over members set before", {{5, 5}, {7, 7}, {100, 100}, {1, 120}}},
      {"runs in a far root child", {{16'777'200, 16'777'300}, {33'554'430, 33'554'440}}},
  };
  for (const Row& row : rows) {
    for (bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      auto set = MakeSet(40'000'000, {}, minimal);
      std::set<int32_t> model;
      for (const Step& step : row.steps) {
        for (int32_t v = std::abs(step.first); v <= std::abs(step.last); ++v) {
          if (step.first > 0) {
            set->SetBit(v);
            model.insert(v);
          } else {
            set->ClearBit(v);
            model.erase(v);
          }
        }
        EXPECT_EQ(Members(*set), std::vector<int32_t>(model.begin(), model.end()));
        EXPECT_EQ(set->TotalBitsSet(), static_cast<int32_t>(model.size()));
        HoldsMembersChecked(set->RootNode(), minimal);
      }
      for (const int32_t v : model) ASSERT_TRUE(set->BitSet(v)) << v;
      std::vector<int32_t> backwards;
      for (int32_t v = set->BitCount() + 1; set->PriorBitSet(v);) backwards.push_back(v);
      EXPECT_EQ(backwards, std::vector<int32_t>(model.rbegin(), model.rend()));
    }
  }
}

// A value set and cleared again in turn, as a record lock is taken and released per write, moving on across leaf,
// level-2, level-1 and root-child borders: the finger's leaf empties and fills again, and every bit above it
// follows, whether the rest of the set shares the path (a neighbour in the same leaf, level-2 node or root child)
// or not.
TEST(SparseBitmap, AValueSetAndClearedInTurnKeepsTheTreeExact) {
  const std::vector<int32_t> walk = {1,          2,          256,        257,        512,        513,
                                     65'536,     65'537,     65'538,     16'777'216, 16'777'217, 16'777'218,
                                     33'554'433, 300,        299,        65'536,     1};
  struct Row {
    const char* name;
    std::vector<int32_t> others;  // Members that stay in the set all along.
  };
  const Row rows[] = {
      {"alone", {}},
      {"beside a member of the first leaf", {3}},
      {"beside members of the first level-2 and level-1 nodes", {1'000, 70'000}},
      {"beside members of other root children only", {40'000'000}},
  };
  for (const Row& row : rows) {
    for (bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      auto set = MakeSet(50'000'000, row.others, minimal);
      const std::set<int32_t> others(row.others.begin(), row.others.end());
      for (int32_t v : walk) {
        SCOPED_TRACE(v);
        std::set<int32_t> expected = others;
        if (others.count(v) == 0) {
          set->SetBit(v);
          expected.insert(v);
        }
        EXPECT_TRUE(set->BitSet(v));
        EXPECT_EQ(Members(*set), std::vector<int32_t>(expected.begin(), expected.end()));
        HoldsMembersChecked(set->RootNode(), minimal);
        if (others.count(v) != 0) continue;
        set->ClearBit(v);
        EXPECT_FALSE(set->BitSet(v));
        EXPECT_EQ(Members(*set), row.others);
        EXPECT_EQ(set->TotalBitsSet(), static_cast<int32_t>(row.others.size()));
        HoldsMembersChecked(set->RootNode(), minimal);
        // A member set and cleared twice over leaves the same tree.
        set->SetBit(v);
        set->SetBit(v);
        set->ClearBit(v);
        set->ClearBit(v);
        EXPECT_EQ(Members(*set), row.others);
        HoldsMembersChecked(set->RootNode(), minimal);
      }
      // Searches from the back do not use the finger.
      std::vector<int32_t> backwards;
      for (int32_t v = set->BitCount() + 1; set->PriorBitSet(v);) backwards.push_back(v);
      EXPECT_EQ(backwards, std::vector<int32_t>(row.others.rbegin(), row.others.rend()));
    }
  }
}

// Members cleared and asked about while the set's leaf at hand is another one (a filter set built up to its last
// member, then losing the records a walk deletes from its first, or asked about each record a walk changes): each
// clear or question of a member moves to that member's leaf, and values that are no member (in a leaf that holds
// others, in a leaf emptied and kept, under no leaf at all) change nothing.
// Members, stored objects and the inner nodes' bits stay exact in every order, minimal or keeping its nodes; a
// clear of a value that is no member leaves the emptied leaf at hand to go when the next leaf is taken.
TEST(SparseBitmap, ClearsAndQuestionsAwayFromTheLeafAtHandKeepTheTreeExact) {
  std::vector<int32_t> members;  // Spaced as a tenth of a table: about 25 members a leaf, across level-2 nodes.
  for (int32_t v = 3; v <= 140'000; v += 10) members.push_back(v);
  for (int32_t v : {16'777'300, 16'777'301}) members.push_back(v);
  struct Row {
    const char* name;
    std::vector<int32_t> (*order)(const std::vector<int32_t>& members);  // The values cleared, in turn.
  };
  const Row rows[] = {
      {"ascending", [](const std::vector<int32_t>& m) { return m; }},
      {"descending", [](const std::vector<int32_t>& m) { return std::vector<int32_t>(m.rbegin(), m.rend()); }},
      {"ascending with values that are no member between",
       [](const std::vector<int32_t>& m) {
         std::vector<int32_t> values;
         for (int32_t v : m) {
           values.push_back(v + 1);         // In a leaf that holds members (or past the last one).
           values.push_back(v);
           values.push_back(v + 300'000);   // Under no leaf.
         }
         return values;
       }},
      {"every other leaf first, then the rest",
       [](const std::vector<int32_t>& m) {
         std::vector<int32_t> values;
         for (int32_t v : m) {
           if (((v - 1) / 256) % 2 == 0) values.push_back(v);
         }
         for (int32_t v : m) {
           if (((v - 1) / 256) % 2 == 1) values.push_back(v);
         }
         for (int32_t v : m) values.push_back(v);  // Cleared again: no members any more.
         return values;
       }},
  };
  for (const Row& row : rows) {
    for (bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      int freed = 0;
      TZODAVESparseBitmap set(minimal, true);
      set.SetBitCount(20'000'000);
      for (int32_t v : members) set.SetBit(v, new Tracked(&freed), true);
      std::set<int32_t> model(members.begin(), members.end());
      int32_t cleared = 0;
      for (int32_t v : row.order(members)) {
        if (model.erase(v) == 1) ++cleared;
        set.ClearBit(v, true);
        ASSERT_FALSE(set.BitSet(v)) << v;
        ASSERT_EQ(freed, cleared) << v;
        if (!model.empty()) {
          // Members asked about in other leaves (the finger moves there) and a value that is no member.
          EXPECT_TRUE(set.BitSet(*model.rbegin())) << v;
          TZODAVEBaseObject* object = nullptr;
          EXPECT_TRUE(set.BitSet(*model.begin(), object)) << v;
          EXPECT_NE(object, nullptr) << v;
          EXPECT_FALSE(set.BitSet(*model.begin() + 3, object)) << v;
          EXPECT_EQ(object, nullptr) << v;
        }
        if (cleared % 97 == 0) {
          EXPECT_EQ(set.TotalBitsSet(), static_cast<int32_t>(model.size())) << v;
          HoldsMembersChecked(set.RootNode(), minimal);
          if (!model.empty()) {
            int32_t first = 0;
            ASSERT_TRUE(set.NextBitSet(first));
            EXPECT_EQ(first, *model.begin());
          }
        }
      }
      EXPECT_TRUE(model.empty());
      EXPECT_EQ(Members(set), std::vector<int32_t>{});
      HoldsMembersChecked(set.RootNode(), minimal);
      if (minimal) {
        EXPECT_EQ(ChildCountsChecked(set.RootNode()), 1);  // The root alone.
      }
    }
  }
  // A value locked and unlocked, then a clear of values that are no member (none under a leaf, one in a leaf of
  // other members), then the next leaf's value: the emptied leaf still goes.
  TZODAVESparseBitmap locks(false, false);
  locks.SetBitCount(1'000'000);
  locks.SetBit(900'000);
  locks.SetBit(10);
  locks.ClearBit(10);
  locks.ClearBit(500'000);
  locks.ClearBit(900'001);
  locks.SetBit(10);
  locks.ClearBit(10);
  locks.SetBit(300);
  locks.ClearBit(300);
  EXPECT_EQ(Members(locks), (std::vector<int32_t>{900'000}));
  // The root, a level-1 node, two level-2 nodes, the leaf of 900,000 and the one of 300 alone.
  EXPECT_EQ(ChildCountsChecked(locks.RootNode()), 1 + 1 + 2 + 2);
  HoldsMembersChecked(locks.RootNode(), false);
}

// ---- Randomized model test ---------------------------------------------------------------------------------------

class Model {
 public:
  Model(bool minimal, uint32_t seed) : set_(minimal, true), rng_(seed) {}

  // Random values clustered into a few blocks, so that leaves fill up and ranges split them.
  int32_t Value(int32_t low, int32_t high) {
    std::uniform_int_distribution<int32_t> any(low, high);
    if (rng_() % 3 == 0) return any(rng_);
    const int32_t centre = hot_[rng_() % hot_.size()];
    std::uniform_int_distribution<int32_t> near(-300, 300);
    return std::clamp(centre + near(rng_), low, high);
  }

  void Reference(const std::set<int32_t>& expected, const TZODAVESparseBitmap& set, int step) {
    ASSERT_EQ(set.TotalBitsSet(), static_cast<int32_t>(expected.size())) << "step " << step;
    ASSERT_EQ(Members(set), std::vector<int32_t>(expected.begin(), expected.end())) << "step " << step;
    std::vector<int32_t> walked;
    set.AppendMembers(walked);
    ASSERT_EQ(walked, std::vector<int32_t>(expected.begin(), expected.end())) << "step " << step;
    SCOPED_TRACE(::testing::Message() << "step " << step);
    HoldsMembersChecked(set.RootNode(), set.Minimal());
  }

  void Fill(TZODAVESparseBitmap& set, std::set<int32_t>& model, int32_t count, int32_t max_value) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t v = Value(1, max_value);
      set.SetBit(v);
      if (v <= set.BitCount()) model.insert(v);
    }
  }

  // operations: number of operations; max_bit_count: the range grows and shrinks up to it; complements: whether NOT
  // and SET (which fill the whole range) are among the operations.
  void Run(int operations, int32_t max_bit_count, bool complements) {
    hot_ = {1, 255, 256, 257, 65'535, 65'537, max_bit_count / 2, max_bit_count - 100, 16'777'216};
    std::uniform_int_distribution<int32_t> bit_counts(max_bit_count / 2, max_bit_count);
    set_.SetBitCount(max_bit_count);
    std::set<int32_t>& m = model_;
    for (int step = 0; step < operations; ++step) {
      const int32_t bc = set_.BitCount();
      const uint32_t op = rng_() % 1000;
      if (op < 350) {
        const int32_t v = Value(-2, bc + 2);
        set_.SetBit(v);
        if (v >= 1 && v <= bc) m.insert(v);
      } else if (op < 550) {
        const int32_t v = m.empty() || rng_() % 4 == 0 ? Value(-2, bc + 2) : *std::next(m.begin(), rng_() % std::min<size_t>(m.size(), 64));
        set_.ClearBit(v);
        if (v >= 1 && v <= bc) m.erase(v);
      } else if (op < 620) {
        const int32_t v = Value(-2, bc + 2);
        ASSERT_EQ(set_.BitSet(v), m.count(v) == 1) << "step " << step << " value " << v;
      } else if (op < 690) {
        int32_t v = Value(-2, bc + 2);
        const int32_t start = v;
        auto it = m.upper_bound(start);
        const bool expected = start < bc && it != m.end();
        ASSERT_EQ(set_.NextBitSet(v), expected) << "step " << step << " from " << start;
        ASSERT_EQ(v, expected ? *it : start) << "step " << step << " from " << start;
      } else if (op < 760) {
        int32_t v = Value(-2, bc + 2);
        const int32_t start = v;
        auto it = m.lower_bound(start);
        const bool expected = start > 0 && it != m.begin();
        ASSERT_EQ(set_.PriorBitSet(v), expected) << "step " << step << " from " << start;
        ASSERT_EQ(v, expected ? *std::prev(it) : start) << "step " << step << " from " << start;
      } else if (op < 800) {
        int32_t v = Value(-2, bc + 2);
        const int32_t start = v;
        int32_t expected = start < bc ? std::max(start, 0) + 1 : bc + 1;
        for (auto it = m.lower_bound(expected); it != m.end() && *it == expected && expected <= bc; ++it) ++expected;
        const bool found = start < bc && expected <= bc;
        ASSERT_EQ(set_.NextBitClear(v), found) << "step " << step << " from " << start;
        ASSERT_EQ(v, found ? expected : start) << "step " << step << " from " << start;
      } else if (op < 840) {
        int32_t v = Value(-2, bc + 2);
        const int32_t start = v;
        int32_t expected = std::min(start, bc + 1) - 1;
        for (auto it = m.upper_bound(expected); it != m.begin() && *std::prev(it) == expected && expected >= 1;) {
          --it;
          --expected;
        }
        const bool found = start > 0 && expected >= 1;
        ASSERT_EQ(set_.PriorBitClear(v), found) << "step " << step << " from " << start;
        ASSERT_EQ(v, found ? expected : start) << "step " << step << " from " << start;
      } else if (op < 880) {
        const bool forward = rng_() % 2 == 0;
        int32_t v = Value(-2, bc + 2);
        const int32_t start = v;
        const int32_t max_bits = 1 + static_cast<int32_t>(rng_() % 40);
        int32_t count = 0;
        int32_t expected_value = start;
        int32_t expected_count = 0;
        if (forward && start < bc) {
          for (auto it = m.upper_bound(start); it != m.end() && expected_count < max_bits; ++it, ++expected_count) {
            expected_value = *it;
          }
          set_.NextBitsSet(v, count, max_bits);
        } else if (!forward && start > 0) {
          auto it = m.lower_bound(start);
          while (it != m.begin() && expected_count < max_bits) {
            expected_value = *--it;
            ++expected_count;
          }
          set_.PriorBitsSet(v, count, max_bits);
        }
        ASSERT_EQ(v, expected_value) << "step " << step;
        ASSERT_EQ(count, expected_count) << "step " << step;
      } else if (op < 895) {
        TZODAVESparseBitmap other(rng_() % 2 == 0, true);
        other.SetBitCount(bit_counts(rng_));
        std::set<int32_t> other_model;
        Fill(other, other_model, static_cast<int32_t>(rng_() % 3000), other.BitCount());
        std::set<int32_t> result;
        if (rng_() % 2 == 0) {
          set_.AndBits(other);
          std::set_intersection(m.begin(), m.end(), other_model.begin(), other_model.end(),
                                std::inserter(result, result.end()));
        } else {
          set_.OrBits(other);
          std::set_union(m.begin(), m.end(), other_model.begin(), other_model.end(),
                         std::inserter(result, result.end()));
        }
        m.clear();
        for (int32_t v : result) {
          if (v <= bc) m.insert(v);
        }
      } else if (op < 898 && complements) {
        set_.NotBits();
        std::set<int32_t> result;
        for (int32_t v = 1; v <= bc; ++v) {
          if (!m.count(v)) result.insert(result.end(), v);
        }
        m.swap(result);
      } else if (op < 899 && complements) {
        set_.SetBits();
        m.clear();
        for (int32_t v = 1; v <= bc; ++v) m.insert(m.end(), v);
      } else if (op < 945) {
        // The owner moves the range; values above a lowered range leave with the next range operation, so cut
        // the set at once (AND with itself) to keep the model simple.
        set_.SetBitCount(bit_counts(rng_));
        set_.AndBits(set_);
        m.erase(m.upper_bound(set_.BitCount()), m.end());
      } else if (op < 950) {
        TZODAVESparseBitmap copy(rng_() % 2 == 0, false);
        copy.Assign(set_);
        Reference(m, copy, step);
        if (HasFatalFailure()) return;
      } else if (op < 955) {
        set_.ClearBits();
        m.clear();
      } else if (op < 960) {
        Fill(set_, m, 500, bc);
      } else if (op < 970) {
        ASSERT_EQ(set_.TotalBitsSet(), static_cast<int32_t>(m.size())) << "step " << step;
      } else if (op < 990) {
        // A walk that clears and sets values near the member it visits and asks about others.
        int32_t v = Value(-2, bc + 2);
        for (int n = 0; n < 300; ++n) {
          const int32_t start = v;
          const auto it = m.upper_bound(start);
          const bool expected = start < bc && it != m.end();
          ASSERT_EQ(set_.NextBitSet(v), expected) << "step " << step << " walk from " << start;
          if (!expected) break;
          ASSERT_EQ(v, *it) << "step " << step << " walk from " << start;
          const uint32_t what = rng_() % 8;
          const int32_t near = std::clamp(v + static_cast<int32_t>(rng_() % 601) - 300, 1, bc);
          if (what < 4) {
            set_.ClearBit(v);
            m.erase(v);
          } else if (what == 4) {
            set_.SetBit(near);
            m.insert(near);
          } else if (what == 5) {
            set_.ClearBit(near);
            m.erase(near);
          } else if (what == 6) {
            ASSERT_EQ(set_.BitSet(near), m.count(near) == 1) << "step " << step << " value " << near;
          }
        }
      }
      if (step % 2000 == 0) {
        Reference(m, set_, step);
        if (HasFatalFailure()) return;
      }
    }
    Reference(m, set_, operations);
  }

  bool HasFatalFailure() const { return ::testing::Test::HasFatalFailure(); }

 private:
  TZODAVESparseBitmap set_;
  std::set<int32_t> model_;
  std::mt19937 rng_;
  std::vector<int32_t> hot_;
};

// ORVELLE_SPARSE_BITMAP_ROUNDS multiplies the operations of the model runs (default 1) for a longer run.
int Rounds() { return test_support::EnvCount("ORVELLE_SPARSE_BITMAP_ROUNDS", 1); }

TEST(SparseBitmapModel, MatchesStdSetOverSmallRangesWithComplements) {
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal ? "minimal" : "keeps nodes");
    Model model(minimal, minimal ? 1234u : 98765u);
    model.Run(10'000 * Rounds(), 70'000, true);
  }
}

TEST(SparseBitmapModel, MatchesStdSetAcrossTopLevelBlocks) {
  // A range beyond 2^24 spans two children of the root; NOT and SET would fill millions of values, so they are left
  // to the test above.
  for (bool minimal : {true, false}) {
    SCOPED_TRACE(minimal ? "minimal" : "keeps nodes");
    Model model(minimal, minimal ? 42u : 4242u);
    model.Run(5'000 * Rounds(), 16'900'000, false);
  }
}

// A set that keeps its nodes, each value set and cleared again in ascending order (a record lock per appended
// record), over a range that crosses level-2 boundaries: the leaf emptied behind goes once the next leaf
// is taken, so the tree keeps the last leaf alone (and the inner nodes on the way), while values in no order, and
// values that skip a leaf, keep their emptied leaves for a later refill as before. The tree stays exact throughout,
// and stored objects keep their leaves.
TEST(SparseBitmap, AnAscendingSweepOfASetThatKeepsItsNodesLeavesOneEmptyLeaf) {
  struct Case {
    const char* name;
    int32_t first;
    int32_t step;
    int32_t count;
    int32_t nodes_after;  // Root, inner nodes and leaves left.
  };
  constexpr int32_t kLevel2Node = 65'536;  // The values a level-2 node covers.
  const Case cases[] = {
      {"one by one", 1, 1, 3 * kLevel2Node + 700, 1 + 1 + 4 + 1},  // Root, a level-1 node, 4 level-2 nodes, one leaf.
      {"every 100th", 50, 100, 10'000, 1 + 1 + 16 + 1},    // 16 level-2 nodes under one level-1 node, one leaf.
      {"every 600th (skips leaves)", 1, 600, 1'000, 1 + 1 + 10 + 1'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVESparseBitmap set(false, false);
    set.SetBitCount(1'000'000);
    for (int32_t i = 0, v = c.first; i < c.count; ++i, v += c.step) {
      set.SetBit(v);
      ASSERT_TRUE(set.BitSet(v));
      set.ClearBit(v);
      if (i % 997 == 0) HoldsMembersChecked(set.RootNode(), false);
    }
    EXPECT_EQ(set.TotalBitsSet(), 0);
    HoldsMembersChecked(set.RootNode(), false);
    EXPECT_EQ(ChildCountsChecked(set.RootNode()), c.nodes_after);
    set.SetBit(3);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{3}));
  }
  // Values in no order: every leaf they emptied stays, as does a leaf holding stored objects.
  TZODAVESparseBitmap set(false, false);
  set.SetBitCount(1'000'000);
  for (const int32_t v : {5'000, 1'000, 9'000, 2'000, 7'000}) {
    set.SetBit(v);
    set.ClearBit(v);
  }
  EXPECT_EQ(ChildCountsChecked(set.RootNode()), 3 + 5);
  TZODAVEBaseObject object;
  set.SetBit(300'000, &object, false);
  set.ClearBit(300'000, false);
  set.SetBit(300'257);
  set.ClearBit(300'257);
  EXPECT_EQ(ChildCountsChecked(set.RootNode()), 3 + 5 + 1 + 2);  // A level-2 node and two leaves more.
  HoldsMembersChecked(set.RootNode(), false);
}

// Looks at single values (BitSet) between writes, in the orders a walk over a filter's records and a record lock's
// checks make them: value after value across leaves and level-2 borders, backwards, and jumps between far leaves.
// Each answer is the model's, and the tree stays exact, whichever leaf the looks and the writes went through last.
TEST(SparseBitmap, LooksBetweenWritesAnswerAsTheModel) {
  std::vector<int32_t> stretches;  // Runs of members that cross leaf and level-2 borders, and lone members.
  for (int32_t v = 200; v <= 1'400; ++v) stretches.push_back(v);
  for (int32_t v = 65'000; v <= 66'100; ++v) stretches.push_back(v);
  for (int32_t v : {3'000, 9'999, 16'777'300, 16'777'301}) stretches.push_back(v);
  std::vector<int32_t> ascending, descending, jumps;
  for (int32_t v = 1; v <= 70'000; ++v) ascending.push_back(v);
  for (int32_t v = 70'000; v >= 1; v -= 3) descending.push_back(v);
  for (int32_t i = 0; i < 5'000; ++i) jumps.push_back(i % 2 == 0 ? 1 + i / 2 : 16'777'000 + i);
  struct Row {
    const char* name;
    const std::vector<int32_t>* looks;
    int32_t write_every;  // After every write_every-th look the looked-at value flips (set or cleared); 0: never.
  };
  const Row rows[] = {
      {"ascending looks", &ascending, 0},          {"ascending looks, every 7th flipped", &ascending, 7},
      {"descending looks", &descending, 0},        {"descending looks, every 5th flipped", &descending, 5},
      {"looks jumping between far leaves", &jumps, 0}, {"jumping looks, every other flipped", &jumps, 2},
  };
  for (const Row& row : rows) {
    for (bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (minimal ? ", minimal" : ", keeps nodes"));
      auto set = MakeSet(20'000'000, stretches, minimal);
      std::set<int32_t> model(stretches.begin(), stretches.end());
      int32_t looked = 0;
      for (const int32_t v : *row.looks) {
        ASSERT_EQ(set->BitSet(v), model.count(v) == 1) << v;
        if (row.write_every != 0 && ++looked % row.write_every == 0) {
          if (model.erase(v) == 1) {
            set->ClearBit(v);
          } else {
            set->SetBit(v);
            model.insert(v);
          }
        }
      }
      EXPECT_EQ(Members(*set), std::vector<int32_t>(model.begin(), model.end()));
      HoldsMembersChecked(set->RootNode(), minimal);
    }
  }
  // A set that keeps its nodes, each value set and cleared in ascending order with a look at a far value between the
  // clear and the next set (a lock check elsewhere): the emptied leaf behind still goes once the next leaf is taken.
  TZODAVESparseBitmap set(false, false);
  set.SetBitCount(1'000'000);
  set.SetBit(900'000);
  for (int32_t v = 1; v <= 2'000; ++v) {
    set.SetBit(v);
    set.ClearBit(v);
    ASSERT_FALSE(set.BitSet(v));
    ASSERT_TRUE(set.BitSet(900'000));
  }
  // Root, a level-1 node, two level-2 nodes (values 1 .. 2,000 and 900,000), the last emptied leaf and 900,000's.
  EXPECT_EQ(ChildCountsChecked(set.RootNode()), 1 + 1 + 2 + 2);
  EXPECT_EQ(Members(set), (std::vector<int32_t>{900'000}));
  HoldsMembersChecked(set.RootNode(), false);
}

// A plain bitmap of values added at once leaves the set that SetBit of each value in ascending order leaves: the
// same members, the same nodes (a set that keeps its nodes keeps its emptied leaves, or drops the one SetBit would
// drop), an exact tree, and values above BitCount() left out.
TEST(SparseBitmap, WordsOfValuesAddAsSetBitInAscendingOrder) {
  struct Case {
    const char* name;
    int32_t bit_count;
    std::vector<int32_t> before;  // Members before (and for a set that keeps its nodes, the values set and cleared).
    std::vector<int32_t> values;  // Values of the words (bit v - 1).
    std::size_t words;            // Words handed over (at least those the values need).
  };
  std::vector<int32_t> dense, sparse, edges;
  for (int32_t v = 1; v <= 3'000; ++v) dense.push_back(v);
  for (int32_t v = 7; v <= 200'000; v += 613) sparse.push_back(v);
  for (int32_t v : {1, 64, 65, 128, 255, 256, 257, 512, 513, 65'536, 65'537}) edges.push_back(v);
  const Case cases[] = {
      {"no words", 1'000, {5}, {}, 0},
      {"words without a bit", 1'000, {5}, {}, 16},
      {"leaf and word edges", 100'000, {}, edges, 1'025},
      {"whole leaves", 10'000, {}, dense, 47},
      {"scattered over level-2 nodes", 300'000, {}, sparse, 3'200},
      {"onto members and emptied leaves", 300'000, {2, 300, 70'000, 199'900}, sparse, 3'200},
      {"values beyond the bit count", 1'000, {}, dense, 47},
      {"a bit count inside a word", 130, {}, dense, 3},
      {"more words than the root covers", 1'000, {}, {1, 17}, 5},
  };
  for (const Case& c : cases) {
    for (bool minimal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (minimal ? ", minimal" : ", keeps nodes"));
      const auto prepare = [&](TZODAVESparseBitmap& set) {
        set.SetBitCount(c.bit_count);
        for (const int32_t v : c.before) set.SetBit(v);
        if (!minimal) {
          // An emptied leaf, kept by a set that keeps its nodes.
          set.SetBit(c.bit_count);
          set.ClearBit(c.bit_count);
        }
      };
      std::vector<uint64_t> words(c.words, 0);
      for (const int32_t v : c.values) {
        const auto bit = static_cast<std::size_t>(v - 1);
        if (bit / 64 < words.size()) words[bit / 64] |= uint64_t{1} << (bit % 64);
      }
      TZODAVESparseBitmap by_words(minimal, false);
      prepare(by_words);
      by_words.SetBitsOfWords(words);
      TZODAVESparseBitmap by_bits(minimal, false);
      prepare(by_bits);
      std::set<int32_t> model(c.before.begin(), c.before.end());
      for (std::size_t bit = 0; bit < words.size() * 64; ++bit) {
        if (((words[bit / 64] >> (bit % 64)) & 1u) == 0) continue;
        by_bits.SetBit(static_cast<int32_t>(bit + 1));
        if (static_cast<int64_t>(bit) + 1 <= c.bit_count) model.insert(static_cast<int32_t>(bit + 1));
      }
      EXPECT_EQ(Members(by_words), std::vector<int32_t>(model.begin(), model.end()));
      EXPECT_EQ(Members(by_words), Members(by_bits));
      EXPECT_EQ(by_words.TotalBitsSet(), static_cast<int32_t>(model.size()));
      HoldsMembersChecked(by_words.RootNode(), minimal);
      EXPECT_EQ(ChildCountsChecked(by_words.RootNode()), ChildCountsChecked(by_bits.RootNode()));
      // Searches and later writes go on from where the words left the set.
      int32_t last = 0;
      EXPECT_EQ(by_words.LastBitSet(last), !model.empty());
      if (!model.empty()) {
        EXPECT_EQ(last, *model.rbegin());
        by_words.ClearBit(last);
        EXPECT_FALSE(by_words.BitSet(last));
      }
      HoldsMembersChecked(by_words.RootNode(), minimal);
    }
  }
  // A set whose root is a leaf takes the words of its 256 values.
  TZODAVESparseBitmap leaf_root(true, false, TZODAVESparseBitmapNode::kLeafLevel);
  leaf_root.SetBitCount(256);
  leaf_root.SetBitsOfWords(std::vector<uint64_t>{1, 0, 0, uint64_t{1} << 63, 1});
  EXPECT_EQ(Members(leaf_root), (std::vector<int32_t>{1, 256}));
}

}  // namespace
}  // namespace orvelle::db
