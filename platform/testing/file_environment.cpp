/*
 * Delays the choice whether an environment is needed until GoogleTest calls SetUp. Registration
 * keeps one wrapper per environment type and adds each caller's file name to it; SetUp then looks
 * for a selected test from those files and starts the inner environment only if it finds one.
 */
#include "platform/testing/file_environment.h"

#include <map>
#include <set>
#include <string>

#include "platform/testing/test_file_selection.h"

namespace orvelle::test_support {
namespace {

// The registered environment: the inner one runs when a test of one of `files` runs.
class FileEnvironment : public ::testing::Environment {
 public:
  explicit FileEnvironment(std::unique_ptr<::testing::Environment> inner) : inner_(std::move(inner)) {}

  void AddFile(const char* path) { files_.emplace(SourceFileName(path)); }

  void SetUp() override {
    // Decided here and not at registration, when other static objects may still be registering
    // tests and no filter has been applied.
    active_ = RunsATestOfItsFiles();
    if (active_) inner_->SetUp();
  }

  void TearDown() override {
    if (active_) inner_->TearDown();
    active_ = false;
  }

 private:
  bool RunsATestOfItsFiles() const {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const ::testing::TestInfo& info = *suite.GetTestInfo(t);
        // should_run() is false for tests the filter leaves out, so their files do not count.
        if (info.should_run() && files_.contains(SourceFileName(info.file()))) return true;
      }
    }
    return false;
  }

  std::unique_ptr<::testing::Environment> inner_;
  std::set<std::string, std::less<>> files_;
  bool active_ = false;
};

}  // namespace

::testing::Environment* AddFileEnvironmentOf(std::type_index type, std::unique_ptr<::testing::Environment> (*make)(),
                                            const char* file) {
  // Registration happens while the program's static objects are made, on one thread.
  static std::map<std::type_index, FileEnvironment*> registered;
  // A reference to the map's slot: a new type starts as nullptr, and the assignment below fills
  // the slot for later calls.
  FileEnvironment*& environment = registered[type];
  if (environment == nullptr) {
    environment = new FileEnvironment(make());
    ::testing::AddGlobalTestEnvironment(environment);
  }
  environment->AddFile(file);
  return environment;
}

}  // namespace orvelle::test_support
