// Engine failures reach the program as EZODAVEEngineError, a database error with the engine's code, text and
// context.
#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "db/components/engine/engine_error.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/engine_failures.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "platform/data/db_errors.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_error_engine_environment = testing::RegisterEngineEnvironment();

// Provokes engine failures through a folder database and compares the exception that comes out
// with what the engine manager itself reports. The fixture activates the engine before a test body
// runs, since the failures come from operations on tables. The FailureOf helpers turn a thrown
// error into a returned copy, whose code, table name and message the tests then check. The last
// test needs no table and raises codes directly.
class EngineErrorTest : public testing::TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    Engine().SetActive(true);
  }

  test_support::TempDir dir_{"engine-error"};
};

// The engine error `fail` raises (caught as the framework's database error).
EZODAVEEngineError FailureOf(const std::function<void()>& fail) {
  try {
    fail();
  } catch (const data::EDatabaseError& e) {
    // The pointer form of the cast gives null for a database error of another type, so such an
    // error is reported as a test failure instead of escaping as std::bad_cast.
    const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
    // Returns a copy, because the caught object is gone once the handler ends.
    if (engine_error != nullptr) return *engine_error;
    ADD_FAILURE() << "not an engine error: " << e.what();
  }
  ADD_FAILURE() << "no error";
  // Code 0 stands for "no engine error"; the ASSERT_NE in the first test stops on it.
  return EZODAVEEngineError(0, "");
}

// The engine error of opening `table` in `folder`.
EZODAVEEngineError FailureOf(testing::TFolderDatabase& database, const std::string& table) {
  return FailureOf([&] { database.OpenMissingTable(table); });
}

TEST_F(EngineErrorTest, ARealFailureCarriesCodeTextAndContext) {
  struct Case {
    const char* name = "";
    const char* folder = "";                                        // Under the test's folder; empty: that folder.
    std::function<void(testing::TFolderDatabase&)> fail;
    uint16_t code = 0;                                         // 0: any code but 0.
    const char* table = "";
    int os_error = 0;
  };
  const Case cases[] = {
      {.name = "a table that does not exist",
       .folder = "missing",
       .fail = [](testing::TFolderDatabase& database) { database.OpenMissingTable("customers"); },
       .table = "customers",
       .os_error = ENOENT},
      {.name = "a record whose key a unique index holds",
       .folder = "",
       .fail = [](testing::TFolderDatabase& database) { database.AppendDuplicateKey("articles"); },
       .code = ZODAVE_KEYVIOL,
       .table = "articles",
       .os_error = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty folder string begins with its terminating zero, so the second case uses the test's
    // own directory. The first gets the subfolder "missing", which this test does not create,
    // hence ENOENT.
    testing::TFolderDatabase database(*c.folder != 0 ? dir_.path() + "/" + c.folder : dir_.path());
    const EZODAVEEngineError error = FailureOf([&] { c.fail(database); });
    ASSERT_NE(error.ErrorCode(), 0);
    if (c.code != 0) {
      EXPECT_EQ(error.ErrorCode(), c.code);
    }
    const std::string text = Instance().Handle().GetErrorString(error.ErrorCode());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::string(error.what()), "ZODAVE Engine Error # " + std::to_string(error.ErrorCode()) + " " + text);
    EXPECT_EQ(error.ErrorTableName(), c.table);
    EXPECT_EQ(error.OSErrorCode(), c.os_error);
    EXPECT_EQ(error.SocketErrorCode(), 0);
    // The manager still holds the failure after the exception has been caught.
    EXPECT_EQ(Instance().Handle().LastErrorNumber(), error.ErrorCode());
    EXPECT_EQ(Instance().Handle().LastErrorContext().table_name, c.table);
  }
}

TEST_F(EngineErrorTest, ARaisedErrorKeepsItsContextAfterALaterError) {
  testing::TFolderDatabase database(dir_.path());
  const EZODAVEEngineError first = FailureOf(database, "orders");
  // Copied before the second failure, so the last check compares the message at two moments rather
  // than with itself.
  const std::string first_message = first.what();
  const EZODAVEEngineError second = FailureOf(database, "invoices");
  EXPECT_EQ(first.ErrorTableName(), "orders");
  EXPECT_EQ(second.ErrorTableName(), "invoices");
  EXPECT_EQ(std::string(first.what()), first_message);
}

TEST_F(EngineErrorTest, RaiseEngineErrorRaisesTheCodeWithTheEngineText) {
  struct Case {
    uint16_t code;
  };
  const Case cases[] = {{ZODAVE_KEYORRECDELETED}, {ZODAVE_SQLPARSE}, {11316}, {ZODAVE_TRIGGERERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      RaiseEngineError(c.code);
      ADD_FAILURE() << "returned";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      // For 11316 the expected message is "ZODAVE Engine Error # 11316 " followed by the engine's
      // text for that code.
      EXPECT_EQ(std::string(e.what()), "ZODAVE Engine Error # " + std::to_string(c.code) + " " +
                                           Instance().Handle().GetErrorString(c.code));
    }
  }
}

}  // namespace
}  // namespace orvelle::db
