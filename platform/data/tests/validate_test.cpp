// OnValidate reads the value being set, in every getter, for every field type, before it is stored.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::data {
namespace {

// Each case builds a dataset with one field, assigns a text and reads the value with the same
// getter twice: inside the handler and after the assignment. Equal results show that the pending
// value converts just as the stored one does.
TEST(ValidateTest, OnValidateSeesTheNewValueInItsGetters) {
  struct Case {
    const char* name;
    TFieldType type;
    int size;
    const char* text;         // set through AsString
    // The lambdas capture nothing, so they convert to plain function pointers. Currency cases
    // compare Units, which count ten-thousandths: "12,3456" gives 123456 and "1,5" gives 15000.
    // Reading "7,5" as an integer rounds to 8.
    std::string (*read)(const TField&);  // what OnValidate reads
    const char* want;
  };
  const Case cases[] = {
      {"string", ftString, 10, "neu", [](const TField& f) { return f.AsString(); }, "neu"},
      {"integer", ftInteger, 0, "42", [](const TField& f) { return std::to_string(f.AsInteger()); }, "42"},
      {"largeint", ftLargeint, 0, "-7", [](const TField& f) { return std::to_string(f.AsLargeInt()); }, "-7"},
      {"bcd as currency", ftBCD, 4, "12,3456",
       [](const TField& f) { return std::to_string(f.AsCurrency().Units); }, "123456"},
      {"bcd as integer", ftBCD, 2, "7,5", [](const TField& f) { return std::to_string(f.AsLargeInt()); }, "8"},
      {"bcd as text", ftBCD, 2, "-3,25", [](const TField& f) { return f.AsString(); }, "-3,25"},
      {"fmtbcd as currency", ftFMTBcd, 4, "1,5",
       [](const TField& f) { return std::to_string(f.AsCurrency().Units); }, "15000"},
      {"date", ftDate, 0, "02.01.2024", [](const TField& f) { return f.AsString(); }, "02.01.2024"},
      {"boolean", ftBoolean, 0, "Wahr", [](const TField& f) { return std::string(f.AsBoolean() ? "j" : "n"); }, "j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemDataSet ds("Tbl");
    ds.FieldDefs().Add("F", c.type, c.size);
    ds.Open();
    ds.Append();
    TField& field = ds.FieldByName("F");
    std::string seen;
    bool was_null_before = false;
    // If the handler never ran, seen would stay empty and the comparison would fail, since no case
    // expects an empty text.
    field.OnValidate = [&](TField& f) { seen = c.read(f); };
    // Taken before the assignment: the appended record's field is still null, so whatever the
    // handler reads cannot be an earlier value.
    was_null_before = field.IsNull();
    field.SetAsString(c.text);
    EXPECT_TRUE(was_null_before);
    EXPECT_EQ(seen, c.want);
    EXPECT_EQ(c.read(field), c.want) << "the stored value reads the same";
    ds.Cancel();
  }
}

}  // namespace
}  // namespace orvelle::data
