// Tick counts, error texts and FreeObjectAndNil.
#include "db/lib/os/os_misc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "db/lib/base/base_object.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

TEST(OsMisc, ElapsedTicksSurvivesOneWrap) {
  struct Case {
    uint32_t start, now, elapsed;
  };
  // The first start value is 296 short of 2^32, so a count that wraps and reaches 200 has advanced
  // 296 + 200 = 496; the last row wraps by a single tick.
  const Case cases[] = {{4294967000u, 200u, 496u}, {0u, 0u, 0u}, {100u, 250u, 150u}, {4294967295u, 0u, 1u}};
  for (const Case& c : cases) EXPECT_EQ(ElapsedTicks(c.start, c.now), c.elapsed) << c.start << " " << c.now;
}

TEST(OsMisc, TickCountDoesNotGoBackwards) {
  const uint32_t first = TickCount();
  YieldThread();
  // The difference is taken modulo 2^32, so a count that stepped back by even one tick would show
  // up as more than four billion and break the bound.
  EXPECT_LT(ElapsedTicks(first, TickCount()), 60'000u);
}

TEST(OsMisc, SystemErrorMessageMatchesPython) {
  // Python's os.strerror gives the C library's text for the same numbers.
  for (int number : {ENOENT, EACCES, EAGAIN, ECONNREFUSED}) {
    const test_support::PythonResult python = test_support::RunPython(
        {.script = "import os, sys\nsys.stdout.write(os.strerror(int(sys.argv[1])))",
         .args = {std::to_string(number)}});
    ASSERT_TRUE(test_support::PythonSucceeded(python));
    EXPECT_EQ(SystemErrorMessage(number), python.out) << number;
  }
  // Numbers without a text of their own give an empty string, not a made-up phrase.
  EXPECT_EQ(SystemErrorMessage(987654), "");
  EXPECT_EQ(SystemErrorMessage(-1), "");
}

struct Counted : TZODAVEBaseObject {
  explicit Counted(int* c) : counter(c) {}
  // The tally lives in the test's own variable, so it can still be read once the object is gone.
  ~Counted() override { ++*counter; }
  int* counter;
};

TEST(OsMisc, FreeObjectAndNilClearsTheReferenceFirst) {
  int freed = 0;
  Counted* raw = new Counted(&freed);
  FreeObjectAndNil(raw);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(freed, 1);
  FreeObjectAndNil(raw);  // A null reference is left alone.
  EXPECT_EQ(freed, 1);

  // The destructor sees the owning pointer already cleared.
  bool seen_null = false;
  struct Probe : TZODAVEBaseObject {
    std::unique_ptr<TZODAVEBaseObject>* owner;
    bool* seen;
    Probe(std::unique_ptr<TZODAVEBaseObject>* o, bool* s) : owner(o), seen(s) {}
    ~Probe() override { *seen = owner->get() == nullptr; }
  };
  std::unique_ptr<TZODAVEBaseObject> owned;
  // The probe gets the address of the very pointer that owns it, so its destructor can look at the
  // owner during its own destruction.
  owned = std::make_unique<Probe>(&owned, &seen_null);
  FreeObjectAndNil(owned);
  EXPECT_EQ(owned, nullptr);
  EXPECT_TRUE(seen_null);
}

}  // namespace
}  // namespace orvelle::db
