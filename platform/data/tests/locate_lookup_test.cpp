// Locate and Lookup over one and several fields, case-insensitive and partial.
#include <gtest/gtest.h>

#include "mem_fixture.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

// Searches run against the five-row table, where the found record is recognized by its Id. Locate
// moves to the first match and reports success, whereas Lookup returns field values and leaves the
// position alone. Both take a semicolon-separated field list with either one value or an array of
// values, and both refuse BLOB fields.
TEST(LocateTest, TableOfSearches) {
  auto ds = MakeTable(FiveRows());
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int found_id;  // 0: not found
  };
  // Without options the comparison is exact: 'clara' and 'Die' fail until loCaseInsensitive or
  // loPartialKey is given. 'BERLIN' matches rows 1 and 3 and the first one wins. A null value
  // finds the null City of row 4, and the string '5' is matched against the integer Id.
  const Case cases[] = {
      {"Name", Variant("Clara"), {}, 3},
      {"Name", Variant("clara"), {}, 0},
      {"Name", Variant("clara"), {loCaseInsensitive}, 3},
      {"Name", Variant("Die"), {}, 0},
      {"Name", Variant("Die"), {loPartialKey}, 4},
      {"Name", Variant("die"), {loPartialKey, loCaseInsensitive}, 4},
      {"City", Variant("BERLIN"), {loCaseInsensitive}, 1},
      {"City", Variant("münchen"), {loCaseInsensitive}, 5},
      {"City;Name", Variant::Array({Variant("berlin"), Variant("Clara")}), {}, 3},
      {"City;Name", Variant::Array({Variant("Berlin"), Variant("Clara")}), {}, 0},
      {"City;Name", Variant::Array({Variant("Berlin"), Variant("Clara")}), {loCaseInsensitive}, 3},
      {"City", Variant::Null(), {}, 4},
      {"Id", Variant(2), {}, 2},
      {"Id", Variant("5"), {}, 5},
      {"Amount", Variant(30.25), {}, 3},
      {"Id;Amount", Variant::Array({Variant(4), Variant(40)}), {}, 4},
      {"Name;City", Variant("Dieter"), {}, 4},  // one value for two fields: the second must be null
      {"Name;City", Variant("Anna"), {}, 0},
  };
  for (const Case& c : cases) {
    // The trace shows the first item of an array, since an array has no single text of its own.
    SCOPED_TRACE(std::string(c.fields) + " " + (c.values.IsArray() ? c.values.ArrayItem(0).AsString() : rtl::VarToStr(c.values)));
    // Starting on the last record shows that the search covers the table from its beginning, and
    // gives a failed search a known position, id 5, to stay on.
    ds->Last();
    bool found = ds->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found_id != 0);
    if (found) {
      EXPECT_EQ(ds->FieldByName("Id").AsInteger(), c.found_id);
    } else {
      EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 5) << "a failed Locate does not move";
    }
  }
}

TEST(LocateTest, ErrorsForFieldLists) {
  auto ds = MakeTable(FiveRows());
  try {
    ds->Locate("Nope", Variant(1), {});
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message is prefixed with the dataset's name.
    EXPECT_STREQ(e.what(), "Tbl: Das Feld 'Nope' wurde nicht gefunden");
  }
  // An empty field list is an error too, not a search without a match.
  EXPECT_THROW(ds->Locate("", Variant(1), {}), EDatabaseError);
}

TEST(LocateTest, BlobKeyFieldsAreRefused) {
  TMemDataSet ds("Tbl");
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Note", ftMemo);
  ds.Open();
  ds.Append();
  ds.FieldByName("Id").SetAsInteger(1);
  ds.FieldByName("Note").SetAsString("x");
  ds.Post();
  // The BLOB field is refused on its own and also behind an allowed key. The values 1 and 'x'
  // equal the stored record, so the error does not come from a missing match.
  const char* const searches[] = {"Note", "Id;Note"};
  for (const char* fields : searches) {
    SCOPED_TRACE(fields);
    try {
      ds.Locate(fields, Variant::Array({Variant(1), Variant("x")}), {});
      // ADD_FAILURE lets the loop go on to the next field list, which FAIL would not.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Tbl: BLOB-Feld 'Note' ist in Locate oder Lookup nicht erlaubt");
    }
    EXPECT_THROW(ds.Lookup(fields, Variant::Array({Variant(1), Variant("x")}), "Id"), EDatabaseError);
  }
}

TEST(LookupTest, ReturnsValuesWithoutMoving) {
  auto ds = MakeTable(FiveRows());
  ds->SetRecNo(2);
  Variant one = ds->Lookup("Name", Variant("Eva"), "City");
  EXPECT_EQ(one.AsString(), "München");
  // One result field gives a plain value, several give an array in the order of the names.
  Variant several = ds->Lookup("Id", Variant(3), "Name;Amount");
  ASSERT_TRUE(several.IsArray());
  ASSERT_EQ(several.ArrayCount(), 2);
  EXPECT_EQ(several.ArrayItem(0).AsString(), "Clara");
  EXPECT_DOUBLE_EQ(several.ArrayItem(1).AsDouble(), 30.25);
  EXPECT_TRUE(ds->Lookup("Name", Variant("Zoe"), "City").IsNull());
  // A null result is therefore ambiguous: no record matched, or the matched field is null.
  EXPECT_TRUE(ds->Lookup("Name", Variant("Dieter"), "City").IsNull()) << "a null result field";
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Bernd");
  // From record 2 the next one must be 3; a Lookup that shifted the buffered records would show
  // here.
  ds->Next();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Clara") << "the window was not disturbed";
}

}  // namespace
}  // namespace orvelle::data
