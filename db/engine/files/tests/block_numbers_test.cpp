// The block cache's ordered set of cached block numbers, held against std::set: consecutive numbers ascending and
// descending, numbers on and around the 64-number group boundaries, scattered numbers up to the largest block number,
// appends to the last group and behind it among numbers far below and above, through inserts and erases (one by
// one and as runs); every question (membership, the nearest member above and below, the highest, the ascending walk
// and its early stop) asked at members, next to them and at the ends of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/engine/files/block_numbers.h"

namespace orvelle::db {
namespace {

int32_t ModelAbove(const std::set<int32_t>& model, int32_t number) {
  const auto it = model.upper_bound(number);
  return it == model.end() ? 0 : *it;
}

int32_t ModelBelow(const std::set<int32_t>& model, int32_t number) {
  const auto it = model.lower_bound(number);
  return it == model.begin() ? 0 : *std::prev(it);
}

void ExpectSame(const TZODAVEBlockNumbers& numbers, const std::set<int32_t>& model,
                const std::vector<int32_t>& probes) {
  EXPECT_EQ(numbers.Empty(), model.empty());
  EXPECT_EQ(numbers.Highest(), model.empty() ? 0 : *model.rbegin());
  std::vector<int32_t> walked;
  numbers.ForEach([&](int32_t number) {
    walked.push_back(number);
    return true;
  });
  ASSERT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
  for (const int32_t probe : probes) {
    for (const int64_t near : {int64_t{probe} - 1, int64_t{probe}, int64_t{probe} + 1}) {
      if (near < 0 || near > INT32_MAX) continue;
      const auto at = static_cast<int32_t>(near);
      ASSERT_EQ(numbers.Contains(at), model.contains(at)) << at;
      ASSERT_EQ(numbers.NextAbove(at), ModelAbove(model, at)) << at;
      ASSERT_EQ(numbers.PriorBelow(at), ModelBelow(model, at)) << at;
    }
  }
}

TEST(BlockNumbers, FollowsAnOrderedSetThroughInsertsAndErases) {
  struct Case {
    std::string name;
    std::vector<int32_t> numbers;
  };
  std::vector<int32_t> consecutive;
  for (int32_t n = 1; n <= 1000; ++n) consecutive.push_back(n);
  std::vector<int32_t> boundaries;
  for (int32_t group : {0, 1, 2, 7, 1000, 33554431}) {  // 33554431: the last group, up to INT32_MAX.
    for (int32_t bit : {0, 1, 31, 32, 62, 63}) {
      if (group * 64 + bit >= 1) boundaries.push_back(group * 64 + bit);
    }
  }
  std::mt19937 random(4711);
  std::vector<int32_t> scattered{1, INT32_MAX};
  for (int i = 0; i < 2000; ++i) scattered.push_back(std::uniform_int_distribution<int32_t>(1, INT32_MAX)(random));
  // Inserts into the last group, behind it and before it, in turns: the appends of a file whose cache also holds
  // blocks read far below and far above.
  std::vector<int32_t> mixed;
  for (int32_t n = 1; n <= 400; ++n) {
    mixed.push_back(1000 + n);
    if (n % 50 == 0) mixed.push_back(n);
    if (n % 130 == 0) mixed.push_back(5000 + n);
  }
  const std::vector<int32_t> descending(consecutive.rbegin(), consecutive.rend());
  const Case cases[] = {{"consecutive", consecutive},
                        {"descending", descending},
                        {"group boundaries", boundaries},
                        {"scattered", scattered},
                        {"appends among others", mixed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> probes = c.numbers;
    probes.insert(probes.end(), {0, 1, 2, 63, 64, 65, 127, 128, INT32_MAX - 1, INT32_MAX});
    TZODAVEBlockNumbers numbers;
    std::set<int32_t> model;
    ExpectSame(numbers, model, probes);
    for (const int32_t number : c.numbers) {
      numbers.Insert(number);
      model.insert(number);
    }
    ExpectSame(numbers, model, probes);
    // Erase every other one, then the rest in random order, checking along the way.
    std::vector<int32_t> order = c.numbers;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size(); ++i) {
      numbers.Erase(order[i]);
      model.erase(order[i]);
      numbers.Erase(order[i]);  // Not a member any more: nothing happens.
      if (i % 97 == 0 || i + 1 == order.size()) ExpectSame(numbers, model, probes);
    }
    EXPECT_TRUE(numbers.Empty());
  }
}

// Runs of consecutive numbers inserted and erased at once, against the same numbers one by one in the model: runs
// inside one group, from and to the group boundaries, over several groups, onto members already there (and groups
// holding others), empty runs, and runs up to the largest block number.
TEST(BlockNumbers, RunsFollowTheirNumbersOneByOne) {
  struct Run {
    bool insert;
    int32_t first;
    int32_t count;
  };
  const struct {
    const char* name;
    std::vector<Run> runs;
  } cases[] = {
      {"inside one group", {{true, 3, 10}, {true, 70, 1}, {false, 5, 3}, {false, 70, 1}}},
      {"from and to group boundaries", {{true, 64, 64}, {true, 1, 63}, {true, 191, 2}, {false, 64, 64}, {false, 1, 1}}},
      {"over many groups", {{true, 1, 1000}, {false, 65, 700}, {true, 600, 300}, {false, 1, 1000}}},
      {"onto members and their groups", {{true, 10, 5}, {true, 200, 1}, {true, 1, 300}, {true, 12, 100}}},
      {"empty runs", {{true, 5, 0}, {true, 5, 1}, {false, 5, 0}, {false, 4, 3}, {false, 400, 5}}},
      {"up to the largest number", {{true, INT32_MAX - 200, 201}, {false, INT32_MAX - 63, 64}, {true, 1, 2}}},
      {"appends behind the last group", {{true, 1, 16}, {true, 17, 16}, {true, 33, 16}, {true, 49, 16}, {true, 65, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEBlockNumbers numbers;
    std::set<int32_t> model;
    std::vector<int32_t> probes{0, 1, 2, 63, 64, 65, 127, 128, INT32_MAX - 64, INT32_MAX - 1, INT32_MAX};
    for (const Run& run : c.runs) {
      probes.push_back(run.first);
      probes.push_back(static_cast<int32_t>(std::min<int64_t>(int64_t{run.first} + run.count, INT32_MAX)));
      if (run.insert) {
        numbers.InsertRun(run.first, run.count);
      } else {
        numbers.EraseRun(run.first, run.count);
      }
      for (int64_t n = run.first; n < int64_t{run.first} + run.count; ++n) {
        if (run.insert) {
          model.insert(static_cast<int32_t>(n));
        } else {
          model.erase(static_cast<int32_t>(n));
        }
      }
      ExpectSame(numbers, model, probes);
    }
  }
}

TEST(BlockNumbers, WalkStopsWhenTheVisitorSaysSo) {
  TZODAVEBlockNumbers numbers;
  for (const int32_t number : {5, 64, 65, 200, 9000}) numbers.Insert(number);
  std::vector<int32_t> walked;
  numbers.ForEach([&](int32_t number) {
    walked.push_back(number);
    return number < 65;
  });
  EXPECT_EQ(walked, (std::vector<int32_t>{5, 64, 65}));
  numbers.Clear();
  EXPECT_TRUE(numbers.Empty());
  EXPECT_EQ(numbers.NextAbove(0), 0);
  EXPECT_EQ(numbers.PriorBelow(INT32_MAX), 0);
}

}  // namespace
}  // namespace orvelle::db
