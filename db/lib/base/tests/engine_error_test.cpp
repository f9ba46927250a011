// The engine error: message form, code and context copies.
#include "db/lib/base/engine_error.h"

#include <gtest/gtest.h>

#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

TEST(EngineError, FormatsTheMessageAndKeepsTheContext) {
  struct Case {
    uint16_t code;
    const char* text;
    const char* message;
  };
  // Covers both ends of the uint16_t code range. An empty text still leaves the space after the
  // number, so the message for 65535 ends in a blank.
  const Case cases[] = {
      {8708, "Record or key deleted", "ZODAVE Engine Error # 8708 Record or key deleted"},
      {65535, "", "ZODAVE Engine Error # 65535 "},
      {0, "x", "ZODAVE Engine Error # 0 x"},
  };
  for (const Case& c : cases) {
    TZODAVEErrorContext context;
    context.table_name = "Sales";
    context.line = 3;
    context.column = 14;
    context.os_error = 2;
    try {
      throw EZODAVEEngineError(c.code, c.text, context);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
      // The handler catches the base class by reference, which keeps the thrown object's real
      // type, so the cast can reach the engine's own accessors.
      const auto* engine = dynamic_cast<const EZODAVEEngineError*>(&e);
      ASSERT_NE(engine, nullptr);
      EXPECT_EQ(engine->ErrorCode(), c.code);
      EXPECT_EQ(engine->ErrorTableName(), "Sales");
      EXPECT_EQ(engine->ErrorLine(), 3);
      EXPECT_EQ(engine->ErrorColumn(), 14);
      EXPECT_EQ(engine->OSErrorCode(), 2);
      // The socket error and database name were not set in the context, so they must read as 0 and
      // empty.
      EXPECT_EQ(engine->SocketErrorCode(), 0);
      EXPECT_EQ(engine->ErrorDatabaseName(), "");
    }
  }
}

TEST(EngineError, IsADatabaseErrorOfTheDatasetFramework) {
  try {
    // Catching this as EDatabaseError shows that handlers knowing only the dataset framework's
    // type still receive engine errors with the full message.
    throw EZODAVEEngineError(9729, "Duplicate key", {.index_name = "ByName", .session_id = 7});
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "ZODAVE Engine Error # 9729 Duplicate key");
    const auto* engine = dynamic_cast<const EZODAVEEngineError*>(&e);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->ErrorIndexName(), "ByName");
    EXPECT_EQ(engine->ErrorSessionID(), 7);
  }
}

}  // namespace
}  // namespace orvelle::db
