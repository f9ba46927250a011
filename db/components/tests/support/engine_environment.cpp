#include "db/components/tests/support/engine_environment.h"

namespace orvelle::db::testing {

void TEngineEnvironment::SetUp() { InitializeDatabaseComponents(); }

void TEngineEnvironment::TearDown() { FinalizeDatabaseComponents(); }

::testing::Environment* RegisterEngineEnvironment() {
  return ::testing::AddGlobalTestEnvironment(new TEngineEnvironment());
}

void ResetEngine() {
  TZODAVEEngineInstance* instance = GetEngineInstance();
  if (instance == nullptr) return;
  instance->SetActive(false);
  instance->ResetToDefaults();
  instance->SetOnStartup({});
  instance->SetOnShutdown({});
}

}  // namespace orvelle::db::testing
