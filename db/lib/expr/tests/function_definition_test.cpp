// The 260-byte record of a custom function definition: layout, round trip, cut names and refused records.
#include <gtest/gtest.h>

#include <string>

#include "db/lib/expr/function_definition.h"

namespace orvelle::db {
namespace {

// Offsets follow from the sizes: a length byte, 128 name bytes (1 to 128), three single bytes at
// 129 to 131, then 64 pairs from 132, ending at 132 + 128 = 260.
TEST(FunctionDefinition, RecordLayoutAndRoundTrip) {
  TZODAVEFunctionDefinition def;
  def.FunctionName = "NetAmount";
  def.ResultType = 7;
  def.ResultSubType = 21;
  def.ParamCount = 2;
  def.ParamDefinitions[0] = 7;
  def.ParamDefinitions[1] = 21;
  // The second parameter's pair starts here; its other half is left at zero, which the check of
  // byte 135 relies on.
  def.ParamDefinitions[2] = 6;
  const TZODAVEFunctionDefinitionRecord record = PackFunctionDefinition(def);
  ASSERT_EQ(record.size(), 260u);
  EXPECT_EQ(record[0], 9);
  EXPECT_EQ(std::string(record.begin() + 1, record.begin() + 10), "NetAmount");
  EXPECT_EQ(record[10], 0);
  EXPECT_EQ(record[129], 7);
  EXPECT_EQ(record[130], 21);
  EXPECT_EQ(record[131], 2);
  EXPECT_EQ(record[132], 7);
  EXPECT_EQ(record[133], 21);
  EXPECT_EQ(record[134], 6);
  EXPECT_EQ(record[135], 0);
  EXPECT_EQ(record[259], 0);
  TZODAVEFunctionDefinition back;
  ASSERT_TRUE(UnpackFunctionDefinition(record, back));
  EXPECT_EQ(back.FunctionName, def.FunctionName);
  EXPECT_EQ(back.ResultType, def.ResultType);
  EXPECT_EQ(back.ResultSubType, def.ResultSubType);
  EXPECT_EQ(back.ParamCount, def.ParamCount);
  EXPECT_EQ(back.ParamDefinitions, def.ParamDefinitions);
}

TEST(FunctionDefinition, CutsAndRefusals) {
  TZODAVEFunctionDefinition def;
  def.FunctionName = std::string(127, 'a') + "\xC3\xA4";  // 129 bytes: the two-byte character does not fit.
  // A count above the 64 available pairs is lowered to 64 when packing, whereas unpacking refuses
  // a record that claims 65.
  def.ParamCount = 200;
  def.ParamDefinitions.fill(9);
  const TZODAVEFunctionDefinitionRecord record = PackFunctionDefinition(def);
  // Keeping 128 bytes would split the last character, so the cut falls back to 127.
  EXPECT_EQ(record[0], 127);
  EXPECT_EQ(record[131], 64);
  EXPECT_EQ(record[259], 9);  // The 64th pair ends the record.

  struct Row {
    const char* name;
    int at;
    uint8_t value;
  };
  const Row rows[] = {{"name length 129", 0, 129}, {"parameter count 65", 131, 65}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All other bytes are zero, so the single changed byte must be what causes the refusal.
    TZODAVEFunctionDefinitionRecord bad{};
    bad[static_cast<std::size_t>(row.at)] = row.value;
    TZODAVEFunctionDefinition out;
    // A preset name shows that a refused record leaves the caller's definition untouched.
    out.FunctionName = "kept";
    EXPECT_FALSE(UnpackFunctionDefinition(bad, out));
    EXPECT_EQ(out.FunctionName, "kept");
  }
}

}  // namespace
}  // namespace orvelle::db
