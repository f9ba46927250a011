// Raising engine errors through the engine root: the context recorded and copied, pending operating-system and
// socket numbers reported once, the exception caught as a database error, and the exception factory.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/raise_hook.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/error_mapping.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

// Raises through `engine` and returns the caught engine error.
EZODAVEEngineError Raised(TZODAVEEngineManager& engine, uint16_t code, const TZODAVEErrorContext& context = {}) {
  try {
    engine.RaiseError(code, context);
  } catch (const EZODAVEEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing raised";
  return EZODAVEEngineError(0, "");
}

TEST(ErrorRaise, RecordsTheContextAndCopiesItIntoTheException) {
  TZODAVEEngineManager engine;
  try {
    engine.RaiseError(ZODAVE_KEYVIOL, {.table_name = "Customer", .index_name = "ByName", .line = 7});
    FAIL() << "RaiseError returned";
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "ZODAVE Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
                           "'Customer'");
    const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
    ASSERT_NE(engine_error, nullptr);
    EXPECT_EQ(engine_error->ErrorCode(), 9729);
    EXPECT_EQ(engine_error->ErrorTableName(), "Customer");
    EXPECT_EQ(engine_error->ErrorIndexName(), "ByName");
    EXPECT_EQ(engine_error->ErrorLine(), 7);
  }
  EXPECT_EQ(engine.LastErrorNumber(), 9729);
  EXPECT_EQ(engine.GetErrorString(9729), "Duplicate key found in the index 'ByName' of the table 'Customer'");
  EXPECT_EQ(engine.LastErrorContext().table_name, "Customer");
  // The next raise replaces the whole context.
  Raised(engine, ZODAVE_DATABASEFULL, {.database_name = "Shop"});
  EXPECT_EQ(engine.LastErrorContext().table_name, "");
  EXPECT_EQ(engine.GetErrorString(9729), "Duplicate key found in the index '' of the table ''");
}

TEST(ErrorRaise, PendingNumbersAreReportedOnce) {
  TZODAVEEngineManager engine;
  SetLastOSError(ENOENT);
  EXPECT_EQ(engine.OSError(), ZODAVE_OSENOENT);
  engine.SetSocketErrorNumber(104);
  EXPECT_EQ(engine.OSError(), ZODAVE_OSENOENT);  // Asking again records the same number.
  const EZODAVEEngineError first = Raised(engine, ZODAVE_OSENOENT, {.table_name = "t"});
  EXPECT_EQ(first.OSErrorCode(), ENOENT);
  EXPECT_EQ(first.SocketErrorCode(), 104);
  EXPECT_EQ(engine.LastOSErrorNumber(), ENOENT);
  EXPECT_EQ(engine.LastSocketErrorNumber(), 104);
  const EZODAVEEngineError second = Raised(engine, ZODAVE_OSUNKNOWN, {.table_name = "t"});
  EXPECT_EQ(second.OSErrorCode(), 0);
  EXPECT_EQ(second.SocketErrorCode(), 0);
  EXPECT_EQ(engine.LastOSErrorNumber(), 0);
  EXPECT_STREQ(second.what(),
               "ZODAVE Engine Error # 11047 An unknown operating system error 0 occurred with the table or backup "
               "file 't'");
  // Numbers given in the caller's context are not the pending ones and are ignored.
  EXPECT_EQ(Raised(engine, ZODAVE_OSEACCES, {.os_error = 13}).OSErrorCode(), 0);
}

// A factory of the kind the dataset components install: their own exception type.
struct ComponentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::exception_ptr ComponentFactory(uint16_t code, const std::string& text, const TZODAVEErrorContext& context) {
  return std::make_exception_ptr(ComponentError(std::to_string(code) + "|" + text + "|" + context.table_name));
}

TEST(ErrorRaise, AnInstalledFactoryMakesTheException) {
  TZODAVEEngineManager engine;
  SetEngineErrorFactory(ComponentFactory);
  try {
    engine.RaiseError(ZODAVE_TABLEEXISTS, {.table_name = "Orders"});
  } catch (const ComponentError& e) {
    EXPECT_STREQ(e.what(), "13060|The table 'Orders' already exists|Orders");
  } catch (...) {
    ADD_FAILURE() << "not the factory's exception";
  }
  SetEngineErrorFactory(nullptr);
  EXPECT_EQ(Raised(engine, ZODAVE_TABLEEXISTS).ErrorCode(), 13060);
}

}  // namespace
}  // namespace orvelle::db
