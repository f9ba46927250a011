/*
 * Checks that FirstError goes on running steps after one has failed, keeps the earliest exception
 * and raises it only when Rethrow is called. A table varies which of three steps fail, and a
 * second test hands over an exception made elsewhere through Keep.
 */
#include "platform/rtl/first_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvelle::rtl {
namespace {

TEST(FirstErrorTest, EveryStepRunsAndTheFirstFailureIsRaisedAfterTheLast) {
  struct Row {
    const char* name;
    std::vector<const char*> failures;  // Per step: the message it raises, or null.
    const char* raised;                 // What Rethrow raises, or null.
  };
  // When steps two and three both fail, "two" is raised and "three" is dropped.
  const Row rows[] = {
      {.name = "none fails", .failures = {nullptr, nullptr, nullptr}, .raised = nullptr},
      {.name = "the first fails", .failures = {"one", nullptr, nullptr}, .raised = "one"},
      {.name = "two fail", .failures = {nullptr, "two", "three"}, .raised = "two"},
      {.name = "the last fails", .failures = {nullptr, nullptr, "three"}, .raised = "three"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FirstError errors;
    int ran = 0;
    for (const char* failure : row.failures) {
      errors.Run([&] {
        // Counted before the throw, so a failing step counts as run and each row reaches 3.
        ++ran;
        if (failure != nullptr) throw std::runtime_error(failure);
      });
    }
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(errors.Failed(), row.raised != nullptr);
    if (row.raised == nullptr) {
      EXPECT_NO_THROW(errors.Rethrow());
      continue;
    }
    try {
      errors.Rethrow();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& e) {
      // The std::string makes this compare the characters and not the two pointers.
      EXPECT_EQ(std::string(e.what()), row.raised);
    }
  }
}

TEST(FirstErrorTest, AnErrorKeptFromElsewhereCountsInItsTurn) {
  FirstError errors;
  errors.Keep(std::make_exception_ptr(std::logic_error("kept")));
  errors.Run([] { throw std::runtime_error("later"); });
  // Neither exception type derives from the other, so the type alone shows which one was kept.
  EXPECT_THROW(errors.Rethrow(), std::logic_error);
}

}  // namespace
}  // namespace orvelle::rtl
