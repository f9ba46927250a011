// Provider flags of fields and the framework's answer for the key fields of a dataset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_fixture.h"
#include "platform/data/provider_support.h"

namespace orvelle::data {
namespace {

TEST(ProviderKeyFieldsTest, FieldsFlaggedAsKeyInFieldOrder) {
  struct Case {
    std::vector<const char*> key_fields;  // fields given pfInKey
    const char* want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Id"}, "Id"},
      {{"City", "Id"}, "Id;City"},  // field order, not the order flagged
      {{"Id", "Name", "City", "Amount"}, "Id;Name;City;Amount"},
  };
  for (const Case& c : cases) {
    auto ds = testing::MakeTable({});
    for (const auto& f : ds->Fields()) {
      EXPECT_EQ(f->ProviderFlags(), (TProviderFlags{pfInUpdate, pfInWhere})) << "default flags";
    }
    for (const char* name : c.key_fields) {
      TField& f = ds->FieldByName(name);
      TProviderFlags flags = f.ProviderFlags();
      flags.Include(pfInKey);
      f.SetProviderFlags(flags);
    }
    EXPECT_EQ(ProviderKeyFields(*ds), c.want);
  }
}

}  // namespace
}  // namespace orvelle::data
