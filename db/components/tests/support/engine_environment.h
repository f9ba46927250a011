// The process-wide engine for the dataset components' tests.
//
// TEngineEnvironment is a GoogleTest environment: it initialises the component unit before the first test and
// finalises it after the last, as the program's start-up and shut-down do. TEngineFixture, the base of a test that
// uses the engine, deactivates the engine and resets every engine setting and event (and the instance's
// functions) before and after each test, so tests do not see each other's settings; a server engine then has no
// database server unless the test installs one.
//
// A test file that needs it registers the environment at namespace scope (it runs for the program's tests when a
// test of such a file runs; test_support::AddFileEnvironment):
//   namespace { ::testing::Environment* const <file>_engine_environment = RegisterEngineEnvironment(); }
// (named after the file, so that test sources compiled together in one batch do not clash)
#pragma once

#include <gtest/gtest.h>

#include <source_location>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/engine/unit_globals.h"

namespace orvelle::db::testing {

class TEngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// Registers TEngineEnvironment with GoogleTest for the calling file; returns the environment (owned by GoogleTest).
::testing::Environment* RegisterEngineEnvironment(std::source_location where = std::source_location::current());

// Deactivates the engine and resets it to its defaults (OnStartup and OnShutdown cleared as well), and takes the
// database server's factory away from the engine root, so that a server engine runs without a server.
void ResetEngine();

class TEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(); }
  void TearDown() override { ResetEngine(); }

  TZODAVEEngine& Engine() const { return *GetEngine(); }
  TZODAVEEngineInstance& Instance() const { return *GetEngineInstance(); }
};

}  // namespace orvelle::db::testing
