// The block cache's list of blocks to write, held against a plain list of numbers: numbers listed in runs, alone
// and in no order, up to the largest block number, through cuts from the end, erases (of run ends, run middles and
// numbers alone), drops among the first numbers and from the front; after each step the numbers in order, their
// count and the runs (maximal: a run ends only where the next number is not one more) agree with the model. A bulk
// load's million numbers in a row take the room of one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/files/listed_blocks.h"

namespace orvelle::db {
namespace {

// The model's runs: maximal stretches of numbers each one more than the one before.
std::vector<std::pair<int32_t, int32_t>> ListedModelRuns(const std::vector<int32_t>& model) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const int32_t number : model) {
    if (!runs.empty() && int64_t{runs.back().first} + runs.back().second == number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(number, 1);
    }
  }
  return runs;
}

void ExpectListedAsModel(const TZODAVEListedBlocks& listed, const std::vector<int32_t>& model) {
  EXPECT_EQ(listed.Size(), model.size());
  EXPECT_EQ(listed.Empty(), model.empty());
  std::vector<int32_t> numbers;
  listed.ForEach([&](int32_t number) { numbers.push_back(number); });
  ASSERT_EQ(numbers, model);
  std::vector<std::pair<int32_t, int32_t>> runs;
  listed.ForEachRun([&](int32_t first, int32_t length) { runs.emplace_back(first, length); });
  ASSERT_EQ(runs, ListedModelRuns(model));
}

TEST(ListedBlocks, FollowsAPlainListThroughEveryChange) {
  struct ListedCase {
    std::string name;
    std::vector<int32_t> numbers;
  };
  std::mt19937 random(1913);
  std::vector<int32_t> in_a_row;
  for (int32_t n = 1; n <= 500; ++n) in_a_row.push_back(n);
  // Runs of 1 to 9 numbers, with gaps, going up and down, at both ends of the number range.
  std::vector<int32_t> runs_and_gaps;
  for (int32_t start : {1, 40, 20, 2, 1000, 1001, INT32_MAX - 8}) {
    const int32_t length = std::uniform_int_distribution<int32_t>(1, 9)(random);
    for (int32_t i = 0; i < length; ++i) runs_and_gaps.push_back(start + i);
  }
  runs_and_gaps.push_back(INT32_MAX);
  std::vector<int32_t> scattered;
  for (int i = 0; i < 300; ++i) scattered.push_back(std::uniform_int_distribution<int32_t>(1, 400)(random));
  const ListedCase cases[] = {{"in a row", in_a_row}, {"runs and gaps", runs_and_gaps}, {"scattered", scattered}};
  for (const ListedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEListedBlocks listed;
    std::vector<int32_t> model;
    ExpectListedAsModel(listed, model);
    for (const int32_t number : c.numbers) {
      listed.PushBack(number);
      model.push_back(number);
    }
    ExpectListedAsModel(listed, model);

    // Cut from the end: into a run, to a run's edge, and past nothing.
    for (const std::size_t keep : {model.size(), model.size() - 1, model.size() * 3 / 4, model.size() / 2}) {
      listed.Truncate(keep);
      model.resize(std::min(keep, model.size()));
      ExpectListedAsModel(listed, model);
    }
    // Listed again after the cut: numbers continue the last run where they can.
    for (std::size_t i = 0; i < 20 && i < c.numbers.size(); ++i) {
      listed.PushBack(c.numbers[i]);
      model.push_back(c.numbers[i]);
    }
    ExpectListedAsModel(listed, model);

    // Erase numbers at the ends and in the middle of runs, and numbers not listed.
    std::vector<int32_t> erased = {model.front(), model.back(), model[model.size() / 2], std::max(model[model.size() / 3], 2) - 1,
                                   0, INT32_MAX - 20};
    for (const int32_t number : erased) {
      const auto at = std::find(model.begin(), model.end(), number);
      const bool was_listed = at != model.end();
      if (was_listed) model.erase(at);
      EXPECT_EQ(listed.Erase(number), was_listed) << number;
      ExpectListedAsModel(listed, model);
    }

    // Drop the odd numbers among the first half, then the first few numbers.
    const std::size_t half = model.size() / 2;
    std::vector<int32_t> kept;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (i >= half || model[i] % 2 == 0) kept.push_back(model[i]);
    }
    const std::size_t stay = half - (model.size() - kept.size());
    EXPECT_EQ(listed.DropAmongFirst(half, [](int32_t number) { return number % 2 != 0; }), stay);
    model = kept;
    ExpectListedAsModel(listed, model);
    for (const std::size_t front : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      listed.DropFront(front);
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(front, model.size())));
      ExpectListedAsModel(listed, model);
    }

    // A list moved from lists nothing; the one moved to lists it all.
    TZODAVEListedBlocks taken = std::move(listed);
    ExpectListedAsModel(listed, {});
    ExpectListedAsModel(taken, model);
    taken.Clear();
    ExpectListedAsModel(taken, {});
  }
}

TEST(ListedBlocks, AMillionNumbersInARowTakeTheRoomOfOneRun) {
  TZODAVEListedBlocks listed;
  constexpr int32_t kListedInARow = 1'000'000;
  for (int32_t n = 1; n <= kListedInARow; ++n) listed.PushBack(n);
  EXPECT_EQ(listed.Size(), static_cast<std::size_t>(kListedInARow));
  EXPECT_LE(listed.RoomBytes(), 2 * sizeof(int32_t));
  std::vector<std::pair<int32_t, int32_t>> runs;
  listed.ForEachRun([&](int32_t first, int32_t length) { runs.emplace_back(first, length); });
  EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int32_t>>{{1, kListedInARow}}));
  // Erasing one in the middle makes two runs; a cut back into the first leaves it alone.
  EXPECT_TRUE(listed.Erase(500'000));
  listed.Truncate(10);
  runs.clear();
  listed.ForEachRun([&](int32_t first, int32_t length) { runs.emplace_back(first, length); });
  EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int32_t>>{{1, 10}}));
}

}  // namespace
}  // namespace orvelle::db
