// Custom functions answered through the engine component's OnCustomFunction: the result block the engine receives
// for each kind of result and expected type (sizes, terminators, conversions, the empty results), and a function
// declared on the engine answering inside a table's filter.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/functions.h"
#include "db/components/params/params.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const custom_function_bridge_engine_environment = testing::RegisterEngineEnvironment();

class CustomFunctionBridgeTest : public TTableFixture {
 protected:
  // Handlers in these tests capture locals of the test body by reference, so the handler is
  // removed before the base fixture takes down tables and engine, where a late call would reach
  // dead variables.
  void TearDown() override {
    Instance().SetOnCustomFunction(nullptr);
    TTableFixture::TearDown();
  }
};

// Expected block for text: its bytes, plus one zero byte when the type is terminated, so abc gives
// 3 or 4 bytes.
std::vector<uint8_t> Bytes(const std::string& text, bool terminated) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

// Expected block for a number: its in-memory bytes in the host's byte order. T fixes the block's
// size, which is why callers name it explicitly.
template <class T>
std::vector<uint8_t> ValueBytes(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST_F(CustomFunctionBridgeTest, TheResultBlockFollowsTheResultAndTheExpectedType) {
  const std::string long_text(600, 'x');
  struct Case {
    const char* name;
    rtl::Variant result;
    uint8_t data_type;
    uint8_t sub_type;
    std::optional<std::vector<uint8_t>> expected;  // nullopt: size 0
  };
  // Each row pairs what the handler leaves in result with the type the engine asked for. A value
  // that cannot be converted gives no block rather than an error. The two rows with text for
  // kDataTypeBlob differ only in sub type, and that alone decides the terminator. The 600-byte
  // text must arrive uncut, as 601 bytes.
  const Case cases[] = {
      {"600-byte text for a string", rtl::Variant(long_text), kDataTypeString, 0, Bytes(long_text, true)},
      {"Null", rtl::Variant::Null(), kDataTypeString, 0, std::nullopt},
      {"nothing assigned", rtl::Variant(), kDataTypeInteger, 0, std::nullopt},
      {"abc for an integer", rtl::Variant("abc"), kDataTypeInteger, 0, std::nullopt},
      {"integer", rtl::Variant(42), kDataTypeInteger, 0, ValueBytes<int32_t>(42)},
      {"text of a number for an integer", rtl::Variant("17"), kDataTypeInteger, 0, ValueBytes<int32_t>(17)},
      {"integer for a string", rtl::Variant(5), kDataTypeString, 0, Bytes("5", true)},
      {"short text for a string", rtl::Variant("abc"), kDataTypeString, 0, Bytes("abc", true)},
      {"Boolean", rtl::Variant(true), kDataTypeBoolean, 0, ValueBytes<int16_t>(1)},
      {"double", rtl::Variant(2.5), kDataTypeFloat, 0, ValueBytes<double>(2.5)},
      {"64-bit integer", rtl::Variant(int64_t{1} << 40), kDataTypeLargeInt, 0, ValueBytes<int64_t>(int64_t{1} << 40)},
      {"text for a BLOB", rtl::Variant("abc"), kDataTypeBlob, 0, Bytes("abc", false)},
      {"text for a memo", rtl::Variant("abc"), kDataTypeBlob, 22, Bytes("abc", true)},
      {"integer for a BLOB", rtl::Variant(7), kDataTypeBlob, 0, std::nullopt},
      {"600-byte text for an integer", rtl::Variant(long_text), kDataTypeInteger, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string called;
    // Starts at -1 so that a handler that was not called cannot pass for one called with no
    // parameters.
    int param_count = -1;
    // Assigned anew in each pass because it captures that pass's called and param_count, which end
    // with the pass.
    Instance().SetOnCustomFunction(
        [&](rtl::Object* sender, const std::string& name, TZODAVEParams& params, rtl::Variant& result) {
          EXPECT_EQ(sender, &Instance());
          EXPECT_TRUE(result.IsNull());
          called = name;
          param_count = params.Count();
          result = c.result;
        });
    const TZODAVECustomFunctionCall call{.FunctionName = "MEINE", .ResultDataType = c.data_type,
                                         .ResultSubType = c.sub_type};
    const std::optional<std::vector<uint8_t>> block = Instance().CustomFunctionBridge(call);
    EXPECT_EQ(called, "MEINE");
    EXPECT_EQ(param_count, 0);
    // Stops the test on a mismatch, so the comparison below does not dereference an empty expected
    // value.
    ASSERT_EQ(block.has_value(), c.expected.has_value());
    if (block) {
      EXPECT_EQ(*block, *c.expected);
    }
  }
  Instance().SetOnCustomFunction(nullptr);
  // With no handler assigned the bridge still answers, with no block.
  EXPECT_FALSE(Instance().CustomFunctionBridge(TZODAVECustomFunctionCall{.FunctionName = "MEINE"}).has_value());
}

// A function declared on the engine is evaluated for every record a table's filter judges.
TEST_F(CustomFunctionBridgeTest, ADeclaredFunctionAnswersInATableFilter) {
  Instance().Functions().CreateFunction(data::ftInteger, "Grenze");
  TZODAVETable& table = NewTable("Werte");
  table.FieldDefs().Add("Nr", data::ftInteger, 0);
  table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
  CreateWithDefaults(table);
  table.Open();
  for (int i = 1; i <= 10; ++i) {
    table.Append();
    table.FieldByName("Nr").SetAsInteger(i);
    table.Post();
  }
  int calls = 0;
  // Shared with the handler by reference: changing it between passes changes what the function
  // returns without assigning a new handler.
  int32_t limit = 0;
  Instance().SetOnCustomFunction([&](rtl::Object*, const std::string& name, TZODAVEParams&, rtl::Variant& result) {
    // The function was declared as Grenze and the filter spells it that way, but the handler
    // receives the name in upper case.
    EXPECT_EQ(name, "GRENZE");
    ++calls;
    result = rtl::Variant(limit);
  });
  struct Case {
    int32_t limit;
    std::vector<int32_t> expected;
  };
  // The table holds 1 to 10, so a limit of 7 leaves 8, 9 and 10, and a limit of 10 leaves no
  // record.
  const Case cases[] = {{7, {8, 9, 10}}, {9, {10}}, {10, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    limit = c.limit;
    calls = 0;
    // The filter text is the same in each pass, so the filter is switched off and on again around
    // it to be applied with the new limit.
    table.SetFilteredValue(false);
    table.SetFilter("Nr > Grenze()");
    table.SetFilteredValue(true);
    std::vector<int32_t> seen;
    for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.FieldByName("Nr").AsInteger());
    EXPECT_EQ(seen, c.expected);
    // Proves that the handler took part; how many calls the engine makes is left open.
    EXPECT_GT(calls, 0);
  }
}

}  // namespace
}  // namespace orvelle::db
