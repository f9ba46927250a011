// An error that the runtime library raises through the engine services (here the import tokenizer's) is recorded
// by the engine root as its last error, with the tokenizer's context, once the engine manager is handed over.
#include <gtest/gtest.h>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_access.h"
#include "db/lib/text/import_parser.h"

namespace orvelle::db {
namespace {

TEST(ImportErrors, ATokenizerErrorRecordsTheEnginesContext) {
  TZODAVEEngineManager engine;
  TZODAVEEngineManagerHandOver hand_over(engine);
  TZODAVEImportParser parser(nullptr);
  parser.SetErrorCode(ZODAVE_IMPORTERROR);
  parser.SetErrorDBName("Shop");
  parser.SetErrorTableName("Orders");
  parser.SetErrorContext("import data");
  parser.SetExpression("1,'open\n");
  EXPECT_EQ(parser.NextToken(), kTokenValue);
  EXPECT_EQ(parser.NextToken(), ',');
  try {
    parser.NextToken();  // The quoted value meets the end of its line.
    FAIL() << "nothing raised";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_IMPORTERROR);
    EXPECT_EQ(e.ErrorTableName(), "Orders");
    EXPECT_EQ(std::string(e.what()),
              "ZODAVE Engine Error # 11309 An error occurred during the import into the table 'Orders' - " +
                  e.ErrorMessage());
  }
  const TZODAVEErrorContext context = engine.LastErrorContext();
  EXPECT_EQ(engine.LastErrorNumber(), ZODAVE_IMPORTERROR);
  EXPECT_EQ(context.table_name, "Orders");
  EXPECT_EQ(context.database_name, "Shop");
  EXPECT_EQ(context.line, 1);
  EXPECT_EQ(context.column, 3);
  EXPECT_NE(context.message.find("import data"), std::string::npos);
}

}  // namespace
}  // namespace orvelle::db
