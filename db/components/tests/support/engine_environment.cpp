#include "db/components/tests/support/engine_environment.h"

#include "platform/testing/file_environment.h"

namespace orvelle::db::testing {

void TEngineEnvironment::SetUp() { InitializeDatabaseComponents(); }

void TEngineEnvironment::TearDown() { FinalizeDatabaseComponents(); }

::testing::Environment* RegisterEngineEnvironment(std::source_location where) {
  return test_support::AddFileEnvironment<TEngineEnvironment>(where);
}

void ResetEngine() {
  TZODAVEEngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) return;
  instance->SetActive(false);
  instance->ResetToDefaults();
  instance->SetOnStartup({});
  instance->SetOnShutdown({});
  // A server engine of these tests runs without the database server (which would open the default ports and write
  // its configuration into the working folder); a test that wants it installs it again (InstallDatabaseServer).
  instance->Handle().SetServerManagerFactory({});
}

}  // namespace orvelle::db::testing
