// The memo of an IN sub-query's search answers: which outer values it takes as one, when it gives up on values that
// seldom repeat, and how far its byte budget holds answers.
#include "db/sql/aggregate/subselect_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {
namespace {

using MakeValue = std::function<void(TZODAVEExprToken&)>;

void Integer5(TZODAVEExprToken& token) { token.SetIntegerValue(5); }

// An answer as text, for comparisons that print well.
std::string Shown(const std::optional<bool>& answer) {
  if (!answer.has_value()) return "none";
  return *answer ? "true" : "false";
}

TEST(SubSelectAnswers, ValuesAreOneOnlyWhenTypeMarksAndBytesAgree) {
  struct AnswersCase {
    const char* name;
    MakeValue held;   // The value whose answer (true) is held.
    MakeValue asked;  // The value looked up next.
    bool same;        // Whether the held answer is the one given.
  };
  const std::vector<AnswersCase> cases = {
      {"the same integer", Integer5, Integer5, true},
      {"another integer", Integer5, [](TZODAVEExprToken& t) { t.SetIntegerValue(6); }, false},
      {"a float of the same number", Integer5, [](TZODAVEExprToken& t) { t.SetFloatValue(5.0); }, false},
      {"a large integer of the same number", Integer5, [](TZODAVEExprToken& t) { t.SetLargeIntValue(5); }, false},
      {"the same text", [](TZODAVEExprToken& t) { t.SetStringValue("abc"); },
       [](TZODAVEExprToken& t) { t.SetStringValue("abc"); }, true},
      {"a longer text", [](TZODAVEExprToken& t) { t.SetStringValue("abc"); },
       [](TZODAVEExprToken& t) { t.SetStringValue("abcd"); }, false},
      {"a shorter text", [](TZODAVEExprToken& t) { t.SetStringValue("abc"); },
       [](TZODAVEExprToken& t) { t.SetStringValue("ab"); }, false},
      {"NULL whatever bytes stand behind it",
       [](TZODAVEExprToken& t) {
         t.SetIntegerValue(5);
         t.SetIsNull(true);
       },
       [](TZODAVEExprToken& t) {
         t.SetIntegerValue(7);
         t.SetIsNull(true);
       },
       true},
      {"NULL against the value", Integer5,
       [](TZODAVEExprToken& t) {
         t.SetIntegerValue(5);
         t.SetIsNull(true);
       },
       false},
      {"the value marked invalid", Integer5,
       [](TZODAVEExprToken& t) {
         t.SetIntegerValue(5);
         t.SetInvalidValue(true);
       },
       false},
      {"other decimals", Integer5,
       [](TZODAVEExprToken& t) {
         t.SetIntegerValue(5);
         t.SetDataDecimals(2);
       },
       false},
      {"another sub-type", Integer5,
       [](TZODAVEExprToken& t) {
         t.SetIntegerValue(5);
         t.SetSubType(1);
       },
       false},
  };
  for (const AnswersCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVESubSelectAnswers answers;
    TZODAVEExprToken held;
    c.held(held);
    EXPECT_EQ(Shown(answers.Find(held)), "none");
    answers.Hold(true);
    EXPECT_EQ(Shown(answers.Find(held)), "true");
    TZODAVEExprToken asked;
    c.asked(asked);
    EXPECT_EQ(Shown(answers.Find(asked)), c.same ? "true" : "none");
    // A false answer is held as well, beside the first.
    if (!c.same) {
      answers.Hold(false);
      EXPECT_EQ(Shown(answers.Find(asked)), "false");
      EXPECT_EQ(Shown(answers.Find(held)), "true");
    }
  }
}

TEST(SubSelectAnswers, GivesUpOnValuesThatSeldomRepeatUntilCleared) {
  struct TrialCase {
    const char* name;
    std::function<int32_t(int32_t)> value;  // The value asked at look-up n; its answer is held when missing.
    bool gives_up;
  };
  constexpr int64_t kTrial = 64;
  const std::vector<TrialCase> cases = {
      {"every value new", [](int32_t n) { return n; }, true},
      {"one in five met again", [](int32_t n) { return n % 5 == 0 ? -1 : n; }, true},
      {"every other met again", [](int32_t n) { return n % 2 == 0 ? -1 : n; }, false},
      {"eight values", [](int32_t n) { return n % 8; }, false},
  };
  for (const TrialCase& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVESubSelectAnswers answers(TZODAVESubSelectAnswers::kDefaultMaxBytes, kTrial);
    std::set<int32_t> asked;
    int64_t found = 0;
    for (int32_t n = 0; n < kTrial + 100; ++n) {
      const int32_t v = c.value(n);
      asked.insert(v);
      TZODAVEExprToken value;
      value.SetIntegerValue(v);
      const std::optional<bool> answer = answers.Find(value);
      if (answer.has_value()) {
        EXPECT_EQ(*answer, v % 2 == 0);
        ++found;
      } else {
        answers.Hold(v % 2 == 0);
      }
    }
    EXPECT_EQ(answers.GaveUp(), c.gives_up);
    if (c.gives_up) {
      // Nothing held, nothing answered, also for a value it held before, until it is cleared.
      EXPECT_EQ(answers.Count(), 0U);
      TZODAVEExprToken first;
      first.SetIntegerValue(c.value(0));
      EXPECT_EQ(Shown(answers.Find(first)), "none");
      answers.Clear();
      EXPECT_FALSE(answers.GaveUp());
      EXPECT_EQ(Shown(answers.Find(first)), "none");
      answers.Hold(true);
      EXPECT_EQ(Shown(answers.Find(first)), "true");
    } else {
      EXPECT_EQ(answers.Count(), asked.size());
      EXPECT_EQ(found, kTrial + 100 - static_cast<int64_t>(asked.size()));
    }
  }
}

TEST(SubSelectAnswers, HoldsAnswersWithinItsBytesOnly) {
  // An integer's key is four marks and four bytes.
  constexpr std::size_t kAnswerBytes = 8 + TZODAVESubSelectAnswers::kBytesPerAnswer;
  for (const std::size_t room : {std::size_t{0}, kAnswerBytes - 1, kAnswerBytes, 3 * kAnswerBytes - 1,
                                 3 * kAnswerBytes, 10 * kAnswerBytes}) {
    SCOPED_TRACE(room);
    TZODAVESubSelectAnswers answers(room);
    for (int32_t n = 0; n < 5; ++n) {
      TZODAVEExprToken value;
      value.SetIntegerValue(n);
      ASSERT_EQ(Shown(answers.Find(value)), "none");
      answers.Hold(true);
      answers.Hold(true);  // Holding one value twice counts once.
    }
    const std::size_t held = std::min<std::size_t>(room / kAnswerBytes, 5);
    EXPECT_EQ(answers.Count(), held);
    for (int32_t n = 0; n < 5; ++n) {
      TZODAVEExprToken value;
      value.SetIntegerValue(n);
      EXPECT_EQ(answers.Find(value).has_value(), static_cast<std::size_t>(n) < held);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
