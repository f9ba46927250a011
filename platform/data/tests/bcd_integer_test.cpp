// Integer reads of decimal fields round the exact amount, also where a double would lose digits.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::data {
namespace {

TEST(BcdIntegerTest, AsLargeIntRoundsHalfToEvenOnTheExactAmount) {
  TMemDataSet ds("Tbl");
  ds.FieldDefs().Add("D", ftBCD, 4);
  ds.Open();
  ds.Append();
  struct Case {
    std::int64_t units;  // amount x 10,000
    std::int64_t want;
  };
  const Case cases[] = {
      {9007199254745001, 900719925475},    // 900,719,925,474.5001: beyond a double's digits
      {-9007199254745001, -900719925475},
      {9007199254744999, 900719925474},
      {INT64_MAX, 922337203685478},
      {INT64_MIN + 1, -922337203685478},
      {25000, 2},
      {35000, 4},
      {-25000, -2},
      {-35000, -4},
      {15001, 2},
      {-15001, -2},
      {4999, 0},
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    ds.FieldByName("D").SetAsCurrency(rtl::Currency::FromUnits(c.units));
    ASSERT_EQ(ds.FieldByName("D").AsCurrency().Units, c.units) << "stored exactly with four places";
    EXPECT_EQ(ds.FieldByName("D").AsLargeInt(), c.want);
  }
  ds.Cancel();
}

}  // namespace
}  // namespace orvelle::data
