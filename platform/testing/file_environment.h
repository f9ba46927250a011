#pragma once
// GoogleTest environments that belong to the test files that ask for them.
//
// A folder's test files form one program (orvelle_add_tests) and CTest runs it once per file. An environment that a
// file registers at namespace scope (the engine, the application started once) must not be set up for another
// file of the program whose tests set those units up themselves. AddFileEnvironment registers an environment once
// per program for any number of files: it is set up before the first test only when the program runs a test of one
// of the files that registered it, and torn down after the last test then.
//
//   namespace {
//   ::testing::Environment* const kEnvironment = test_support::AddFileEnvironment<EngineEnvironment>();
//   }
#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <typeindex>

namespace orvelle::test_support {

// Registers `make()`'s environment for the file `where` names (the caller's file by default); the first call for a
// type makes and registers it, later calls add their file. Returns the registered environment (GoogleTest owns it).
::testing::Environment* AddFileEnvironmentOf(std::type_index type, std::unique_ptr<::testing::Environment> (*make)(),
                                            const char* file);

template <typename Environment>
::testing::Environment* AddFileEnvironment(std::source_location where = std::source_location::current()) {
  return AddFileEnvironmentOf(
      typeid(Environment), [] { return std::unique_ptr<::testing::Environment>(new Environment()); },
      where.file_name());
}

}  // namespace orvelle::test_support
